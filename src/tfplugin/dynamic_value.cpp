/*
 * Converts attribute values between Value and the wire forms of a Terraform dynamic value, guided
 * throughout by a Type. Decoding reads MessagePack or JSON into the library's object tree, then
 * FromMsgpack or FromJSON walks tree and type together, carrying a path such as rule[2].port for
 * error messages. Encoding goes through ToMsgpack and produces MessagePack alone. Where the type
 * is dynamic, the concrete type travels beside the value as JSON: decoding keeps it on the Value
 * with carryType, and encoding writes it back for nulls and unknowns, which do not show their type
 * themselves.
 */
#include "tfplugin/dynamic_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <map>

#include <msgpack.hpp>
#include <nlohmann/json.hpp>

#include "tfplugin/utf8.h"

namespace tfplugin {

namespace {

using common::Error;
using common::Result;

// The root has an empty path, so an error there gets no prefix; at "rule[2]" the message starts
// with "rule[2]: ".
std::string At(const std::string& path) { return path.empty() ? "" : path + ": "; }

// Child("rule[2]", "port") gives "rule[2].port"; at the root the step stands alone, without a
// leading dot.
std::string Child(const std::string& path, const std::string& step) {
  return path.empty() ? step : path + "." + step;
}

// An index needs a name in front of it, so at the root the word "value" stands in: Index("", 0)
// gives "value[0]".
std::string Index(const std::string& path, size_t i) {
  return (path.empty() ? "value" : path) + "[" + std::to_string(i) + "]";
}

// A double from MessagePack, kept as sent: whole values within the int64
// range as integers (the host's own form for them), others as the double.
Number NumberFromDouble(double d) {
  Number n(d);
  int64_t i = 0;
  // 3.0 becomes the integer 3, while 0.5 has no integer form and stays a double.
  if (n.ToInt64(&i)) return Number(i);
  return n;
}

const char* MsgpackKindName(const msgpack::object& o) {
  switch (o.type) {
    case msgpack::type::NIL:
      return "null";
    case msgpack::type::BOOLEAN:
      return "bool";
    case msgpack::type::POSITIVE_INTEGER:
    case msgpack::type::NEGATIVE_INTEGER:
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64:
      return "number";
    case msgpack::type::STR:
      return "string";
    case msgpack::type::BIN:
      return "binary";
    case msgpack::type::ARRAY:
      return "array";
    case msgpack::type::MAP:
      return "map";
    case msgpack::type::EXT:
      return "extension";
  }
  return "value";
}

Error Mismatch(const std::string& path, const Type& type, const char* found) {
  return Error(At(path) + "expected " + type.FriendlyName() + ", got " + found);
}

// Declared ahead because the two functions call each other: a dynamic value holds a value of its
// inner type, which may contain dynamic values again.
Result<Value> FromMsgpack(const msgpack::object& o, const Type& type, const std::string& path);

// A dynamic value: [bin(JSON type), value of that type].
Result<Value> DynamicFromMsgpack(const msgpack::object& o, const std::string& path) {
  // The size is checked before either element is read, since both are reached through the raw
  // pointer below.
  if (o.type != msgpack::type::ARRAY || o.via.array.size != 2) {
    return Error(At(path) + "expected a dynamic value (type and value), got " + MsgpackKindName(o));
  }
  const msgpack::object& t = o.via.array.ptr[0];
  // Bytes are the form PackDynamic writes; a string holding the same JSON is accepted as well.
  if (t.type != msgpack::type::BIN && t.type != msgpack::type::STR) {
    return Error(At(path) + "the type of a dynamic value must be bytes, got " + MsgpackKindName(t));
  }
  auto type = t.type == msgpack::type::BIN
                  ? ParseType(std::string_view(t.via.bin.ptr, t.via.bin.size))
                  : ParseType(std::string_view(t.via.str.ptr, t.via.str.size));
  if (!type) return Error(At(path) + type.error().message());
  // The inner type has to say what the value is. With dynamic here, the second element would have
  // to be yet another pair of type and value.
  if (type->kind() == Type::Kind::Dynamic) {
    return Error(At(path) + "a dynamic value cannot be of type dynamic");
  }
  // The path is passed on unchanged, so errors inside name the attribute and not its place in the
  // pair. The type is moved into the value only after this call has finished reading it.
  auto v = FromMsgpack(o.via.array.ptr[1], *type, path);
  if (!v) return v.error();
  // A null or unknown value keeps its type too: the host compares it.
  v->carryType(std::move(*type));
  return v;
}

Result<Value> FromMsgpack(const msgpack::object& o, const Type& type, const std::string& path) {
  // Null and unknown are settled before the type is looked at, so they are accepted for every
  // type. A bare nil for a dynamic attribute gives a null without a carried type, unlike a pair of
  // type and nil.
  if (o.type == msgpack::type::NIL) return Value::Null();
  // Any extension counts as unknown, whatever its type number and body; details the host may put
  // in the body are not kept.
  if (o.type == msgpack::type::EXT) return Value::Unknown();
  switch (type.kind()) {
    case Type::Kind::Dynamic:
      return DynamicFromMsgpack(o, path);
    case Type::Kind::Tuple: {
      if (o.type != msgpack::type::ARRAY) return Mismatch(path, type, MsgpackKindName(o));
      // The type fixes the number of elements, and the check also keeps the index into
      // type.elements() below within bounds.
      if (o.via.array.size != type.elements().size()) {
        return Error(At(path) + "a tuple of " + std::to_string(type.elements().size()) +
                     " elements is required, got " + std::to_string(o.via.array.size));
      }
      Value::Elements elems;
      for (uint32_t i = 0; i < o.via.array.size; ++i) {
        auto e = FromMsgpack(o.via.array.ptr[i], type.elements()[i], Index(path, i));
        if (!e) return e.error();
        elems.push_back(std::move(*e));
      }
      return Value::Tuple(std::move(elems));
    }
    case Type::Kind::String:
      if (o.type != msgpack::type::STR) return Mismatch(path, type, MsgpackKindName(o));
      return Value::String(std::string(o.via.str.ptr, o.via.str.size));
    case Type::Kind::Bool:
      if (o.type != msgpack::type::BOOLEAN) return Mismatch(path, type, MsgpackKindName(o));
      return Value::Bool(o.via.boolean);
    case Type::Kind::Number:
      switch (o.type) {
        case msgpack::type::POSITIVE_INTEGER:
          // MessagePack integers may be unsigned 64-bit, beyond what int64 holds:
          // 9223372036854775807 still becomes an integer, 9223372036854775808 is kept exactly as a
          // decimal made from its digits.
          if (o.via.u64 <= static_cast<uint64_t>(INT64_MAX)) {
            return Value::Int(static_cast<int64_t>(o.via.u64));
          }
          return Value::NumberValue(Number::Decimal(std::to_string(o.via.u64)));
        case msgpack::type::NEGATIVE_INTEGER:
          return Value::Int(o.via.i64);
        case msgpack::type::FLOAT32:
        case msgpack::type::FLOAT64:
          // The library stores both float widths in f64, so one check covers them. NaN and the
          // infinities end in an error here.
          if (!std::isfinite(o.via.f64)) {
            return Error(At(path) + "a number that is not finite is not supported");
          }
          return Value::NumberValue(NumberFromDouble(o.via.f64));
        // Numbers that fit neither an integer nor a double exactly come as decimal text, the form
        // ToMsgpack also uses for them.
        case msgpack::type::STR: {
          std::string text(o.via.str.ptr, o.via.str.size);
          auto n = Number::Parse(text);
          if (!n) return Error(At(path) + "\"" + text + "\" is not a number");
          return Value::NumberValue(std::move(*n));
        }
        default:
          return Mismatch(path, type, MsgpackKindName(o));
      }
    case Type::Kind::List:
    case Type::Kind::Set: {
      if (o.type != msgpack::type::ARRAY) return Mismatch(path, type, MsgpackKindName(o));
      Value::Elements elems;
      elems.reserve(o.via.array.size);
      for (uint32_t i = 0; i < o.via.array.size; ++i) {
        auto e = FromMsgpack(o.via.array.ptr[i], type.element(), Index(path, i));
        if (!e) return e.error();
        elems.push_back(std::move(*e));
      }
      return type.kind() == Type::Kind::List ? Value::List(std::move(elems))
                                             : Value::Set(std::move(elems));
    }
    case Type::Kind::Map:
    case Type::Kind::Object: {
      if (o.type != msgpack::type::MAP) return Mismatch(path, type, MsgpackKindName(o));
      Value::Entries entries;
      for (uint32_t i = 0; i < o.via.map.size; ++i) {
        const msgpack::object_kv& kv = o.via.map.ptr[i];
        if (kv.key.type != msgpack::type::STR) {
          return Error(At(path) + "map keys must be strings, got " + MsgpackKindName(kv.key));
        }
        std::string key(kv.key.via.str.ptr, kv.key.via.str.size);
        // Only a placeholder: both branches below replace it, with the shared element type of a
        // map or the attribute's own type of an object.
        const Type* elemType = &type;
        if (type.kind() == Type::Kind::Map) {
          elemType = &type.element();
        } else {
          auto it = type.attributes().find(key);
          if (it == type.attributes().end()) {
            return Error(At(path) + "unsupported attribute \"" + key + "\"");
          }
          elemType = &it->second;
        }
        // Map keys are shown quoted in brackets, as in tags["a"], since they may hold any text;
        // object attributes are joined with a dot.
        auto e = FromMsgpack(
            kv.val, *elemType,
            type.kind() == Type::Kind::Map ? path + "[\"" + key + "\"]" : Child(path, key));
        if (!e) return e.error();
        // When a key is repeated, the last value wins.
        entries[key] = std::move(*e);
      }
      if (type.kind() == Type::Kind::Map) return Value::Map(std::move(entries));
      // Attributes left out become null, so the object ends up with every attribute of its type.
      // With attributes a and b, a map holding just a gives b as null; try_emplace leaves a alone.
      for (const auto& [name, t] : type.attributes()) entries.try_emplace(name, Value::Null());
      return Value::Object(std::move(entries));
    }
  }
  // Every case above returns, so this is reached only by a kind the switch does not list.
  return Error(At(path) + "unsupported type");
}

// Strings of the state may come from a server: sent as valid UTF-8 whatever they hold.
void PackString(msgpack::packer<msgpack::sbuffer>& pk, const std::string& s) {
  // Valid text, the usual case, is packed straight from the value without a copy.
  if (IsValidUTF8(s)) {
    pk.pack_str(static_cast<uint32_t>(s.size()));
    pk.pack_str_body(s.data(), static_cast<uint32_t>(s.size()));
    return;
  }
  // The header announces a length in bytes, and correcting the text may change it, so both header
  // and body are taken from the corrected copy.
  std::string valid = ValidUTF8(s);
  pk.pack_str(static_cast<uint32_t>(valid.size()));
  pk.pack_str_body(valid.data(), static_cast<uint32_t>(valid.size()));
}

// A value whose type is inferred may hold object keys that are not valid
// UTF-8 (read from a server): made valid, the first of keys that become equal
// kept, as a map's keys are sent.
Value WithValidKeys(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Map:
    case Value::Kind::Object: {
      Value::Entries out;
      // Entries are visited in the order of the original keys, and try_emplace ignores a corrected
      // key that is already there; this is what keeps the first.
      for (const auto& [k, e] : v.entries()) out.try_emplace(ValidUTF8(k), WithValidKeys(e));
      return v.kind() == Value::Kind::Map ? Value::Map(std::move(out))
                                          : Value::Object(std::move(out));
    }
    case Value::Kind::List:
    case Value::Kind::Set:
    case Value::Kind::Tuple: {
      Value::Elements out;
      for (const Value& e : v.elements()) out.push_back(WithValidKeys(e));
      if (v.kind() == Value::Kind::Tuple) return Value::Tuple(std::move(out));
      return v.kind() == Value::Kind::List ? Value::List(std::move(out))
                                           : Value::Set(std::move(out));
    }
    // Scalars need no work here: the bytes of a string value are corrected later by PackString.
    default:
      return v;
  }
}

void PackUnknown(msgpack::packer<msgpack::sbuffer>& pk) {
  // pack_ext takes the body length first and the type second: one byte of body, type 0.
  // FromMsgpack reads any extension as unknown, so this survives a round trip.
  pk.pack_ext(1, 0);
  pk.pack_ext_body("\0", 1);
}

// A dynamic value: [bin(JSON type), the value as one of that type].
void PackDynamic(msgpack::packer<msgpack::sbuffer>& pk, const Value& v, const Type& t);

void ToMsgpack(msgpack::packer<msgpack::sbuffer>& pk, const Value& v, const Type& type) {
  // A null or unknown value of a dynamic attribute keeps the type it came with.
  if (type.kind() == Type::Kind::Dynamic && (v.isNull() || v.isUnknown()) &&
      v.carriedType() != nullptr) {
    // This has to come before the plain null and unknown checks, which would write the bare marker
    // and lose the type. The carried type is passed on, not the dynamic type of the attribute.
    PackDynamic(pk, v, *v.carriedType());
    return;
  }
  if (v.isNull()) {
    pk.pack_nil();
    return;
  }
  if (v.isUnknown()) {
    PackUnknown(pk);
    return;
  }
  switch (type.kind()) {
    case Type::Kind::Dynamic: {
      // A carried type came from the host, whose names are valid UTF-8.
      const Value valid = v.carriedType() != nullptr ? v : WithValidKeys(v);
      // The type is derived from the corrected value, so the attribute names in the type's JSON
      // and the keys sent with the value agree. Correcting just one of them would make the lookup
      // by name in the object case miss.
      PackDynamic(pk, valid, TypeOfValue(valid));
      return;
    }
    case Type::Kind::Tuple:
      // The announced length comes from the type, so the loop must write exactly that many
      // elements. With three element types and two elements, the third is sent as null; elements
      // beyond the type are left out.
      pk.pack_array(static_cast<uint32_t>(type.elements().size()));
      for (size_t i = 0; i < type.elements().size(); ++i) {
        ToMsgpack(pk, i < v.elements().size() ? v.elements()[i] : Value::Null(),
                  type.elements()[i]);
      }
      return;
    case Type::Kind::String:
      PackString(pk, v.str());
      return;
    case Type::Kind::Bool:
      if (v.boolean()) {
        pk.pack_true();
      } else {
        pk.pack_false();
      }
      return;
    case Type::Kind::Number: {
      const Number& n = v.number();
      // An integer or a double is sent in its binary form. A remaining decimal goes out as text,
      // since a double could change it: 0.1 has no exact binary form. FromMsgpack parses such text
      // back into a number.
      if (n.isInt()) {
        pk.pack_int64(n.asInt());
      } else if (n.isDouble()) {
        pk.pack_double(n.asDouble());
      } else {
        pk.pack_str(static_cast<uint32_t>(n.asDecimal().size()));
        pk.pack_str_body(n.asDecimal().data(), static_cast<uint32_t>(n.asDecimal().size()));
      }
      return;
    }
    case Type::Kind::List:
    case Type::Kind::Set:
      // The elements of a set go out in the order the value holds them; nothing is sorted or
      // merged here.
      pk.pack_array(static_cast<uint32_t>(v.elements().size()));
      for (const Value& e : v.elements()) ToMsgpack(pk, e, type.element());
      return;
    case Type::Kind::Map: {
      // All keys are checked before anything is written, because the header with the entry count
      // goes first and merged keys would lower that count.
      bool valid = std::all_of(v.entries().begin(), v.entries().end(),
                               [](const auto& entry) { return IsValidUTF8(entry.first); });
      if (valid) {
        pk.pack_map(static_cast<uint32_t>(v.entries().size()));
        for (const auto& [k, e] : v.entries()) {
          PackString(pk, k);
          ToMsgpack(pk, e, type.element());
        }
        return;
      }
      // Keys made valid sort differently, and two may become one: the map is
      // sent in the order of the keys as sent, the first of equal ones kept.
      std::map<std::string, const Value*> sent;
      // The pointers refer to entries of v, which outlives this map, so the elements are not
      // copied.
      for (const auto& [k, e] : v.entries()) sent.try_emplace(ValidUTF8(k), &e);
      // Counts the merged entries, not those of v: if two of three keys become equal, the header
      // must say 2, or the reader would take what follows for the missing entry.
      pk.pack_map(static_cast<uint32_t>(sent.size()));
      for (const auto& [k, e] : sent) {
        PackString(pk, k);
        ToMsgpack(pk, *e, type.element());
      }
      return;
    }
    case Type::Kind::Object:
      // Exactly one entry per attribute of the type.
      pk.pack_map(static_cast<uint32_t>(type.attributes().size()));
      // The type drives the loop, so the entries match the header count and an entry of the value
      // that the type does not name is not sent. Names are packed as they are, which relies on
      // them being valid UTF-8 already.
      for (const auto& [name, t] : type.attributes()) {
        pk.pack_str(static_cast<uint32_t>(name.size()));
        pk.pack_str_body(name.data(), static_cast<uint32_t>(name.size()));
        ToMsgpack(pk, v.attr(name), t);
      }
      return;
  }
}

void PackDynamic(msgpack::packer<msgpack::sbuffer>& pk, const Value& v, const Type& t) {
  std::string json = t.ToJSON();
  // The header promises two items: the type's JSON as bytes, then one value. Each branch below
  // writes exactly one, so a null string becomes its type followed by nil.
  pk.pack_array(2);
  pk.pack_bin(static_cast<uint32_t>(json.size()));
  pk.pack_bin_body(json.data(), static_cast<uint32_t>(json.size()));
  if (v.isNull()) {
    pk.pack_nil();
  } else if (v.isUnknown()) {
    PackUnknown(pk);
  } else {
    ToMsgpack(pk, v, t);
  }
}

const char* JSONKindName(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "bool";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::object:
      return "object";
    // Besides the numeric kinds this covers binary, the form in which NumberKeepingParser stores a
    // number's text. A 1.5 where a boolean is required is thus reported as a number.
    default:
      return "number";
  }
}

