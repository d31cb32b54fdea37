#include "korvia2/kinds/kinds.h"
#include "korvia2/resource/generic_resource.h"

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
  k.filterExample = "`endpoint.name == \"master1\"` or `match(\"sat*\", endpoint.name)`";
  k.fields = {
      Key("name").ReadDoc("The endpoint's name on the server, usually the node's name."),
      Attr(AttrKind::String, Role::Optional, "host")
          .ReadDoc("The address the endpoint is reached at; empty (`\"\"`) when none is set."),
      Attr(AttrKind::String, Role::Optional, "port")
          .ReadDoc("The port the endpoint listens on, as text."),
      Attr(AttrKind::Number, Role::Optional, "log_duration")
          .ReadDoc("How many seconds of replay log the server keeps for the endpoint."),
      TemplatesBesideName(Attr(AttrKind::ListOfString, Role::Optional, "templates"), false)
          .ReadDoc("The templates the endpoint was created from, without its own name, which the "
                   "server reports first; null when there are none."),
      Attr(AttrKind::String, Role::Optional, "zone")
          .Parent(ZoneKind)
          .ReadDoc("The zone the endpoint's object belongs to."),
  };
  k.idReadDoc = "The endpoint name.";
  return k;
}

}  // namespace

const Kind& EndpointKind() {
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
