/*
 * Reads one downtime from the server in full and writes it into the resource data.
 * FullReadDowntime fetches the record by its exact name and has FillDowntime convert it through
 * ReadDowntime and set the attributes. For a host's downtime it then lists the child downtimes to
 * settle all_services. Type checks go through Attrs, which keeps at most one error for
 * ReadDowntime to look at after the last field. Import comes in with the ID already in the data.
 */
#include "korvia2/resource/downtime_reader.h"

#include <cmath>

#include <optional>
#include <vector>

#include "apiclient/listings.h"
#include "korvia2/resource/reader.h"
#include "korvia2/resource/rfc3339.h"

namespace korvia2 {

namespace {

using JSON = apiclient::json::Value;

// Typed access to a record's attributes. The first value of the wrong kind
// is kept as the error; later reads then give empty values.
class Attrs {
 public:
  // Keeps references only, so the reason, the ID and the attributes must outlive this object.
  // ReadDowntime uses it within a single call.
  Attrs(const ReadFor& why, const std::string& id, const JSON& attrs)
      : why_(why), id_(id), attrs_(attrs) {}

  // Absent or null gives "".
  std::string String(std::string_view key) {
    const JSON* v = attrs_.find(key);
    if (v == nullptr || v->isNull()) return {};
    if (v->isString()) return v->asString();
    Mismatch(key, "a string");
    return {};
  }

  // Absent or null gives `fallback`.
  int64_t Integer(std::string_view key, int64_t fallback) {
    const JSON* v = attrs_.find(key);
    if (v == nullptr || v->isNull()) return fallback;
    if (v->isNumber()) {
      double x = v->asNumber();
      // The bound stays just under the int64_t maximum of about 9.22e18, as converting a double
      // beyond the range is undefined. So 3600.0 gives 3600, while 1.5, NaN and infinity count as
      // mismatches.
      if (std::trunc(x) == x && std::fabs(x) < 9.2e18) return static_cast<int64_t>(x);
    }
    Mismatch(key, "a whole number");
    return fallback;
  }

  // Absent or null gives `fallback`.
  double Number(std::string_view key, double fallback) {
    const JSON* v = attrs_.find(key);
    if (v == nullptr || v->isNull()) return fallback;
    if (v->isNumber()) return v->asNumber();
    Mismatch(key, "a number");
    return fallback;
  }

  // A boolean, or a number as the server's type description has it; absent
  // or null gives `fallback`.
  bool Bool(std::string_view key, bool fallback) {
    const JSON* v = attrs_.find(key);
    if (v == nullptr || v->isNull()) return fallback;
    if (v->isBool()) return v->asBool();
    if (v->isNumber()) return v->asNumber() != 0;
    Mismatch(key, "a boolean");
    return fallback;
  }

  const std::optional<common::Error>& error() const { return error_; }

 private:
  void Mismatch(std::string_view key, const char* wanted) {
    if (error_) return;
    error_ = ReadFailed(why_, id_, "the server's \"" + std::string(key) + "\" is not " + wanted,
                        "The server answered with a record this provider cannot read.");
  }

