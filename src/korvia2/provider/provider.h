// The provider definition: its settings, its resource types and the
// configure step that builds the API connection.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "tfplugin/resource_data.h"
#include "tfplugin/schema.h"

namespace korvia2 {

tfplugin::ProviderDefinition Provider();

// The default function of a boolean setting: true exactly when the named
// environment variable holds "true".
tfplugin::DefaultFunc EnvBoolDefaultFunc(std::string variable);

// Builds the API connection from the provider block and probes the server.
common::Result<tfplugin::Meta> configureProvider(tfplugin::ResourceData& d);

// No error when the text is an acceptable API URL: HTTPS, path ending in /v1.
common::MaybeError validateURL(const std::string& text, std::string_view setting = "api_url");

}  // namespace korvia2
