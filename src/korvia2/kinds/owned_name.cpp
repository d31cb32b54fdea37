/*
 * Composes, splits and checks the names of objects owned by a host or a service. NamedByOwner
 * hangs three closures on a kind: checkNames tests the attributes, composeName joins them into the
 * ID, and splitName takes the parts from the server's record and requires OwnedName to rebuild the
 * same ID from them. RecordPartsRefused applies to such a record the "!" test that NamePart puts
 * on a field at validation.
 */
#include "korvia2/kinds/owned_name.h"

#include "apiclient/path.h"
#include "korvia2/resource/reader.h"

namespace korvia2 {

std::string OwnedName(const std::string& host, const std::string& service,
                      const std::string& name) {
  return service.empty() ? host + "!" + name : host + "!" + service + "!" + name;
}

Field NamePart(Field f, std::string word) {
  // partWord takes its copy first, since the next line moves `word` into the closure.
  f.partWord = word;
  return f.Validate([word = std::move(word)](const tfplugin::Value& v) {
    return apiclient::CheckNoBang(word, v.str());
  });
}

common::MaybeError RecordPartsRefused(
    const ReadFor& why, const std::string& id,
    std::initializer_list<std::pair<std::string_view, std::string_view>> parts) {
  for (const auto& [word, value] : parts) {
    if (auto refused = apiclient::CheckNoBang(word, value)) {
      return ReadFailed(why, id, refused->message(),
                        "Such an object cannot be managed here: the server splits a name at "
                        "each \"!\".");
    }
  }
  return std::nullopt;
}

void NamedByOwner(Kind& kind, const OwnedNaming& naming) {
  // The closures hold `naming` by value, because the kind keeps them after this call's reference
  // may have ended.
  kind.composeName = [naming](const tfplugin::ResourceData& d) {
    return OwnedName(d.GetString(naming.hostAttr), d.GetString(naming.serviceAttr),
                     d.GetString("name"));
  };
  std::string word = kind.word;
  kind.splitName = [naming, word](tfplugin::ResourceData& d, const ReadFor& why,
                                  const std::string& id,
                                  const apiclient::json::Value& attrs) -> common::MaybeError {
    auto host = RecordString(why, id, attrs, naming.hostKey);
    if (!host) return host.error();
    auto service = RecordString(why, id, attrs, naming.serviceKey);
    if (!service) return service.error();
    auto name = RecordString(why, id, attrs, "name");
    if (!name) return name.error();
    // Rebuilding the ID is not proof enough: host `a`, no service and name `b!c` give `a!b!c`, as
    // do host `a`, service `b` and name `c`. The "!" test below rules out the first reading.
    if (host->empty() || name->empty() || OwnedName(*host, *service, *name) != id) {
      return ReadFailed(why, id, "the server's record does not make up the " + word + "'s name",
                        "Expected \"" + naming.hostKey + "\", \"" + naming.serviceKey +
                            "\" and \"name\" attributes that make up the name as <host>!<name> "
                            "or <host>!<service>!<name>.");
    }
    if (auto refused = RecordPartsRefused(
            why, id, {{"host name", *host}, {"service name", *service}, {word + " name", *name}})) {
      return refused;
    }
    // Set after every refusal, so a refused record leaves `d` as it was.
    d.Set("name", *name);
    d.Set(naming.hostAttr, *host);
    return std::nullopt;
  };
  kind.checkNames = [naming, word](const tfplugin::ResourceData& d) -> common::MaybeError {
    if (auto refused = apiclient::CheckNamePart("host name", d.GetString(naming.hostAttr))) {
      return refused;
    }
    // An empty service means the object belongs to the host itself, so the service is checked only
    // when given.
    std::string service = d.GetString(naming.serviceAttr);
    if (!service.empty()) {
      if (auto refused = apiclient::CheckNamePart("service name", service)) return refused;
    }
    return apiclient::CheckNamePart(word + " name", d.GetString("name"));
  };
}

}  // namespace korvia2
