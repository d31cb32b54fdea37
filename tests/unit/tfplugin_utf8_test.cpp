/*
 * Runs byte strings through ValidUTF8, compares each result with the text expected, and checks
 * that IsValidUTF8 accepts it.
 */
#include <gtest/gtest.h>

#include <string>

#include "tfplugin/utf8.h"

namespace tfplugin {
namespace {

TEST(UTF8Test, ReplacesEachIllFormedByte) {
  struct Case {
    std::string in, out;
  };
  // U+FFFD in UTF-8. One stands for each bad byte, so the three bytes of a surrogate give three.
  const std::string r = "\xEF\xBF\xBD";
  for (const Case& c : std::vector<Case>{
           {"plain", "plain"},
           {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
           {"a\xFF"
            "b",
            "a" + r + "b"},
           {"\xC3", r},                          // cut short
           {"\xC0\xAF", r + r},                  // overlong
           {"\xED\xA0\x80", r + r + r},          // surrogate
           {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
       }) {
    EXPECT_EQ(ValidUTF8(c.in), c.out) << c.in;
    EXPECT_TRUE(IsValidUTF8(ValidUTF8(c.in)));
  }
}

}  // namespace
}  // namespace tfplugin
