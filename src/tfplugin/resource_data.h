// The view of one resource, or of the provider block, that callbacks get.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/result.h"
#include "tfplugin/schema.h"
#include "tfplugin/stop_relay.h"
#include "tfplugin/value.h"

namespace tfplugin {

class ResourceData {
 public:
  // `object` holds one value per attribute of `schema`; missing ones are null.
  ResourceData(const Schema& schema, Value object);

  // Getters give the attribute's value, or the empty value of its kind when
  // it is not set (null or unknown): "", 0, false, an empty list, set or map.
  std::string GetString(const std::string& key) const;
  int64_t GetInt(const std::string& key) const;
  Number GetNumber(const std::string& key) const;
  bool GetBool(const std::string& key) const;
  std::vector<std::string> GetList(const std::string& key) const;
  std::set<std::string> GetSet(const std::string& key) const;
  std::map<std::string, std::string> GetMap(const std::string& key) const;

  // The attribute's value as it is: null, unknown, or of the attribute's type.
  const Value& Get(const std::string& key) const { return object_.attr(key); }

  // Setting a key that is no attribute of that kind changes nothing and is
  // recorded as a fault of the provider (see Fault), which fails the call.
  // An integer may be set where a number is taken.
  void Set(const std::string& key, const std::string& value);
  void Set(const std::string& key, const char* value) { Set(key, std::string(value)); }
  void Set(const std::string& key, int64_t value);
  void Set(const std::string& key, const Number& value);
  void Set(const std::string& key, bool value);
  void Set(const std::string& key, const std::vector<std::string>& value);
  void Set(const std::string& key, const std::set<std::string>& value);
  void Set(const std::string& key, const std::map<std::string, std::string>& value);
  // Sets a whole value; a value that does not fit the attribute's type is a
  // fault as above (any known value fits a dynamic attribute).
  void SetValue(const std::string& key, Value value);
  // Sets an attribute to null (absent); a dynamic attribute's null keeps the
  // type of the value it held (see Value::carriedType).
  void SetNull(const std::string& key);

  // The first wrong set of a callback: an error for the call's diagnostics.
  const std::optional<common::Error>& Fault() const { return fault_; }

  void SetId(const std::string& id);
  std::string Id() const;

  // For a refresh: the object no longer exists, so the state drops it and the
  // next plan creates it again.
  void MarkGone() { gone_ = true; }
  bool IsGone() const { return gone_; }

  const Value& value() const { return object_; }
  const Schema& schema() const { return schema_; }

  // The object before the change being planned or applied; null if none.
  void SetPrior(Value prior) { prior_ = std::move(prior); }
  const Value& Prior() const { return prior_; }
  std::string GetPriorString(const std::string& key) const;
  // Puts the prior object back in place of the data's.
  void RestorePrior() { object_ = prior_; }
  // Puts `object` in place of the data's.
  void Restore(Value object) {
    object_ = std::move(object);
  }  // Where the data holds another empty-like value than `planned` does (an
  // empty map for null, say), puts the planned one back, as a refresh keeps
  // the stored one (see NormalizeRefreshed).
  void KeepEquivalent(const Value& planned);
  // Puts the prior value of the attribute `key` back.
  void RestorePriorOf(const std::string& key) { object_.setAttr(key, prior_.attr(key)); }

  // Whether the attribute's value means something else than the prior's.
  bool HasChange(const std::string& key) const;

  // The configuration of the change being applied (null if none): where
  // Create and Update find the values of write-only attributes.
  void SetConfig(Value config) { config_ = std::move(config); }
  const Value& Config() const { return config_; }

  // Whether the attribute's value came from its default (an environment
  // variable, say) rather than from the configuration.
  void MarkDefaulted(const std::string& key) { defaulted_.insert(key); }
  bool IsDefaulted(const std::string& key) const { return defaulted_.count(key) != 0; }

  // A warning for the user, shown beside the call's outcome.
  void AddWarning(common::Error warning) { warnings_.push_back(std::move(warning)); }
  const std::vector<common::Error>& Warnings() const { return warnings_; }

  // Marks a created object as recorded although its create's outcome is
  // unknown (see MarkedUnconfirmed).
  void MarkUnconfirmed() { unconfirmed_ = true; }
  bool Unconfirmed() const { return unconfirmed_; }

  // Work that should end when the provider is asked to stop while this call runs
  // (the configure step's requests); nothing happens where no stop can arrive.
  void OnStop(std::function<void()> handler) {
    if (stopRelay_) stopRelay_->Set(std::move(handler));
  }
  void SetStopRelay(std::shared_ptr<StopRelay> relay) { stopRelay_ = std::move(relay); }

 private:
  void SetChecked(const std::string& key, AttrKind kind, Value v);
  void RecordFault(std::string what);

  const Schema& schema_;
  Value object_;
  Value prior_ = Value::Null();
  Value config_ = Value::Null();
  std::vector<common::Error> warnings_;
  std::set<std::string> defaulted_;
  bool gone_ = false;
  std::shared_ptr<StopRelay> stopRelay_;
  bool unconfirmed_ = false;
  std::optional<common::Error> fault_;
};

}  // namespace tfplugin
