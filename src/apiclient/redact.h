// Keeping secrets out of texts: masking, URLs without userinfo, quoting.
#pragma once

#include <string>
#include <string_view>

namespace apiclient {

// What stands for a secret in texts.
inline constexpr char kMasked[] = "********";

// `text` with every copy of `secret` that stands on its own masked. A copy glued into
// a longer word (a letter, digit, "_" or non-ASCII byte at its edge continues into
// one of the text) is left alone, so that a short secret ("o") neither rewrites
// unrelated text nor shows, by what it masked, which letters it holds. Nothing for
// an empty one.
std::string Mask(std::string text, std::string_view secret);

// The password of a URL's user part ("https://user:PASSWORD@host/..."), or "" when it
// has none.
std::string_view URLPassword(std::string_view url);

// The URL for messages: without its user part, and should a malformed URL still hold
// an "@", with `password` masked as well.
std::string Redact(std::string_view url, std::string_view password);

// `s` in double quotes with quotes and backslashes escaped, a newline, return
// and tab as \n, \r and \t, and other control bytes and 0x7f in `form`:
// \x01 or \001.
enum class ControlEscape { Hex, Octal };
std::string QuoteEscaped(std::string_view s, ControlEscape form);

// Quotes a text for a message: escapes quotes, backslashes and control bytes.
std::string Quote(std::string_view s);

// How much of a text from the server a message quotes.
inline constexpr size_t kQuotedTextLimit = 300;

// `text` cut to at most `limit` bytes (at a character boundary) with " [... N more bytes]"
// appended when it was longer.
std::string Shorten(std::string text, size_t limit = kQuotedTextLimit);

}  // namespace apiclient
