// The URL parser: the parts it returns and the byte each syntax error names.
#include <gtest/gtest.h>

#include <string>

#include "apiclient/url.h"

namespace {

TEST(ParseURL, ReturnsTheSchemeInLowerCaseTheDecodedPathAndWhetherQueryAndFragmentExist) {
  struct Case {
    // The path is compared after decoding: a%2Fv1 comes back as /a/v1. For a%00b the expected
    // string is built with an explicit length of 4, because a plain literal would end at the zero
    // byte.
    std::string url, scheme, path;
    // Presence is what counts, not content: "/v1?" has a query and "/v1#" has a fragment, although
    // nothing follows either mark.
    bool query, fragment;
  } cases[] = {
      {"https://mon.example.com:5665/api/v1?a=1#x", "https", "/api/v1", true, true},
      {"HTTPS://h/v1#", "https", "/v1", false, true},
      {"https://h/v1?", "https", "/v1", true, false},
      {"https://u:p@h/a%2Fv1?q#f?/", "https", "/a/v1", true, true},
      {"https://h/a%00b", "https", std::string("/a\0b", 4), false, false},
      {"https://[::1]:5665/v1", "https", "/v1", false, false},
      {"https://[v7.a:b]/v1", "https", "/v1", false, false},
      {"https://[1:2:3:4:5:6:7::]/v1", "https", "/v1", false, false},
      {"https://[::ffff:1.2.3.4]/v1", "https", "/v1", false, false},
      {"https://h//x", "https", "//x", false, false},
      {"a:b:c", "a", "b:c", false, false},
      {"mon.example.com/v1", "", "mon.example.com/v1", false, false},
      {"//h", "", "", false, false},
      {"", "", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    common::Result<apiclient::URLParts> got = apiclient::ParseURL(c.url);
    // This has to be an ASSERT, since the lines below read the parts through got and a failed
    // result has none to read.
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->scheme, c.scheme);
    EXPECT_EQ(got->path, c.path);
    EXPECT_EQ(got->hasQuery, c.query);
    EXPECT_EQ(got->hasFragment, c.fragment);
  }
}

TEST(ParseURL, NamesTheFirstByteThatBreaksTheSyntax) {
  struct Case {
    std::string url, error;
  } cases[] = {
      // A host or port gone wrong fails where the authority ends.
      {"https://h:12a/v1", "invalid character \"/\" in URL"},
      {"https://:%2F?", "invalid character \"?\" in URL"},
      {"https://u:p@h:1x/v1", "invalid character \"x\" in URL"},
      {"https://u:p w@h/v1", "invalid userinfo in URL"},
      {"1a:b", "invalid character \":\" in URL"},
      {"https://h/v1#a#b", "invalid character \"#\" in URL"},
      {"https://h/%4", "invalid URL escape \"%4\""},
      {"https://h/v1?%zz", "invalid URL escape \"%zz\""},
      {"https://h/\x7f", "invalid control character in URL"},
      {"https://h/\xc3\xa9", "invalid character \"\\xc3\" in URL"},
      {"https://h/\"", "invalid character \"\\\"\" in URL"},
      {"https://[::1]x/v1", "invalid character \"x\" in URL"},
      {"https://[fe80::1", "unexpected end of URL"},
      {"https://[1:2:3:4:5:6:7:8:9]/v1", "invalid character \":\" in URL"},
      {"https://[7:ffff:1.2.3.4]/v1", "invalid character \".\" in URL"},
      {"https://[::ffff:1.2.300]/v1", "invalid character \"]\" in URL"},
      {"https://[::ffff:1.300.3.4]/v1", "invalid character \"3\" in URL"},
      {"https://[::ffff:1.2.3.256]/v1", "invalid character \"6\" in URL"},
      {"https://[::ffff:1.2.3.01]/v1", "invalid character \"0\" in URL"},
      {"https://[::ffff:1.2.3.4.5]/v1", "invalid character \"]\" in URL"},
      {"https://[v7]/v1", "invalid character \"]\" in URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    common::Result<apiclient::URLParts> got = apiclient::ParseURL(c.url);
    ASSERT_FALSE(got.ok());
    // The whole message is compared, so a parser that rejects the URL at a different byte fails
    // here too. For \xc3\xa9 that means the first byte of the two, printed as an escape.
    EXPECT_EQ(got.error().message(), c.error);
  }
}

}  // namespace
