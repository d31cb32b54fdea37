// The server's JSON rules in one place: a generic value, a document tree that
// keeps entries in order, a writer, and a binder that fills records from
// objects through tables of members.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"

namespace apiclient {

// A list that may be absent (written as null) or present, possibly empty.
using StringList = std::optional<std::vector<std::string>>;

// A record without members; always written as {}.
struct EmptyRecord {
  friend bool operator==(const EmptyRecord&, const EmptyRecord&) = default;
};

namespace json {

// Any JSON value. Numbers are doubles; objects are maps, so keys are unique and ascending.
class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::map<std::string, Value>;

  Value() = default;
  Value(std::nullptr_t) {}                                   // NOLINT
  Value(bool b) : v_(b) {}                                   // NOLINT
  Value(double d) : v_(d) {}                                 // NOLINT
  Value(int i) : v_(static_cast<double>(i)) {}               // NOLINT
  Value(int64_t i) : v_(static_cast<double>(i)) {}           // NOLINT
  Value(const char* s) : v_(std::string(s)) {}               // NOLINT
  Value(std::string s) : v_(std::move(s)) {}                 // NOLINT
  Value(Array a) : v_(std::move(a)) {}                       // NOLINT
  Value(Object o) : v_(std::move(o)) {}                      // NOLINT
  Value(const std::map<std::string, std::string>& strings);  // NOLINT

  bool isNull() const { return v_.index() == 0; }
  bool isBool() const { return v_.index() == 1; }
  bool isNumber() const { return v_.index() == 2; }
  bool isString() const { return v_.index() == 3; }
  bool isArray() const { return v_.index() == 4; }
  bool isObject() const { return v_.index() == 5; }

  // Accessors; each requires the matching kind.
  bool asBool() const { return std::get<1>(v_); }
  double asNumber() const { return std::get<2>(v_); }
  const std::string& asString() const { return std::get<3>(v_); }
  const Array& asArray() const { return std::get<4>(v_); }
  Array& asArray() { return std::get<4>(v_); }
  const Object& asObject() const { return std::get<5>(v_); }
  Object& asObject() { return std::get<5>(v_); }

  // The entry `key` of an object, or nullptr (also when this is no object).
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

 private:
  std::variant<std::monostate, bool, double, std::string, Array, Object> v_;
};

// A parsed JSON text as written: object entries in document order, duplicates kept,
// and number literals kept beside their values.
struct Node {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  // The destructor is defined in json.cpp, where std::pair<std::string, Node> can be
  // completed without needing it (clang would otherwise reject `entries`).
  Node() = default;
  Node(const Node&) = default;
  Node(Node&&) noexcept = default;
  Node& operator=(const Node&) = default;
  Node& operator=(Node&&) noexcept = default;
  ~Node();

  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;                // a string's value, or a number's literal
  std::optional<int64_t> integer;  // set when the literal is an integer within int64
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> entries;
};

// Reads the first JSON value of `text`; whatever follows it is ignored.
common::Result<Node> ParseFirst(std::string_view text);

// Takes the elements of chosen arrays while a text is parsed, so that the
// tree never holds them all.
class ItemSink {
 public:
  virtual ~ItemSink() = default;
  // Such an array starts; its elements follow, each once it is complete.
  virtual void Begin() = 0;
  virtual void Item(Node&& item) = 0;
};

// ParseFirst, handing to `sink` the elements of each array that is the value
// of a top-level object's entry whose key `splits` accepts; in the tree those
// arrays are left empty.
common::Result<Node> ParseFirst(std::string_view text, bool (*splits)(std::string_view key),
                                ItemSink& sink);

// The generic form of a tree: a later duplicate key replaces an earlier one.
Value ToValue(const Node& node);
// The same with numbers as Reading::kAsValue gives them (no negative zero).
Value ToPlainValue(const Node& node);
// The same, moving the texts out of the tree and releasing its parts as it goes.
Value ToValue(Node&& node);

// ParseFirst followed by ToValue.
common::Result<Value> Parse(std::string_view text);

// Compact JSON text: no whitespace, object keys ascending.
std::string Write(const Value& value);
void AppendValue(std::string& out, const Value& value);
void AppendString(std::string& out, std::string_view s);

// A number as it is written: whole and below 1e21 as digits, 1e21 and above or
// below 1e-6 in exponent form (1e+21, 1e-7), otherwise the shortest round-trip form.
std::string FormatNumber(double x);

// Compares ASCII letters without regard to case.
bool EqualFold(std::string_view a, std::string_view b);

// Which of a record's member keys an entry named `name` fills: the one equal
// to it, else the first equal to it without regard to ASCII case; none when
// no key matches.
std::optional<size_t> MemberIndex(std::span<const std::string_view> keys, std::string_view name);

// The entries of `object` under the member keys they fill, as a record of
// those members reads them (Reading::kAsValue): in ascending order of their
// names, each to the key MemberIndex finds, a later one replacing an earlier;
// an entry that fills no member keeps its name.
void ToMemberKeys(Value::Object& object, std::span<const std::string_view> keys);

// ---- Member tables ------------------------------------------------------------------------
//
// A record R is described by its own Fields<R>:
//   template <> struct json::Fields<R> {
//     static constexpr std::string_view kName = "R";
//     static constexpr std::tuple kMembers{json::Field{"key", &R::Member}, ...};
//   };
// The kind of each member follows from its type: std::string, StringList, int64_t,
// double, Value, EmptyRecord, or another described record (a nested block).
// Members are written in table order.

template <class R, class T>
struct Field {
  std::string_view key;
  T R::*member;
};
template <class R, class T>
Field(std::string_view, T R::*) -> Field<R, T>;

template <class R>
struct Fields;

template <class T>
concept Described = requires {
  { Fields<T>::kName } -> std::convertible_to<std::string_view>;
  Fields<T>::kMembers;
};

// How a tree fills a record.
enum class Reading {
  // As written: entries in document order, each duplicate applied in turn,
  // and integer members from integer literals only (200.0 does not fit).
  kAsWritten,
  // As its generic value (ToValue) holds it, written back and read: one
  // entry per key (the last), in ascending byte order of the keys, and
  // numbers by their 64-bit floating-point value, so that 1800.0 and 1.8e3
  // fill an integer member with 1800 and -0.0 is 0.
  kAsValue,
};

namespace internal {

// The number as kAsValue reads it.
double PlainNumber(double x);
// Whether kAsValue reads `x` into an integer member: whole and within int64.
bool IsInt64(double x);

// Where a value is being bound, for the type-mismatch message.
struct BindPath {
  std::string_view record;  // innermost described record, empty at the top
  std::string keys;         // JSON keys from the top, joined by "."
};

std::string_view KindName(const Node& node);
// The error names a number by its literal, or with kAsValue by its value's text.
common::Error MismatchError(const Node& found, const BindPath& path, std::string_view type,
                            Reading reading = Reading::kAsWritten);

template <class T>
std::string TypeName() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, StringList>) {
    return "[]string";
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return "int64";
  } else if constexpr (std::is_same_v<T, double>) {
    return "float64";
  } else if constexpr (std::is_same_v<T, Value>) {
    return "any";
  } else if constexpr (std::is_same_v<T, EmptyRecord>) {
    return "struct {}";
  } else {
    static_assert(Described<T>, "member type has no JSON kind");
    return std::string(Fields<T>::kName);
  }
}

