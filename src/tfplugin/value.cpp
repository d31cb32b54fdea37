/*
 * Builds the types and values that the plugin exchanges, compares them, and converts types to and
 * from their JSON form. A Type or Value is a tree: a kind tag says which payload is filled in, and
 * the code tests the kind before it reads the payload. The factories set both together, and the
 * recursive functions walk down from there. Numbers keep the form they arrived in, and two
 * different forms are compared through one exact decimal normal form, so no comparison rounds.
 * TypeOfValue goes from a value back to a type, and NullObject from an object type to a value.
 */
#include "tfplugin/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

namespace tfplugin {

// The payload sits behind a shared pointer to const, so copies of a Type share one tree and
// copying stays cheap. Only the pointer that fits the kind is set; attributes() on a type that is
// not an object would dereference null.
Type Type::Object(Attributes attributes) {
  Type t(Kind::Object);
  t.attributes_ = std::make_shared<const Attributes>(std::move(attributes));
  return t;
}

Type Type::Tuple(Elements elements) {
  Type t(Kind::Tuple);
  t.elements_ = std::make_shared<const Elements>(std::move(elements));
  return t;
}

Type Type::Collection(Kind kind, Type element) {
  Type t(kind);
  t.element_ = std::make_shared<const Type>(std::move(element));
  return t;
}

namespace {

// Recurses once per nesting level: a list of sets of numbers becomes ["list",["set","number"]].
nlohmann::json TypeJSON(const Type& t) {
  switch (t.kind()) {
    case Type::Kind::String:
      return "string";
    case Type::Kind::Number:
      return "number";
    case Type::Kind::Bool:
      return "bool";
    case Type::Kind::List:
      return nlohmann::json::array({"list", TypeJSON(t.element())});
    case Type::Kind::Set:
      return nlohmann::json::array({"set", TypeJSON(t.element())});
    case Type::Kind::Map:
      return nlohmann::json::array({"map", TypeJSON(t.element())});
    case Type::Kind::Object: {
      nlohmann::json attrs = nlohmann::json::object();
      for (const auto& [name, type] : t.attributes()) attrs[name] = TypeJSON(type);
      return nlohmann::json::array({"object", attrs});
    }
    case Type::Kind::Tuple: {
      nlohmann::json elems = nlohmann::json::array();
      for (const Type& e : t.elements()) elems.push_back(TypeJSON(e));
      return nlohmann::json::array({"tuple", elems});
    }
    case Type::Kind::Dynamic:
      return "dynamic";
  }
  return nullptr;
}

// Deeper types than any schema or value needs are refused, so that a hostile
// type text cannot exhaust the stack.
constexpr int kMaxTypeDepth = 100;

// The outermost type has depth 0, so "string" wrapped in 100 lists still parses and in 101 is
// refused. The first error found in a nested type is returned unchanged, without the path that led
// to it.
common::Result<Type> TypeFromJSON(const nlohmann::json& j, int depth = 0) {
  if (depth > kMaxTypeDepth) return common::Error("a type nested too deeply");
  if (j.is_string()) {
    const std::string& s = j.get_ref<const std::string&>();
    if (s == "string") return Type::String();
    if (s == "number") return Type::Number();
    if (s == "bool") return Type::Bool();
    if (s == "dynamic") return Type::Dynamic();
    return common::Error("unknown type \"" + s + "\"");
  }
  // The size test comes first because j[0] and j[1] are read from here on. Elements past the
  // second are ignored.
  if (!j.is_array() || j.size() < 2 || !j[0].is_string()) {
    return common::Error("a type is a name or an array such as [\"list\",\"string\"]");
  }
  const std::string& s = j[0].get_ref<const std::string&>();
  if (s == "list" || s == "set" || s == "map") {
    auto element = TypeFromJSON(j[1], depth + 1);
    if (!element) return element.error();
    if (s == "list") return Type::List(std::move(*element));
    if (s == "set") return Type::Set(std::move(*element));
    return Type::Map(std::move(*element));
  }
  // An "object" or "tuple" whose second element has the wrong JSON shape matches neither branch
  // and ends in the unknown type error below.
  if (s == "object" && j[1].is_object()) {
    Type::Attributes attrs;
    for (const auto& [name, t] : j[1].items()) {
      auto a = TypeFromJSON(t, depth + 1);
      if (!a) return a.error();
      attrs.emplace(name, std::move(*a));
    }
    return Type::Object(std::move(attrs));
  }
  if (s == "tuple" && j[1].is_array()) {
    Type::Elements elems;
    for (const auto& t : j[1]) {
      auto e = TypeFromJSON(t, depth + 1);
      if (!e) return e.error();
      elems.push_back(std::move(*e));
    }
    return Type::Tuple(std::move(elems));
  }
  return common::Error("unknown type \"" + s + "\"");
}

}  // namespace

common::Result<Type> ParseType(std::string_view json) {
  // With exceptions off, malformed text gives a discarded value instead of a throw, and the next
  // line turns that into an ordinary error.
  nlohmann::json j = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return common::Error("invalid JSON type");
  return TypeFromJSON(j);
}

namespace {}  // namespace

// Compact output. The replace handler matters for attribute names that are not valid UTF-8: with
// the default handler dump would throw, while here the bad bytes become U+FFFD.
std::string Type::ToJSON() const {
  return TypeJSON(*this).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Only collections spell out what they hold, as in "list of set of string"; objects and tuples
// stay one word so that messages remain short.
std::string Type::FriendlyName() const {
  switch (kind_) {
    case Kind::String:
      return "string";
    case Kind::Number:
      return "number";
    case Kind::Bool:
      return "bool";
    case Kind::List:
      return "list of " + element().FriendlyName();
    case Kind::Set:
      return "set of " + element().FriendlyName();
    case Kind::Map:
      return "map of " + element().FriendlyName();
    case Kind::Object:
      return "object";
    case Kind::Tuple:
      return "tuple";
    case Kind::Dynamic:
      return "any value";
  }
  return "value";
}

// Compares contents, not the shared pointers, so types built separately can be equal. The kind
// test must come first: it guarantees that both sides have the payload read below.
bool Type::operator==(const Type& other) const {
  if (kind_ != other.kind_) return false;
  if (isCollection()) return element() == other.element();
  if (kind_ == Kind::Object) return attributes() == other.attributes();
  if (kind_ == Kind::Tuple) return elements() == other.elements();
  return true;
}

// Stores the text unchecked, yet ExactOfText later assumes valid number text, so a caller must
// have validated it, as Parse does.
Number Number::Decimal(std::string text) {
  Number n;
  n.v_ = std::move(text);
  return n;
}

namespace {

// Decimal number text as JSON and the protocol write it.
bool IsNumberText(std::string_view s) {
  size_t i = 0;
  // Moves i past a run of digits and tells whether there was at least one.
  auto digits = [&] {
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > start;
  };
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  bool whole = digits();
  bool frac = false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    frac = digits();
  }
  // One side of the point may be empty but not both: "5." and ".5" pass, while ".", "-" and the
  // empty text do not.
  if (!whole && !frac) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
    if (!digits()) return false;
  }
  return i == s.size();
}

// A number's exact value: its significant digits without leading or
// trailing zeros (none for zero), their sign, and the power of ten of the
// last digit.
struct Exact {
  // This form is unique for each value, which is why the defaulted comparison is enough: 12.50 and
  // 125e-1 both become digits "125" with exponent -1.
  bool negative = false;
  std::string digits;
  int64_t exponent = 0;
  bool operator==(const Exact&) const = default;
};

// Of checked number text. Exponents beyond any digit count saturate.
Exact ExactOfText(std::string_view s) {
  // The cap leaves room for the next multiplication by ten and for the digit count added later, so
  // int64 arithmetic cannot overflow however long the written exponent is.
  constexpr int64_t kExponentLimit = int64_t{1} << 50;
  Exact e;
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) e.negative = s[i++] == '-';
  bool afterPoint = false;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      afterPoint = true;
      continue;
    }
    e.digits += s[i];
    // Each digit after the point moves the last digit one power of ten down: "0.05" collects "005"
    // with exponent -2, and the leading zeros are removed below.
    if (afterPoint) --e.exponent;
  }
  if (i < s.size()) {
    ++i;
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negativeExponent = s[i++] == '-';
    int64_t written = 0;
    for (; i < s.size(); ++i) written = std::min(written * 10 + (s[i] - '0'), kExponentLimit);
    e.exponent += negativeExponent ? -written : written;
  }
  size_t lead = e.digits.find_first_not_of('0');
  e.digits.erase(0, lead == std::string::npos ? e.digits.size() : lead);
  // Each trailing zero dropped raises the exponent by one, which leaves the value unchanged:
  // "1250" with -2 becomes "125" with -1.
  while (!e.digits.empty() && e.digits.back() == '0') {
    e.digits.pop_back();
    ++e.exponent;
  }
  // Zero has no digits left; the reset also clears its sign and exponent, so that -0, 0.0 and 0e5
  // compare equal.
  if (e.digits.empty()) e = Exact{};
  return e;
}

