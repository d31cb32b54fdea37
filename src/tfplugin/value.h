// The value model of the plugin protocol: types and values, unknown included.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"

namespace tfplugin {

class Type {
 public:
  enum class Kind { String, Number, Bool, List, Set, Map, Object, Tuple, Dynamic };
  using Attributes = std::map<std::string, Type>;
  using Elements = std::vector<Type>;

  static Type String() { return Type(Kind::String); }
  static Type Number() { return Type(Kind::Number); }
  static Type Bool() { return Type(Kind::Bool); }
  static Type List(Type element) { return Collection(Kind::List, std::move(element)); }
  static Type Set(Type element) { return Collection(Kind::Set, std::move(element)); }
  static Type Map(Type element) { return Collection(Kind::Map, std::move(element)); }
  static Type Object(Attributes attributes);
  static Type Tuple(Elements elements);
  // Any type, decided by the value.
  static Type Dynamic() { return Type(Kind::Dynamic); }

  Kind kind() const { return kind_; }
  bool isCollection() const {
    return kind_ == Kind::List || kind_ == Kind::Set || kind_ == Kind::Map;
  }
  // Element type of a list, set or map.
  const Type& element() const { return *element_; }
  // Attribute types of an object, by name.
  const Attributes& attributes() const { return *attributes_; }
  // Element types of a tuple, in order.
  const Elements& elements() const { return *elements_; }

  // The type's JSON form as the protocol writes it: "string", ["list","string"], ...
  std::string ToJSON() const;
  // A short name for messages: "string", "list of string", "object".
  std::string FriendlyName() const;

  bool operator==(const Type& other) const;

 private:
  explicit Type(Kind kind) : kind_(kind) {}
  static Type Collection(Kind kind, Type element);

  Kind kind_;
  std::shared_ptr<const Type> element_;
  std::shared_ptr<const Attributes> attributes_;
  std::shared_ptr<const Elements> elements_;
};

// The type that the JSON form of a type names ("string", ["tuple",[...]], ...).
common::Result<Type> ParseType(std::string_view json);

// A number as the host sent it: a 64-bit integer, a double, or decimal text
// for values neither can hold exactly.
class Number {
 public:
  Number() : v_(int64_t{0}) {}
  explicit Number(int64_t i) : v_(i) {}
  explicit Number(double d) : v_(d) {}
  // Decimal text such as "0.1" or "18446744073709551616"; the caller checks it.
  static Number Decimal(std::string text);
  // Number text as JSON or the protocol writes it ("90.5", "-3", "1e400"):
  // an integer when it is one within the int64 range, else the text itself;
  // nullopt for text that is no number.
  static std::optional<Number> Parse(std::string text);

  bool isInt() const { return v_.index() == 0; }
  bool isDouble() const { return v_.index() == 1; }
  bool isDecimal() const { return v_.index() == 2; }
  int64_t asInt() const { return std::get<0>(v_); }
  double asDouble() const { return std::get<1>(v_); }
  const std::string& asDecimal() const { return std::get<2>(v_); }

  // The whole number this holds, if it is one within the int64 range.
  bool ToInt64(int64_t* out) const;
  std::string ToString() const;

  // Equal values are equal in any form: 1, 1.0 and "1e0"; but the double
  // nearest 0.1 is not the decimal 0.1.
  bool operator==(const Number& other) const;

 private:
  std::variant<int64_t, double, std::string> v_;
};

class Value {
 public:
  enum class Kind { Null, Unknown, String, Number, Bool, List, Set, Map, Object, Tuple };
  using Elements = std::vector<Value>;
  using Entries = std::map<std::string, Value>;

  Value() = default;  // null
  static Value Null() { return Value(); }
  static Value Unknown();
  static Value String(std::string s);
  static Value NumberValue(tfplugin::Number n);
  static Value Int(int64_t i) { return NumberValue(tfplugin::Number(i)); }
  static Value Bool(bool b);
  static Value List(Elements elements);
  // Equal elements are kept once.
  static Value Set(Elements elements);
  static Value Map(Entries entries);
  static Value Object(Entries attributes);
  static Value Tuple(Elements elements);
  static Value StringList(const std::vector<std::string>& items);
  static Value StringSet(const std::set<std::string>& items);
  static Value StringMap(const std::map<std::string, std::string>& items);

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isUnknown() const { return kind_ == Kind::Unknown; }
  bool isKnown() const { return kind_ != Kind::Unknown; }
  // True when neither this value nor anything inside it is unknown.
  bool isWhollyKnown() const;

  const std::string& str() const { return std::get<std::string>(data_); }
  const tfplugin::Number& number() const { return std::get<tfplugin::Number>(data_); }
  bool boolean() const { return std::get<bool>(data_); }
  // Elements of a list, set or tuple.
  const Elements& elements() const { return std::get<Elements>(data_); }
  // Entries of a map, or attributes of an object.
  const Entries& entries() const { return std::get<Entries>(data_); }
  Entries& mutableEntries() { return std::get<Entries>(data_); }

  // Attribute of an object; a null value when absent.
  const Value& attr(std::string_view name) const;
  void setAttr(const std::string& name, Value v) { mutableEntries()[name] = std::move(v); }

  // Null, "", an empty collection: what an unset optional attribute amounts to.
  bool isEmptyLike() const;

  // Equal values of different types (a list and a tuple) are not equal; the
  // type a dynamic value was decoded with is not compared.
  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

  // The type of a value that a dynamic attribute carried, as it was decoded,
  // a null or unknown one's included (it is sent back with it); null for
  // other values, whose type is inferred when needed (TypeOfValue).
  const Type* carriedType() const { return type_.get(); }
  void carryType(Type t) { type_ = std::make_shared<const Type>(std::move(t)); }

 private:
  Kind kind_ = Kind::Null;
  std::shared_ptr<const Type> type_;
  std::variant<std::monostate, std::string, tfplugin::Number, bool, Elements, Entries> data_;
};

// The type of a known value: its carried type if it has one, else what its
// shape implies (null and unknown parts are dynamic; a list, set or map takes
// its first element's type, dynamic when empty).
Type TypeOfValue(const Value& v);

// Null values of every attribute of an object type, as one object.
Value NullObject(const Type& objectType);

}  // namespace tfplugin