Result<Value> FromJSON(const nlohmann::json& j, const Type& type, const std::string& path) {
  // As in FromMsgpack, null fits every type. JSON has no marker for unknown here, so this function
  // does not produce unknown values.
  if (j.is_null()) return Value::Null();
  switch (type.kind()) {
    case Type::Kind::Dynamic: {
      // Written as {"value": ..., "type": ...}.
      if (!j.is_object() || !j.contains("value") || !j.contains("type")) {
        return Error(At(path) + "expected a dynamic value ({\"value\": ..., \"type\": ...}), got " +
                     JSONKindName(j));
      }
      // ParseType reads text, so the parsed type is written out as JSON again first.
      auto t = ParseType(j["type"].dump());
      if (!t) return Error(At(path) + t.error().message());
      if (t->kind() == Type::Kind::Dynamic) {
        return Error(At(path) + "a dynamic value cannot be of type dynamic");
      }
      // A null inside still gets its type below: {"value": null, "type": "string"} gives a null
      // that carries string, whereas a bare null carries nothing.
      auto v = FromJSON(j["value"], *t, path);
      if (!v) return v.error();
      v->carryType(std::move(*t));
      return v;
    }
    case Type::Kind::Tuple: {
      if (!j.is_array()) return Mismatch(path, type, JSONKindName(j));
      if (j.size() != type.elements().size()) {
        return Error(At(path) + "a tuple of " + std::to_string(type.elements().size()) +
                     " elements is required, got " + std::to_string(j.size()));
      }
      Value::Elements elems;
      for (size_t i = 0; i < j.size(); ++i) {
        auto e = FromJSON(j[i], type.elements()[i], Index(path, i));
        if (!e) return e.error();
        elems.push_back(std::move(*e));
      }
      return Value::Tuple(std::move(elems));
    }
    case Type::Kind::String:
      if (!j.is_string()) return Mismatch(path, type, JSONKindName(j));
      return Value::String(j.get<std::string>());
    case Type::Kind::Bool:
      if (!j.is_boolean()) return Mismatch(path, type, JSONKindName(j));
      return Value::Bool(j.get<bool>());
    case Type::Kind::Number:
      // The library also counts unsigned numbers as integers, hence the second test. Its parser
      // reports -5 as signed and 5 as unsigned, so negative numbers end here and the others go on
      // to the range check.
      if (j.is_number_integer() && !j.is_number_unsigned()) return Value::Int(j.get<int64_t>());
      if (j.is_number_unsigned()) {
        uint64_t u = j.get<uint64_t>();
        // The same limit as for MessagePack: values above INT64_MAX keep their digits as a decimal
        // instead of wrapping to a negative number.
        if (u <= static_cast<uint64_t>(INT64_MAX)) return Value::Int(static_cast<int64_t>(u));
        return Value::NumberValue(Number::Decimal(std::to_string(u)));
      }
      if (j.is_binary()) {
        // A number's text as written (see NumberKeepingParser).
        auto n = Number::Parse(std::string(j.get_binary().begin(), j.get_binary().end()));
        // Text that Number::Parse refuses falls through to the mismatch error.
        if (n) return Value::NumberValue(std::move(*n));
      }
      return Mismatch(path, type, JSONKindName(j));
    case Type::Kind::List:
    case Type::Kind::Set: {
      if (!j.is_array()) return Mismatch(path, type, JSONKindName(j));
      Value::Elements elems;
      for (size_t i = 0; i < j.size(); ++i) {
        auto e = FromJSON(j[i], type.element(), Index(path, i));
        if (!e) return e.error();
        elems.push_back(std::move(*e));
      }
      return type.kind() == Type::Kind::List ? Value::List(std::move(elems))
                                             : Value::Set(std::move(elems));
    }
    case Type::Kind::Map:
    case Type::Kind::Object: {
      if (!j.is_object()) return Mismatch(path, type, JSONKindName(j));
      Value::Entries entries;
      for (const auto& [key, val] : j.items()) {
        const Type* elemType = &type;
        if (type.kind() == Type::Kind::Map) {
          elemType = &type.element();
        } else {
          auto it = type.attributes().find(key);
          // Strict as in FromMsgpack: a key the type does not know is an error, not skipped, while
          // a missing one is filled in with null below.
          if (it == type.attributes().end()) {
            return Error(At(path) + "unsupported attribute \"" + key + "\"");
          }
          elemType = &it->second;
        }
        auto e = FromJSON(
            val, *elemType,
            type.kind() == Type::Kind::Map ? path + "[\"" + key + "\"]" : Child(path, key));
        if (!e) return e.error();
        entries[key] = std::move(*e);
      }
      if (type.kind() == Type::Kind::Map) return Value::Map(std::move(entries));
      for (const auto& [name, t] : type.attributes()) entries.try_emplace(name, Value::Null());
      return Value::Object(std::move(entries));
    }
  }
  return Error(At(path) + "unsupported type");
}

