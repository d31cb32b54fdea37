/*
 * Turns the failure of a delete into an error that tells the user what still uses the object and
 * how to proceed. UsedKindOf derives the wording for a kind from the links that point to it, and
 * DeleteFailed joins that wording with a look-up of the referrers. The look-up runs only after the
 * refusal, so its result can differ from what the server saw when it refused.
 */
#include "korvia2/checks/delete_refusal.h"

#include <utility>
#include <vector>

#include "korvia2/checks/referrers.h"
#include "korvia2/checks/relations.h"
#include "korvia2/resource/resource_common.h"

namespace korvia2 {

namespace {

// Matched as a substring of the server's text: a refusal worded differently counts as an ordinary
// failure and gets neither look-up nor remedies.
constexpr std::string_view kDependRefusal = "cannot be deleted because other objects depend on it";

std::string Remedies(const UsedKind& kind, const std::string& name) {
  return "To proceed, either:\n"
         "- let the resources of those objects refer to this one (`" +
         kind.reference +
         "` instead of the literal name), so that Terraform changes or removes them first;\n"
         "- for a replacement under a new name, add `lifecycle { create_before_destroy = true "
         "}` to this " +
         kind.type +
         " resource, so that the new one is created and the users are changed over before the "
         "old one is deleted;\n"
         "- or remove those objects, or their use of " +
         name + ", first.\nThe " + kind.what + " stays in the state, and nothing was deleted.";
}

}  // namespace

UsedKind UsedKindOf(const Kind& kind) {
  std::vector<Link> users = UsersOf(kind);
  std::string example = kind.inUse ? kind.inUse->example : std::string();
  std::string target = kind.type + ".<name>.name";
  std::string reference = example + " = " + target;
  for (const Link& l : users) {
    // The first link with the example attribute decides the form: a list or set gets brackets, as
    // in "groups = [<type>.<name>.name]", and a single string does not.
    if (l.field->attr != example) continue;
    bool list = l.field->kind == tfplugin::AttrKind::ListOfString ||
                l.field->kind == tfplugin::AttrKind::SetOfString;
    if (list) reference = example + " = [" + target + "]";
    break;
  }
  return {kind.collection, kind.word, kind.type, reference, ReferrerWords(users, kind)};
}

bool RefusedAsUsed(const common::Error& err) {
  return err.detail().find(kDependRefusal) != std::string::npos ||
         err.message().find(kDependRefusal) != std::string::npos;
}

common::Error DeleteFailed(apiclient::Server& server, const UsedKind& kind, const std::string& name,
                           std::string summary, const common::Error& err) {
  if (!RefusedAsUsed(err)) return WithDetail(std::move(summary), err);
  std::string detail =
      "The server refuses to delete " + kind.what + " " + name + " while other objects use it. ";
  // A failed look-up does not replace the refusal: its message goes into the detail, and the
  // remedies still follow.
  auto found = FindReferrers(server, kind.collection, name);
  if (!found) {
    detail +=
        "Which " + kind.users + " use it could not be looked up (" + found.error().message() + ").";
  } else if (found->users.empty()) {
    detail += "A look-up now finds no " + kind.users +
              " that use it: they may have changed since; run again.";
  } else {
    // The referrers can be of several collections, so each name gets its collection's word in
    // front before they are joined into one list.
    std::vector<Referrer> labelled;
    for (const Referrer& r : found->users) {
      labelled.push_back(
          {r.collection, CollectionWords(r.collection).first + " " + r.name, r.generated});
    }
    size_t n = labelled.size();
    detail += std::to_string(n) + (n == 1 ? " object uses it: " : " objects use it: ") +
              NameList(labelled) + ".";
  }
  return common::Error(std::move(summary), detail + "\n" + Remedies(kind, name));
}

}  // namespace korvia2
