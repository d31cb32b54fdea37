// Valid UTF-8 for everything the plugin sends: protocol strings must be UTF-8, and
// text from outside (a server's reply) need not be.
#pragma once

#include <string>
#include <string_view>

namespace tfplugin {

// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or code points
// beyond U+10FFFF).
bool IsValidUTF8(std::string_view s);

// `s` with each ill-formed sequence replaced by U+FFFD; `s` itself when it is valid.
std::string ValidUTF8(std::string_view s);

}  // namespace tfplugin
