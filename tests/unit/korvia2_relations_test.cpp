// What the declared references give the kinds that others use: the words of
// a refused delete's advice and of a planned delete's warning, as literals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvia2/checks/delete_refusal.h"
#include "korvia2/checks/plan_check.h"
#include "korvia2/checks/relations.h"
#include "korvia2/kinds/kinds.h"

namespace {

TEST(Relations, AUsedKindIsNamedByTheKindsThatUseIt) {
  struct Case {
    const korvia2::Kind& kind;
    const char* users;
    const char* reference;
    const char* verbOne;
    const char* verbMany;
  } cases[] = {
      {korvia2::CheckcommandKind(), "hosts and services",
       "check_command = korvia2_checkcommand.<name>.name", "uses", "use"},
      {korvia2::UserKind(), "notifications", "users = [korvia2_user.<name>.name]", "lists", "list"},
      {korvia2::HostgroupKind(), "hosts and host groups",
       "groups = [korvia2_hostgroup.<name>.name]", "lists", "list"},
      {korvia2::ServicegroupKind(), "services and service groups",
       "groups = [korvia2_servicegroup.<name>.name]", "lists", "list"},
      {korvia2::UsergroupKind(), "users, user groups and notifications",
       "user_groups = [korvia2_usergroup.<name>.name]", "lists", "list"},
      // Six kinds are still named; more are "objects".
      {korvia2::TimeperiodKind(),
       "hosts, services, users, notifications, dependencies and time periods",
       "period = korvia2_timeperiod.<name>.name", "uses", "use"},
      {korvia2::NotificationcommandKind(), "notifications",
       "command = korvia2_notificationcommand.<name>.name", "uses", "use"},
      {korvia2::EventcommandKind(), "hosts and services",
       "event_command = korvia2_eventcommand.<name>.name", "uses", "use"},
      {korvia2::ZoneKind(), "objects and zones", "zone = korvia2_zone.<name>.name", "belongs to",
       "belong to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind.type);
    korvia2::Usage u = korvia2::UsageOf(c.kind);
    EXPECT_EQ(u.used.users, c.users);
    EXPECT_EQ(u.used.reference, c.reference);
    EXPECT_EQ(u.used.what, c.kind.word);
    EXPECT_EQ(u.verbOne, c.verbOne);
    EXPECT_EQ(u.verbMany, c.verbMany);
  }
}

// Every kind that others use has its advice, and the advice refers by one of
// the attributes that use it; a kind nothing uses has none.
TEST(Relations, EveryUsedKindHasAdviceNamingOneOfItsUsers) {
  for (const korvia2::Kind* kind : korvia2::DeclaredKinds()) {
    SCOPED_TRACE(kind->type);
    std::vector<korvia2::Link> users = korvia2::UsersOf(*kind);
    ASSERT_EQ(kind->inUse.has_value(), !users.empty());
    if (users.empty()) continue;
    bool named = false;
    for (const korvia2::Link& l : users) named = named || l.field->attr == kind->inUse->example;
    EXPECT_TRUE(named) << kind->inUse->example;
  }
}

}  // namespace
