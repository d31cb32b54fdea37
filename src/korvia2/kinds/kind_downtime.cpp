#include "korvia2/kinds/kinds.h"
#include "korvia2/resource/generic_resource.h"

namespace korvia2 {

namespace {

using tfplugin::AttrKind;

// The runtime downtime as other kinds see it: its names, and the host or
// service it is part of. Its resource and data source are written by hand.
Kind Declare() {
  Kind k;
  k.type = "korvia2_downtime";
  k.collection = "downtimes";
  k.serverType = "Downtime";
  k.word = "downtime";
  k.title = "Downtime";
  k.referredAs = "runtime downtime";
  k.filterExample = "`downtime.host_name==\"web01\"` or `downtime.author==\"pipeline\"`";
  k.fields = {
      Key("name"),
      Attr(AttrKind::String, Role::Required, "host_name").PartOf(HostKind),
      Attr(AttrKind::String, Role::Optional, "service_name")
          .PartOf(ServiceKind)
          .OfHost("host_name"),
  };
  return k;
}

}  // namespace

const Kind& DowntimeKind() {
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
