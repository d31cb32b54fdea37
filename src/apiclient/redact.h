// Keeping secrets out of texts: masking, URLs without userinfo, quoting.
#pragma once

#include <string>
#include <string_view>

namespace apiclient {

// What stands for a secret in texts.
inline constexpr char kMasked[] = "********";

// `text` with every copy of `secret` masked (none when it is empty).
std::string Mask(std::string text, std::string_view secret);

// The URL for messages: without userinfo, and should a malformed URL still hold an
// "@", without the password either.
std::string Redact(std::string_view url, std::string_view password);

// Quotes a text for a message: escapes quotes, backslashes and control bytes.
std::string Quote(std::string_view s);

// How much of a text from the server a message quotes.
inline constexpr size_t kQuotedTextLimit = 300;

// `text` cut to at most `limit` bytes (at a character boundary) with " [... N more bytes]"
// appended when it was longer.
std::string Shorten(std::string text, size_t limit = kQuotedTextLimit);

}  // namespace apiclient
