#include "korvia2/generic_resource.h"
#include "korvia2/kinds.h"
#include "korvia2/resources.h"
#include "korvia2/shared_fields.h"

namespace korvia2 {

namespace {

using tfplugin::AttrKind;
using tfplugin::Value;

bool Known(const Value& v) { return !v.isUnknown(); }
bool Set(const Value& v) { return !v.isNull() && !v.isUnknown(); }
// Set to something the server can log in with: not null and not "".
bool Given(const Value& v) {
  return Set(v) && !(v.kind() == Value::Kind::String && v.str().empty());
}

// One password, and its version only beside the write-only one.
std::vector<tfplugin::ConfigProblem> PasswordRules(const Value& config) {
  std::vector<tfplugin::ConfigProblem> out;
  const Value& password = config.attr("password");
  const Value& writeOnly = config.attr("password_wo");
  const Value& version = config.attr("password_wo_version");
  if (Set(password) && Set(writeOnly)) {
    out.push_back({"password_wo",
                   "Set either \"password\" or \"password_wo\", not both: they are the same "
                   "password on the server."});
  }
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
  bool known = Known(password) && Known(writeOnly) && Known(cn);
  if (!known || Given(password) || Given(writeOnly) || Given(cn)) return {};
  return {{"password",
           "An API user needs a way to log in: set \"password\", \"password_wo\" or "
           "\"client_cn\" (the CN of its client certificate)."}};
}

// The server never shows a password: an imported API user's state holds none.
void NoPasswordImported(tfplugin::ResourceData& d) {
  if (Given(d.Get("client_cn"))) return;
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
  k.fields = {
      Key("name", "Name of the API user"),
      // The server never shows a password.
      Attr(AttrKind::String, Role::Optional, "password")
          .Describe("Password of the API user")
          .Sensitive()
          .Modifiable()
          .Hidden(),
      Attr(AttrKind::String, Role::Optional, "password_wo", "password")
          .Describe("Password of the API user, never stored in the state")
          .Sensitive()
          .WriteOnly("password")
          .Modifiable()
          .With("password_wo_version"),
      // Terraform's alone: a change sends password_wo again.
      Attr(AttrKind::String, Role::Optional, "password_wo_version")
          .Describe("Any text; a change sends password_wo again")
          .Modifiable()
          .NotSent()
          .Hidden(),
      Attr(AttrKind::String, Role::Optional, "client_cn")
          .Describe("CN of the API user's client certificate")
          .Added()
          .Modifiable(),
      Attr(AttrKind::ListOfString, Role::Optional, "permissions")
          .Describe("Permissions of the API user")
          .Added()
          .Modifiable(),
      TemplatesField().Describe("Templates the API user imports"),
      ZoneField().Describe("Zone of the API user"),
  };
  k.configCheck = PasswordRules;
  k.createCheck = LoginRules;
  k.imported = NoPasswordImported;
  // A plan that creates one looks only the names it refers to up.
  k.existingChecked = false;
  return k;
}

}  // namespace

const Kind& ApiUserKind() {
  static const Kind kind = Declare();
  return kind;
}

tfplugin::Resource resourceKorvia2ApiUser() { return KindResource(ApiUserKind()); }

}  // namespace korvia2
