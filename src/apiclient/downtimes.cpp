#include "apiclient/client.h"
#include "apiclient/listings.h"
#include "apiclient/operations.h"
#include "apiclient/path.h"

namespace apiclient {

namespace {

// "host" or "service", quoted, for errors.
std::string Target(const DowntimeRequest& request) {
  if (request.ServiceName.empty()) return "host " + Quote(request.HostName);
  return "service " + Quote(request.ServiceName) + " of host " + Quote(request.HostName);
}

}  // namespace

// ServiceName decides both type and filter, which must agree. With HostName web1 and ServiceName
// http the type is Service and the filter joins a host.name and a service.name test with &&;
// without a service the type is Host and only the host test is sent.
std::string DowntimeRequestBody(const DowntimeRequest& request) {
  bool service = !request.ServiceName.empty();
  std::string filter = "host.name==" + FilterString(request.HostName);
  if (service) filter += " && service.name==" + FilterString(request.ServiceName);
  json::Value::Object body{
      {"type", service ? "Service" : "Host"},
      {"filter", filter},
      {"author", request.Author},
      {"comment", request.Comment},
      {"start_time", request.StartTime},
      {"end_time", request.EndTime},
      {"fixed", request.Fixed},
  };
  if (!request.Fixed) body["duration"] = request.Duration;
  if (!request.ChildOptions.empty()) body["child_options"] = request.ChildOptions;
  if (request.AllServices) body["all_services"] = true;
  return json::Write(json::Value(std::move(body)));
}

common::Result<std::string> Server::ScheduleDowntime(const DowntimeRequest& request) {
  if (auto refused = CheckName("host name", request.HostName)) return *refused;
  common::Result<APIResult> result =
      NewAPIRequest("POST", "/actions/schedule-downtime", DowntimeRequestBody(request));
  if (!result) return result.error();
  const json::Value& results = result->Results;
  // Must come before the code check: a filter that matched nothing is answered with HTTP 500 and
  // empty results, and would otherwise be reported as a plain refusal. Absent results are null,
  // not an array, and go on to that check.
  if (results.isArray() && results.asArray().empty()) {
    return common::Error("the server found no " + Target(request) + " to schedule a downtime for",
                         "The downtime names an object the server does not have. Create the " +
                             std::string(request.ServiceName.empty() ? "host" : "service") +
                             " first (in this configuration, refer to its resource so that it "
                             "is created before the downtime), or mend the name.");
  }
  if (result->Code != 200) return internal::RefusalError(*this, *result);
  // A reply code of 200 is not enough: the single entry needs a code of 200 and a non-empty name
  // of its own. An entry with another number, such as 500, is a refusal. Two entries, or one
  // without a code or name, end in the last error, since a downtime may exist by then.
  if (results.isArray() && results.asArray().size() == 1) {
    const json::Value& entry = results.asArray().front();
    const json::Value* code = entry.find("code");
    const json::Value* name = entry.find("name");
    if (code != nullptr && code->isNumber() && code->asNumber() == 200 && name != nullptr &&
        name->isString() && !name->asString().empty()) {
      return name->asString();
    }
    if (code != nullptr && code->isNumber() && code->asNumber() != 200) {
      return internal::RefusalError(*this, *result);
    }
  }
  return common::Error(
      "the server's reply to the downtime of " + Target(request) + " names no downtime",
      "Expected one result with code 200 and the downtime's name. Look at the "
      "server's downtimes before applying again: one may have been scheduled.");
}

common::Result<ObjectReply> Server::GetDowntime(const std::string& name) {
  if (auto refused = CheckNameParts("downtime name", name)) return *refused;
  return GetObject("downtimes", "downtime name", name);
}

common::MaybeError Server::RemoveDowntime(const std::string& name) {
  // The name travels as a JSON string in the body, so it is not encoded as a path the way
  // GetDowntime does it.
  json::Value::Object body{{"downtime", name}};
  common::Result<APIResult> result =
      NewAPIRequest("POST", "/actions/remove-downtime", json::Write(json::Value(std::move(body))));
  if (!result) return result.error();
  // 404 "No objects found.": it is gone already (expired, or removed by hand).
  if (result->Code == 200 || result->Code == 404) return std::nullopt;
  return internal::RefusalError(*this, *result);
}

common::Result<std::vector<std::string>> Server::FindDowntimes(const DowntimeRequest& request) {
  if (auto refused = CheckName("host name", request.HostName)) return *refused;
  common::Result<std::vector<json::Value>> entries =
      ListObjects("downtimes", "downtime.host_name==" + FilterString(request.HostName),
                  {"host_name", "service_name", "author", "comment", "start_time", "end_time",
                   "fixed", "duration", "parent"});
  if (!entries) return entries.error();
  auto records = ReadRecords<DowntimeStruct>(json::Value(std::move(*entries)));
  if (!records) return common::Error(Shorten(MaskSecrets(records.error().message())));
  std::vector<std::string> names;
  for (const DowntimeStruct& downtime : *records) {
    const DowntimeAttrs& a = downtime.Attrs;
    bool fixed = DowntimeIsFixed(a);
    if (a.HostName == request.HostName && a.ServiceName == request.ServiceName &&
        a.Author == request.Author && a.Comment == request.Comment &&
        a.StartTime == request.StartTime && a.EndTime == request.EndTime &&
        fixed == request.Fixed &&
        (request.Fixed || a.Duration == static_cast<double>(request.Duration)) &&
        a.Parent.empty()) {
      names.push_back(downtime.Name);
    }
  }
  return names;
}

}  // namespace apiclient
