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

// The server needs a password or a client certificate's CN; one password.
std::vector<tfplugin::ConfigProblem> PasswordRules(const Value& config) {
  std::vector<tfplugin::ConfigProblem> out;
  const Value& password = config.attr("password");
  const Value& writeOnly = config.attr("password_wo");
  const Value& version = config.attr("password_wo_version");
  const Value& cn = config.attr("client_cn");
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
  bool known = Known(password) && Known(writeOnly) && Known(cn);
  if (known && !Given(password) && !Given(writeOnly) && !Given(cn)) {
    out.push_back({"password",
                   "An API user needs a way to log in: set \"password\", \"password_wo\" or "
                   "\"client_cn\" (the CN of its client certificate)."});
  }
  return out;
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
  return k;
}

}  // namespace

const Kind& ApiUserKind() {
  static const Kind kind = Declare();
  return kind;
}

tfplugin::Resource resourceKorvia2ApiUser() { return KindResource(ApiUserKind()); }

}  // namespace korvia2