// Of a finite double: every double has a finite decimal expansion, of at
// most 767 significant digits.
Exact ExactOfDouble(double d) {
  // The format prints one digit before the point and 767 after it; with sign, point, exponent and
  // terminator that is at most 776 bytes.
  char buf[800];
  std::snprintf(buf, sizeof buf, "%.767e", d);
  return ExactOfText(buf);
}

}  // namespace

std::optional<Number> Number::Parse(std::string text) {
  if (!IsNumberText(text)) return std::nullopt;
  int64_t v = 0;
  // from_chars takes no leading plus and stops at a point, so "+5" and "5.0" stay decimal text, as
  // does an integer beyond the int64 range. "-0" becomes the integer 0.
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc() && ptr == text.data() + text.size()) return Number(v);
  return Decimal(std::move(text));
}

bool Number::ToInt64(int64_t* out) const {
  if (isInt()) {
    *out = asInt();
    return true;
  }
  if (isDouble()) {
    // The finiteness and range tests must precede the cast, because converting a double outside
    // the int64 range is undefined behaviour. The lower bound -2^63 is itself a valid int64, hence
    // the strict comparison there.
    double d = asDouble();
    // 2^63 is the first double beyond the int64 range.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 ||
        d >= 9223372036854775808.0) {
      return false;
    }
    *out = static_cast<int64_t>(d);
    return true;
  }
  // Decimal text of a whole number in any spelling: "5", "5.0", "5e3".
  Exact e = ExactOfText(asDecimal());
  // A negative exponent after normalising means a fractional part. The limit of 19 digits, the
  // length of the largest int64, also keeps text such as "1e400" from being expanded into a long
  // run of zeros.
  if (e.exponent < 0 || e.digits.size() + static_cast<uint64_t>(e.exponent) > 19) return false;
  std::string whole = (e.negative ? "-" : "") + e.digits + std::string(e.exponent, '0');
  // Zero normalises to no digits at all, which from_chars would reject.
  if (e.digits.empty()) whole = "0";
  int64_t v = 0;
  // Nineteen digits can still be too large, as 9999999999999999999 is; from_chars reports that as
  // out of range.
  auto [ptr, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), v);
  if (ec != std::errc() || ptr != whole.data() + whole.size()) return false;
  *out = v;
  return true;
}

