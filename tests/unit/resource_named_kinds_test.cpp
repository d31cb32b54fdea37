// What is special to the kinds named by one name alone (service and user
// groups, time periods, notification and event commands, zones): a zone is
// global or a child, a time period's ranges, the commands' command line, the
// built-in templates an import leaves out, and the users that keep the
// server from deleting one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apiclient/json.h"
#include "korvia2/kinds/kinds.h"
#include "korvia2/resource/reader.h"
#include "korvia2/resource/resource_common.h"
#include "korvia2/resource/resources.h"
#include "unit/fake_server_fixture.h"
#include "unit/resource_test_support.h"

namespace {

using resourcetest::Line;
using resourcetest::StringMap;
using resourcetest::Strings;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::FakeServer;
using tfplugin::Value;

// A fixture that takes each kind from the real registry and drives it either with plain values
// (`ConfigCheck`), with a parsed server record (`FillFromRecord`), or through the fake server by
// way of `meta_`. The tests build a complete object with `Whole`, wrap it in a `ResourceData`
// together with a schema from `Schema`, call the operation, then look at the data, the error and
// the requests the fake server saw. Tests that loop over cases call `SetUp()` themselves, which
// leaves the registry and the schemas gathered here as they are.
class NamedKinds : public resourcetest::WithProvider<> {
 protected:
  // `at` throws for a type that is not registered, so a misspelt name ends the test instead of
  // adding an empty resource to the map.
  const tfplugin::Resource& Resource(const std::string& type) const { return registry_.at(type); }
  // Each call announces the schema anew and appends it, so two calls for one type give two
  // separate objects. The reference lives as long as the fixture, and callers may keep pointers
  // into it.
  const tfplugin::Schema& Schema(const std::string& type) {
    schemas_.push_back(tfplugin::AnnouncedResourceSchema(Resource(type)));
    return schemas_.back();
  }
  // The whole object of the type: `attrs`, every other attribute null.
  Value Whole(const std::string& type, Value::Entries attrs) {
    // `try_emplace` fills only the gaps: an attribute the caller gave, even as an explicit null or
    // unknown, stays as given. With `{"name": "dmz"}` for a zone, `name` keeps its value and the
    // schema's other names are added.
    for (const tfplugin::Attribute& a : Schema(type).attributes) attrs.try_emplace(a.name);
    return Value::Object(std::move(attrs));
  }
  // Runs the configuration check alone, with no request to the server, and flattens each problem
  // to "attribute: message", so that a test can match the attribute it is reported on as well as
  // the text.
  std::vector<std::string> Messages(const std::string& type, Value::Entries attrs) {
    std::vector<std::string> out;
    for (const auto& p : Resource(type).ConfigCheck(Whole(type, std::move(attrs)))) {
      out.push_back(p.attribute + ": " + p.message);
    }
    return out;
  }