  const ReadFor& why_;
  const std::string& id_;
  const JSON& attrs_;
  std::optional<common::Error> error_;
};

// The attributes of the object `id`: the record whose name is exactly `id`.
common::Result<JSON> FetchAttrs(apiclient::Server& server, const ReadFor& why,
                                std::string_view collection, std::string_view word,
                                const std::string& id) {
  auto entries = server.GetObjectEntries(collection, id);
  if (!entries) return ReadFailed(why, id, entries.error().message(), entries.error().detail());
  const JSON* found = nullptr;
  // The loop goes on after a match, so of several records with this name the last one counts, as
  // it does in a refresh.
  for (const JSON& entry : *entries) {
    const JSON* name = entry.find("name");
    if (name != nullptr && name->isString() && name->asString() == id) found = &entry;
  }
  if (found == nullptr) {
    return ReadFailed(why, id,
                      "the server has no " + std::string(word) + " named exactly \"" + id + "\"",
                      "Names are compared byte for byte, letter case included.");
  }
  const JSON* attrs = found->find("attrs");
  if (attrs == nullptr || !attrs->isObject()) {
    return ReadFailed(why, id, "the server's record holds no attributes");
  }
  // Returned as a copy, since the entries that `attrs` points into end with this function.
  return *attrs;
}

// An optional string: empty gives null.
void SetOptional(tfplugin::ResourceData& d, const std::string& key, const std::string& v) {
  if (v.empty()) {
    d.SetNull(key);
  } else {
    d.Set(key, v);
  }
}

}  // namespace

common::Result<DowntimeRecord> ReadDowntime(const ReadFor& why, const std::string& id,
                                            const apiclient::json::Value& attrs) {
  // The fields are read in a fixed order and the error is checked once at the end, so a record
  // with a numeric author and a textual duration is reported for its author. A missing host_name
  // is no error here; FillDowntime refuses it.
  Attrs a(why, id, attrs);
  DowntimeRecord r;
  r.hostName = a.String("host_name");
  r.serviceName = a.String("service_name");
  r.author = a.String("author");
  r.comment = a.String("comment");
  r.startTime = a.Number("start_time", 0);
  r.endTime = a.Number("end_time", 0);
  r.fixed = a.Bool("fixed", true);
  r.duration = a.Integer("duration", 0);
  if (a.error()) return *a.error();
  return r;
}

common::MaybeError FillDowntime(tfplugin::ResourceData& d, const ReadFor& why,
                                const std::string& id, const apiclient::json::Value& attrs) {
  auto record = ReadDowntime(why, id, attrs);
  if (!record) return record.error();
  const DowntimeRecord& r = *record;
  // Both checks come before the first write, so a record that fails them leaves the data as it
  // was.
  if (r.hostName.empty()) {
    return ReadFailed(why, id, "the server's record names no host",
                      "Expected a \"host_name\" attribute.");
  }
  d.SetId(id);
  d.Set("name", id);
  d.Set("host_name", r.hostName);
  SetOptional(d, "service_name", r.serviceName);
  // Provisional: the record alone does not tell. FullReadDowntime sets the final value for a
  // host's downtime, and for a service's downtime false stands.
  d.Set("all_services", false);
  d.Set("author", r.author);
  d.Set("comment", r.comment);
  d.Set("start_time", FormatRFC3339(r.startTime));
  d.Set("end_time", FormatRFC3339(r.endTime));
  d.Set("fixed", r.fixed);
  // A record may carry a duration even when fixed, such as 600. It is dropped, so that a fixed
  // downtime without a duration in its configuration shows no difference.
  if (r.fixed) {
    d.SetNull("duration");
  } else {
    d.Set("duration", r.duration);
  }
  // Must stay the same text as the default in ChildOptions, or an imported downtime would differ
  // from a configuration that leaves the attribute out.
  d.Set("child_options", "DowntimeNoChildren");
  return std::nullopt;
}

common::MaybeError FullReadDowntime(tfplugin::ResourceData& d, apiclient::Server& server,
                                    const ReadFor& why, const std::string& id) {
  auto attrs = FetchAttrs(server, why, "downtimes", "downtime", id);
  if (!attrs) return attrs.error();
  if (common::MaybeError err = FillDowntime(d, why, id, *attrs)) return err;
  // all_services made the host's services downtimes of their own, whose
  // parent is this one.
  if (!d.GetString("service_name").empty()) return std::nullopt;
  // Only a host's downtime gets here. One child is enough to make all_services true.
  auto children =
      server.ListObjectNames("downtimes", "downtime.parent==" + apiclient::FilterString(id));
  // A failed listing fails the whole read, since keeping the provisional false would pass a guess
  // off as the server's answer.
  if (!children) return ReadFailed(why, id, children.error().message(), children.error().detail());
  d.Set("all_services", !children->empty());
  return std::nullopt;
}

// Pastes the kind's name into both function names: Downtime gives resourceKorvia2DowntimeImport,
// which calls FullReadDowntime with the ID from the data.
#define KORVIA2_IMPORT(Kind, type)                                              \
  common::MaybeError resourceKorvia2##Kind##Import(tfplugin::ResourceData& d,   \
                                                   apiclient::Server& server) { \
    return FullRead##Kind(d, server, ReadFor{ReadMode::Import, type}, d.Id());  \
  }

KORVIA2_IMPORT(Downtime, "korvia2_downtime")

#undef KORVIA2_IMPORT

}  // namespace korvia2
