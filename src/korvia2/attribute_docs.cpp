/*
 * Supplies the documentation text of an attribute of a Terraform resource or data source, looked
 * up by type name and attribute name. Two tables hold the texts, one for resources and one for
 * data sources, because the same attribute reads differently when it is set and when it is only
 * read. Each table starts as a literal, and WithCheckable then adds the texts that hosts and
 * services have in common, so the literal entries of those two types are only part of what a
 * lookup sees. Each table is built on the first call that needs it and stays unchanged until the
 * program ends.
 */
#include "korvia2/attribute_docs.h"

namespace korvia2 {

namespace {

using Table = std::map<std::string, std::map<std::string, std::string>>;

// The same on every resource with custom variables.
constexpr char kTypedVarsDoc[] =
    "Custom variables whose values are not strings: numbers, booleans, lists and objects, nested "
    "to any depth, written as HCL values (no `jsonencode`), for example "
    "`{ disks = { \"/\" = { disk_wfree = \"10%\" } }, ports = [22, 80] }`. The provider sends them "
    "with `vars` as the one object of variables that the server holds, and a read puts each "
    "variable back where its type belongs, so the server keeps their JSON types. A name may not be "
    "in both, and a string value belongs in `vars`. The server holds numbers as 64-bit "
    "floating-point values, so a number it cannot hold exactly (such as 9007199254740993) is "
    "refused. No default.";

// The same on the kinds whose objects carry them.
constexpr char kZoneDoc[] =
    "The zone the object belongs to; set only by a create (a change replaces the object). Left "
    "out, the server puts the object in its own node's zone, which an import leaves out too.";
// Shared by the resource entries of service groups, user groups and zones, so it says "the object"
// and names no kind; an edit here changes all three. Kinds that need more words have a text of
// their own: time periods, notification commands and event commands each name a built-in template
// that is not listed, and host groups speak of host group templates. The words "in this order"
// tell the reader that `["a", "b"]` and `["b", "a"]` do not mean the same, unlike `states`, where
// the texts say that the order means nothing.
constexpr char kAddedTemplatesDoc[] =
    "Names of templates the object imports, in this order; they must exist on the server. Set only "
    "by a create (a change replaces the object). No default.";
// Groups, as the server reports them.
constexpr char kGroupsDoc[] =
    " The server sorts them and adds the groups whose rules take the object in and the parents "
    "of nested groups: a plan shows no change for those, nor for another order, while a "
    "configured group that the server's list lacks replaces the object.";
// Used by five resource entries: service groups, user groups, time periods, notification commands
// and event commands. It sends the reader to `typed_vars`, so an entry that takes this text must
// have that attribute as well, as these five do; zones have neither. The two attributes split one
// set of variables by type: `os = "Linux"` belongs here and `ports = [22, 80]` in `typed_vars`.
// The number 22 goes there too, while the string "22" stays here. Kinds whose text names them,
// such as hosts, write their own sentence in the table.
constexpr char kVarsDoc[] =
    "Custom variables whose values are strings; see `typed_vars` for the others. No default.";
// Fits only types that hold their own name in an attribute called `name`, since the text refers to
// it in backquotes; service groups, user groups and time periods take it. Hosts keep their name in
// `hostname`, so this text would point their readers at an attribute that a host does not have,
// and CheckableDocs gives them one that says "the host's name" instead. Users and host groups have
// texts of their own in the table.
constexpr char kDisplayNameDoc[] =
    "The name shown for the object; left out, the server shows its `name`.";
// Taken by notification commands and event commands. The check command's entry words the same rule
// itself, so a change of the rule has to be made in both places. The rule lets the value survive a
// round trip: `command = "/usr/bin/mail -s hi"` alone goes out as a list of one element, spaces
// included, and a read takes the first element, which is the same string. Nothing is split at the
// spaces; separate words are what `command_line` is for.
constexpr char kCommandDoc[] =
    "The command line, as one string. Without `command_line` it is sent to the server as a list "
    "holding this one string; a read gives back the first element of the server's list.";
// Two conditions tie this attribute to `command`. The first element must equal `command` because a
// read fills `command` from that element: for the example list it is `/usr/bin/mail`, and any
// other configured value would not match what is read back. A list of one element says nothing
// that `command` does not, so a read fills this attribute only from two elements up; the three of
// the example do fill it. The backslashes belong to the C++ literal, and the reader sees plain
// quotes.
constexpr char kCommandLineDoc[] =
    "The command line as the server's list, the command and its words, for example "
    "`[\"/usr/bin/mail\", \"-s\", \"$notification_subject$\"]`; its first element must be "
    "`command`. When set it is sent instead of `command` alone. A read or an import fills it when "
    "the server's list has more than one element.";
// Covers only part of a command's arguments, the ones with a plain string as value, such as `-s`
// with a subject. An argument with settings of its own, such as `required`, goes to
// `typed_arguments`; the two texts refer to each other, so they have to be changed together.
// Notification and event commands use this one. The `-s` matches the mail command in
// kCommandLineDoc, whereas the check command's own text gives `-w`.
constexpr char kArgumentsDoc[] =
    "The command's arguments whose values are strings, from the argument (such as `-s`) to its "
    "value; see `typed_arguments` for arguments written as objects. No default.";
// A name may not be in both attributes since they are sent as one object, which has room for one
// value per name. The rule about strings follows from how a read sorts the values: a string
// written here, say `{ "-s" = "hi" }`, would come back under `arguments`, and the state would no
// longer match the configuration. The check command's entry has a longer version that also lists
// the keys such an object may hold.
constexpr char kTypedArgumentsDoc[] =
    "Arguments in the server's object form, written as HCL values, for example "
    "`{ \"-H\" = { value = \"$address$\", required = true } }`. Sent with `arguments` as the "
    "one object of arguments that the server holds; a read puts each argument back where its "
    "type belongs. A name may not be in both, and a string value belongs in `arguments`. No "
    "default.";
// Serves notification and event commands; the check command's entry has its own wording. The macro
// in the example is meant for the server, so it has to arrive there as written. HCL opens a
// template only at `${` or `%{`, and a `$` before a letter stays plain text, which is why the
// example can be copied without escaping. The same holds for `$notification_subject$` and
// `$address$` in the texts above.
constexpr char kEnvDoc[] =
    "Environment variables the command runs with, from the name to its value (macros such as "
    "`$host.name$` allowed). No default.";
// Check, notification and event commands all use this text. The limit is 2^31 - 1, the largest
// signed 32-bit integer. A value such as 1.5 would lose its half on the server and no longer read
// back as configured, so the text asks for a whole number; `check_timeout` of a host or service,
// by contrast, takes fractions. The default of 60 also stands in the check command's data source
// text, so the two have to change together.
constexpr char kTimeoutDoc[] =
    "Seconds the command may run before the server stops it, a whole number up to 2147483647 (the "
    "server drops a fraction). Left out, the server's `60`.";

// The data source counterpart of kVarsDoc, used by the same five kinds: service groups, user
// groups, time periods, notification commands and event commands. It tells what was found, not
// what may be set. The word null matters to whoever uses the value: Terraform cannot iterate over
// a null map, so a `for` expression over this attribute needs a fallback to an empty map.
constexpr char kDsVarsDoc[] =
    "The object's custom variables whose values are strings; null when it has none.";
// Taken by the same five data sources as kDsVarsDoc, and the two attributes are null independently
// of each other. For an object with just `os = "Linux"`, `vars` holds one entry and `typed_vars`
// is null; with just `ports = [22, 80]` it is the other way round, and without custom variables
// both are null. The split is the one of the resource side, so a variable read here has the same
// place as in a configuration that sets it.
constexpr char kDsTypedVarsDoc[] =
    "The object's other custom variables (numbers, booleans, lists, objects), with their types; "
    "null when it has none.";
// For a group `web` the server may report `["web", "base", "linux"]`; the group's own name at the
// front is left out and the attribute holds `["base", "linux"]`. From `["web"]` nothing remains,
// and the attribute is null, not an empty list. Service groups, user groups and zones use this
// text. Time periods, notification commands and event commands leave out a built-in template too
// and say so in texts of their own, while the check command's data source lists its built-in one
// and gives an empty list when there are none.
constexpr char kDsTemplatesDoc[] =
    "The templates the object was created from, without its own name, which the server reports "
    "first; null when there are none.";
// Shorter than kZoneDoc because a data source sets nothing, so the rules about creation and
// replacement have no place in it. Six data sources use it, the zone's among them: there it means
// the zone that the zone object itself belongs to, which is a different thing from its `parent`.
// The other kinds that have a zone name themselves in the table, and hosts and services get theirs
// from CheckableDocs.
constexpr char kDsZoneDoc[] = "The zone the object belongs to.";

using Texts = std::map<std::string, std::string>;

// The texts of the attributes that hosts and services share, for the
// resource's page (`resource`) or the data source's; `noun` is "host" or
// "service".
Texts CheckableDocs(const std::string& noun, bool resource) {
  // Gives "the host" or "the service", which the texts use as it is or with "'s" added: "the host"
  // becomes "the host's name". It has to be a std::string, since two string literals cannot be
  // joined with `+`. Each sum below begins with a literal plus this string, so every later `+` has
  // a std::string on its left. Literals that stand side by side without a `+` are joined by the
  // compiler before any of that.
  const std::string the = "the " + noun;
  // Both lists hold the same 24 attribute names. A name added to one alone would get an empty text
  // from a lookup on the other side. They differ in what they tell: the resource list says what
  // may be set, what must exist on the server and what applies when the attribute is left out, and
  // the data source list says what a read returns. The defaults, such as 300 seconds for
  // `check_interval`, therefore stand in the resource list only.
  if (resource) {
    // The map sorts by name, so the order written here serves readers of the source only; of two
    // entries with the same name one would be dropped without a compiler error. Some texts work
    // together. With the stated defaults, a problem is checked again after 60 seconds and after 60
    // more, so the third failure in a row, about 120 seconds after the first, confirms it. The
    // flapping thresholds leave a gap: at 27 percent, between 25 and 30, a flapping object goes on
    // flapping and another does not start.
    return {
        {"display_name",
         "The name shown for " + the + ". Left out, the server shows " + the + "'s name."},
        {"action_url", "A URL for actions on " + the + ", shown by user interfaces. No default."},
        {"check_interval", "Seconds between checks while " + the +
                               " is in its normal state; fractions count, for example `0.5`. "
                               "Left out, the server checks every `300` seconds."},
        {"check_period",
         "The name of the time period in which " + the +
             " is checked, which must exist. Left out, it is checked at all times."},
        {"check_timeout", "Seconds after which a check of " + the +
                              " is stopped, in place of the check command's `timeout`; fractions "
                              "count. Left out, the check command's timeout applies."},
        {"command_endpoint", "The name of the endpoint that runs the checks of " + the +
                                 ", which must exist. Left out, the server runs them itself."},
        {"enable_active_checks", "Whether the server checks " + the + " itself. Left out, `true`."},
        {"enable_event_handler",
         "Whether `event_command` runs when " + the + "'s state changes. Left out, `true`."},
        {"enable_flapping", "Whether the server detects that " + the +
                                " is flapping (changes its state too often). Left out, `false`."},
        {"enable_notifications",
         "Whether notifications about " + the + " are sent. Left out, `true`."},
        {"enable_passive_checks", "Whether the server takes check results for " + the +
                                      " that others send it. Left out, `true`."},
        {"enable_perfdata",
         "Whether the performance data of " + the + "'s checks is processed. Left out, `true`."},
        {"event_command", "The name of the event command that runs when " + the +
                              "'s state changes, which must exist. No default."},
        {"flapping_ignore_states",
         "States that flapping detection does not count, such as `\"Down\"` for a host or "
         "`\"Warning\"` for a service; their order means nothing. No default."},
        {"flapping_threshold_high", "The percentage of state changes above which " + the +
                                        " counts as flapping; fractions count. Left out, `30`."},
        {"flapping_threshold_low", "The percentage of state changes below which " + the +
                                       " stops flapping; fractions count. Left out, `25`."},
        {"icon_image", "The path or URL of an icon shown for " + the + ". No default."},
        {"icon_image_alt", "The alternative text of `icon_image`. No default."},
        {"max_check_attempts",
         "How many checks in a row must find a problem before it counts as "
         "confirmed (a hard state), a whole number from 1 to 2147483647. Left out, `3`."},
        {"notes", "Notes about " + the + ", shown by user interfaces. No default."},
        {"notes_url", "A URL with notes about " + the + ". No default."},
        {"retry_interval", "Seconds between checks while a problem of " + the +
                               " is not confirmed yet; fractions count. Left out, `60`."},
        {"volatile",
         "Whether every check that finds a problem counts as a new problem, with "
         "notifications of its own. Left out, `false`."},
        {"zone", "The name of the zone " + the +
                     " belongs to, which must exist. The server takes it only at creation. Left "
                     "out, the server puts " +
                     the + " in its own node's zone."},
    };
  }
  // Reached when `resource` is false. These texts state how a missing value looks, and there are
  // two ways: attributes that hold a string, such as `check_period`, `event_command` and `notes`,
  // are empty, while `check_timeout` and `flapping_ignore_states` are null. A configuration that
  // tests for absence has to compare with `""` in the first case and with `null` in the second, so
  // a text that named the wrong one would mislead it. `display_name` has no such case, because the
  // server reports the object's name when none was given.
  return {
      {"display_name",
       "The name shown for " + the + " (the server reports the name when none was given)."},
      {"action_url", "The URL for actions on " + the + "; empty when none."},
      {"check_interval", "Seconds between checks while " + the + " is in its normal state."},
      {"check_period", "The time period in which " + the + " is checked; empty for always."},
      {"check_timeout",
       "Seconds after which a check is stopped; null when the check command's "
       "timeout applies."},
      {"command_endpoint", "The endpoint that runs the checks; empty when the server does."},
      {"enable_active_checks", "Whether the server checks " + the + " itself."},
      {"enable_event_handler", "Whether the event command runs on state changes."},
      {"enable_flapping", "Whether the server detects flapping."},
      {"enable_notifications", "Whether notifications about " + the + " are sent."},
      {"enable_passive_checks", "Whether the server takes check results that others send it."},
      {"enable_perfdata", "Whether the performance data of the checks is processed."},
      {"event_command", "The event command; empty when none."},
      {"flapping_ignore_states",
       "The states that flapping detection does not count; null when "
       "none."},
      {"flapping_threshold_high",
       "The percentage of state changes above which " + the + " counts as flapping."},
      {"flapping_threshold_low",
       "The percentage of state changes below which " + the + " stops flapping."},
      {"icon_image", "The icon shown for " + the + "; empty when none."},
      {"icon_image_alt", "The alternative text of the icon; empty when none."},
      {"max_check_attempts",
       "How many checks in a row must find a problem before it counts as "
       "confirmed."},
      {"notes", "Notes about " + the + "; empty when none."},
      {"notes_url", "A URL with notes about " + the + "; empty when none."},
      {"retry_interval", "Seconds between checks while a problem is not confirmed yet."},
      {"volatile", "Whether every check that finds a problem counts as a new problem."},
      {"zone", "The zone " + the + " belongs to."},
  };
}

// The table with the texts that hosts and services share added to theirs.
Table WithCheckable(Table table, bool resource) {
  // Pairs each type name, the key in the table, with the noun that CheckableDocs puts into its
  // sentences. std::pair written without template arguments turns the literals into `const char*`,
  // so both pairs have one type although the names differ in length; a braced list in a range-for
  // needs elements of a single type. A further type with the same attributes would need a pair
  // here, with a noun that reads well after "the " and before "'s".
  for (const auto& [type, noun] :
       {std::pair{"korvia2_host", "host"}, std::pair{"korvia2_service", "service"}}) {
    // The map that CheckableDocs returns lives until this inner loop ends, so its texts can be
    // moved out; the attribute names are const keys and are copied. `emplace` leaves an existing
    // entry alone, so a type can replace a shared text by giving the attribute its own text in the
    // literal table. None does so now: the host's 9 entries and the 24 shared ones make 33, and
    // the service's 8 make 32. `table[type]` creates a missing type, so a misspelled type name
    // would get an entry of its own without an error.
    for (auto& [attr, text] : CheckableDocs(noun, resource))
      table[type].emplace(attr, std::move(text));
  }
  // `table` was passed by value, so the loops have changed this function's own copy, and the
  // caller's literal table keeps its shorter host and service entries. Returning a by-value
  // parameter moves it, so the maps are not copied a second time.
  return table;
}

// Returns a copy of the text, or an empty string when the table has no such type or the type no
// such attribute; the two cases look the same to the caller. Both names must match exactly,
// including letter case and the `korvia2_` prefix. No text in the tables is empty, so an empty
// result does mean that there is no entry. For example, `korvia2_service` with `name` finds a
// text, whereas `korvia2_host` with `name` gives nothing, because the host's attribute is
// `hostname`.
std::string Lookup(const Table& table, const std::string& type, const std::string& attribute) {
  // `find` and not `[]`: the table is const and shared, and `[]` inserts an entry for an unknown
  // key, so it does not compile on a const map. `at` would throw for an unknown type, where
  // callers of this function get an empty string.
  auto t = table.find(type);
  // This has to come before the search for the attribute: for an unknown type `t` is the end
  // iterator, and reading `t->second` through it is undefined behaviour. A type that is in the
  // data source table only, such as `korvia2_hosts`, ends here when it is looked up among the
  // resources.
  if (t == table.end()) return "";
  // Searches within the one type only, with no fallback to another type. The same attribute name
  // can have a different text per type: `groups` means host groups for a host and user groups for
  // a user. The shared host and service texts need no special case, since WithCheckable has
  // already put them into the type's own map.
  auto a = t->second.find(attribute);
  // The branches have different types, a literal and a std::string, so the result is a new string
  // in either case. The caller therefore gets its own copy and holds no reference into the shared
  // table.
  return a == t->second.end() ? "" : a->second;
}

}  // namespace

// Returns the complete resource table: 16 types, each with its attributes and their texts. The
// first call builds it and later calls return the same map; C++ runs the initialisation of a local
// static once, even when several threads arrive together. Because the table is built on use and
// not at program start, the function also works when it is called while global objects elsewhere
// are being initialised. The listings and `korvia2_endpoint` are not in it; they have entries in
// the data source table only.
const Table& ResourceAttributeDocs() {
  // The literal part of the table. Where kGroupsDoc follows a first sentence, that sentence is
  // wrapped in std::string, since two character arrays cannot be added; kGroupsDoc begins with a
  // space for this use, and so does what follows it, such as " No default.". The host and service
  // entries leave out what CheckableDocs describes, and a text added here for one of those
  // attributes would win over the shared one. Rules that involve two attributes stand in the text
  // of each, as with `password` and `password_wo`, so a change of such a rule touches both.
  static const Table table = {
      {"korvia2_apiuser",
       {{"name", "The API user's name on the server, the name it logs in with; also its ID."},
        {"password",
         "The password the API user logs in with. Sensitive: Terraform hides it in its output, "
         "but stores it in the state. The server never shows a password, so a refresh keeps the "
         "stored one and an import leaves it out. Not together with `password_wo`. No default."},
        {"password_wo",
         "The password as a write-only attribute (Terraform 1.11 or later): sent to the server "
         "on create, and again whenever `password_wo_version` changes, but never stored in the "
         "state or the plan. A change of it alone changes nothing; change `password_wo_version` "
         "with it. Not together with `password`; clients that take no write-only attributes "
         "(Terraform before 1.11) must use `password`. No default."},
        {"password_wo_version",
         "Any text, stored in the state but never sent to the server: a change of it sends "
         "`password_wo` to the server again. Only with `password_wo`. No default."},
        {"client_cn",
         "The CN (common name) of the client certificate the API user logs in with. At least one "
         "of `password`, `password_wo` and `client_cn` must be set. Left out, the server's value "
         "is kept."},
        {"permissions",
         "What the API user may do, as the server's permission strings, for example "
         "`[\"objects/query/Host\", \"actions/*\"]`. Left out, the server's value (none) is "
         "kept."},
        {"templates",
         "Names of templates the API user imports, in this order; they must exist on the server. "
         "The server takes them only on create. No default."},
        {"zone",
         "The zone the API user belongs to; the server takes it only on create. Left out, the "
         "server puts the API user in its own zone."},
        {"id", "The API user name, the same as `name`."}}},
      {"korvia2_checkcommand",
       {{"name", "The check command's name on the server, also its ID."},
        {"command",
         "The command line, as one string. Without `command_line` it is sent to the server as a "
         "list holding this one string; a refresh reads back the first element of the server's "
         "list."},
        {"command_line",
         "The command line as the server's list, the command and its words, for example "
         "`[\"/usr/lib/plugins/check_http\", \"-4\"]`; its first element must be `command`. When "
         "set it is sent instead of `command` alone, so a list of more than one element survives "
         "updates and replacements. A read or an import fills it when the server's list has more "
         "than one element. No default."},
        {"templates",
         "Names of templates the check command imports, in this order; they must exist on the "
         "server. Set only by a create (a change replaces the check command). Required: write "
         "`templates = []` when you have none."},
        {"arguments",
         "The command's arguments whose values are strings, from the argument (such as `-w`) to "
         "its value; see `typed_arguments` for arguments written as objects. No default."},
        {"typed_arguments",
         "Arguments in the server's object form, written as HCL values, for example "
         "`{ \"-H\" = { value = \"$address$\", required = true, order = -1 } }` (with `value`, "
         "`required`, `skip_key`, `set_if`, `order`, `description`, `repeat_key`, `key`). The "
         "provider sends them with `arguments` as the one object of arguments that the server "
         "holds, and a read puts each argument back where its type belongs. A name may not be in "
         "both, and a string value belongs in `arguments`. No default."},
        {"env",
         "Environment variables the command runs with, from the variable's name to its value, "
         "which may hold macros such as `$host.name$`. No default."},
        {"timeout", kTimeoutDoc},
        {"vars",
         "Custom variables of the check command whose values are strings; see `typed_vars` for "
         "the others. No default."},
        {"typed_vars", kTypedVarsDoc},
        {"zone", kZoneDoc},
        {"id", "The check command name, the same as `name`."}}},
      {"korvia2_dependency",
       {{"name",
         "The dependency's own name; with the child's names it makes up the ID. No part of it "
         "may hold `!`."},
        {"child_host_name",
         "The host that depends on the parent: its checks or notifications wait while the parent "
         "is down. The host must exist, so refer to a `korvia2_host` resource."},
        {"child_service_name",
         "One of the child host's services: the dependency is then that service's. Leave it out "
         "(or set it to `\"\"`) for a dependency of the host itself."},
        {"parent_host_name",
         "The host the child depends on, such as the router in front of it; it must exist."},
        {"parent_service_name",
         "One of the parent host's services that the child depends on instead of the parent host "
         "itself. No default (the parent host)."},
        {"disable_checks",
         "Whether the child's active checks stop while the parent is in none of `states`. "
         "Defaults to `false` on the server."},
        {"disable_notifications",
         "Whether the child's notifications stop while the parent is in none of `states`. "
         "Defaults to `true` on the server."},
        {"ignore_soft_states",
         "Whether soft states of the parent are ignored, so that only its hard states count. "
         "Defaults to `true` on the server."},
        {"period",
         "The name of the time period during which the dependency holds. No default (always)."},
        {"states",
         "The parent's states in which the child counts as reachable: `Up` and `Down` for a host, "
         "`OK`, `Warning`, `Critical` and `Unknown` for a service. No default (the server's own "
         "choice: `Up`, or `OK` and `Warning`)."},
        {"vars",
         "Custom variables of the dependency whose values are strings; see `typed_vars` for the "
         "others. No default."},
        {"typed_vars", kTypedVarsDoc},
        {"templates",
         "Names of templates the dependency imports, in this order; they must exist on the "
         "server. No default."},
        {"zone",
         "The zone the dependency belongs to. Left out, the server gives it the zone of the node "
         "that created it."},
        {"id",
         "The dependency's name on the server: `<child_host_name>!<name>`, or "
         "`<child_host_name>!<child_service_name>!<name>` for a service's."}}},
      {"korvia2_downtime",
       {{"host_name", "The host in downtime."},
        {"start_time",
         "When the window begins, as RFC 3339 text, such as `2030-06-01T22:00:00Z` or "
         "`2030-06-02T00:00:00+02:00`, as `timestamp()` and `timeadd()` give it."},
        {"end_time", "When the window ends, in the same form; after `start_time`."},
        {"author", "Who scheduled the downtime, as the server shows it."},
        {"comment", "Why, as the server shows it."},
        {"service_name",
         "One of the host's services: the downtime is the service's. Left out, it is the host's."},
        {"all_services",
         "For a host's downtime only: the server gives each of the host's services a downtime too, "
         "as children of this one, and removes them with it. Defaults to `false`."},
        {"fixed",
         "`true` (the default): the downtime lasts the whole window. `false`: a flexible downtime, "
         "which begins within the window when the host or service leaves its OK state and lasts "
         "`duration` seconds."},
        {"duration",
         "How many seconds a flexible downtime lasts; required, and positive, when `fixed` is "
         "`false`. Not sent for a fixed one."},
        {"child_options",
         "What happens to the downtimes of the host's children: `DowntimeNoChildren` (the "
         "default), `DowntimeTriggeredChildren` or `DowntimeNonTriggeredChildren`."},
        {"name",
         "The name the server gave the downtime: `<host>!<uuid>` or `<host>!<service>!<uuid>`."},
        {"id", "The same as `name`."}}},
      {"korvia2_host",
       {{"hostname", "The host's name on the server, also its ID."},
        {"address", "The host's address, an IP address or a DNS name."},
        {"check_command",
         "The name of the check command that checks the host, for example `hostalive` or the "
         "`name` of a `korvia2_checkcommand`."},
        {"groups", std::string("Names of the host groups the host belongs to. The groups must "
                               "exist; refer to `korvia2_hostgroup` resources so that Terraform "
                               "creates them first.") +
                       kGroupsDoc +
                       " A refresh does not read them, so a group missing on the server shows "
                       "only in an import. No default (the host is in no group)."},
        {"templates",
         "Names of templates the host imports, in this order; they must exist on the server. No "
         "default."},
        {"vars",
         "Custom variables of the host whose values are strings; see `typed_vars` for the others. "
         "No default."},
        {"typed_vars", kTypedVarsDoc},
        {"address6", "The host's IPv6 address. No default."},
        {"id", "The host name, the same as `hostname`."}}},
      {"korvia2_hostgroup",
       {{"name", "The group's name on the server, also its ID."},
        {"display_name", "The name shown for the group."},
        {"action_url", "A URL for actions on the group, shown by web interfaces. No default."},
        {"groups", std::string("Names of the host groups this group belongs to; they must exist. "
                               "Set only by the create: the server refuses to change them.") +
                       kGroupsDoc + " No default."},
        {"notes", "Notes about the group. No default."},
        {"notes_url", "A URL with notes about the group. No default."},
        {"vars",
         "Custom variables of the group whose values are strings; see `typed_vars` for the "
         "others. No default."},
        {"typed_vars", kTypedVarsDoc},
        {"templates",
         "Names of host group templates the group imports, in this order; they must exist on the "
         "server. Set only by the create. No default."},
        {"zone", kZoneDoc},
        {"id", "The group name, the same as `name`."}}},
      {"korvia2_notification",
       {{"hostname", "The name of the host the notification is about; the host must exist."},
        {"command", "The name of the notification command that delivers it."},
        {"servicename",
         "The name of the host's service the notification is about; the service must exist. Leave "
         "it out (or set it to `\"\"`) for a notification of the host itself."},
        {"users",
         "Names of the users to notify, in this order. A notification needs `users` or "
         "`user_groups` with at least one name: the server refuses one that notifies nobody. No "
         "default."},
        {"interval", "Seconds between repeated notifications, a whole number. Defaults to `1800`."},
        {"templates",
         "Names of templates the notification imports, in this order; they must exist on the "
         "server. No default."},
        {"vars",
         "Custom variables of the notification whose values are strings; see `typed_vars` for the "
         "others. No default."},
        {"typed_vars", kTypedVarsDoc},
        {"name",
         "The notification's own name, so that a host or service can have several notifications "
         "(say a mail and a pager one): the server names it `<hostname>!<servicename>!<name>`, or "
         "`<hostname>!<name>` for a host. It must not hold `!`. Left out, the name is built from "
         "the host and the service: `<hostname>!<servicename>!<hostname>-<servicename>`, or "
         "`<hostname>!<hostname>`."},
        {"command_endpoint",
         "The endpoint that runs the notification command, for a command run on another node. "
         "No default."},
        {"period",
         "The name of the time period within which notifications are sent. Left out, at any "
         "time."},
        {"states",
         "The states that are notified, such as `OK`, `Warning`, `Critical`, `Unknown` (a "
         "service's) or `Up`, `Down` (a host's); the order means nothing. Left out, the server's "
         "own choice."},
        {"types",
         "The kinds of event that are notified, such as `Problem`, `Recovery`, "
         "`Acknowledgement`, `DowntimeStart`, `DowntimeEnd`, `FlappingStart`, `Custom`; the order "
         "means nothing. Left out, the server's own choice."},
        {"times",
         "When, after a problem began, notifications are sent, as an HCL object with `begin` and "
         "`end`, each a number of seconds, for example `{ begin = 300, end = 3600 }` (from five "
         "minutes to an hour). The server takes no text there: a duration such as `\"5m\"` is "
         "refused at validation with the seconds to write. No default."},
        {"user_groups",
         "Names of the user groups to notify, in this order. A notification needs `users` or "
         "`user_groups` with at least one name: the server refuses one that notifies nobody. No "
         "default."},
        {"zone", kZoneDoc},
        {"id", "The notification name."}}},
      {"korvia2_scheduleddowntime",
       {{"name",
         "The scheduled downtime's own name; with the host's and the service's names it "
         "makes up the ID. No part of it may hold `!`."},
        {"host_name",
         "The host whose downtimes it schedules; the host must exist, so refer to a `korvia2_host` "
         "resource."},
        {"service_name",
         "One of the host's services: the downtimes are then that service's. Leave it out (or set "
         "it to `\"\"`) for downtimes of the host itself."},
        {"author", "Who schedules the downtimes, as the server shows them."},
        {"comment", "Why, as the server shows it in each downtime."},
        {"ranges",
         "When the downtimes recur: day names or dates as keys, times of day as values, for "
         "example `{ sunday = \"02:00-03:00\" }`."},
        {"child_options",
         "What happens to the downtimes of the host's children: `DowntimeNoChildren` (the server's "
         "default), `DowntimeTriggeredChildren` or `DowntimeNonTriggeredChildren`."},
        {"duration",
         "How many seconds a flexible downtime lasts once it begins. Defaults to `0` on the "
         "server; set it when `fixed` is `false`."},
        {"fixed",
         "`true` (the server's default): each downtime lasts its whole range. `false`: a flexible "
         "one, which begins within the range when the host or service leaves its OK state and "
         "lasts `duration` seconds."},
        {"vars",
         "Custom variables of the scheduled downtime whose values are strings; see `typed_vars` "
         "for the others. No default."},
        {"typed_vars", kTypedVarsDoc},
        {"templates",
         "Names of templates the scheduled downtime imports, in this order; they must exist on "
         "the server. No default."},
        {"zone",
         "The zone the scheduled downtime belongs to. Left out, the server gives it the zone of "
         "the node that created it."},
        {"id",
         "The scheduled downtime's name on the server: `<host_name>!<name>`, or "
         "`<host_name>!<service_name>!<name>` for a service's."}}},
      {"korvia2_service",
       {{"name", "The service's name on its host; it must not hold `!`."},
        {"hostname",
         "The name of the host the service belongs to; the host must exist, so refer to a "
         "`korvia2_host` resource."},
        {"check_command",
         "The name of the check command that checks the service, for example the `name` of a "
         "`korvia2_checkcommand`."},
        {"templates",
         "Names of templates the service imports, in this order; they must exist on the server. No "
         "default."},
        {"vars",
         "Custom variables of the service whose values are strings; see `typed_vars` for the "
         "others. No default."},
        {"typed_vars", kTypedVarsDoc},
        {"groups", std::string("Names of the service groups the service belongs to; they must "
                               "exist. The server takes them only at creation.") +
                       kGroupsDoc + " No default."},
        {"id", "The composite name, `hostname!name`."}}},
      {"korvia2_servicegroup",
       {{"name", "The group's name on the server, also its ID."},
        {"display_name", kDisplayNameDoc},
        {"action_url", "A URL of an action for the group, shown by front ends. No default."},
        {"notes", "Notes about the group. No default."},
        {"notes_url", "A URL of notes about the group. No default."},
        {"groups", std::string("Names of the service groups this group belongs to; they must "
                               "exist. Set only by a create (a change replaces the group).") +
                       kGroupsDoc + " No default."},
        {"vars", kVarsDoc},
        {"typed_vars", kTypedVarsDoc},
        {"templates", kAddedTemplatesDoc},
        {"zone", kZoneDoc},
        {"id", "The group name, the same as `name`."}}},
      {"korvia2_usergroup",
       {{"name", "The group's name on the server, also its ID."},
        {"display_name", kDisplayNameDoc},
        {"groups", std::string("Names of the user groups this group belongs to; they must exist. "
                               "Set only by a create (a change replaces the group).") +
                       kGroupsDoc + " No default."},
        {"vars", kVarsDoc},
        {"typed_vars", kTypedVarsDoc},
        {"templates", kAddedTemplatesDoc},
        {"zone", kZoneDoc},
        {"id", "The group name, the same as `name`."}}},
      {"korvia2_timeperiod",
       {{"name", "The time period's name on the server, also its ID."},
        {"display_name", kDisplayNameDoc},
        {"ranges",
         "When the period is in effect: from a day (`monday`, a date such as `2030-12-24`, or "
         "another of the server's day expressions) to its times of day, for example "
         "`{ monday = \"09:00-17:00\", tuesday = \"09:00-12:00,13:00-17:00\" }`. An update "
         "replaces the whole map. No default."},
        {"includes",
         "Names of time periods whose times this one includes; they must exist. No default."},
        {"excludes",
         "Names of time periods whose times this one excludes; they must exist. No default."},
        {"prefer_includes",
         "Whether included times win over excluded ones where both hold. Left out, the server's "
         "`true`."},
        {"vars", kVarsDoc},
        {"typed_vars", kTypedVarsDoc},
        {"templates",
         "Names of templates the time period imports, in this order; they must exist on the "
         "server. Set only by a create (a change replaces it). The server's built-in "
         "`legacy-timeperiod` is not listed. No default."},
        {"zone", kZoneDoc},
        {"id", "The time period name, the same as `name`."}}},
      {"korvia2_notificationcommand",
       {{"name", "The notification command's name on the server, also its ID."},
        {"command", kCommandDoc},
        {"command_line", kCommandLineDoc},
        {"arguments", kArgumentsDoc},
        {"typed_arguments", kTypedArgumentsDoc},
        {"env", kEnvDoc},
        {"timeout", kTimeoutDoc},
        {"vars", kVarsDoc},
        {"typed_vars", kTypedVarsDoc},
        {"templates",
         "Names of templates the command imports, in this order; they must exist on the server. "
         "Set only by a create (a change replaces it). The server's built-in "
         "`plugin-notification-command` is not "
         "listed. No default."},
        {"zone", kZoneDoc},
        {"id", "The notification command name, the same as `name`."}}},
      {"korvia2_eventcommand",
       {{"name", "The event command's name on the server, also its ID."},
        {"command", kCommandDoc},
        {"command_line", kCommandLineDoc},
        {"arguments", kArgumentsDoc},
        {"typed_arguments", kTypedArgumentsDoc},
        {"env", kEnvDoc},
        {"timeout", kTimeoutDoc},
        {"vars", kVarsDoc},
        {"typed_vars", kTypedVarsDoc},
        {"templates",
         "Names of templates the command imports, in this order; they must exist on the server. "
         "Set only by a create (a change replaces it). The server's built-in "
         "`plugin-event-command` is not "
         "listed. No default."},
        {"zone", kZoneDoc},
        {"id", "The event command name, the same as `name`."}}},
      {"korvia2_zone",
       {{"name", "The zone's name on the server, also its ID."},
        {"global",
         "Whether the zone is global, its configuration synced to every node. A zone is either "
         "global or has a `parent`. Left out, `false`."},
        {"parent",
         "The name of the existing zone this one is a child of; required unless `global` is "
         "`true`."},
        {"endpoints",
         "Names of the existing endpoints that belong to the zone, in this order. No default."},
        {"templates", kAddedTemplatesDoc},
        {"zone",
         "The zone this zone's object belongs to; set only by a create (a change "
         "replaces it). Left out, the server's own node's zone."},
        {"id", "The zone name, the same as `name`."}}},
      {"korvia2_user",
       {{"name", "The user's name on the server, also its ID."},
        {"email", "The user's e-mail address. No default (sent as an empty address)."},
        {"display_name",
         "The name shown for the user. Left out, the server shows the user's name."},
        {"enable_notifications",
         "Whether the user is notified at all. Left out, the server's own `true`."},
        {"groups", std::string("Names of the user groups the user belongs to; they must exist. "
                               "Set only by the create: the server refuses to change them.") +
                       kGroupsDoc + " No default."},
        {"pager", "The user's pager address or number. No default."},
        {"period",
         "The name of the time period within which the user is notified. Left out, at any time."},
        {"states",
         "The states the user is notified of, such as `OK`, `Warning`, `Critical`, `Unknown`, "
         "`Up`, `Down`; the order means nothing. Left out, the server's own choice."},
        {"types",
         "The kinds of event the user is notified of, such as `Problem`, `Recovery`, "
         "`Acknowledgement`, `DowntimeStart`, `DowntimeEnd`, `Custom`; the order means nothing. "
         "Left out, the server's own choice."},
        {"vars",
         "Custom variables of the user whose values are strings; see `typed_vars` for the "
         "others. No default."},
        {"typed_vars", kTypedVarsDoc},
        {"templates",
         "Names of user templates the user imports, in this order; they must exist on the "
         "server. Set only by the create. No default."},
        {"zone", kZoneDoc},
        {"id", "The user name, the same as `name`."}}},
  };
  // Statics in a function are initialised in the order in which control reaches them, so `table`
  // is complete here. WithCheckable gets a copy of it, and `true` picks the wording for resources,
  // with defaults and limits. Without this step `korvia2_host` would have no text for `zone` or
  // `check_interval`, and Lookup would return an empty string for them. Both maps stay in memory
  // until the program ends, though the shorter one is read only by this line.
  static const Table withShared = WithCheckable(table, true);
  // The enlarged map is returned, not `table`. The reference outlives the call since the map is
  // static, and the map is const, so several threads may read it at once without a lock. A pointer
  // or string_view into one of its texts stays valid as well, until statics are destroyed at
  // program exit.
  return withShared;
}

// Returns the complete data source table with 34 types: 17 for single objects and 17 for listings.
// Each of the 16 resource types occurs here again under the same name but with texts of its own,
// so a caller has to know which of the two it is describing; the type name alone does not tell.
// The seventeenth single object is `korvia2_endpoint`, which has no resource entry. This table is
// built once and kept like the resource table, but independently: using one does not build the
// other.
const Table& DataSourceAttributeDocs() {
  // Two shapes of entry occur here. A listing has exactly `filter`, `names` and `id`; its `id` is
  // the plural kind alone, such as `hosts`, when no filter is given, and otherwise the filter
  // follows it, which keeps listings with different filters apart. The texts of a single object
  // say how a missing value reads, and this differs by attribute: a host's `address6` is empty,
  // its `groups` are null, and a check command's `templates` are an empty list. Wording copied
  // from one entry to another can therefore be wrong there.
  static const Table table = {
      {"korvia2_apiuser",
       {{"name", "The API user's name on the server; letter case counts."},
        {"client_cn",
         "The CN of the API user's client certificate; empty (`\"\"`) when the server holds "
         "none."},
        {"permissions", "The API user's permission strings, in the server's order."},
        {"templates", "The templates the API user imports, without its own name; null when none."},
        {"zone", "The zone the API user belongs to."},
        {"id", "The API user name."}}},
      {"korvia2_apiusers",
       {{"filter",
         "A filter expression of the server, sent as the listing's `filter` query parameter; the "
         "object is `apiuser`, for example `apiuser.name == \"deploy\"` or "
         "`match(\"ci-*\", apiuser.name)`. Left out, every API user is listed."},
        {"names", "The names of the API users, in the server's order."},
        {"id", "`apiusers`, followed by `?filter=` and the filter when one is given."}}},
      {"korvia2_checkcommand",
       {{"name", "The check command's name on the server."},
        {"command", "The command line: the first element of the server's command list."},
        {"command_line",
         "The server's whole command list when it has more than one element; else null."},
        {"templates",
         "The templates the server reports for the check command, without its own name, which it "
         "reports first: its built-in `plugin-check-command` and any the check command was created "
         "from; an empty list when there are none."},
        {"arguments", "The command's arguments whose values are strings; null when it has none."},
        {"typed_arguments",
         "The command's arguments in object form (and any other value that is not a string), "
         "with their types; null when there are none."},
        {"env", "The command's environment variables; null when it has none."},
        {"timeout", "Seconds the command may run (the server's `60` unless set)."},
        {"vars",
         "The check command's custom variables whose values are strings; null when it has none."},
        {"typed_vars",
         "The check command's other custom variables (numbers, booleans, lists, objects), with "
         "their types; null when it has none."},
        {"zone", "The zone the check command belongs to."},
        {"id", "The check command name."}}},
      {"korvia2_checkcommands",
       {{"filter",
         "A filter expression of the server, sent as the listing's `filter` query parameter; the "
         "object is `checkcommand`, for example `checkcommand.name == \"my-ping\"` or "
         "`match(\"my-*\", checkcommand.name)`. Left out, every check command is listed."},
        {"names", "The names of the check commands, in the server's order."},
        {"id", "`checkcommands`, followed by `?filter=` and the filter when one is given."}}},
      {"korvia2_dependency",
       {{"name", "The dependency's own name."},
        {"child_host_name", "The host that depends on the parent."},
        {"child_service_name",
         "The child host's service whose dependency it is; leave it out for a dependency of the "
         "host itself."},
        {"parent_host_name", "The host the child depends on."},
        {"parent_service_name",
         "The parent host's service the child depends on; empty (`\"\"`) for the host itself."},
        {"disable_checks", "Whether the child's checks stop while the parent has failed."},
        {"disable_notifications",
         "Whether the child's notifications stop while the parent has failed."},
        {"ignore_soft_states", "Whether only the parent's hard states count."},
        {"period", "The time period during which it holds; empty (`\"\"`) for always."},
        {"states",
         "The parent's states in which the child counts as reachable; null when none are set."},
        {"vars",
         "The dependency's custom variables whose values are strings; null when it has none."},
        {"typed_vars",
         "The dependency's other custom variables (numbers, booleans, lists, objects), with their "
         "types; null when it has none."},
        {"templates",
         "The templates the dependency was created from, without its own short name, which the "
         "server reports first; null when there are none."},
        {"zone", "The zone the dependency belongs to."},
        {"id", "The dependency's name on the server."}}},
      {"korvia2_dependencies",
       {{"filter",
         "A filter expression of the server, sent as the listing's `filter` query parameter; the "
         "object is `dependency`, for example `dependency.parent_host_name == \"router\"` or "
         "`match(\"web*\", dependency.child_host_name)`. Left out, every dependency is listed."},
        {"names", "The names of the dependencies, in the server's order."},
        {"id", "`dependencies`, followed by `?filter=` and the filter when one is given."}}},
      {"korvia2_downtime",
       {{"name", "The downtime's name: `<host>!<uuid>` or `<host>!<service>!<uuid>`."},
        {"host_name", "The host in downtime."},
        {"service_name", "The service in downtime; null for a host's downtime."},
        {"all_services",
         "Whether the host's services have downtimes that name this one as their parent."},
        {"start_time", "When the window begins, as RFC 3339 text in UTC."},
        {"end_time", "When the window ends, as RFC 3339 text in UTC."},
        {"fixed", "Whether the downtime lasts the whole window."},
        {"duration", "How many seconds a flexible downtime lasts; null for a fixed one."},
        {"child_options", "Always `DowntimeNoChildren`: the server does not keep it."},
        {"author", "Who scheduled it."},
        {"comment", "Why."},
        {"id", "The downtime's name."}}},
      {"korvia2_downtimes",
       {{"filter",
         "A filter expression of the server, sent as the listing's `filter` query parameter; the "
         "object is `downtime`, for example `downtime.host_name==\"web01\"` or "
         "`downtime.author==\"pipeline\"`. Left out, every downtime is listed."},
        {"names", "The names of the downtimes, in the server's order."},
        {"id", "`downtimes`, followed by `?filter=` and the filter when one is given."}}},
      {"korvia2_endpoint",
       {{"name", "The endpoint's name on the server, usually the node's name."},
        {"host", "The address the endpoint is reached at; empty (`\"\"`) when none is set."},
        {"port", "The port the endpoint listens on, as text."},
        {"log_duration", "How many seconds of replay log the server keeps for the endpoint."},
        {"templates",
         "The templates the endpoint was created from, without its own name, which the server "
         "reports first; null when there are none."},
        {"zone", "The zone the endpoint's object belongs to."},
        {"id", "The endpoint name."}}},
      {"korvia2_endpoints",
       {{"filter",
         "A filter expression of the server, sent as the listing's `filter` query parameter; the "
         "object is `endpoint`, for example `endpoint.name == \"master1\"` or `match(\"sat*\", "
         "endpoint.name)`. Left out, every endpoint is listed."},
        {"names", "The names of the endpoints, in the server's order."},
        {"id", "`endpoints`, followed by `?filter=` and the filter when one is given."}}},
      {"korvia2_host",
       {{"hostname", "The host's name on the server; letter case counts."},
        {"address", "The host's address."},
        {"check_command", "The name of the check command that checks the host."},
        {"groups",
         "The host groups the host belongs to, in the server's order; null when it is in none."},
        {"templates",
         "The templates the host was created from, without the host's own name, which the server "
         "reports first; null when there are none."},
        {"vars", "The host's custom variables whose values are strings; null when it has none."},
        {"typed_vars",
         "The host's other custom variables (numbers, booleans, lists, objects), with their "
         "types; null when it has none."},
        {"address6", "The host's IPv6 address; empty when none."},
        {"id", "The host name."}}},
      {"korvia2_hostgroup",
       {{"name", "The group's name on the server; letter case counts."},
        {"display_name",
         "The group's display name (the server reports the name when none was given)."},
        {"action_url", "The group's action URL; empty when it has none."},
        {"groups", "The host groups this group belongs to; null when it is in none."},
        {"notes", "The group's notes; empty when it has none."},
        {"notes_url", "The group's notes URL; empty when it has none."},
        {"vars", "The group's custom variables whose values are strings; null when it has none."},
        {"typed_vars",
         "The group's other custom variables (numbers, booleans, lists, objects), with their "
         "types; null when it has none."},
        {"templates",
         "The templates the group was created from, without its own name, which the server "
         "reports first; null when there are none."},
        {"zone", "The zone the group belongs to."},
        {"id", "The group name."}}},
      {"korvia2_hostgroups",
       {{"filter",
         "A filter expression of the server, sent as the listing's `filter` query parameter; the "
         "object is `hostgroup`, for example `hostgroup.name == \"linux-servers\"` or "
         "`match(\"linux*\", hostgroup.name)`. Left out, every host group is listed."},
        {"names", "The names of the host groups, in the server's order."},
        {"id", "`hostgroups`, followed by `?filter=` and the filter when one is given."}}},
      {"korvia2_hosts",
       {{"filter",
         "A filter expression of the server, sent as the listing's `filter` query parameter; the "
         "object is `host`, for example `host.name == \"web01\"` or `match(\"web*\", host.name)`. "
         "Left out, every host is listed."},
        {"names", "The names of the hosts, in the server's order."},
        {"id", "`hosts`, followed by `?filter=` and the filter when one is given."}}},
      {"korvia2_notification",
       {{"hostname", "The name of the host."},
        {"servicename",
         "The name of the host's service; leave it out for the notification of the host itself."},
        {"command", "The notification command."},
        {"users", "The users notified; null when there are none."},
        {"vars",
         "The notification's custom variables whose values are strings; null when it has none."},
        {"typed_vars",
         "The notification's other custom variables (numbers, booleans, lists, objects), with "
         "their types; null when it has none."},
        {"templates",
         "The templates the notification was created from, without its own short name, which the "
         "server reports first; null when there are none."},
        {"interval", "The notification interval in seconds."},
        {"name",
         "The notification's own name: looked up as `<hostname>!<servicename>!<name>` (or "
         "`<hostname>!<name>`). Leave it out for the name built from the host and the service."},
        {"command_endpoint", "The endpoint that runs the command; empty when none."},
        {"period", "The time period within which it notifies; empty when none."},
        {"states", "The states notified."},
        {"types", "The kinds of event notified."},
        {"times", "When notifications begin and end, as the server holds it; null when unset."},
        {"user_groups", "The user groups notified; null when there are none."},
        {"zone", "The zone the notification belongs to."},
        {"id", "The notification's name on the server."}}},
      {"korvia2_notifications",
       {{"filter",
         "A filter expression of the server, sent as the listing's `filter` query parameter; the "
         "object is `notification`, for example `host.name == \"web01\"` or `service.name == "
         "\"ping\"`. Left out, every notification is listed."},
        {"names", "The names of the notifications, in the server's order."},
        {"id", "`notifications`, followed by `?filter=` and the filter when one is given."}}},
      {"korvia2_scheduleddowntime",
       {{"name", "The scheduled downtime's own name."},
        {"host_name", "The host whose downtimes it schedules."},
        {"service_name",
         "The host's service whose downtimes it schedules; leave it out for the host's own."},
        {"author", "Who schedules the downtimes."},
        {"comment", "Why."},
        {"ranges", "When the downtimes recur: day names or dates, and times of day."},
        {"child_options", "What happens to the downtimes of the host's children."},
        {"duration", "How many seconds a flexible downtime lasts."},
        {"fixed", "Whether each downtime lasts its whole range."},
        {"vars",
         "The scheduled downtime's custom variables whose values are strings; null when it has "
         "none."},
        {"typed_vars",
         "The scheduled downtime's other custom variables (numbers, booleans, lists, objects), "
         "with their types; null when it has none."},
        {"templates",
         "The templates the scheduled downtime was created from, without its own short name, "
         "which the server reports first; null when there are none."},
        {"zone", "The zone the scheduled downtime belongs to."},
        {"id", "The scheduled downtime's name on the server."}}},
      {"korvia2_scheduleddowntimes",
       {{"filter",
         "A filter expression of the server, sent as the listing's `filter` query parameter; the "
         "object is `scheduleddowntime`, for example `scheduleddowntime.host_name == \"web01\"` or "
         "`scheduleddowntime.author == \"ops\"`. Left out, every scheduled downtime is listed."},
        {"names", "The names of the scheduled downtimes, in the server's order."},
        {"id", "`scheduleddowntimes`, followed by `?filter=` and the filter when one is given."}}},
      {"korvia2_service",
       {{"name", "The service's name on its host."},
        {"hostname", "The name of the host the service belongs to."},
        {"check_command", "The name of the check command that checks the service."},
        {"vars", "The service's custom variables whose values are strings; null when it has none."},
        {"typed_vars",
         "The service's other custom variables (numbers, booleans, lists, objects), with their "
         "types; null when it has none."},
        {"templates",
         "The templates the service was created from, without the service's own name, which the "
         "server reports first; null when there are none."},
        {"groups", "The service groups the service belongs to, in the server's order."},
        {"id", "The service's name on the server, `<hostname>!<name>`."}}},
      {"korvia2_services",
       {{"filter",
         "A filter expression of the server, sent as the listing's `filter` query parameter; the "
         "object is `service`, for example `host.name == \"web01\"` or `match(\"ping*\", "
         "service.name)`. Left out, every service is listed."},
        {"names", "The names of the services, in the server's order."},
        {"id", "`services`, followed by `?filter=` and the filter when one is given."}}},
      {"korvia2_servicegroup",
       {{"name", "The group's name on the server; letter case counts."},
        {"display_name",
         "The group's display name (the server reports the name when none was given)."},
        {"action_url", "The group's action URL; empty when it has none."},
        {"notes", "The group's notes; empty when it has none."},
        {"notes_url", "The group's notes URL; empty when it has none."},
        {"groups", "The service groups this group belongs to; null when none."},
        {"vars", kDsVarsDoc},
        {"typed_vars", kDsTypedVarsDoc},
        {"templates", kDsTemplatesDoc},
        {"zone", kDsZoneDoc},
        {"id", "The group name."}}},
      {"korvia2_servicegroups",
       {{"filter",
         "A filter expression of the server, sent as the listing's `filter` query parameter; the "
         "object is `servicegroup`, for example `match(\"web*\", servicegroup.name)`. Left out, "
         "every service group is listed."},
        {"names", "The names of the service groups, in the server's order."},
        {"id", "`servicegroups`, followed by `?filter=` and the filter when one is given."}}},
      {"korvia2_usergroup",
       {{"name", "The group's name on the server; letter case counts."},
        {"display_name",
         "The group's display name (the server reports the name when none was given)."},
        {"groups", "The user groups this group belongs to; null when none."},
        {"vars", kDsVarsDoc},
        {"typed_vars", kDsTypedVarsDoc},
        {"templates", kDsTemplatesDoc},
        {"zone", kDsZoneDoc},
        {"id", "The group name."}}},
      {"korvia2_usergroups",
       {{"filter",
         "A filter expression of the server, sent as the listing's `filter` query parameter; the "
         "object is `usergroup`, for example `usergroup.name == \"operators\"`. Left out, every "
         "user group is listed."},
        {"names", "The names of the user groups, in the server's order."},
        {"id", "`usergroups`, followed by `?filter=` and the filter when one is given."}}},
      {"korvia2_timeperiod",
       {{"name", "The time period's name on the server; letter case counts."},
        {"display_name", "The display name (the server reports the name when none was given)."},
        {"ranges", "The days and their times of day; null when it has none."},
        {"includes", "The time periods this one includes; null when none."},
        {"excludes", "The time periods this one excludes; null when none."},
        {"prefer_includes", "Whether included times win over excluded ones."},
        {"vars", kDsVarsDoc},
        {"typed_vars", kDsTypedVarsDoc},
        {"templates",
         "The templates the time period was created from, without its own name and the server's "
         "built-in `legacy-timeperiod`; null when there are none."},
        {"zone", kDsZoneDoc},
        {"id", "The time period name."}}},
      {"korvia2_timeperiods",
       {{"filter",
         "A filter expression of the server, sent as the listing's `filter` query parameter; the "
         "object is `timeperiod`, for example `match(\"office*\", timeperiod.name)`. Left out, "
         "every time period is listed."},
        {"names", "The names of the time periods, in the server's order."},
        {"id", "`timeperiods`, followed by `?filter=` and the filter when one is given."}}},
      {"korvia2_notificationcommand",
       {{"name", "The notification command's name on the server."},
        {"command", "The command line: the first element of the server's command list."},
        {"command_line",
         "The server's whole command list when it has more than one element; else null."},
        {"arguments", "The command's arguments whose values are strings; null when it has none."},
        {"typed_arguments",
         "The command's arguments in object form (and any other value that is not a string), with "
         "their types; null when there are none."},
        {"env", "The command's environment variables; null when it has none."},
        {"timeout", "The seconds the command may run."},
        {"vars", kDsVarsDoc},
        {"typed_vars", kDsTypedVarsDoc},
        {"templates",
         "The templates the command was created from, without its own name and the server's "
         "built-in `plugin-notification-command`; null when there are none."},
        {"zone", kDsZoneDoc},
        {"id", "The notification command name."}}},
      {"korvia2_notificationcommands",
       {{"filter",
         "A filter expression of the server, sent as the listing's `filter` query parameter; the "
         "object is `notificationcommand`, for example `match(\"mail-*\", "
         "notificationcommand.name)`. Left out, every notification command is listed."},
        {"names", "The names of the notification commands, in the server's order."},
        {"id",
         "`notificationcommands`, followed by `?filter=` and the filter when one is given."}}},
      {"korvia2_eventcommand",
       {{"name", "The event command's name on the server."},
        {"command", "The command line: the first element of the server's command list."},
        {"command_line",
         "The server's whole command list when it has more than one element; else null."},
        {"arguments", "The command's arguments whose values are strings; null when it has none."},
        {"typed_arguments",
         "The command's arguments in object form (and any other value that is not a string), with "
         "their types; null when there are none."},
        {"env", "The command's environment variables; null when it has none."},
        {"timeout", "The seconds the command may run."},
        {"vars", kDsVarsDoc},
        {"typed_vars", kDsTypedVarsDoc},
        {"templates",
         "The templates the command was created from, without its own name and the server's "
         "built-in `plugin-event-command`; null when there are none."},
        {"zone", kDsZoneDoc},
        {"id", "The event command name."}}},
      {"korvia2_eventcommands",
       {{"filter",
         "A filter expression of the server, sent as the listing's `filter` query parameter; the "
         "object is `eventcommand`, for example `match(\"restart-*\", eventcommand.name)`. Left "
         "out, every event command is listed."},
        {"names", "The names of the event commands, in the server's order."},
        {"id", "`eventcommands`, followed by `?filter=` and the filter when one is given."}}},
      {"korvia2_zone",
       {{"name", "The zone's name on the server; letter case counts."},
        {"global", "Whether the zone is global."},
        {"parent", "The zone's parent; empty for a global zone or a top-level one."},
        {"endpoints", "The endpoints of the zone; null when it lists none."},
        {"templates", kDsTemplatesDoc},
        {"zone", kDsZoneDoc},
        {"id", "The zone name."}}},
      {"korvia2_zones",
       {{"filter",
         "A filter expression of the server, sent as the listing's `filter` query parameter; the "
         "object is `zone`, for example `zone.parent == \"master\"`. Left out, every zone is "
         "listed."},
        {"names", "The names of the zones, in the server's order."},
        {"id", "`zones`, followed by `?filter=` and the filter when one is given."}}},
      {"korvia2_user",
       {{"name", "The user's name on the server."},
        {"email", "The user's email address; empty (`\"\"`) when the server holds none."},
        {"display_name",
         "The user's display name (the server reports the name when none was given)."},
        {"enable_notifications", "Whether the user is notified at all."},
        {"groups", "The user groups the user belongs to; null when it is in none."},
        {"pager", "The user's pager address; empty when none."},
        {"period", "The time period within which the user is notified; empty when none."},
        {"states", "The states the user is notified of."},
        {"types", "The kinds of event the user is notified of."},
        {"vars", "The user's custom variables whose values are strings; null when it has none."},
        {"typed_vars",
         "The user's other custom variables (numbers, booleans, lists, objects), with their "
         "types; null when it has none."},
        {"templates",
         "The templates the user was created from, without its own name, which the server "
         "reports first; null when there are none."},
        {"zone", "The zone the user belongs to."},
        {"id", "The user name."}}},
      {"korvia2_users",
       {{"filter",
         "A filter expression of the server, sent as the listing's `filter` query parameter; the "
         "object is `user`, for example `user.name == \"ops\"` or `match(\"*ops*\", user.email)`. "
         "Left out, every user is listed."},
        {"names", "The names of the users, in the server's order."},
        {"id", "`users`, followed by `?filter=` and the filter when one is given."}}},
  };
  // The flag must agree with the table. With `true`, the host and service data sources would show
  // the resource wording, such as "Left out, `30`" for `flapping_threshold_high`, although nothing
  // can be left out where a value is only read. With `false`, the same attribute is described
  // without a default, as the percentage above which the object counts as flapping. The attribute
  // names that are added are the same either way, so a wrong flag would show up only in the
  // wording.
  static const Table withShared = WithCheckable(table, false);
  // As on the resource side, the host and service entries of `table` are without the shared texts,
  // so it is this map that has to leave the function. Its host entry has 33 attributes and its
  // service entry 32, the same numbers as in the resource table. A caller that wants a single text
  // can get a copy from DataSourceAttributeDoc; the reference suits code that goes through whole
  // types, which then come sorted by name and not in the order written above.
  return withShared;
}

// Gives one text by value, so the caller can keep or change it without affecting the table. An
// unknown pair gives an empty string and not an error, so a misspelled name shows up only as a
// missing text. For example, `korvia2_host` with `max_check_attempts` gives the shared sentence
// with the default of `3`, and `korvia2_hosts` with `names` gives an empty string, because
// listings stand only in the other table.
std::string ResourceAttributeDoc(const std::string& type, const std::string& attribute) {
  // Both names are strings, so the compiler does not notice when they are swapped; the attribute
  // would then be searched as a type, and the result would be empty. The first call also pays for
  // building the table, while later ones cost at most two searches in sorted maps and one copy of
  // the text.
  return Lookup(ResourceAttributeDocs(), type, attribute);
}

// Keeps the contract of ResourceAttributeDoc, on the other table. One pair of names shows the
// difference: for `korvia2_host` and `check_timeout` the resource text says that the check
// command's timeout applies when the attribute is left out, while this one says that the value is
// null in that case. `korvia2_endpoint` with `port` has a text here and none there, whereas
// `password` of `korvia2_apiuser` has one there and none here.
std::string DataSourceAttributeDoc(const std::string& type, const std::string& attribute) {
  // A pair missing here is not looked up among the resources, whose texts speak of setting values
  // and of defaults. An attribute that exists on both sides therefore needs an entry in each
  // table, and one that hosts and services share needs an entry in both lists of CheckableDocs.
  return Lookup(DataSourceAttributeDocs(), type, attribute);
}

}  // namespace korvia2