template <Reading kReading, Described R>
common::MaybeError BindEntries(const Node& object, R& out, const BindPath& path);

// Stores `node` into `out` by the kind of T. Null keeps the value, except for
// lists and any-values, where it means absent.
template <Reading kReading, class T>
common::MaybeError BindValue(const Node& node, T& out, const BindPath& path) {
  using K = Node::Kind;
  auto mismatch = [&](const Node& found, std::string_view type) {
    return MismatchError(found, path, type, kReading);
  };
  if constexpr (std::is_same_v<T, Value>) {
    out = kReading == Reading::kAsValue ? ToPlainValue(node) : ToValue(node);
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, StringList>) {
    if (node.kind == K::kNull) {
      out.reset();
      return std::nullopt;
    }
    if (node.kind != K::kArray) return mismatch(node, TypeName<T>());
    std::vector<std::string> list;
    list.reserve(node.items.size());
    for (const Node& item : node.items) {
      if (item.kind == K::kString) {
        list.push_back(item.text);
      } else if (item.kind == K::kNull) {
        list.emplace_back();
      } else {
        return mismatch(item, "string");
      }
    }
    out = std::move(list);
    return std::nullopt;
  } else {
    if (node.kind == K::kNull) return std::nullopt;
    if constexpr (std::is_same_v<T, std::string>) {
      if (node.kind != K::kString) return mismatch(node, TypeName<T>());
      out = node.text;
    } else if constexpr (std::is_same_v<T, int64_t>) {
      if (node.kind != K::kNumber) return mismatch(node, TypeName<T>());
      if constexpr (kReading == Reading::kAsValue) {
        double x = PlainNumber(node.number);
        if (!IsInt64(x)) return mismatch(node, TypeName<T>());
        out = static_cast<int64_t>(x);
      } else {
        if (!node.integer) return mismatch(node, TypeName<T>());
        out = *node.integer;
      }
    } else if constexpr (std::is_same_v<T, double>) {
      if (node.kind != K::kNumber) return mismatch(node, TypeName<T>());
      out = kReading == Reading::kAsValue ? PlainNumber(node.number) : node.number;
    } else if constexpr (std::is_same_v<T, EmptyRecord>) {
      if (node.kind != K::kObject) return mismatch(node, TypeName<T>());
    } else {
      if (node.kind != K::kObject) return mismatch(node, TypeName<T>());
      BindPath inner{Fields<T>::kName, path.keys};
      return BindEntries<kReading>(node, out, inner);
    }
    return std::nullopt;
  }
}

