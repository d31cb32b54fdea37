// What a configuration package may hold, the declarations its files make,
// and the server's validation log read into diagnostics.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvia2/packages/config_files.h"
#include "korvia2/packages/config_log.h"

namespace korvia2 {
namespace {

using ::testing::HasSubstr;

// Checks, on plain strings, how a startup log becomes messages and diagnostics, which package
// names and file paths are taken, and which declarations are found in configuration text. At and
// Context build log text piece by piece, so a case spells out only what matters to it. The stage
// named here is handed to ParseStartupLog and also ends kDir, and the two must stay equal: paths
// under kDir are expected back relative to the stage, others in full.
constexpr const char* kStage = "d0748760-a72b-4fcf-89d1-cbc80e3e0a9a";
const std::string kDir = "/var/lib/korvia2/api/packages/p/d0748760-a72b-4fcf-89d1-cbc80e3e0a9a/";

// A log record line.
std::string At(const std::string& severity, const std::string& text) {
  // The closing newline lets records be joined with + to form a whole log.
  return "[2026-01-05 10:00:00 +0000] " + severity + ": " + text + "\n";
}

// The lines the log shows around a location in `file` (the server's path):
// each "<path>(N): text", and the marker after line `marked`.
std::string Context(const std::string& file, const std::vector<std::string>& lines, int marked,
                    size_t column, size_t width) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string prefix = file + "(" + std::to_string(i + 1) + "): ";
    out += prefix + lines[i] + "\n";
    // Lines count from 1 and column from 0. The marker line has blanks in place of the prefix, so
    // the carets stand under the text: column 2 and width 14 underline "bogus_attr = 1" in a line
    // indented by two spaces.
    if (static_cast<int>(i + 1) == marked) {
      out += std::string(prefix.size() + column, ' ') + std::string(width, '^') + "\n";
    }
  }
  return out;
}

// Plain information records that open the logs of the error and warning cases; they must add no
// message to the result.
const std::string kLoader = At("information/cli", "Loading configuration file(s).") +
                            At("information/ConfigItem", "Committing config item(s).");

struct Expected {
  bool error;
  // The text without its leading "Error: ", and with paths inside the stage shortened.
  std::string message;
  // Empty, with line and column 0, when the record has no "Location:" line after it, as for the
  // warnings.
  std::string path;
  int line;
  // Counted from 1 and taken from where the carets stand, not from the "Location:" line. In the
  // syntax error case that line says 1:17, but the caret comes after 17 characters of text, just
  // past the end of the line, so 18 is expected.
  int column;
  // Also true for a warning without a path of its own if its text names a file under the stage's
  // folder.
  bool inStage;
  // The excerpt with short line numbers instead of the server's path on each line; empty if there
  // is no location.
  std::string detail;  // of the diagnostic
};

