// The resource types this provider registers: their builders and callbacks.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "apiclient/client.h"
#include "common/result.h"
#include "tfplugin/resource_data.h"
#include "tfplugin/schema.h"

namespace korvia2 {

// The registry: each resource type under its name.
std::map<std::string, tfplugin::Resource> ResourceRegistry();

// The runtime downtime, made by an action: written by hand.
tfplugin::Resource resourceKorvia2Downtime();
// The text of the downtime data source's `attribute` in the docs.
std::string DowntimeReadDoc(const std::string& attribute);

// A configuration package, deployed as stages of files: written by hand.
tfplugin::Resource resourceKorvia2ConfigPackage();

// The server's name of a notification: H!S!N or H!N with its own name N,
// else built from its host and service (H!S!H-S, H!H).
std::string NotificationName(const std::string& hostname, const std::string& servicename,
                             const std::string& own = "");

}  // namespace korvia2