// Binds one entry to the member at index I of R's table.
template <Reading kReading, Described R, size_t I = 0>
common::MaybeError BindMemberAt(size_t index, const Node& value, R& out, const BindPath& path) {
  constexpr auto& members = Fields<R>::kMembers;
  if constexpr (I < std::tuple_size_v<std::remove_cvref_t<decltype(members)>>) {
    if (index != I) return BindMemberAt<kReading, R, I + 1>(index, value, out, path);
    const auto& field = std::get<I>(members);
    BindPath inner{path.record, path.keys.empty() ? std::string(field.key)
                                                  : path.keys + "." + std::string(field.key)};
    return BindValue<kReading>(value, out.*(field.member), inner);
  } else {
    return std::nullopt;
  }
}

// The entries of an object in the order kAsValue applies them: the last of
// each key, keys ascending.
std::vector<const std::pair<std::string, Node>*> PlainEntries(const Node& object);

// The JSON keys of R's members, in table order.
template <Described R>
constexpr auto MemberKeys() {
  return std::apply(
      [](const auto&... field) {
        return std::array<std::string_view, sizeof...(field)>{field.key...};
      },
      Fields<R>::kMembers);
}

// The index of the member for `key` (see MemberIndex).
template <Described R>
std::optional<size_t> FindMember(std::string_view key) {
  static constexpr auto kKeys = MemberKeys<R>();
  return MemberIndex(kKeys, key);
}

// Entries are applied in the order of kReading; unknown keys are skipped.
template <Reading kReading, Described R>
common::MaybeError BindEntries(const Node& object, R& out, const BindPath& path) {
  auto bind = [&](const std::string& key, const Node& value) -> common::MaybeError {
    std::optional<size_t> index = FindMember<R>(key);
    if (!index) return std::nullopt;
    return BindMemberAt<kReading, R>(*index, value, out, path);
  };
  if constexpr (kReading == Reading::kAsValue) {
    for (const auto* entry : PlainEntries(object)) {
      if (auto err = bind(entry->first, entry->second)) return err;
    }
  } else {
    for (const auto& [key, value] : object.entries) {
      if (auto err = bind(key, value)) return err;
    }
  }
  return std::nullopt;
}

template <class T>
void WriteValue(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    AppendString(out, value);
  } else if constexpr (std::is_same_v<T, StringList>) {
    if (!value) {
      out += "null";
      return;
    }
    out += '[';
    for (size_t i = 0; i < value->size(); ++i) {
      if (i) out += ',';
      AppendString(out, (*value)[i]);
    }
    out += ']';
  } else if constexpr (std::is_same_v<T, int64_t>) {
    out += std::to_string(value);
  } else if constexpr (std::is_same_v<T, double>) {
    out += FormatNumber(value);
  } else if constexpr (std::is_same_v<T, Value>) {
    AppendValue(out, value);
  } else if constexpr (std::is_same_v<T, EmptyRecord>) {
    out += "{}";
  } else {
    out += '{';
    bool first = true;
    std::apply(
        [&](const auto&... field) {
          (
              [&] {
                if (!first) out += ',';
                first = false;
                AppendString(out, field.key);
                out += ':';
                WriteValue(out, value.*(field.member));
              }(),
              ...);
        },
        Fields<T>::kMembers);
    out += '}';
  }
}

}  // namespace internal

// Fills `out` from an object (or null, which changes nothing). Anything else, or a
// member value of the wrong kind, fails with a type-mismatch error.
template <Described R, Reading kReading = Reading::kAsWritten>
common::MaybeError BindObject(const Node& node, R& out) {
  if (node.kind == Node::Kind::kNull) return std::nullopt;
  internal::BindPath top{};
  if (node.kind != Node::Kind::kObject) {
    return internal::MismatchError(node, top, Fields<R>::kName, kReading);
  }
  top.record = Fields<R>::kName;
  return internal::BindEntries<kReading>(node, out, top);
}

// The error for a list of records that is neither an array nor null.
template <Described R, Reading kReading = Reading::kAsWritten>
common::Error NotAList(const Node& node) {
  return internal::MismatchError(node, {}, "[]" + std::string(Fields<R>::kName), kReading);
}

// Reads an array of records: null gives none, each element an object or null.
template <Described R, Reading kReading = Reading::kAsWritten>
common::Result<std::vector<R>> BindList(const Node& node) {
  std::vector<R> list;
  if (node.kind == Node::Kind::kNull) return list;
  if (node.kind != Node::Kind::kArray) return NotAList<R, kReading>(node);
  list.reserve(node.items.size());
  for (const Node& item : node.items) {
    R& record = list.emplace_back();
    if (auto err = BindObject<R, kReading>(item, record)) return *err;
  }
  return list;
}

// The JSON text of a record: every member, in table order, no whitespace.
template <Described R>
std::string WriteRecord(const R& record) {
  std::string out;
  internal::WriteValue(out, record);
  return out;
}

// For test output.
void PrintTo(const Value& value, std::ostream* os);

}  // namespace json
}  // namespace apiclient
