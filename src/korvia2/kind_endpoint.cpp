#include "korvia2/generic_resource.h"
#include "korvia2/kinds.h"

namespace korvia2 {

namespace {

using tfplugin::AttrKind;

// Read only: the API cannot create an endpoint (it must belong to a zone, and
// a zone lists only endpoints that exist), so it gives data sources alone.
Kind Declare() {
  Kind k;
  k.type = "korvia2_endpoint";
  k.collection = "endpoints";
  k.serverType = "Endpoint";
  k.word = "endpoint";
  k.title = "Endpoint";
  k.fields = {
      Key("name"),
      Attr(AttrKind::String, Role::Optional, "host"),
      Attr(AttrKind::String, Role::Optional, "port"),
      Attr(AttrKind::Number, Role::Optional, "log_duration"),
      TemplatesBesideName(Attr(AttrKind::ListOfString, Role::Optional, "templates"), false),
      Attr(AttrKind::String, Role::Optional, "zone").Parent(ZoneKind),
  };
  return k;
}

}  // namespace

const Kind& EndpointKind() {
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
