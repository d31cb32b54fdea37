// The plugin's entry: start-up checks, handshake, gRPC server, shutdown.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "common/result.h"
#include "tfplugin/schema.h"

namespace tfplugin {

// Serves the plugin protocol for the provider that `provider` builds until
// the host ends the plugin. Returns the process's exit status.
int Serve(const std::function<ProviderDefinition()>& provider);

// The value of the handshake cookie the hosts set.
inline constexpr const char* kMagicCookieKey = "TF_PLUGIN_MAGIC_COOKIE";
inline constexpr const char* kMagicCookieValue =
    "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2";

// Picks the protocol version from the host's list (PLUGIN_PROTOCOL_VERSIONS):
// the highest we serve that the host names, else the lowest we serve.
int NegotiateProtocol(const char* hostVersions);

// The port range from PLUGIN_MIN_PORT and PLUGIN_MAX_PORT; {0, 0} lets the
// kernel choose.
common::Result<std::pair<int, int>> ParsePortRange(const char* minPort, const char* maxPort);

}  // namespace tfplugin