  std::map<std::string, tfplugin::Resource> registry_ = korvia2::ResourceRegistry();
  // A list, not a vector: appending to it leaves earlier elements in place, so references from
  // `Schema` stay valid while later calls add more.
  std::list<tfplugin::Schema> schemas_;
};

// The table pins what counts as set: `global = false` counts the same as null, and an empty
// `parent` the same as none. A value not known yet silences the check, since it may still turn out
// to fit: `global = true` with an unknown parent gives no problem, while with "vm" it does.
TEST_F(NamedKinds, AZoneIsGlobalOrAChildNeverBothNorNeither) {
  struct Case {
    const char* name;
    Value global;
    Value parent;
    const char* problem;  // a part of the message on `parent`; none when empty
  } cases[] = {
      {"global", Value::Bool(true), Value::Null(), ""},
      {"a child", Value::Null(), Value::String("vm"), ""},
      {"a child, global = false", Value::Bool(false), Value::String("vm"), ""},
      {"both", Value::Bool(true), Value::String("vm"), "A global zone has no parent"},
      {"neither", Value::Null(), Value::Null(), "set one of them"},
      {"global = false alone", Value::Bool(false), Value::Null(), "set one of them"},
      {"an empty parent", Value::Null(), Value::String(""), "set one of them"},
      {"global not known yet", Value::Unknown(), Value::Null(), ""},
      {"parent not known yet", Value::Bool(true), Value::Unknown(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto messages =
        Messages("korvia2_zone",
                 {{"name", Value::String("dmz")}, {"global", c.global}, {"parent", c.parent}});
    if (std::string(c.problem).empty()) {
      // The streamed `front()` is evaluated only when the expectation fails, which means there is
      // a message to show; on an empty list it is not reached.
      EXPECT_TRUE(messages.empty()) << messages.front();
    } else {
      // Exactly one problem: a zone with both or neither is reported once, on `parent`, and not a
      // second time on `global`.
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_THAT(messages[0], ::testing::StartsWith("parent: "));
      EXPECT_THAT(messages[0], HasSubstr(c.problem));
    }
  }
}

// A parent without `global` satisfies the configuration check, which sees only the values, so a
// parent that does not exist first shows at the create. The error must carry the missing name, and
// the id must stay empty so that no zone is recorded.
TEST_F(NamedKinds, AChildZoneOfAMissingParentIsRefusedByTheServer) {
  tfplugin::ResourceData d(Schema("korvia2_zone"),
                           Whole("korvia2_zone", {{"name", Value::String("dmz")},
                                                  {"parent", Value::String("no-such")}}));
  common::MaybeError err = Resource("korvia2_zone").Create(d, meta_);
  ASSERT_TRUE(err.has_value());
  EXPECT_THAT(err->detail(), HasSubstr("no-such"));
  EXPECT_EQ(d.Id(), "");
}

// Ranges are sent as written, replaced whole by an update, and read back as
// the server holds them; a value that is no string fails the read by name.
TEST_F(NamedKinds, ATimePeriodsRangesAreOneMapOfStrings) {
  const std::string type = "korvia2_timeperiod";
  Value planned = Whole(
      type, {{"name", Value::String("office")},
             {"ranges", StringMap({{"monday", "09:00-17:00"}, {"2030-12-24", "09:00-12:00"}})}});
  tfplugin::ResourceData created(Schema(type), planned);
  ASSERT_NO_FATAL_FAILURE(EXPECT_NO_ERROR(Resource(type).Create(created, meta_)));
  // Guards the `front()` below, which must not be called on an empty list.
  ASSERT_FALSE(fake_->requests().empty());
  // The first request has to be the write; whatever the create sends after it is not pinned here.
  // Keys come out sorted, so "2030-12-24" stands before "monday" although the plan names them the
  // other way round. The object's name is not among the attributes sent.
  EXPECT_EQ(fake_->requests().front().body,
            R"({"attrs":{"ranges":{"2030-12-24":"09:00-12:00","monday":"09:00-17:00"}}})");

  // From here on the log holds the update's requests alone, which the exact count below relies on.
  fake_->clearRequests();
  Value stored = planned;
  stored.setAttr("id", Value::String("office"));
  Value after = stored;
  after.setAttr("ranges", StringMap({{"friday", "09:00-12:00"}}));
  tfplugin::ResourceData updated(Schema(type), after);
  // The update works from the difference between the prior value and the new one. Only `ranges`
  // differs, so it is the only attribute in the body; the name and the id are not sent.
  updated.SetPrior(stored);
  EXPECT_NO_ERROR(Resource(type).Update(updated, meta_));
  ASSERT_EQ(fake_->requests().size(), 1u);
  // The two old ranges are absent rather than sent as null: the map goes out whole, and the reread
  // below shows that "friday" is all the server then holds.
  EXPECT_EQ(fake_->requests()[0].body, R"({"attrs":{"ranges":{"friday":"09:00-12:00"}}})");
  tfplugin::ResourceData reread(Schema(type), after);
  EXPECT_NO_ERROR(Resource(type).Read(reread, meta_));
  EXPECT_EQ(reread.value().attr("ranges"), StringMap({{"friday", "09:00-12:00"}}));

  // These records go straight to the reader, without a server, so that shapes can be tried that a
  // create would not produce. A null and an empty map both import as null. One value that is no
  // string, such as the 9, fails the whole attribute; `imported` is not looked at in the error
  // cases.
  struct Case {
    const char* ranges;  // the server's, as JSON
    Value imported;
    const char* error;  // a part of the error; none when empty
  } cases[] = {
      {R"({"monday":"09:00-17:00"})", StringMap({{"monday", "09:00-17:00"}}), ""},
      {"null", Value::Null(), ""},
      {"{}", Value::Null(), ""},
      {R"({"monday":9})", Value::Null(), "the server's \"ranges\" is not an object of strings"},
      {R"("monday")", Value::Null(), "the server's \"ranges\" is not an object of strings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ranges);
    // For the first case this parses `{"name":"office","ranges":{"monday":"09:00-17:00"}}`: the
    // case supplies only the value of `ranges`.
    auto attrs =
        apiclient::json::Parse(std::string(R"({"name":"office","ranges":)") + c.ranges + "}");
    ASSERT_TRUE(attrs.ok());
    tfplugin::ResourceData d(Schema(type), Value::Null());
    common::MaybeError err = korvia2::FillFromRecord(
        korvia2::TimeperiodKind(), d, korvia2::ReadFor{korvia2::ReadMode::Import, type}, "office",
        *attrs);
    if (std::string(c.error).empty()) {
      EXPECT_NO_ERROR(err);
      EXPECT_EQ(d.value().attr("ranges"), c.imported);
    } else {
      ASSERT_TRUE(err.has_value());
      EXPECT_THAT(err->message(), HasSubstr(c.error));
    }
  }
}

// Both commands take `command` alone or the whole `command_line`, which must
// begin with it; the server's list reads back into the two.
TEST_F(NamedKinds, ACommandsLineIsSentWholeAndReadIntoCommandAndLine) {
  struct Case {
    const char* name;
    Value command_line;
    const char* problem;  // a part of the message; none when empty
    const char* sent;     // the create's "command", as JSON
  } cases[] = {
      {"the command alone", Value::Null(), "", R"(["/usr/bin/mail"])"},
      {"a whole line", Strings({"/usr/bin/mail", "-s", "$host.name$"}), "",
       R"(["/usr/bin/mail","-s","$host.name$"])"},
      {"a line without the command", Strings({"/bin/mail", "-s"}),
       "The first element of `command_line` must be the command", ""},
      {"an empty line", Strings({}), "must hold at least the command", ""},
  };
  for (const char* type : {"korvia2_notificationcommand", "korvia2_eventcommand"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(type) + ": " + c.name);
      // Each case creates an object with the same name and takes the first request as its own, so
      // the fixture is set up anew for each, on top of the run the framework makes before the test
      // body.
      SetUp();
      Value::Entries attrs = {{"name", Value::String("mail")},
                              {"command", Value::String("/usr/bin/mail")},
                              {"command_line", c.command_line}};
      // `attrs` is passed as a copy here, and so is still whole for the create further down.
      auto messages = Messages(type, attrs);
      if (!std::string(c.problem).empty()) {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_THAT(messages[0], HasSubstr(c.problem));
        // A refused line ends the case before any create, which is why `sent` is empty for those
        // rows.
        continue;
      }
      EXPECT_TRUE(messages.empty());
      tfplugin::ResourceData d(Schema(type), Whole(type, attrs));
      ASSERT_NO_FATAL_FAILURE(EXPECT_NO_ERROR(Resource(type).Create(d, meta_)));
      EXPECT_EQ(fake_->requests().front().body,
                std::string(R"({"attrs":{"command":)") + c.sent + "}}");
      // The import starts from the id alone, so whatever it holds afterwards was read from the
      // server.
      tfplugin::ResourceData imported(Schema(type), Whole(type, {{"id", Value::String("mail")}}));
      EXPECT_NO_ERROR(Resource(type).Import(imported, meta_));
      EXPECT_EQ(imported.value().attr("command"), Value::String("/usr/bin/mail"));
      // The first element of the server's list becomes `command`. The line is filled only when
      // there is more: `["/usr/bin/mail"]` gives a null line, while the list of three gives all
      // three, the command included. Otherwise an import of a bare command would differ from a
      // configuration that sets `command` alone.
      EXPECT_EQ(imported.value().attr("command_line"), c.command_line);
      // The server's own timeout is left out of an import.
      EXPECT_TRUE(imported.value().attr("timeout").isNull());
    }
  }
}

// A line taken out of the configuration is planned away (it is not
// computed), and the update sends the command alone.
TEST_F(NamedKinds, ACommandLineTakenOutLeavesTheCommandAlone) {
  for (const char* type : {"korvia2_notificationcommand", "korvia2_eventcommand"}) {
    SCOPED_TRACE(type);
    SetUp();
    const tfplugin::Attribute* line = Schema(type).Find("command_line");
    ASSERT_NE(line, nullptr);
    // If the attribute were computed, a plan could keep the old line after it was removed from the
    // configuration, and the arguments would stay on the server.
    EXPECT_TRUE(line->optional && !line->computed);
    Value prior = Whole(type, {{"name", Value::String("mail")},
                               {"id", Value::String("mail")},
                               {"command", Value::String("/usr/bin/mail")},
                               {"command_line", Strings({"/usr/bin/mail", "-s", "x"})}});
    tfplugin::ResourceData created(Schema(type), prior);
    ASSERT_NO_FATAL_FAILURE(EXPECT_NO_ERROR(Resource(type).Create(created, meta_)));
    fake_->clearRequests();
    // Command and line change together: the old line begins with the old command, so keeping it
    // beside the new one would break the rule that a line starts with its command.
    Value after = prior;
    after.setAttr("command", Value::String("/usr/bin/sendmail"));
    after.setAttr("command_line", Value::Null());
    tfplugin::ResourceData updated(Schema(type), after);
    updated.SetPrior(prior);
    EXPECT_NO_ERROR(Resource(type).Update(updated, meta_));
    ASSERT_EQ(fake_->requests().size(), 1u);
    // The arguments "-s" and "x" are gone because the server's single list is replaced by one
    // built from `command` alone.
    EXPECT_EQ(fake_->requests()[0].body, R"({"attrs":{"command":["/usr/bin/sendmail"]}})");
  }
}

// The server lists a kind's built-in template after the object's own name:
// an import leaves both out, and a refresh keeps it where the state names it.
TEST_F(NamedKinds, ReadsLeaveOutTheServersBuiltInTemplate) {
  // The first three kinds have a built-in template to leave out. The other three have none, and
  // check that a template is not dropped where there is nothing to filter.
  struct Case {
    const korvia2::Kind& kind;
    const char* builtIn;  // none when empty
  } kinds[] = {
      {korvia2::NotificationcommandKind(), "plugin-notification-command"},
      {korvia2::EventcommandKind(), "plugin-event-command"},
      {korvia2::TimeperiodKind(), "legacy-timeperiod"},
      {korvia2::ServicegroupKind(), ""},
      {korvia2::UsergroupKind(), ""},
      {korvia2::ZoneKind(), ""},
  };
  for (const Case& k : kinds) {
    std::string builtIn = k.builtIn;
    struct Read {
      std::vector<std::string> server;  // after the own name
      Value stored;                     // the state's, for a refresh; null: an import
      Value read;
    };
    std::vector<Read> reads = {
        {{}, Value::Null(), Value::Null()},
        {{"base"}, Value::Null(), Strings({"base"})},
    };
    // The built-in template is tried alone, last and first, as the filter must go by name and not
    // by position. The last row is a refresh whose state names it: dropping it there would show a
    // difference that nobody made.
    if (!builtIn.empty()) {
      reads.push_back({{builtIn}, Value::Null(), Value::Null()});
      reads.push_back({{"base", builtIn}, Value::Null(), Strings({"base"})});
      reads.push_back({{builtIn, "base"}, Value::Null(), Strings({"base"})});
      reads.push_back({{"base", builtIn}, Strings({"base", builtIn}), Strings({"base", builtIn})});
    }
    for (const Read& r : reads) {
      // Builds the list as the server gives it, own name first. For time periods, the row with
      // "base" and then the built-in one becomes `["obj","base","legacy-timeperiod"]`, which an
      // import reads as `["base"]`.
      std::string server = R"(["obj")";
      for (const std::string& t : r.server) server += ",\"" + t + "\"";
      server += "]";
      SCOPED_TRACE(k.kind.type + " " + server);
      auto attrs = apiclient::json::Parse(R"({"name":"obj","templates":)" + server + "}");
      ASSERT_TRUE(attrs.ok());
      // The stored value picks the mode: null stands for an import, anything else for a refresh
      // that compares with what the state holds.
      bool refresh = !r.stored.isNull();
      tfplugin::ResourceData d(Schema(k.kind.type), Whole(k.kind.type, {{"templates", r.stored}}));
      EXPECT_NO_ERROR(korvia2::FillFromRecord(
          k.kind, d,
          korvia2::ReadFor{refresh ? korvia2::ReadMode::Refresh : korvia2::ReadMode::Import,
                           k.kind.type},
          "obj", *attrs));
      EXPECT_EQ(d.value().attr("templates"), r.read)
          << resourcetest::Show(d.value().attr("templates"));
    }
  }
}

// The zone a create leaves out is the node's own: an import leaves it out
// too, and keeps any other.
TEST_F(NamedKinds, AnImportLeavesOutTheNodesOwnZone) {
  // The first and last rows have the same zone and differ only in whether its look-up is answered.
  // The rows between show that neither a parent of "vm" nor being configured on the node is enough
  // for a zone to be left out.
  struct Case {
    const char* name;
    const char* zone;
    const char* zoneAttrs;  // the zone's, planted; none when empty
    bool fails;             // the zone's look-up fails
    Value imported;
  } cases[] = {
      {"the node's zone", "vm", "", false, Value::Null()},
      {"a zone made through the API", "branch", R"({"parent":"vm"})", false,
       Value::String("branch")},
      {"a configured child zone", "satellite", R"({"parent":"vm","package":"_etc"})", false,
       Value::String("satellite")},
      {"a configured global zone", "global-templates", R"({"global":true,"package":"_etc"})", false,
       Value::String("global-templates")},
      {"a failed look-up", "vm", "", true, Value::String("vm")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (!std::string(c.zoneAttrs).empty()) fake_->plantObject("zones", c.zone, c.zoneAttrs);
    fake_->plantObject("usergroups", "operators", std::string(R"({"zone":")") + c.zone + "\"}");
    if (c.fails) {
      // The fault is tied to the path of the zone's look-up, query included, so the read of the
      // user group itself is still answered.
      fake_->addFault(R"({"action":"reply","method":"GET","path":"/v1/objects/zones/)" +
                      std::string(c.zone) +
                      R"(?attrs=package&attrs=parent&attrs=global","status":500,"body":"{}"})");
    }
    const std::string type = "korvia2_usergroup";
    tfplugin::ResourceData d(Schema(type), Whole(type, {{"id", Value::String("operators")}}));
    // The import has to succeed even where the look-up got a 500. Not knowing whose zone it is, it
    // keeps the value: "vm" is recorded in that case, though it is left out when the look-up
    // works.
    EXPECT_NO_ERROR(Resource(type).Import(d, meta_));
    EXPECT_EQ(d.value().attr("zone"), c.imported) << resourcetest::Show(d.value().attr("zone"));
  }
}

// A delete the server refuses while others use the object names them; the
// plan of a destroy warns first.
TEST_F(NamedKinds, ADeleteOfAUsedObjectNamesItsUsers) {
  // The plan and the refusal word the same use differently: the plan counts by kind ("1 user uses
  // it"), the refusal counts objects and names them ("user oncall"). The verb follows the
  // reference: "uses" for a single name, "lists" for membership in `groups`, "belongs to" for a
  // zone's parent.
  struct Case {
    const char* type;
    const char* collection;
    const char* name;
    std::vector<std::string> need;  // collection, name, attrs: planted before the user
    std::vector<std::string> user;  // collection, name, attrs
    const char* named;              // how the refusal names the user
    const char* warning;            // the plan's summary
  } cases[] = {
      {"korvia2_timeperiod",
       "timeperiods",
       "office",
       {},
       {"users", "oncall", R"({"period":"office"})"},
       "1 object uses it: user oncall.",
       "The server will refuse to delete Timeperiod office while 1 user uses it"},
      {"korvia2_usergroup",
       "usergroups",
       "operators",
       {},
       {"users", "oncall", R"({"groups":["operators"]})"},
       "1 object uses it: user oncall.",
       "The server will refuse to delete Usergroup operators while 1 user lists it"},
      {"korvia2_servicegroup",
       "servicegroups",
       "web",
       {"hosts", "web01", R"({"check_command":"x"})"},
       {"services", "web01!http", R"({"check_command":"http","groups":["web"]})"},
       "1 object uses it: service web01!http.",
       "The server will refuse to delete Servicegroup web while 1 service lists it"},
      {"korvia2_notificationcommand",
       "notificationcommands",
       "mail",
       {"hosts", "web01", R"({"check_command":"x"})"},
       {"notifications", "web01!web01", R"({"command":"mail","users":["ops"]})"},
       "1 object uses it: notification web01!web01.",
       "The server will refuse to delete Notificationcommand mail while 1 notification uses it"},
      {"korvia2_eventcommand",
       "eventcommands",
       "restart",
       {},
       {"hosts", "web01", R"({"check_command":"x","event_command":"restart"})"},
       "1 object uses it: host web01.",
       "The server will refuse to delete Eventcommand restart while 1 host uses it"},
      {"korvia2_zone",
       "zones",
       "dmz",
       {},
       {"zones", "inner", R"({"parent":"dmz"})"},
       "1 object uses it: zone inner.",
       "The server will refuse to delete Zone dmz while 1 zone belongs to it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    SetUp();
    // A zone has to be global or have a parent, so it is planted as a child of "vm"; the other
    // collections are planted without attributes.
    fake_->plantObject(c.collection, c.name,
                       std::string(c.collection) == "zones" ? R"({"parent":"vm"})" : "{}");
    if (!c.need.empty()) fake_->plantObject(c.need[0], c.need[1], c.need[2]);
    // The user goes in last, as it refers to the object under test and, for a service or a
    // notification, to the host planted from `need`.
    fake_->plantObject(c.user[0], c.user[1], c.user[2]);
    Value stored = Whole(c.type, {{"name", Value::String(c.name)}, {"id", Value::String(c.name)}});

    // A destroy has no planned value, so the check can learn the object's name only from the prior
    // state.
    tfplugin::ResourceData planned(Schema(c.type), Value::Null());
    planned.SetPrior(stored);
    korvia2::Connection connection{server_, false};
    Resource(c.type).PlanCheck(planned, {tfplugin::PlannedChange::Action::Destroy, {}},
                               tfplugin::Meta(connection));
    // The plan only warns. The delete below is a separate call on fresh data and has to meet the
    // refusal itself.
    ASSERT_EQ(planned.Warnings().size(), 1u);
    EXPECT_EQ(planned.Warnings()[0].message(), c.warning);

    tfplugin::ResourceData d(Schema(c.type), stored);
    common::MaybeError err = Resource(c.type).Delete(d, meta_);
    ASSERT_TRUE(err.has_value());
    EXPECT_THAT(err->detail(), HasSubstr(c.named));
    EXPECT_THAT(err->detail(), HasSubstr("nothing was deleted"));
    EXPECT_THAT(fake_->objectsJson(), HasSubstr(std::string("\"") + c.name + "\""));
  }
}

}  // namespace