// A double is written with the fewest digits that read back as the same double. Decimal text is
// returned as it was spelled, so equal numbers may print differently.
std::string Number::ToString() const {
  if (isInt()) return std::to_string(asInt());
  if (isDecimal()) return asDecimal();
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, asDouble());
  if (ec != std::errc()) return "NaN";
  return std::string(buf, ptr);
}

bool Number::operator==(const Number& other) const {
  // Two integers or two doubles compare directly, so NaN differs from itself as usual. Two decimal
  // texts need the exact form, since "1.0" and "1e0" are equal but spelled differently.
  if (v_.index() == other.v_.index() && !isDecimal()) return v_ == other.v_;
  bool finite = !(isDouble() && !std::isfinite(asDouble())) &&
                !(other.isDouble() && !std::isfinite(other.asDouble()));
  // Infinity and NaN have no decimal expansion, so against another form they are unequal before
  // ExactOfDouble could see them.
  if (!finite) return false;
  auto exact = [](const Number& n) {
    if (n.isInt()) return ExactOfText(std::to_string(n.asInt()));
    if (n.isDouble()) return ExactOfDouble(n.asDouble());
    return ExactOfText(n.asDecimal());
  };
  // Converting to double instead would lose digits: the integer 9007199254740993 would then equal
  // the double 9007199254740992.
  return exact(*this) == exact(other);
}

// Carries no data, just like null; the kind alone tells the two apart.
Value Value::Unknown() {
  Value v;
  v.kind_ = Kind::Unknown;
  return v;
}

Value Value::String(std::string s) {
  Value v;
  v.kind_ = Kind::String;
  v.data_ = std::move(s);
  return v;
}

Value Value::NumberValue(tfplugin::Number n) {
  Value v;
  v.kind_ = Kind::Number;
  v.data_ = std::move(n);
  return v;
}

Value Value::Bool(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.data_ = b;
  return v;
}

Value Value::List(Elements elements) {
  Value v;
  v.kind_ = Kind::List;
  v.data_ = std::move(elements);
  return v;
}

Value Value::Set(Elements elements) {
  // A set holds each value once; unknown elements may turn out to differ.
  Elements once;
  once.reserve(elements.size());
  for (Value& e : elements) {
    // Two unknowns compare equal under operator==, so without the isWhollyKnown test they would be
    // merged. The elements "a", "a", unknown, unknown become "a", unknown, unknown. The search is
    // linear, so building a set takes quadratic time.
    bool seen = e.isWhollyKnown() && std::find(once.begin(), once.end(), e) != once.end();
    if (!seen) once.push_back(std::move(e));
  }
  Value v;
  v.kind_ = Kind::Set;
  v.data_ = std::move(once);
  return v;
}

Value Value::Map(Entries entries) {
  Value v;
  v.kind_ = Kind::Map;
  v.data_ = std::move(entries);
  return v;
}