// Builds JSON like the library's own parser, except that a number that is
// not an integer keeps its text (as a binary value) instead of becoming the
// nearest double: "0.1" stays the decimal 0.1, "18446744073709551616" stays
// whole.
class NumberKeepingParser {
 public:
  using json = nlohmann::json;

  // The library calls these methods in document order and goes on as long as they return true;
  // parse_error alone returns false.
  bool null() { return Put(nullptr); }
  bool boolean(bool b) { return Put(b); }
  bool number_integer(json::number_integer_t i) { return Put(i); }
  bool number_unsigned(json::number_unsigned_t u) { return Put(u); }
  // The rounded double is ignored in favour of the text. Integers too large for 64 bits arrive
  // here too, as the library falls back to a float for them.
  bool number_float(json::number_float_t, const json::string_t& text) {
    return Put(json::binary(std::vector<std::uint8_t>(text.begin(), text.end())));
  }
  bool string(json::string_t& s) { return Put(std::move(s)); }
  // JSON text has no binary values, so in this use number_float is the sole source of them.
  // FromJSON relies on that when it reads a binary value as a number.
  bool binary(json::binary_t& b) { return Put(json(std::move(b))); }
  bool start_object(std::size_t) { return Open(json::object()); }
  bool key(json::string_t& k) {
    // Kept until the value that follows is inserted. One string is enough despite nesting: in
    // {"a": {"b": 1}} the inner object is placed under a before b arrives.
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(json::array()); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    failed_ = true;
    return false;
  }

