#include "korvia2/resource/resource_common.h"

#include "apiclient/redact.h"
#include "korvia2/resource/lost_reply.h"
#include "korvia2/resource/replacement_policy.h"

#include <map>

namespace korvia2 {

tfplugin::Attribute NamingObject(tfplugin::Attribute a, bool emptyMeansNone) {
  a.validate = [name = a.name, emptyMeansNone](const tfplugin::Value& v) -> common::MaybeError {
    const std::string& s = v.str();
    if ((s.empty() && !emptyMeansNone) || s == "." || s == "..") {
      return common::Error(
          "\"" + name + "\" names an object in the request path, so it must not be " +
          (emptyMeansNone ? "" : "empty, ") + "\".\" or \"..\"; got " + apiclient::Quote(s) + ".");
    }
    return std::nullopt;
  };
  return a;
}

namespace {

tfplugin::Attribute Declare(const std::string& name, tfplugin::AttrKind kind, bool required,
                            const std::string& description) {
  tfplugin::Attribute a;
  a.name = name;
  a.kind = kind;
  a.required = required;
  a.optional = !required;
  a.planModifiers.push_back(tfplugin::RequiresReplace());
  a.description = description;
  return a;
}

}  // namespace

tfplugin::Attribute Required(const std::string& name, tfplugin::AttrKind kind,
                             const std::string& description) {
  return Declare(name, kind, true, description);
}

tfplugin::Attribute Optional(const std::string& name, tfplugin::AttrKind kind,
                             const std::string& description) {
  return Declare(name, kind, false, description);
}

tfplugin::Attribute InPlace(tfplugin::Attribute attribute) {
  attribute = NeverReplaced(std::move(attribute));
  attribute.planModifiers.push_back(ReplacedUnlessUpdatedInPlace());
  return attribute;
}

common::Result<std::shared_ptr<apiclient::Server>> ServerOf(const tfplugin::Meta& meta) {
  if (const auto* connection = std::any_cast<Connection>(&meta)) {
    if (connection->server == nullptr) return common::Error("The provider holds no API connection");
    return connection->server;
  }
  const auto* server = std::any_cast<std::shared_ptr<apiclient::Server>>(&meta);
  if (server == nullptr || *server == nullptr) {
    return common::Error("The provider holds no API connection");
  }
  return *server;
}

bool UpdateInPlace(const tfplugin::Meta& meta) {
  const auto* connection = std::any_cast<Connection>(&meta);
  return connection != nullptr && connection->updateInPlace;
}

bool CheckReferences(const tfplugin::Meta& meta) {
  const auto* connection = std::any_cast<Connection>(&meta);
  return connection != nullptr && connection->checkReferences;
}

bool ForgetDeletedObjects(const tfplugin::Meta& meta) {
  const auto* connection = std::any_cast<Connection>(&meta);
  return connection != nullptr && connection->forgetDeletedObjects;
}

RunMemory* MemoryOf(const tfplugin::Meta& meta) {
  const auto* connection = std::any_cast<Connection>(&meta);
  return connection == nullptr ? nullptr : connection->memory.get();
}

tfplugin::ResourceFunc WithServer(ServerCallback fn) {
  return [fn](tfplugin::ResourceData& d, const tfplugin::Meta& meta) -> common::MaybeError {
    auto server = ServerOf(meta);
    if (!server) return server.error();
    return fn(d, **server);
  };
}

namespace {

// Whether a get's reply says that there is no such object, rather than that
// the server would not tell.
bool AnsweredNotFound(int64_t code) { return code == 200 || code == 404; }

// What to mend when the server refused a get.
std::string RefusalAdvice(int64_t code, std::string_view kind) {
  std::string k(kind);
  if (code == 401) {
    return "The server did not accept the credentials. Check api_user and api_password (or "
           "KORVIA2_API_USER and KORVIA2_API_PASSWORD), then run again.";
  }
  if (code == 403) {
    return "The API user may not read " + k +
           " objects. Grant it that permission on the server, or use a user that has it, then "
           "run again.";
  }
  return "Look at the server's log for the cause, mend it, then run again.";
}

// A text for the shell, in single quotes.
std::string ShellQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

std::string ReplyStatus(int64_t code, std::string_view status) {
  std::string number = std::to_string(code);
  if (status.empty()) return code == 0 ? "Did not get a response code." : number;
  if (status == number || status.substr(0, number.size() + 1) == number + " ") {
    return std::string(status);
  }
  return number + " " + std::string(status);
}

MissingRecord MissingAfterCreate(std::string_view kind, std::string_view name, int64_t code,
                                 std::string_view status) {
  std::string k(kind), n(name);
  if (!AnsweredNotFound(code)) {
    return {ReplyStatus(code, status),
            "The server accepted the " + k + " \"" + n +
                "\" but refused to read it back, so it could not be confirmed. The state holds "
                "it as tainted, and the next apply replaces it. " +
                RefusalAdvice(code, kind)};
  }
  return {"the server accepted the " + k + " but returned no " + k + " named exactly \"" + n + "\"",
          "The " + k +
              " may exist on the server under that name all the same (names are compared byte "
              "for byte, letter case included). The state holds it as tainted, and the next "
              "apply replaces it: it deletes the " +
              k + " and creates it again. If the next refresh finds no such " + k +
              ", it is dropped from the state and the next plan creates it.",
          true};
}

MissingRecord MissingOnRead(std::string_view kind, std::string_view name, int64_t code,
                            std::string_view status) {
  std::string k(kind), n(name);
  if (!AnsweredNotFound(code)) {
    return {ReplyStatus(code, status),
            "The server refused the request, so whether the " + k + " \"" + n +
                "\" still exists could not be checked; the state keeps it as it was. " +
                RefusalAdvice(code, kind)};
  }
  return {"the server has no " + k + " named exactly \"" + n + "\"",
          "It was probably deleted outside Terraform. Create it again on the server, or stop "
          "managing it with `terraform state rm` and the resource's address; the next apply "
          "then creates it anew.",
          true};
}

common::Error CreateFailed(tfplugin::ResourceData& d, apiclient::Server& server,
                           std::string_view type, std::string_view collection,
                           const std::string& id, const common::Error& error) {
  if (error.partial() || error.unanswered()) {
    d.SetId(id);
    d.MarkUnconfirmed();
    return error;
  }
  if (error.detail().find(" re-defined: ") != std::string::npos) {
    auto entries = server.GetObjectEntries(collection, id);
    if (entries && entries->empty()) {
      return common::Error(
          error.message(),
          error.detail() +
              "\n\nNo object of that name exists on the server: an earlier create of this name "
              "was refused, and this server keeps the refused definition until it restarts, so "
              "it refuses every create of the name until then. Restart the server, or use "
              "another name, and apply again. (A known fault of older server versions; the "
              "provider setting check_references looks names up before a create, so that a "
              "typo no longer makes a name unusable.)");
    }
  }
  if (error.detail().find("already exists") == std::string::npos) return error;
  std::string detail = error.detail() +
                       "\n\nAn object of that name exists on the server but not in this "
                       "Terraform state. " +
                       ImportAdvice(type, id);
  return common::Error(error.message(), detail);
}

std::string ImportAdvice(std::string_view type, const std::string& id) {
  return "To manage it with this configuration, import it: terraform import ADDRESS " +
         ShellQuoted(id) + " (ADDRESS being the resource's address, such as " + std::string(type) +
         ".example). Otherwise delete it on the server, or choose another name, and apply again.";
}

namespace {

// One update as SendUpdate sends it.
struct UpdateCall {
  tfplugin::ResourceData& d;
  apiclient::Server& server;
  const std::function<common::MaybeError()>& send;
  const ReadCallback& read;
  const std::string& title;
  size_t attrCount;
  tfplugin::Value planned;
  const std::vector<std::string>& unconfirmable;
};

// Reads the object back into the data; where the server agrees with the
// planned values, the data keeps them, as a refresh keeps the stored ones.
common::MaybeError ReadBack(const UpdateCall& u) {
  common::MaybeError err = u.read(u.d, u.server);
  if (!err) u.d.KeepEquivalent(u.planned);
  return err;
}

// Values that the server never shows are recorded only on a reply: without
// one they keep their prior values, so that the next apply sends them again.
void KeepUnconfirmedPrior(const UpdateCall& u) {
  for (const std::string& attr : u.unconfirmable) u.d.RestorePriorOf(attr);
}

// "`a`", "`a` and `b`", for messages.
std::string Listed(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += "`" + names[i] + "`";
  }
  return out;
}

// An update that failed with `err` (`detail` going before its own): the
// read records what the server holds (a refused update may be partial), or
// the prior object when it fails too.
common::Error RefusedUpdate(const UpdateCall& u, const common::Error& err, std::string detail) {
  auto addLine = [&](const std::string& line) {
    if (!line.empty()) detail += (detail.empty() ? "" : "\n") + line;
  };
  addLine(err.detail());
  if (common::MaybeError readErr = ReadBack(u)) {
    u.d.RestorePrior();
    addLine(
        "The object could not be read back, so the state keeps its values from before the "
        "update; the next plan shows what the server holds. " +
        readErr->message());
  } else {
    KeepUnconfirmedPrior(u);
    if (u.attrCount > 1) {
      addLine(
          "The server sets the attributes in the order sent up to the first it refuses; the "
          "state records what it holds now, and the next plan shows what is left to change.");
    }
  }
  return common::Error(common::Format("Failed to Update %s : %s", u.title, err), detail);
}

// An update whose reply never came: the read tells whether it was made; one
// that was not made is sent again where SendAgain says so.
common::MaybeError LostUpdate(const UpdateCall& u, size_t moves, const common::Error& err) {
  tfplugin::ResourceData& d = u.d;
  std::string lost = LostReply(err);
  common::MaybeError readErr = ReadAllowingReplication(
      u.server, moves, [&] { return ReadBack(u); },
      [&](const common::MaybeError& r) { return r || d.value() == u.planned; });
  std::string message = common::Format("Failed to Update %s : %s", u.title, err);
  if (readErr) {
    d.RestorePrior();
    return err.Retold(message, lost + " The object could not be read back (" + readErr->message() +
                                   "), so whether the change was made is unknown; the state "
                                   "keeps its values from before the update, and the next plan "
                                   "shows what the server holds.");
  }
  std::string where = " A read " + WhereRead(u.server);
  if (d.value() == u.planned && !u.unconfirmable.empty()) {
    KeepUnconfirmedPrior(u);
    bool others = u.attrCount > u.unconfirmable.size();
    return err.Retold(message, lost + (others ? where + " found the other changes made, but" : "") +
                                   " the server never returns " + Listed(u.unconfirmable) +
                                   ", so no read tells whether " +
                                   (others ? "that" : "the change") +
                                   " was made: the state keeps the value from before the update, "
                                   "and the next apply sends the change again.");
  }
  if (d.value() == u.planned) {
    d.AddWarning(
        common::Error("The reply to the update of " + u.title + " was lost",
                      lost + where + " found the change made, so it is recorded as made."));
    return std::nullopt;
  }
  KeepUnconfirmedPrior(u);
  std::string notMade = lost + where + " found the change not made";
  std::string how = SendAgain(u.server, moves, err);
  if (how.empty()) {
    return err.Retold(message, notMade +
                                   "; the state records what the server holds, and the next plan "
                                   "shows what is left to change.");
  }
  std::string sentAgain = notMade + ", so the update was sent " + how;
  common::MaybeError again = u.send();
  if (!again) {
    d.Restore(u.planned);
    d.AddWarning(common::Error("The reply to the update of " + u.title + " was lost",
                               sentAgain + ", and it succeeded."));
    return std::nullopt;
  }
  return RefusedUpdate(u, *again, sentAgain + ", and that failed too.");
}

}  // namespace

common::MaybeError SendUpdate(tfplugin::ResourceData& d, apiclient::Server& server,
                              const apiclient::json::Value::Object& attrs,
                              const std::function<common::MaybeError()>& send,
                              const ReadCallback& read, const std::string& title,
                              const std::vector<std::string>& unconfirmable) {
  if (attrs.empty()) return std::nullopt;
  size_t moves = server.MasterMoves();
  UpdateCall u{d, server, send, read, title, attrs.size(), d.value(), unconfirmable};
  common::MaybeError err = send();
  if (!err) return std::nullopt;
  if (err->unanswered()) return LostUpdate(u, moves, *err);
  return RefusedUpdate(u, *err, "");
}

common::Error WithDetail(std::string message, const common::Error& cause) {
  return cause.Retold(std::move(message), cause.detail());
}

common::Error WithParagraph(const common::Error& err, const std::string& paragraph) {
  std::string detail = err.detail();
  if (!detail.empty()) detail += "\n\n";
  return err.Retold(err.message(), detail + paragraph);
}

}  // namespace korvia2
