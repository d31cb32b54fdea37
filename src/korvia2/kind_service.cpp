#include "apiclient/path.h"
#include "korvia2/checkable_fields.h"
#include "korvia2/generic_resource.h"
#include "korvia2/kinds.h"
#include "korvia2/nested_values.h"
#include "korvia2/owned_name.h"
#include "korvia2/reader.h"
#include "korvia2/resources.h"
#include "korvia2/shared_fields.h"

namespace korvia2 {

namespace {

using JSON = apiclient::json::Value;
using tfplugin::AttrKind;

// Stated: the server's name is host name, "!", service name.
std::string ServiceName(const tfplugin::ResourceData& d) {
  return d.GetString("hostname") + "!" + d.GetString("name");
}

// The host and the short name come from the record.
common::MaybeError SplitServiceName(tfplugin::ResourceData& d, const ReadFor& why,
                                    const std::string& id, const JSON& attrs) {
  auto hostname = RecordString(why, id, attrs, "host_name");
  if (!hostname) return hostname.error();
  auto name = RecordString(why, id, attrs, "name");
  if (!name) return name.error();
  if (hostname->empty() || name->empty() || *hostname + "!" + *name != id) {
    return ReadFailed(why, id, "the server's record does not name its host and service",
                      "Expected \"host_name\" and \"name\" attributes that make up the service's "
                      "name as <host>!<service>.");
  }
  if (auto refused =
          RecordPartsRefused(why, id, {{"host name", *hostname}, {"service name", *name}})) {
    return refused;
  }
  d.Set("name", *name);
  d.Set("hostname", *hostname);
  return std::nullopt;
}

Kind Declare() {
  Kind k;
  k.type = "korvia2_service";
  k.collection = "services";
  k.serverType = "Service";
  k.word = "service";
  k.title = "Service";
  k.fields = {
      NamePart(Key("name", "ServiceName"), "service name"),
      NamePart(Attr(AttrKind::String, Role::Identity, "hostname", "host_name").Describe("Hostname"),
               "host name"),
      Attr(AttrKind::String, Role::Required, "check_command").InPlace().Describe("CheckCommand"),
      // An import reads empty variables as null.
      WithNested(Attr(AttrKind::MapOfString, Role::Optional, "vars").InPlace(), kTypedVars,
                 /*emptyImportsNull=*/true),
      Beside(Attr(AttrKind::Dynamic, Role::Optional, kTypedVars, "vars").InPlace()),
      TemplatesBesideName(Attr(AttrKind::ListOfString, Role::Optional, "templates")
                              .NotRefreshed()
                              .Describe("Templates"),
                          false),
  };
  for (Field& f : CheckableFields()) k.fields.push_back(std::move(f));
  // The service groups; set by a create only.
  k.fields.push_back(GroupsField(Attr(AttrKind::ListOfString, Role::Optional, "groups").Added()));
  k.cascade = true;
  k.referencesChecked = true;
  k.planCheck = ServicePlanCheck;
  k.configCheck = NestedCheck("vars", kTypedVars);
  k.composeName = ServiceName;
  k.splitName = SplitServiceName;
  // Stated: each part of the name is refused on its own.
  k.checkNames = [](const tfplugin::ResourceData& d) -> common::MaybeError {
    // Neither may hold "!" either, at which the server splits the name.
    if (auto refused = apiclient::CheckNamePart("host name", d.GetString("hostname"))) {
      return refused;
    }
    return apiclient::CheckNamePart("service name", d.GetString("name"));
  };
  // Stated: the body is the ServiceStruct record; name and host reach the
  // server only through the path.
  k.wireBody = [](const tfplugin::ResourceData& d) {
    apiclient::ServiceStruct service;
    service.Attrs.CheckCommand = d.GetString("check_command");
    service.Attrs.Templates = d.GetList("templates");
    service.Attrs.Vars = MergedObject(d, "vars", kTypedVars);
    return apiclient::WriteRecord(service);
  };
  k.wireRecords = ReadsAsRecords<apiclient::ServiceStruct>;
  return k;
}

}  // namespace

const Kind& ServiceKind() {
  static const Kind kind = Declare();
  return kind;
}

tfplugin::Resource resourceKorvia2Service() { return KindResource(ServiceKind()); }

}  // namespace korvia2