Value Value::Object(Entries attributes) {
  Value v;
  v.kind_ = Kind::Object;
  v.data_ = std::move(attributes);
  return v;
}

Value Value::Tuple(Elements elements) {
  Value v;
  v.kind_ = Kind::Tuple;
  v.data_ = std::move(elements);
  return v;
}

Value Value::StringList(const std::vector<std::string>& items) {
  Elements e;
  e.reserve(items.size());
  for (const auto& s : items) e.push_back(String(s));
  return List(std::move(e));
}

Value Value::StringSet(const std::set<std::string>& items) {
  Elements e;
  e.reserve(items.size());
  for (const auto& s : items) e.push_back(String(s));
  return Set(std::move(e));
}

Value Value::StringMap(const std::map<std::string, std::string>& items) {
  Entries e;
  for (const auto& [k, s] : items) e.emplace(k, String(s));
  return Map(std::move(e));
}

bool Value::isWhollyKnown() const {
  switch (kind_) {
    case Kind::Unknown:
      return false;
    case Kind::List:
    case Kind::Set:
    case Kind::Tuple:
      // An empty collection counts as wholly known, and so does null.
      return std::all_of(elements().begin(), elements().end(),
                         [](const Value& v) { return v.isWhollyKnown(); });
    case Kind::Map:
    case Kind::Object:
      return std::all_of(entries().begin(), entries().end(),
                         [](const auto& e) { return e.second.isWhollyKnown(); });
    default:
      return true;
  }
}

const Value& Value::attr(std::string_view name) const {
  // One shared null lets the function return a reference even when nothing is found. A map gets it
  // too: keys are looked up in objects only.
  static const Value kNull;
  if (kind_ != Kind::Object) return kNull;
  auto it = entries().find(std::string(name));
  return it == entries().end() ? kNull : it->second;
}

// Zero, false, an unknown, an object and a tuple are not empty, even when the object or tuple has
// no members.
bool Value::isEmptyLike() const {
  switch (kind_) {
    case Kind::Null:
      return true;
    case Kind::String:
      return str().empty();
    case Kind::List:
    case Kind::Set:
      return elements().empty();
    case Kind::Map:
      return entries().empty();
    default:
      return false;
  }
}

bool Value::operator==(const Value& other) const {
  // Needed before the data is compared, because lists, sets and tuples use the same variant
  // alternative, as do maps and objects, or null and unknown.
  if (kind_ != other.kind_) return false;
  if (kind_ == Kind::Set) {
    // Order carries no meaning in a set.
    const Elements& a = elements();
    const Elements& b = other.elements();
    if (a.size() != b.size()) return false;
    // Each element of b may be matched once. A set can hold several unknowns, so without these
    // marks two unknowns would equal an unknown and "a".
    std::vector<bool> used(b.size(), false);
    for (const Value& x : a) {
      bool found = false;
      for (size_t i = 0; i < b.size(); ++i) {
        if (!used[i] && x == b[i]) {
          used[i] = found = true;
          break;
        }
      }
      if (!found) return false;
    }
    return true;
  }
  return data_ == other.data_;
}

Type TypeOfValue(const Value& v) {
  if (v.carriedType() != nullptr) return *v.carriedType();
  switch (v.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Unknown:
      return Type::Dynamic();
    case Value::Kind::String:
      return Type::String();
    case Value::Kind::Number:
      return Type::Number();
    case Value::Kind::Bool:
      return Type::Bool();
    case Value::Kind::List:
    case Value::Kind::Set: {
      // Only the first element is consulted: a list that starts with null is a list of dynamic
      // whatever follows.
      Type e = v.elements().empty() ? Type::Dynamic() : TypeOfValue(v.elements().front());
      return v.kind() == Value::Kind::List ? Type::List(std::move(e)) : Type::Set(std::move(e));
    }
    case Value::Kind::Map:
      return Type::Map(v.entries().empty() ? Type::Dynamic()
                                           : TypeOfValue(v.entries().begin()->second));
    case Value::Kind::Object: {
      Type::Attributes attrs;
      for (const auto& [name, e] : v.entries()) attrs.emplace(name, TypeOfValue(e));
      return Type::Object(std::move(attrs));
    }
    case Value::Kind::Tuple: {
      Type::Elements elems;
      for (const Value& e : v.elements()) elems.push_back(TypeOfValue(e));
      return Type::Tuple(std::move(elems));
    }
  }
  return Type::Dynamic();
}

// The argument must be an object type. Nested objects are null as a whole, not filled with nulls
// of their own.
Value NullObject(const Type& objectType) {
  Value::Entries e;
  for (const auto& [name, type] : objectType.attributes()) e.emplace(name, Value::Null());
  return Value::Object(std::move(e));
}

}  // namespace tfplugin
