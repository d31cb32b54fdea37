// The templates of the server as data: korvia2_template (one template and
// where it is defined) and korvia2_templates (the names of a kind's templates).
#include <fnmatch.h>

#include "apiclient/redact.h"
#include "korvia2/kinds/kinds.h"
#include "korvia2/resource/data_sources.h"
#include "korvia2/resource/resource_common.h"

namespace korvia2 {

namespace {

using apiclient::Quote;
using apiclient::json::Value;
using tfplugin::AttrKind;

// The declared kinds come first and the read-only ones after them. KindAttribute lists the words
// in this order, and KindNamed returns the first match in it.
std::vector<const Kind*> TemplateKinds() {
  std::vector<const Kind*> kinds = DeclaredKinds();
  for (const Kind* k : ReadOnlyKinds()) kinds.push_back(k);
  return kinds;
}

// "host" for korvia2_host: how `kind` names a kind.
std::string KindWord(const Kind& k) { return k.type.substr(std::string("korvia2_").size()); }

// Compares whole words, case included, and returns nullptr for an unknown one. The vector it walks
// is a temporary, so the returned pointer is good only because the Kind objects outlive the call.
const Kind* KindNamed(const std::string& word) {
  for (const Kind* k : TemplateKinds()) {
    if (KindWord(*k) == word) return k;
  }
  return nullptr;
}

// `doc` as the docs show it.
tfplugin::Attribute KindAttribute(std::string doc) {
  // The accepted words are joined once, as "host, service, ...", and serve both the description
  // and the validator's message. They come from the same TemplateKinds that KindNamed searches, so
  // the text and the check can't drift apart.
  std::string words;
  for (const Kind* k : TemplateKinds()) words += (words.empty() ? "" : ", ") + KindWord(*k);
  tfplugin::Attribute a;
  a.name = "kind";
  a.kind = AttrKind::String;
  a.required = true;
  a.description =
      "The kind of object the template is for, as the resource types name it "
      "without their prefix: " +
      words + ".";
  // The lambda outlives this function, so it holds its own copy of the words.
  a.validate = [words](const tfplugin::Value& v) -> common::MaybeError {
    if (KindNamed(v.str()) != nullptr) return std::nullopt;
    return common::Error("\"kind\" must be one of " + words + "; got " + Quote(v.str()) + ".");
  };
  a.markdownDescription = std::move(doc);
  return a;
}

// `description` as the schema announces it, `doc` as the docs show it.
tfplugin::Attribute Attribute(std::string name, AttrKind kind, bool computed,
                              std::string description, std::string doc) {
  tfplugin::Attribute a;
  a.name = std::move(name);
  a.kind = kind;
  a.computed = computed;
  // A non-computed attribute comes out as optional. One that must be given has to be switched to
  // required by the caller, as TemplateLookup does for "name".
  a.optional = !computed;
  a.description = std::move(description);
  a.markdownDescription = std::move(doc);
  return a;
}

// Where a template is defined, from its location's path: in a package's stage
// (".../packages/<package>/<stage>/<path>"), or in a configuration file.
void SetLocation(tfplugin::ResourceData& d, const Value& entry) {
  // Each step down accepts a missing level: an entry without a location, or a location without a
  // path, gives null pointers here and an empty text below instead of an error.
  const Value* location = entry.find("location");
  const Value* path = location == nullptr ? nullptr : location->find("path");
  const Value* line = location == nullptr ? nullptr : location->find("first_line");
  std::string full = path != nullptr && path->isString() ? path->asString() : "";
  // The line is set independently of the path and before the early return below, so that templates
  // in packages and in configuration files both get it. Without a number it is left unset.
  if (line != nullptr && line->isNumber()) d.Set("line", static_cast<int64_t>(line->asNumber()));
  constexpr std::string_view kPackages = "/packages/";
  // The first "/packages/" counts. For ".../packages/web/3f2a/conf.d/templates.conf" the rest is
  // "web/3f2a/conf.d/templates.conf", with stageAt 3 and pathAt 8: package "web", stage "3f2a",
  // path "conf.d/templates.conf".
  size_t at = full.find(kPackages);
  if (at != std::string::npos) {
    std::string rest = full.substr(at + kPackages.size());
    size_t stageAt = rest.find('/');
    // When there is no first slash, npos is handed on as it is; adding 1 to it would wrap to 0 and
    // start the search over from the beginning.
    size_t pathAt = stageAt == std::string::npos ? stageAt : rest.find('/', stageAt + 1);
    // Package, stage and path must each hold at least one character. A path such as
    // "/packages//x/y", where stageAt is 0, is treated as an ordinary file path and kept whole.
    if (pathAt != std::string::npos && stageAt > 0 && pathAt > stageAt + 1 &&
        pathAt + 1 < rest.size()) {
      d.Set("package", rest.substr(0, stageAt));
      d.Set("stage", rest.substr(stageAt + 1, pathAt - stageAt - 1));
      d.Set("path", rest.substr(pathAt + 1));
      return;
    }
  }
  // Reached for paths outside a package. Package and stage are not set here, which is how the
  // schema's "null outside packages" comes about.
  d.Set("path", full);
}

tfplugin::DataSource TemplateLookup() {
  tfplugin::DataSource ds;
  tfplugin::Attribute name = NamingObject(Attribute("name", AttrKind::String, false,
                                                    "The template's name, such as generic-host.",
                                                    "The template's name; letter case counts."));
  // Attribute() made the name optional because it is not computed. Both flags are changed together
  // so that the attribute is not optional and required at once.
  name.optional = false;
  name.required = true;
  ds.schema.attributes = {
      KindAttribute(
          "The kind of object the template is for, as the resource types name it without their "
          "`korvia2_` prefix: `host`, `service`, `user`, `notification`, `checkcommand`, ..."),
      name,
      Attribute("package", AttrKind::String, true,
                "The configuration package whose files define the template; null for a "
                "template of the server's own configuration files.",
                "The configuration package whose files define the template; null for a "
                "template of the server's own configuration files."),
      Attribute("stage", AttrKind::String, true,
                "The package's stage the server loaded the template from; null outside packages.",
                "The package's stage the server loaded the template from; null outside packages."),
      Attribute("path", AttrKind::String, true,
                "The file that defines it: its path in the package (conf.d/templates.conf), or "
                "the server's path of a configuration file.",
                "The file that defines the template: its path in the package, as the package's "
                "`files` name it (`conf.d/templates.conf`), or the server's path of a "
                "configuration file (`/etc/korvia2/conf.d/templates.conf`)."),
      Attribute("line", AttrKind::Int, true, "The line of the file where the template begins.",
                "The line of that file where the template begins."),
  };
  ds.Read =
      WithServer([](tfplugin::ResourceData& d, apiclient::Server& server) -> common::MaybeError {
        std::string word = d.GetString("kind");
        std::string name = d.GetString("name");
        const Kind* kind = KindNamed(word);
        std::string cannot = "Cannot read korvia2_template " + Quote(word + "/" + name);
        // The validator of "kind" uses the same lookup, but the pointer is dereferenced just
        // below, so the null case is handled here as well.
        if (kind == nullptr) return common::Error(cannot + ": no such kind");
        auto entries = server.GetTemplateEntries(kind->collection, name);
        if (!entries) return WithDetail(cannot + ": " + entries.error().message(), entries.error());
        // The server's answer is not taken as proof of a match: entries without a text name, or
        // with a name that differs even in letter case, are passed over, and the first exact one
        // is used. An empty answer skips the loop and ends in the error after it.
        for (const Value& entry : *entries) {
          const Value* n = entry.find("name");
          if (n == nullptr || !n->isString() || n->asString() != name) continue;
          SetLocation(d, entry);
          // The kind is part of the ID because templates of different kinds may share a name:
          // "host/generic-host" and "service/generic-host" stay apart.
          d.SetId(word + "/" + name);
          return std::nullopt;
        }
        return common::Error(
            cannot + ": the server has no " + kind->word + " template named exactly " + Quote(name),
            "A template exists once the configuration that defines it is loaded: a "
            "korvia2_config_package of this configuration defines its templates when it is "
            "applied (refer to it with depends_on so that the read waits for it), a file of the "
            "server's own configuration when the server loads it.");
      });
  ds.idMarkdownDescription = "`<kind>/<name>`.";
  return ds;
}

tfplugin::DataSource TemplateListing() {
  tfplugin::DataSource ds;
  ds.schema.attributes = {
      KindAttribute("The kind whose templates are listed, as for `korvia2_template`."),
      Attribute("match", AttrKind::String, false,
                "A pattern the names must match, in which * stands for any text and ? for any "
                "one character; every template of the kind when left out.",
                "A pattern the names must match, in which `*` stands for any text and `?` for "
                "any one character, such as `generic-*`. Left out, every template of the kind "
                "is listed."),
      Attribute("names", AttrKind::ListOfString, true,
                "The names of the templates, in the "
                "server's order.",
                "The names of the templates, in the server's order."),
  };
  ds.Read =
      WithServer([](tfplugin::ResourceData& d, apiclient::Server& server) -> common::MaybeError {
        std::string word = d.GetString("kind");
        std::string pattern = d.GetString("match");
        const Kind* kind = KindNamed(word);
        if (kind == nullptr) return common::Error("Cannot list templates of " + Quote(word));
        auto entries = server.ListTemplateEntries(kind->collection);
        if (!entries) {
          return WithDetail(
              "Cannot list templates of " + kind->Plural() + ": " + entries.error().message(),
              entries.error());
        }
        // Stays empty when nothing matches. That is a valid result for a listing, whereas
        // korvia2_template reports a missing template as an error.
        std::vector<std::string> names;
        for (const Value& entry : *entries) {
          const Value* n = entry.find("name");
          if (n == nullptr || !n->isString()) continue;
          // An empty pattern counts as none. fnmatch returns 0 for a match and compares the whole
          // name, so "generic-*" takes "generic-host" but not "my-generic-host". With flags 0, *
          // and ? also match a slash or a leading period, and bracket expressions work too.
          if (!pattern.empty() && fnmatch(pattern.c_str(), n->asString().c_str(), 0) != 0) continue;
          names.push_back(n->asString());
        }
        d.Set("names", names);
        // The pattern goes into the ID so that two listings of one kind differ: "host" for all
        // templates, "host?match=generic-*" for a part of them.
        d.SetId(pattern.empty() ? word : word + "?match=" + pattern);
        return std::nullopt;
      });
  ds.idMarkdownDescription = "The kind, followed by `?match=` and the pattern when one is given.";
  return ds;
}

}  // namespace

std::map<std::string, tfplugin::DataSource> TemplateDataSources() {
  return {{"korvia2_template", TemplateLookup()}, {"korvia2_templates", TemplateListing()}};
}

}  // namespace korvia2
