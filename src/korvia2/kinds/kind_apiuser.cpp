/*
 * Declares the API user kind as data: its fields and texts, and the functions that check a
 * configuration or follow an import. The password has two attributes under one server key, a
 * stored one and a write-only one, and a version attribute that is never sent but tells when to
 * send the write-only one again. One check keeps the two passwords apart in every configuration,
 * another asks for some way to log in when a plan creates the object, and a warning follows an
 * import without a certificate CN. These functions look attributes up by name, so renaming a field
 * means renaming it there as well.
 */
#include "korvia2/kinds/kinds.h"
#include "korvia2/kinds/shared_fields.h"
#include "korvia2/resource/generic_resource.h"
#include "korvia2/resource/resources.h"

namespace korvia2 {

namespace {

using tfplugin::AttrKind;
using tfplugin::Value;

// True for null as well: an attribute left out is known to be absent. An unknown value is one that
// Terraform learns only later, such as another resource's result, so the checks below must not
// judge it yet.
bool Known(const Value& v) { return !v.isUnknown(); }
bool Set(const Value& v) { return !v.isNull() && !v.isUnknown(); }
// Set to something the server can log in with: not null and not "".
bool Given(const Value& v) {
  // The kind is tested before str() is called, so that only a string is read as one. For "" Set is
  // true and this is false; for "x" both are true.
  return Set(v) && !(v.kind() == Value::Kind::String && v.str().empty());
}

// One password, and its version only beside the write-only one.
std::vector<tfplugin::ConfigProblem> PasswordRules(const Value& config) {
  // At most one problem comes out: the first rule needs password_wo set, the second needs it null.
  std::vector<tfplugin::ConfigProblem> out;
  const Value& password = config.attr("password");
  const Value& writeOnly = config.attr("password_wo");
  const Value& version = config.attr("password_wo_version");
  // Uses Set and not Given, so `password = ""` beside a password_wo is refused too: both
  // attributes write the same server key. While either is unknown, nothing is reported.
  if (Set(password) && Set(writeOnly)) {
    out.push_back({"password_wo",
                   "Set either \"password\" or \"password_wo\", not both: they are the same "
                   "password on the server."});
  }
  // An unknown password_wo may still turn out to hold a value, so the version is refused only once
  // password_wo is certain to be null.
  if (Set(version) && Known(writeOnly) && writeOnly.isNull()) {
    out.push_back({"password_wo_version",
                   "\"password_wo_version\" tells when to send \"password_wo\" again, so it "
                   "needs \"password_wo\" set."});
  }
  return out;
}

// The server creates an API user only with a password or a client
// certificate's CN; one that exists keeps the password it has.
std::vector<tfplugin::ConfigProblem> LoginRules(const Value& config) {
  const Value& password = config.attr("password");
  const Value& writeOnly = config.attr("password_wo");
  const Value& cn = config.attr("client_cn");
  // One unknown value is enough to hold the check back, since it may become the login that is
  // asked for.
  bool known = Known(password) && Known(writeOnly) && Known(cn);
  // With `password = ""` and the other two null, all three are known and none is given, so the
  // problem is reported. With only `client_cn = "deploy"` the list is empty.
  if (!known || Given(password) || Given(writeOnly) || Given(cn)) return {};
  return {{"password",
           "An API user needs a way to log in: set \"password\", \"password_wo\" or "
           "\"client_cn\" (the CN of its client certificate)."}};
}

// The server never shows a password: an imported API user's state holds none.
void NoPasswordImported(tfplugin::ResourceData& d) {
  // A CN already satisfies LoginRules, so such an API user could be created anew without a
  // password and needs no warning.
  if (Given(d.Get("client_cn"))) return;
  // A warning and not an error, so the import goes through with a null password.
  d.AddWarning(common::Error(
      "The imported API user \"" + d.Id() + "\" holds no password",
      "The server never shows a password, so the state, and configuration that Terraform "
      "generates for it, hold `password = null`; the server keeps the password it has. To "
      "manage the password, add `password`, or `password_wo` with `password_wo_version`, to "
      "the resource's configuration: the next apply then sends it. Creating the API user anew "
      "(a replacement) needs one of them, or `client_cn`."));
}

Kind Declare() {
  Kind k;
  k.type = "korvia2_apiuser";
  k.collection = "apiusers";
  k.serverType = "ApiUser";
  k.word = "API user";
  k.title = "ApiUser";
  k.filterExample = "`apiuser.name == \"deploy\"` or `match(\"ci-*\", apiuser.name)`";
  // The name has to stay first, because Kind::Identity() returns the front of this list.
  // password_wo names its version as a companion because its own value is never stored: a refresh
  // or plan has no old password to compare, and only the stored version can show a change.
  k.fields = {
      Key("name", "Name of the API user")
          .Doc("The API user's name on the server, the name it logs in with; also its ID.")
          .ReadDoc("The API user's name on the server; letter case counts."),
      // The server never shows a password.
      Attr(AttrKind::String, Role::Optional, "password")
          .Describe("Password of the API user")
          .Sensitive()
          .Modifiable()
          .Hidden()
          .Doc("The password the API user logs in with. Sensitive: Terraform hides it in its "
               "output, but stores it in the state. The server never shows a password, so a "
               "refresh keeps the stored one and an import leaves it out. Not together with "
               "`password_wo`. No default."),
      Attr(AttrKind::String, Role::Optional, "password_wo", "password")
          .Describe("Password of the API user, never stored in the state")
          .Sensitive()
          .WriteOnly("password")
          .Modifiable()
          .With("password_wo_version")
          .Doc("The password as a write-only attribute (Terraform 1.11 or later): sent to the "
               "server on create, and again whenever `password_wo_version` changes, but never "
               "stored in the state or the plan. A change of it alone changes nothing; change "
               "`password_wo_version` with it. Not together with `password`; clients that take no "
               "write-only attributes (Terraform before 1.11) must use `password`. No default."),
      // Terraform's alone: a change sends password_wo again.
      Attr(AttrKind::String, Role::Optional, "password_wo_version")
          .Describe("Any text; a change sends password_wo again")
          .Modifiable()
          .NotSent()
          .Hidden()
          .Doc("Any text, stored in the state but never sent to the server: a change of it sends "
               "`password_wo` to the server again. Only with `password_wo`. No default."),
      Attr(AttrKind::String, Role::Optional, "client_cn")
          .Describe("CN of the API user's client certificate")
          .SentOnlyWhenSet()
          .Modifiable()
          .Doc("The CN (common name) of the client certificate the API user logs in with. At least "
               "one of `password`, `password_wo` and `client_cn` must be set. Left out, the "
               "server's value is kept.")
          .ReadDoc("The CN of the API user's client certificate; empty (`\"\"`) when the server "
                   "holds none."),
      Attr(AttrKind::ListOfString, Role::Optional, "permissions")
          .Describe("Permissions of the API user")
          .SentOnlyWhenSet()
          .Modifiable()
          .Doc("What the API user may do, as the server's permission strings, for example "
               "`[\"objects/query/Host\", \"actions/*\"]`. Left out, the server's value (none) is "
               "kept.")
          .ReadDoc("The API user's permission strings, in the server's order."),
      TemplatesField()
          .Describe("Templates the API user imports")
          .Doc("Names of templates the API user imports, in this order; they must exist on the "
               "server. The server takes them only on create. No default.")
          .ReadDoc("The templates the API user imports, without its own name; null when none."),
      ZoneField()
          .Describe("Zone of the API user")
          .Doc("The zone the API user belongs to; the server takes it only on create. Left out, "
               "the server puts the API user in its own zone.")
          .ReadDoc("The zone the API user belongs to."),
  };
  k.idDoc = "The API user name, the same as `name`.";
  k.idReadDoc = "The API user name.";
  // Checked for every configuration, while LoginRules runs only for a create or replacement. As a
  // configCheck, LoginRules would refuse an imported API user whose configuration holds `password
  // = null`, though the server keeps its password.
  k.configCheck = PasswordRules;
  k.createCheck = LoginRules;
  k.imported = NoPasswordImported;
  // A plan that creates one looks only the names it refers to up.
  k.existingChecked = false;
  return k;
}

}  // namespace

const Kind& ApiUserKind() {
  // Built on the first call, and C++ lets only one thread build it. Later calls return the same
  // object, so pointers from Find stay good.
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
