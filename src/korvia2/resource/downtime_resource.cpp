/*
 * Defines the downtime resource: its schema and docs, the checks on its configuration, and the
 * create, read and delete callbacks. Create turns the planned values into one request and records
 * the name the server returns as the ID, which Read and Delete then use. A request that gets no
 * answer goes to LostSchedule, which looks for the downtime before sending again, because a blind
 * repeat could schedule two. Read copies the server's record into the state, and when there is
 * none it uses the stored end_time to tell a finished downtime from one removed early. No Update
 * callback is set.
 */
#include <chrono>

#include "apiclient/redact.h"
#include "korvia2/resource/downtime_reader.h"
#include "korvia2/resource/lost_reply.h"
#include "korvia2/resource/reader.h"
#include "korvia2/resource/resource_common.h"
#include "korvia2/resource/resources.h"
#include "korvia2/resource/rfc3339.h"

namespace korvia2 {

using tfplugin::AttrKind;
using tfplugin::Value;

namespace {

// The first entry is the default that ChildOptions sets, so the order matters. FillDowntime writes
// the same text for a downtime it reads.
constexpr const char* kChildOptions[] = {"DowntimeNoChildren", "DowntimeTriggeredChildren",
                                         "DowntimeNonTriggeredChildren"};

// Each attribute's texts in the docs (Markdown): the resource's and the
// data source's.
struct Texts {
  const char* attribute;
  const char* doc;
  const char* readDoc;
};

// An attribute added to the schema needs a row here too: resourceKorvia2Downtime uses the row it
// finds without a null check.
constexpr Texts kTexts[] = {
    {"host_name", "The host in downtime.", "The host in downtime."},
    {"service_name",
     "One of the host's services: the downtime is the service's. Left out, it is the host's.",
     "The service in downtime; null for a host's downtime."},
    {"all_services",
     "For a host's downtime only: the server gives each of the host's services a downtime too, as "
     "children of this one, and removes them with it. Defaults to `false`.",
     "Whether the host's services have downtimes that name this one as their parent."},
    {"start_time",
     "When the window begins, as RFC 3339 text, such as `2030-06-01T22:00:00Z` or "
     "`2030-06-02T00:00:00+02:00`, as `timestamp()` and `timeadd()` give it.",
     "When the window begins, as RFC 3339 text in UTC."},
    {"end_time", "When the window ends, in the same form; after `start_time`.",
     "When the window ends, as RFC 3339 text in UTC."},
    {"fixed",
     "`true` (the default): the downtime lasts the whole window. `false`: a flexible downtime, "
     "which begins within the window when the host or service leaves its OK state and lasts "
     "`duration` seconds.",
     "Whether the downtime lasts the whole window."},
    {"duration",
     "How many seconds a flexible downtime lasts; required, and positive, when `fixed` is `false`. "
     "Not sent for a fixed one.",
     "How many seconds a flexible downtime lasts; null for a fixed one."},
    {"child_options",
     "What happens to the downtimes of the host's children: `DowntimeNoChildren` (the default), "
     "`DowntimeTriggeredChildren` or `DowntimeNonTriggeredChildren`.",
     "Always `DowntimeNoChildren`: the server does not keep it."},
    {"author", "Who scheduled the downtime, as the server shows it.", "Who scheduled it."},
    {"comment", "Why, as the server shows it.", "Why."},
    {"name", "The name the server gave the downtime: `<host>!<uuid>` or `<host>!<service>!<uuid>`.",
     "The downtime's name: `<host>!<uuid>` or `<host>!<service>!<uuid>`."},
    {"id", "The same as `name`.", "The downtime's name."},
};

// Compares the text of the names, not the pointers. The result points into the constant table, so
// it stays valid for the whole run; an attribute without a row gives null.
const Texts* TextsOf(const std::string& attribute) {
  for (const Texts& t : kTexts) {
    if (attribute == t.attribute) return &t;
  }
  return nullptr;
}

// Checks one time by itself. That the window ends after it starts needs both times, so
// CheckDowntime sees to it.
tfplugin::Attribute Time(const std::string& name, const std::string& description) {
  tfplugin::Attribute a = Required(name, AttrKind::String, description);
  a.validate = [](const Value& v) -> common::MaybeError {
    auto parsed = ParseRFC3339(v.str());
    if (!parsed) return parsed.error();
    return std::nullopt;
  };
  return a;
}

tfplugin::Attribute ChildOptions() {
  tfplugin::Attribute a =
      Optional("child_options", AttrKind::String,
               "What happens to the downtimes of the host's children: DowntimeNoChildren (the "
               "default), DowntimeTriggeredChildren or DowntimeNonTriggeredChildren.");
  a.defaultValue = Value::String(kChildOptions[0]);
  // The match is exact, letter case included, so "downtimenochildren" is refused at validation and
  // does not reach the server.
  a.validate = [](const Value& v) -> common::MaybeError {
    for (const char* option : kChildOptions) {
      if (v.str() == option) return std::nullopt;
    }
    return common::Error(
        "\"child_options\" must be DowntimeNoChildren, DowntimeTriggeredChildren "
        "or DowntimeNonTriggeredChildren; got " +
        apiclient::Quote(v.str()) + ".");
  };
  return a;
}

// Takes and returns the attribute by value, so that it can wrap a call to Optional inside the
// schema's initializer list.
tfplugin::Attribute WithDefault(tfplugin::Attribute a, Value value) {
  a.defaultValue = std::move(value);
  return a;
}

tfplugin::Attribute Computed(const std::string& name, const std::string& description) {
  tfplugin::Attribute a;
  a.name = name;
  a.kind = AttrKind::String;
  a.computed = true;
  a.description = description;
  return a;
}

// A value left out and a value not yet worked out both give false. A rule guarded by this stays
// silent until it has something real to judge.
bool Known(const Value& v) { return !v.isNull() && v.isWhollyKnown(); }

// The rules across attributes: a window that ends after it starts, and a
// length for a flexible downtime.
std::vector<tfplugin::ConfigProblem> CheckDowntime(const Value& config) {
  // Problems are collected instead of returned at the first, so one run can report a bad window, a
  // bad duration and a misplaced all_services together. Each of the three rules adds at most one.
  std::vector<tfplugin::ConfigProblem> problems;
  const Value& start = config.attr("start_time");
  const Value& end = config.attr("end_time");
  if (Known(start) && Known(end)) {
    // The comparison is between instants, not texts: 2030-06-01T22:00:00Z to
    // 2030-06-02T00:00:00+02:00 is an empty window and is refused, although the second text looks
    // later. A time that does not parse is left to the attribute's own check, which reports it.
    auto from = ParseRFC3339(start.str());
    auto to = ParseRFC3339(end.str());
    if (from && to && *to <= *from) {
      problems.push_back(
          {"end_time", "\"end_time\" must be after \"start_time\"; got a window from " +
                           start.str() + " to " + end.str() +
                           ". The server accepts such a downtime, but it never takes effect."});
    }
  }
  const Value& fixed = config.attr("fixed");
  const Value& duration = config.attr("duration");
  // Only an explicit false counts; a `fixed` left out means the default true. The test on
  // `duration` is not Known, because null must pass through here to be reported as missing, while
  // an unknown value must not be.
  if (Known(fixed) && !fixed.boolean() && duration.isWhollyKnown()) {
    // Zero and negative numbers are reported and 1 is accepted. Where ToInt64 returns false, this
    // rule adds no problem.
    int64_t seconds = 0;
    if (duration.isNull()) {
      problems.push_back({"duration",
                          "\"duration\" is required when \"fixed\" is false: the number of seconds "
                          "the downtime lasts once it begins within its window."});
    } else if (duration.number().ToInt64(&seconds) && seconds <= 0) {
      problems.push_back({"duration",
                          "\"duration\" must be a positive number of seconds when \"fixed\" is "
                          "false; got " +
                              std::to_string(seconds) + "."});
    }
  }
  const Value& all = config.attr("all_services");
  const Value& service = config.attr("service_name");
  // An empty service_name counts as a host's downtime, as it does in Target, so it may stand
  // beside all_services. A service name still unknown raises nothing.
  if (Known(all) && all.boolean() && Known(service) && !service.str().empty()) {
    problems.push_back({"all_services",
                        "\"all_services\" applies to a host's downtime only; leave it out or set "
                        "it to false when \"service_name\" is set."});
  }
  return problems;
}

// The host, or host!service, as the messages name the downtime's object.
std::string Target(const tfplugin::ResourceData& d) {
  // Gives "web1" for a host's downtime and "web1!http" for a service's.
  std::string service = d.GetString("service_name");
  return d.GetString("host_name") + (service.empty() ? "" : "!" + service);
}

// A stored time set again from the server's seconds, the text kept as the
// user wrote it while it means the same instant.
void SetTime(tfplugin::ResourceData& d, const std::string& key, double seconds) {
  // Text with an offset, such as 2030-06-02T00:00:00+02:00, and the server's 1906581600 are the
  // same instant, so the text stays. Writing 2030-06-01T22:00:00Z in its place would show as a
  // change against the configuration. Stored text that is missing, does not parse or means another
  // instant is replaced.
  auto stored = ParseRFC3339(d.GetString(key));
  if (stored && *stored == seconds) return;
  d.Set(key, FormatRFC3339(seconds));
}

// Whether the stored window has ended by the clock of this machine.
bool WindowEnded(const tfplugin::ResourceData& d) {
  // An end time that cannot be read counts as not ended, so Read then marks a missing downtime as
  // gone. The end instant itself counts as ended.
  auto end = ParseRFC3339(d.GetString("end_time"));
  if (!end) return false;
  auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
  return *end <= now.count();
}

// The ID and `name` must hold the same text: Read and Delete go by the ID, while configurations
// refer to the attribute.
void Record(tfplugin::ResourceData& d, const std::string& name) {
  d.SetId(name);
  d.Set("name", name);
}

// A schedule whose reply never came (`err`): a listing of the object's
// downtimes finds what the request asked for, which is recorded; when there
// is none, the schedule is sent again where SendAgain says so, and never
// twice otherwise.
common::MaybeError LostSchedule(tfplugin::ResourceData& d, apiclient::Server& server,
                                const apiclient::DowntimeRequest& request, const common::Error& err,
                                size_t moves) {
  std::string target = Target(d);
  std::string message = common::Format("Failed to Create Downtime %s : %s", target, err);
  // Starts as an empty list because the first function passed below assigns it and the second
  // looks at it. Both capture it by reference, so after the call it holds the latest listing.
  common::Result<std::vector<std::string>> found = std::vector<std::string>{};
  // The second function returns true for an error or a listing with a match. An empty listing is
  // the one result it turns down, since a downtime just scheduled may not show yet. `moves` is the
  // count taken before the request.
  common::MaybeError listed = ReadAllowingReplication(
      server, moves,
      [&]() -> common::MaybeError {
        found = server.FindDowntimes(request);
        return found ? std::nullopt : common::MaybeError(found.error());
      },
      [&](const common::MaybeError& e) { return e || !found->empty(); });
  std::string lost = LostReply(err);
  std::string listing = " A listing of the downtimes of " + target + " " + WhereRead(server);
  common::Error warning("The reply to the schedule of a downtime of " + target + " was lost");
  // Without a listing nobody knows whether the downtime exists. The function returns an error and
  // sends nothing, since a repeat could leave two; no ID is recorded. This test also has to come
  // before `found` is used, as it holds no list after a failure.
  if (listed) {
    return err.Retold(message, lost + listing + " failed (" + listed->message() +
                                   "), so whether the downtime was scheduled is unknown. Look "
                                   "at the server's downtimes of " +
                                   target +
                                   ": import the one this request scheduled (terraform import "
                                   "ADDRESS NAME), or apply again to schedule it.");
  }
  // One match on what the request asked for is taken as the downtime it scheduled. The create then
  // succeeds, with a warning that tells how the name was found.
  if (found->size() == 1) {
    Record(d, found->front());
    d.AddWarning(common::Error(warning.message(), lost + listing + " found " + found->front() +
                                                      " with this window, author and comment, "
                                                      "so it is recorded."));
    return std::nullopt;
  }
  // Several matches cannot be told apart by window, author and comment. Picking one could tie the
  // resource to a downtime that something else made, and later delete it.
  if (found->size() > 1) {
    std::string names;
    for (const std::string& n : *found) names += (names.empty() ? "" : ", ") + n;
    return err.Retold(message,
                      lost + listing + " found " + std::to_string(found->size()) +
                          " downtimes with this window, author and comment (" + names +
                          "), so which one is this resource's is unknown. Import it (terraform "
                          "import ADDRESS NAME) and remove the others on the server; applying "
                          "again would schedule one more.");
  }
  std::string none = lost + listing + " found none with this window, author and comment";
  // SendAgain answers with text: empty means do not repeat, anything else completes the sentence
  // "the schedule was sent ...". The empty case returns an error with no ID recorded, so the next
  // apply starts afresh.
  std::string how = SendAgain(server, moves, err);
  if (how.empty()) {
    return err.Retold(message, none + ", so it was not scheduled; the next apply schedules it.");
  }
  std::string sentAgain = none + ", so the schedule was sent " + how;
  // The last attempt: its outcome is not looked up again. If this reply is lost as well, the error
  // asks the user to check the server before applying, since the downtime may exist by then.
  auto again = server.ScheduleDowntime(request);
  if (!again) {
    const common::Error& e = again.error();
    return common::Error(common::Format("Failed to Create Downtime %s : %s", target, e),
                         sentAgain + ", and that failed too" +
                             (e.unanswered() ? ", without a reply: look at the server's downtimes "
                                               "of " +
                                                   target +
                                                   " before applying again, and "
                                                   "import the one scheduled, if any."
                                             : ".") +
                             (e.detail().empty() ? "" : "\n\n" + e.detail()));
  }
  Record(d, *again);
  d.AddWarning(common::Error(warning.message(), sentAgain + ", and it succeeded."));
  return std::nullopt;
}

}  // namespace

// Declared ahead because resourceKorvia2Downtime names these callbacks before their definitions.
// They stand outside the unnamed namespace and can be linked from elsewhere.
common::MaybeError resourceKorvia2DowntimeCreate(tfplugin::ResourceData& d,
                                                 apiclient::Server& server);
common::MaybeError resourceKorvia2DowntimeRead(tfplugin::ResourceData& d,
                                               apiclient::Server& server);
common::MaybeError resourceKorvia2DowntimeDelete(tfplugin::ResourceData& d,
                                                 apiclient::Server& server);

tfplugin::Resource resourceKorvia2Downtime() {
  tfplugin::Resource r;
  // The downtime data source builds its schema from this list too, so an attribute added here
  // appears there as well, and FillDowntime has to give it a value.
  r.schema.attributes = {
      NamingObject(Required("host_name", AttrKind::String, "The host in downtime.")),
      Optional("service_name", AttrKind::String,
               "The host's service in downtime; without it the host's downtime."),
      WithDefault(Optional("all_services", AttrKind::Bool,
                           "A host's downtime only: the host's services get downtimes too, as "
                           "the server's children of this one. Defaults to false."),
                  Value::Bool(false)),
      Time("start_time", "When the window begins, as RFC 3339 text (2026-01-02T15:04:05Z)."),
      Time("end_time", "When the window ends, as RFC 3339 text; after start_time."),
      WithDefault(Optional("fixed", AttrKind::Bool,
                           "Whether the downtime lasts the whole window (true, the default) or "
                           "begins within it when a problem arises and lasts duration seconds."),
                  Value::Bool(true)),
      Optional("duration", AttrKind::Int,
               "How many seconds a flexible downtime lasts; required when fixed is false."),
      ChildOptions(),
      Required("author", AttrKind::String, "Who scheduled the downtime."),
      Required("comment", AttrKind::String, "Why."),
      Computed("name",
               "The name the server gave the downtime: <host>!<uuid> or "
               "<host>!<service>!<uuid>. It is the resource's ID."),
  };
  // Adds the Markdown texts from kTexts in one pass. The plain descriptions given above remain
  // beside them.
  for (tfplugin::Attribute& a : r.schema.attributes) a.markdownDescription = TextsOf(a.name)->doc;
  r.idMarkdownDescription = TextsOf(tfplugin::kIdAttribute)->doc;
  r.Create = WithServer(resourceKorvia2DowntimeCreate);
  r.Read = WithServer(resourceKorvia2DowntimeRead);
  r.Delete = WithServer(resourceKorvia2DowntimeDelete);
  r.ConfigCheck = CheckDowntime;
  return r;
}

// An attribute without a row gives an empty text here, so the data source's docs do not depend on
// a complete table.
std::string DowntimeReadDoc(const std::string& attribute) {
  const Texts* t = TextsOf(attribute);
  return t != nullptr ? t->readDoc : "";
}

common::MaybeError resourceKorvia2DowntimeCreate(tfplugin::ResourceData& d,
                                                 apiclient::Server& server) {
  // The times are parsed again because the request carries seconds, not text. Both are checked
  // before anything is sent, so a bad time leaves nothing on the server.
  auto start = ParseRFC3339(d.GetString("start_time"));
  if (!start) return start.error();
  auto end = ParseRFC3339(d.GetString("end_time"));
  if (!end) return end.error();
  apiclient::DowntimeRequest request;
  request.HostName = d.GetString("host_name");
  request.ServiceName = d.GetString("service_name");
  request.AllServices = d.GetBool("all_services");
  request.Author = d.GetString("author");
  request.Comment = d.GetString("comment");
  request.StartTime = *start;
  request.EndTime = *end;
  request.Fixed = d.GetBool("fixed");
  request.Duration = d.GetInt("duration");
  request.ChildOptions = d.GetString("child_options");

  // Must be read before the request goes out. Taken afterwards, the count could already include a
  // move that happened while the request was under way, and LostSchedule could not tell.
  size_t moves = server.MasterMoves();
  auto name = server.ScheduleDowntime(request);
  // No answer leaves open whether the server acted, so it needs the look-up. An error the server
  // did send is final and is reported as it stands below.
  if (!name && name.error().unanswered())
    return LostSchedule(d, server, request, name.error(), moves);
  if (!name) {
    return WithDetail(common::Format("Failed to Create Downtime %s : %s", Target(d), name.error()),
                      name.error());
  }
  // The ID is set only once the server has named the downtime, so a refused request leaves none
  // behind.
  d.SetId(*name);
  d.Set("name", *name);
  return std::nullopt;
}

common::MaybeError resourceKorvia2DowntimeRead(tfplugin::ResourceData& d,
                                               apiclient::Server& server) {
  std::string name = d.Id();
  auto downtimes = server.GetDowntime(name);
  if (!downtimes) return downtimes.error();
  const ReadFor why{ReadMode::Refresh, "korvia2_downtime"};
  const apiclient::json::Value& results = downtimes->results;
  // Null results are let through and count as no record; the status code then decides what that
  // means. Results of another kind are an error, so that an unreadable reply is not mistaken for a
  // removed downtime.
  if (!results.isNull() && !results.isArray()) {
    return ReadFailed(why, name, "the server's reply holds results that are not a list");
  }
  // Of records with the same name the last counts.
  const apiclient::json::Value* found = nullptr;
  if (results.isArray()) {
    // Entries that are not objects or carry another name are passed over. Only an exact match
    // counts.
    for (const apiclient::json::Value& entry : results.asArray()) {
      const apiclient::json::Value* n = entry.isObject() ? entry.find("name") : nullptr;
      if (n != nullptr && n->isString() && n->asString() == name) found = &entry;
    }
  }
  if (found != nullptr) {
    // Static, so that the pointer taken to it below stays valid. A record with null or absent
    // attributes is read as an empty one, where FetchAttrs returns an error.
    static const apiclient::json::Value kNoAttrs{apiclient::json::Value::Object{}};
    const apiclient::json::Value* attrs = found->find("attrs");
    if (attrs == nullptr || attrs->isNull()) attrs = &kNoAttrs;
    if (!attrs->isObject()) return ReadFailed(why, name, "the server's record holds no attributes");
    auto record = ReadDowntime(why, name, *attrs);
    if (!record) return record.error();
    const DowntimeRecord& r = *record;
    // Writes what the record tells. all_services and child_options are not touched and keep their
    // stored values, because the record does not hold them.
    d.Set("name", name);
    d.Set("host_name", r.hostName);
    if (r.serviceName.empty()) {
      d.SetNull("service_name");
    } else {
      d.Set("service_name", r.serviceName);
    }
    d.Set("author", r.author);
    d.Set("comment", r.comment);
    // Goes through SetTime and not a plain Set, so that a refresh does not rewrite times the user
    // gave with an offset.
    SetTime(d, "start_time", r.startTime);
    SetTime(d, "end_time", r.endTime);
    d.Set("fixed", r.fixed);
    // A fixed downtime's duration means nothing to the server.
    if (!r.fixed) d.Set("duration", r.duration);
    return std::nullopt;
  }
  // Reached only when no record carries the name. A 200 without a match and a 404 both mean the
  // downtime is not there; another code says nothing about it and must not drop it from the state.
  if (downtimes->Code == 200 || downtimes->Code == 404) {
    // Gone. Past its end the server removed it: it did its job, and the state
    // keeps it so that no plan schedules a window in the past again. Before
    // its end someone removed it: the next plan schedules it again.
    if (!WindowEnded(d)) d.MarkGone();
    // Success either way. With a stored end of 22:00 UTC, a downtime missing at 21:59 is marked
    // gone, and one missing from 22:00 on stays in the state unchanged.
    return std::nullopt;
  }
  // The remaining codes end as an error that carries the code and status, with the state left as
  // it was.
  return NoRecordError("Failed to Read Downtime %s : %s",
                       MissingOnRead("downtime", name, downtimes->Code, downtimes->Status), name);
}

common::MaybeError resourceKorvia2DowntimeDelete(tfplugin::ResourceData& d,
                                                 apiclient::Server& server) {
  // A downtime past its window stays in the state, so this can run for a name the server has
  // already dropped. What RemoveDowntime returns then decides whether the delete succeeds.
  std::string name = d.Id();
  if (common::MaybeError err = server.RemoveDowntime(name)) {
    return WithDetail(common::Format("Failed to Delete Downtime %s : %s", name, *err), *err);
  }
  return std::nullopt;
}

}  // namespace korvia2