  bool failed() const { return failed_; }
  json& result() { return root_; }

 private:
  // Puts a value where the parser stands: at the root when no container is open, at the end of an
  // open array, or under the last key of an open object. Returns its address in the tree, which
  // Open needs.
  json* Insert(json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    json& slot = parent[key_];
    // Overwrites what an earlier, equal key left, so the last duplicate wins.
    slot = std::move(v);
    return &slot;
  }
  bool Put(json v) {
    Insert(std::move(v));
    return true;
  }
  bool Open(json v) {
    // The container goes into its parent while still empty and is filled in place, so the pointer
    // must be to the inserted one, not to the argument.
    open_.push_back(Insert(std::move(v)));
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  json root_;
  // The containers not yet closed, innermost last. The pointers stay valid because only the
  // innermost container grows: an array may move its elements when it does, but none of them is
  // open at that moment.
  std::vector<json*> open_;
  std::string key_;
  bool failed_ = false;
};

// Walks MessagePack without building anything, failing as the unpacker does.
// Run first, it proves every element that a count announces is present, so a
// few bytes cannot make the unpacker reserve room for billions of elements.
struct CheckVisitor : msgpack::null_visitor {
  // The handlers inherited from null_visitor do nothing, so without these overrides broken input
  // would pass the check unnoticed. DecodeMsgpack turns the exceptions into errors.
  void parse_error(size_t, size_t) { throw msgpack::parse_error("parse error"); }
  void insufficient_bytes(size_t, size_t) {
    throw msgpack::insufficient_bytes("insufficient bytes");
  }
};

}  // namespace