TEST(StartupLog, EachErrorAndWarningBecomesADiagnosticWithTheFileAsThePackageNamesIt) {
  std::string bad = kDir + "conf.d/bad.conf";
  // A file under another package's folder, so its path stays whole and inStage is false. Its
  // marked line starts with a tab, and the expected detail repeats that tab before the carets,
  // which keeps them aligned at any tab width.
  std::string apiHost =
      "/var/lib/korvia2/api/packages/_api/4febddcb-2253-487b-b6c8-3806f027f01c/conf.d/hosts/"
      "web01.conf";
  struct Case {
    const char* shape;
    std::string log;
    std::vector<Expected> messages;
  } cases[] = {
      {"one error",
       kLoader + At("critical/config", "Error: Attribute 'bogus_attr' does not exist.") +
           "Location: in " + bad + ": 2:3-2:16\n" +
           Context(bad, {"template Host \"generic\" {", "  bogus_attr = 1", "}", ""}, 2, 2, 14) +
           "\n" + At("critical/config", "1 error") +
           At("critical/cli",
              "Config validation failed. Re-run with 'korvia2 daemon -C' after "
              "fixing the config."),
       {{true, "Attribute 'bogus_attr' does not exist.", "conf.d/bad.conf", 2, 3, true,
         "In conf.d/bad.conf, line 2, column 3:\n"
         "\n"
         "  1 | template Host \"generic\" {\n"
         "  2 |   bogus_attr = 1\n"
         "    |   ^^^^^^^^^^^^^^\n"
         "  3 | }\n"
         "  4 | "}}},
      {"several errors, one of them in a file of another package",
       kLoader + At("critical/config", "Error: syntax error, unexpected newline") +
           "Location: in " + kDir + "zones.d/dmz/hosts.conf: 1:17-1:17\n" +
           Context(kDir + "zones.d/dmz/hosts.conf", {"object Host \"x\" {"}, 1, 17, 1) + "\n" +
           At("critical/config", "Error: Import references unknown template: 'gone'") +
           "Location: in " + apiHost + ": 2:2-2:14\n" +
           Context(apiHost, {"object Host \"web01\" {", "\timport \"gone\"", "}"}, 2, 1, 13) +
           "\n" + At("critical/config", "2 errors"),
       {{true, "syntax error, unexpected newline", "zones.d/dmz/hosts.conf", 1, 18, true,
         "In zones.d/dmz/hosts.conf, line 1, column 18:\n"
         "\n"
         "  1 | object Host \"x\" {\n"
         "    |                  ^"},
        {true, "Import references unknown template: 'gone'", apiHost, 2, 2, false,
         "In " + apiHost +
             ", line 2, column 2:\n"
             "\n"
             "  1 | object Host \"web01\" {\n"
             "  2 | \timport \"gone\"\n"
             "    | \t^^^^^^^^^^^^^\n"
             "  3 | }"}}},
      {"a warning only",
       kLoader +
           At("warning/ApplyRule", "Apply rule 'ssh' (in " + kDir +
                                       "conf.d/rules.conf: 1:0-1:18) for type 'Service' does not "
                                       "match anywhere!") +
           At("information/cli", "Finished validating the configuration file(s)."),
       {{false,
         "Apply rule 'ssh' (in conf.d/rules.conf: 1:0-1:18) for type 'Service' does not match "
         "anywhere!",
         "", 0, 0, true, ""}}},
      {"a warning about a file of no stage of the package, with CRLF line ends",
       "[2026-01-05 10:00:00 +0000] warning/ApplyRule: Apply rule 'x' (in "
       "/etc/korvia2/conf.d/x.conf: 1:0-1:10) for type 'Service' does not match anywhere!\r\n",
       {{false,
         "Apply rule 'x' (in /etc/korvia2/conf.d/x.conf: 1:0-1:10) for type 'Service' does not "
         "match anywhere!",
         "", 0, 0, false, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    std::vector<ConfigMessage> got = ParseStartupLog(c.log, kStage);
    // Must be fatal: the loop below indexes c.messages by the position in got, and a longer result
    // would read past its end.
    ASSERT_EQ(got.size(), c.messages.size());
    for (size_t i = 0; i < got.size(); ++i) {
      const Expected& want = c.messages[i];
      EXPECT_EQ(got[i].error, want.error);
      EXPECT_EQ(got[i].message, want.message);
      EXPECT_EQ(got[i].path, want.path);
      EXPECT_EQ(got[i].line, want.line);
      EXPECT_EQ(got[i].column, want.column);
      EXPECT_EQ(got[i].inStage, want.inStage);
      common::Error d = MessageDiagnostic(got[i]);
      EXPECT_EQ(d.message(), want.message);
      EXPECT_EQ(d.detail(), want.detail);
    }
  }
}

TEST(StartupLog, WhatIsNoErrorOrWarningIsSkipped) {
  // Near misses: critical records without "Error: " (the total and the closing line), a location
  // that follows no error, and an opening bracket that is never closed.
  std::string log = kLoader + At("critical/config", "2 errors") +
                    At("critical/cli", "Config validation failed.") + "Location: in /x: 1:0-1:1\n" +
                    "[not a record\n";
  EXPECT_TRUE(ParseStartupLog(log, kStage).empty());
  EXPECT_TRUE(ParseStartupLog("", kStage).empty());
}

// The dot is outside the allowed characters, so ".." falls to the character rule and needs none of
// its own. "_mine" shows that the underscore is refused as a prefix, not just for "_api" and
// "_etc".
TEST(ConfigPackageName, TheServersRuleAndItsOwnPackages) {
  struct Case {
    const char* name;
    const char* refusal;  // empty: taken
  } cases[] = {
      {"base", ""},
      {"web-2_templates", ""},
      {"", "must not be empty"},
      {"my package", "may hold only letters, digits"},
      {"a/b", "may hold only letters, digits"},
      {"..", "may hold only letters, digits"},
      {"_api", "must not start with \"_\""},
      {"_etc", "must not start with \"_\""},
      {"_mine", "must not start with \"_\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    common::MaybeError err = CheckPackageName(c.name);
    if (*c.refusal == '\0') {
      EXPECT_FALSE(err) << err->message();
    } else {
      // Fatal, since err->message() on the next line needs an error to be there.
      ASSERT_TRUE(err);
      EXPECT_THAT(err->message(), HasSubstr(c.refusal));
    }
  }
}

// A path needs a file below conf.d/, or below a folder in zones.d/: "zones.d/dmz/hosts.conf" is
// taken, while "zones.d/x.conf" has no zone folder and "conf.d" names no file. "conf.d/" is
// refused for the empty part after its slash.
TEST(ConfigPackageFiles, OnlyPathsUnderConfdAndAZonesFolderAreTaken) {
  struct Case {
    const char* path;
    const char* refusal;  // empty: taken
  } cases[] = {
      {"conf.d/templates.conf", ""},
      {"conf.d/linux/hosts.conf", ""},
      {"zones.d/dmz/hosts.conf", ""},
      {"/etc/korvia2/conf.d/x.conf", "is absolute"},
      {"conf.d/../include.conf", "holds \"..\""},
      {"zones.d/../../x.conf", "holds \"..\""},
      {"conf.d//x.conf", "empty or \".\" part"},
      {"conf.d/./x.conf", "empty or \".\" part"},
      {"conf.d/", "empty or \".\" part"},
      {"conf.d/a\nb.conf", "control character"},
      {"include.conf", "is outside conf.d/ and zones.d/<zone>/"},
      {"conf.d", "is outside conf.d/ and zones.d/<zone>/"},
      {"zones.d/x.conf", "is outside conf.d/ and zones.d/<zone>/"},
      {"startup.log", "is outside conf.d/ and zones.d/<zone>/"},
      {"", "must not be empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    common::MaybeError err = CheckFilePath(c.path);
    if (*c.refusal == '\0') {
      EXPECT_FALSE(err) << err->message();
    } else {
      ASSERT_TRUE(err);
      EXPECT_THAT(err->message(), HasSubstr(c.refusal));
    }
  }
}

// Ten lines of text give three declarations. Those inside a line comment, a block comment, a
// quoted string and a {{{ }}} text are skipped, an apply rule is not counted as one, and a name
// holding an escaped quote is left out.
TEST(ConfigPackageFiles, DeclarationsAreFoundOutsideCommentsAndStrings) {
  std::string text =
      "// template Host \"in-a-comment\" {\n"
      "/* object Host \"in-a-block\" { } */\n"
      "const Where = \"template Host \\\"in-a-string\\\" {\"\n"
      "template Host \"generic\" {\n"
      "  vars.note = {{{ object Host \"in-a-text\" }}}\n"
      "}\n"
      "object HostGroup \"linux\" { assign where host.vars.os == \"Linux\" }\n"
      "apply Service \"ssh\" { assign where true }\n"
      "template Service \"with\\\"escape\" {}\n"
      "object Service \"ping\" { host_name = \"web01\" }\n";
  std::vector<Declaration> found = Declarations(text);
  std::vector<std::string> got;
  for (const Declaration& d : found) {
    // Flattens each declaration to one string, so that a mismatch prints readably and the order of
    // the text is compared too.
    got.push_back(std::string(d.isTemplate ? "template " : "object ") + d.type + " " + d.name);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"template Host generic", "object HostGroup linux",
                                           "object Service ping"}));
}

}  // namespace
}  // namespace korvia2
