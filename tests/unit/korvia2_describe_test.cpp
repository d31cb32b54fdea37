// The registries' description (--describe): what the docs generator relies
// on, and the texts the attributes announce and their pages show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvia2/describe/describe.h"

namespace korvia2 {
namespace {

// Parses the JSON text from DescribeRegistries and checks it twice: chosen attributes against a
// table of expected values, then every attribute for having its texts. The document is keyed by
// registry, then by type, and each type holds an array of attributes, which is why one is searched
// for by name here. The pointer returned leads into the parsed document and is valid only while
// that lives; it is null if no attribute has the name.
const nlohmann::json* FindAttribute(const nlohmann::json& entry, const std::string& name) {
  for (const nlohmann::json& a : entry["attributes"]) {
    if (a["name"] == name) return &a;
  }
  return nullptr;
}

TEST(Describe, GivesEachAttributesTypeAndRoleAsAnnounced) {
  nlohmann::json d = nlohmann::json::parse(DescribeRegistries());
  struct Case {
    const char* registry;
    const char* type;
    const char* attribute;
    // Compared with the dumped JSON, so a plain type keeps its quotes and a collection is a
    // compact array without spaces, such as ["list","string"].
    const char* json_type;
    // The flags are not exclusive: check_interval is both optional and computed, and address is
    // both force_new and updatable, while hostname is force_new only.
    bool required, optional, computed, force_new, updatable;
  };
  const Case cases[] = {
      {"resources", "korvia2_host", "hostname", "\"string\"", true, false, false, true, false},
      {"resources", "korvia2_host", "address", "\"string\"", true, false, false, true, true},
      {"resources", "korvia2_host", "groups", "[\"list\",\"string\"]", false, true, false, true,
       false},
      {"resources", "korvia2_host", "vars", "[\"map\",\"string\"]", false, true, false, true, true},
      {"resources", "korvia2_host", "id", "\"string\"", false, false, true, false, false},
      {"resources", "korvia2_host", "check_interval", "\"number\"", false, true, true, true, true},
      {"resources", "korvia2_host", "zone", "\"string\"", false, true, true, true, false},
      {"resources", "korvia2_service", "flapping_ignore_states", "[\"set\",\"string\"]", false,
       true, true, true, true},
      {"resources", "korvia2_service", "groups", "[\"list\",\"string\"]", false, true, true, true,
       false},
      {"resources", "korvia2_downtime", "all_services", "\"bool\"", false, true, false, true,
       false},
      {"resources", "korvia2_notification", "interval", "\"number\"", false, true, false, true,
       true},
      {"data_sources", "korvia2_host", "hostname", "\"string\"", true, false, false, false, false},
      {"data_sources", "korvia2_hosts", "filter", "\"string\"", false, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.registry) + " " + c.type + "." + c.attribute);
    // Comes before the lookup because indexing a non-const document with a missing key would
    // insert a null instead of failing.
    ASSERT_TRUE(d[c.registry].contains(c.type));
    const nlohmann::json* a = FindAttribute(d[c.registry][c.type], c.attribute);
    // Fatal, as the checks below dereference the pointer.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ((*a)["type"].dump(), c.json_type);
    EXPECT_EQ((*a)["required"], c.required);
    EXPECT_EQ((*a)["optional"], c.optional);
    EXPECT_EQ((*a)["computed"], c.computed);
    EXPECT_EQ((*a)["force_new"], c.force_new);
    EXPECT_EQ((*a)["updatable"], c.updatable);
    // The same for each row, so it has no column in the table.
    EXPECT_EQ((*a)["sensitive"], false);
  }
  // Attributes in declaration order, the announced ID last; the announced
  // description is kept apart from the documentation's text.
  std::vector<std::string> names;
  for (const auto& a : d["resources"]["korvia2_host"]["attributes"]) names.push_back(a["name"]);
  // ElementsAre compares order and length, so an attribute added to, removed from or moved within
  // korvia2_host needs the same change in this list.
  EXPECT_THAT(
      names,
      ::testing::ElementsAre(
          "hostname", "address", "check_command", "groups", "vars", "typed_vars", "templates",
          "address6", "display_name", "action_url", "check_interval", "check_period",
          "check_timeout", "command_endpoint", "enable_active_checks", "enable_event_handler",
          "enable_flapping", "enable_notifications", "enable_passive_checks", "enable_perfdata",
          "event_command", "flapping_ignore_states", "flapping_threshold_high",
          "flapping_threshold_low", "icon_image", "icon_image_alt", "max_check_attempts", "notes",
          "notes_url", "retry_interval", "volatile", "zone", "id"));
  const nlohmann::json* hostname = FindAttribute(d["resources"]["korvia2_host"], "hostname");
  EXPECT_EQ((*hostname)["description"], "Hostname");
  EXPECT_EQ((*hostname)["doc"], "The host's name on the server, also its ID.");
}

// Every attribute of every resource and data source announces a text, and
// has one for its page.
TEST(Describe, EveryAttributeHasATextAnnouncedAndForItsPage) {
  nlohmann::json d = nlohmann::json::parse(DescribeRegistries());
  size_t attributes = 0;
  for (const char* registry : {"resources", "data_sources"}) {
    // The key is the type's name and the value its description; the name is used only to say which
    // attribute failed.
    for (const auto& [type, entry] : d[registry].items()) {
      for (const auto& a : entry["attributes"]) {
        EXPECT_NE(a["description"], "") << registry << " " << type << "." << a["name"];
        EXPECT_NE(a["doc"], "") << registry << " " << type << "." << a["name"];
        ++attributes;
      }
    }
  }
  // Without this count the test would pass on empty registries, since the loops would then check
  // nothing.
  EXPECT_GT(attributes, 0u);
}

}  // namespace
}  // namespace korvia2
