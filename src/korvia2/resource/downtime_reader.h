// The full read of an object, for import and data sources: every attribute
// from the server's record as it answers a get, including those a refresh
// leaves alone. Empty optional values read as null, so that a configuration
// that leaves them out plans no change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "apiclient/client.h"
#include "common/result.h"
#include "korvia2/resource/read_mode.h"
#include "tfplugin/resource_data.h"

namespace korvia2 {

// A runtime downtime's record as the server answers a get, read by the one
// set of rules of refresh, import and data sources: `fixed` a boolean or a
// number (absent: fixed), `duration` a whole number of seconds, times Unix
// seconds.
struct DowntimeRecord {
  std::string hostName;
  std::string serviceName;
  std::string author;
  std::string comment;
  double startTime = 0;
  double endTime = 0;
  bool fixed = true;
  int64_t duration = 0;
};

// The record from its attributes; the first value of the wrong kind is an
// error naming the type and the ID.
common::Result<DowntimeRecord> ReadDowntime(const ReadFor& why, const std::string& id,
                                            const apiclient::json::Value& attrs);

// Fills every attribute and the ID of `d` from the object of that ID; an
// object that does not exist is an error naming the type and the ID.
// A runtime downtime by its generated name; a host's downtime with children
// has all_services. The server keeps no child_options: it reads as the
// default.
common::MaybeError FullReadDowntime(tfplugin::ResourceData& d, apiclient::Server& server,
                                    const ReadFor& why, const std::string& id);

// The same from a record's attributes as the server sent them.
common::MaybeError FillDowntime(tfplugin::ResourceData& d, const ReadFor& why,
                                const std::string& id, const apiclient::json::Value& attrs);

// The import callbacks: the data holds only the ID the user gave.
common::MaybeError resourceKorvia2DowntimeImport(tfplugin::ResourceData& d,
                                                 apiclient::Server& server);

}  // namespace korvia2