// Makes two passes over the bytes, first the check without allocation by element count, then the
// real unpacking. Empty input is an error here; DecodeDynamicValue handles it before calling.
Result<Value> DecodeMsgpack(std::string_view bytes, const Type& type) {
  try {
    size_t offset = 0;
    CheckVisitor check;
    msgpack::parse(bytes.data(), bytes.size(), offset, check);
    // The check has moved the offset to the end of the value; unpacking has to start from the
    // beginning again.
    offset = 0;
    msgpack::object_handle handle = msgpack::unpack(bytes.data(), bytes.size(), offset);
    // Exactly one value is allowed. If it ends after 1 of 3 bytes, the error reports 2 bytes after
    // the end.
    if (offset != bytes.size()) {
      return Error("invalid MessagePack value: " + std::to_string(bytes.size() - offset) +
                   " bytes after the end");
    }
    return FromMsgpack(handle.get(), type, "");
  } catch (const std::exception& e) {
    return Error(std::string("invalid MessagePack value: ") + e.what());
  }
}

// Value and type must fit together: ToMsgpack chooses how to read the value by the type's kind and
// reports no mismatch.
std::string EncodeMsgpack(const Value& value, const Type& type) {
  msgpack::sbuffer buf;
  msgpack::packer<msgpack::sbuffer> pk(&buf);
  ToMsgpack(pk, value, type);
  return std::string(buf.data(), buf.size());
}

Result<Value> DecodeJSON(std::string_view text, const Type& type) {
  NumberKeepingParser parser;
  // Strict parsing makes anything but whitespace after the value an error.
  bool parsed = nlohmann::json::sax_parse(text, &parser, nlohmann::json::input_format_t::json,
                                          /*strict=*/true, /*ignore=*/false);
  if (!parsed || parser.failed()) return Error("invalid JSON value");
  return FromJSON(parser.result(), type, "");
}

Result<Value> DecodeDynamicValue(std::string_view msgpack, std::string_view json,
                                 const Type& type) {
  // MessagePack takes precedence when both forms are filled. With neither, the result is a null
  // and not an error.
  if (!msgpack.empty()) return DecodeMsgpack(msgpack, type);
  if (!json.empty()) return DecodeJSON(json, type);
  return Value::Null();
}

}  // namespace tfplugin
