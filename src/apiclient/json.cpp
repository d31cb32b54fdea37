/*
 * Reads JSON text into Node trees, converts them into Value trees and writes Values as compact
 * JSON. nlohmann's SAX events drive TreeBuilder, which keeps a stack of open containers and can
 * hand the elements of chosen top-level arrays to a sink instead of keeping them. A Node keeps
 * repeated keys, their order and the text of numbers; in a Value the last of equal keys wins and
 * numbers are doubles. Conversion and writing recurse, which is why the parser limits the depth.
 * Further helpers match member names and word the errors for values of the wrong kind.
 */
#include "apiclient/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>

namespace apiclient::json {

Value::Value(const std::map<std::string, std::string>& strings) : v_(Object{}) {
  // The index counts the alternatives of v_, so it has to follow any change in their order.
  Object& object = std::get<5>(v_);
  for (const auto& [key, value] : strings) object.emplace(key, Value(value));
}

Node::~Node() = default;

// Null means either that this is not an object or that the key is absent. The pointer leads into
// this value and lasts only while the entry does.
const Value* Value::find(std::string_view key) const {
  if (!isObject()) return nullptr;
  const Object& object = asObject();
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &it->second;
}

namespace {

// Deep enough for any real reply, shallow enough for the recursion that
// reads and writes trees to stay well inside a thread's stack.
constexpr size_t kMaxDepth = 1000;

// Builds a Node tree from nlohmann's SAX events.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  TreeBuilder() = default;
  // `splits` is called whenever a sink is set, so the two go together. The sink is not owned and
  // must outlive the parse.
  TreeBuilder(bool (*splits)(std::string_view), ItemSink* sink) : splits_(splits), sink_(sink) {}

  Node root;
  std::string error;

  bool null() override { return Put(Node{}); }
  bool boolean(bool b) override {
    Node n;
    n.kind = Node::Kind::kBool;
    n.boolean = b;
    return Put(std::move(n));
  }
  // A double holds whole numbers exactly only up to 2^53: 9007199254740993 becomes
  // 9007199254740992 in `number`, while `integer` and the text keep the last digit.
  bool number_integer(number_integer_t v) override {
    Node n = Number(static_cast<double>(v), std::to_string(v));
    n.integer = v;
    return Put(std::move(n));
  }
  bool number_unsigned(number_unsigned_t v) override {
    Node n = Number(static_cast<double>(v), std::to_string(v));
    // A value above INT64_MAX leaves `integer` unset; the text still has all its digits.
    if (v <= static_cast<number_unsigned_t>(INT64_MAX)) n.integer = static_cast<int64_t>(v);
    return Put(std::move(n));
  }
  bool number_float(number_float_t v, const string_t& literal) override {
    return Put(Number(v, literal));
  }
  bool string(string_t& s) override {
    Node n;
    n.kind = Node::Kind::kString;
    n.text = std::move(s);
    return Put(std::move(n));
  }
  bool binary(binary_t&) override { return Fail("binary values are not JSON"); }
  bool start_object(std::size_t) override { return Open(Node::Kind::kObject); }
  bool key(string_t& k) override {
    pendingKey_ = std::move(k);
    // One open container means that this key belongs to the top level. Deeper keys leave splitKey_
    // alone, so the array start has to check the depth too.
    if (sink_ != nullptr && open_.size() == 1) splitKey_ = splits_(pendingKey_);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override {
    // Worked out before Open, which changes the depth. In {"items":[{"a":[1]}]} with "items"
    // split, that array starts at depth 1 and is split; the one under "a" starts at depth 3 and is
    // not.
    bool split = splitKey_ && open_.size() == 1 && open_.front()->kind == Node::Kind::kObject;
    if (!Open(Node::Kind::kArray)) return false;
    if (split) {
      split_ = open_.back();
      // Comes before the first Item and also for an empty array, so the sink can tell [] from a
      // missing key.
      sink_->Begin();
    }
    return true;
  }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    std::string_view what = e.what();
    // Drop the "[json.exception.parse_error.101] " tag.
    if (!what.empty() && what.front() == '[') {
      size_t end = what.find("] ");
      if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return Fail(std::string(what));
  }

 private:
  static Node Number(double v, std::string literal) {
    Node n;
    n.kind = Node::Kind::kNumber;
    n.number = v;
    n.text = std::move(literal);
    return n;
  }

  bool Fail(std::string message) {
    // The first message wins. The false returned travels back through the event method and makes
    // nlohmann stop parsing.
    if (error.empty()) error = "json: " + std::move(message);
    return false;
  }

  // Places a value into the innermost open container, or at the root.
  Node* Place(Node n) {
    // Nothing is open at the start, so the first value becomes the root; parsing ends once that
    // value is complete.
    if (open_.empty()) {
      root = std::move(n);
      return &root;
    }
    Node* parent = open_.back();
    if (parent->kind == Node::Kind::kArray) {
      parent->items.push_back(std::move(n));
      return &parent->items.back();
    }
    // Equal keys are kept as separate entries, in the order of the text; later steps pick the
    // last.
    parent->entries.emplace_back(std::move(pendingKey_), std::move(n));
    // A moved-from string has no promised content, so it is emptied explicitly.
    pendingKey_.clear();
    return &parent->entries.back().second;
  }

  bool Put(Node n) {
    Place(std::move(n));
    Hand();
    return true;
  }

  // A complete element of a split array goes to the sink.
  void Hand() {
    // True just when a direct child of the split array is complete. In {"items":[1,{"a":2}]} the 1
    // is handed over at once, the 2 is not because its object makes the depth 3, and that object
    // follows when closing it brings the depth back to 2.
    if (split_ == nullptr || open_.size() != 2 || open_.back() != split_) return;
    sink_->Item(std::move(split_->items.back()));
    // The array so never holds more than one finished element, and it is empty in the tree that
    // Parse returns.
    split_->items.pop_back();
  }

  bool Open(Node::Kind kind) {
    // A thousand containers may be open at once; the next one fails.
    if (open_.size() >= kMaxDepth) return Fail("exceeded max depth");
    Node n;
    n.kind = kind;
    open_.push_back(Place(std::move(n)));
    return true;
  }

  bool Close() {
    // Forgotten when its array ends, because a later entry of the parent may move the array and
    // leave this pointer stale.
    if (open_.back() == split_) split_ = nullptr;
    open_.pop_back();
    // After the pop the closed container is the last child of the innermost open one, just as a
    // scalar is after Put.
    Hand();
    return true;
  }

  // Open containers, innermost last. A child is only appended to the innermost one,
  // so pointers to the outer ones stay valid.
  std::vector<Node*> open_;
  // Holds a key from its event until its value arrives.
  std::string pendingKey_;
  bool (*splits_)(std::string_view) = nullptr;
  ItemSink* sink_ = nullptr;
  bool splitKey_ = false;  // the latest top-level key is one the sink splits
  Node* split_ = nullptr;  // the split array being read
};

common::Result<Node> Parse(std::string_view text, TreeBuilder& builder) {
  try {
    // Not strict: parsing stops after the first value, and what follows it is neither read nor
    // reported.
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                        nlohmann::json::input_format_t::json,
                                        /*strict=*/false);
    if (!ok) {
      return common::Error(builder.error.empty() ? "json: invalid input" : builder.error);
    }
  } catch (const std::exception& e) {
    // Standard exceptions, including those a sink throws, come back as an error result.
    return common::Error(std::string("json: ") + e.what());
  }
  return std::move(builder.root);
}

// `plain` changes numbers only: a negative zero becomes zero.
Value ToValue(const Node& node, bool plain) {
  switch (node.kind) {
    case Node::Kind::kNull:
      return Value();
    case Node::Kind::kBool:
      return Value(node.boolean);
    case Node::Kind::kNumber:
      return Value(plain ? internal::PlainNumber(node.number) : node.number);
    case Node::Kind::kString:
      return Value(node.text);
    case Node::Kind::kArray: {
      Value::Array array;
      array.reserve(node.items.size());
      for (const Node& item : node.items) array.push_back(ToValue(item, plain));
      return Value(std::move(array));
    }
    case Node::Kind::kObject: {
      Value::Object object;
      // Assignment lets a later equal key replace the earlier one: {"a":1,"a":2} gives 2.
      for (const auto& [key, value] : node.entries) object[key] = ToValue(value, plain);
      return Value(std::move(object));
    }
  }
  return Value();
}

void AppendHex4(std::string& out, unsigned v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  // Takes four bits at a time from the top: 0x1F gives the digits 0, 0, 1, f.
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t Utf8Length(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  size_t n;
  unsigned cp;
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    // A continuation byte without a start, or a byte above 0xF4, which would lead past U+10FFFF.
    return 0;
  }
  // The sequence is cut off by the end of the text; checked before the loop reads those bytes.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each further byte adds six bits: C3 A9 starts with 3 and gives 3 * 64 + 0x29 = 0xE9.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Rejects overlong forms, code points past the end of Unicode and surrogates. E0 80 80, for
  // example, has the right shape but decodes to 0.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return n;
}

}  // namespace

common::Result<Node> ParseFirst(std::string_view text) {
  TreeBuilder builder;
  return Parse(text, builder);
}

// The sink gets its elements during the parse, so it may already hold some when an error later in
// the text makes the result an error.
common::Result<Node> ParseFirst(std::string_view text, bool (*splits)(std::string_view key),
                                ItemSink& sink) {
  TreeBuilder builder(splits, &sink);
  return Parse(text, builder);
}

Value ToValue(const Node& node) { return ToValue(node, /*plain=*/false); }

Value ToPlainValue(const Node& node) { return ToValue(node, /*plain=*/true); }

// Takes the strings out of the node instead of copying them; the node is not to be read
// afterwards.
Value ToValue(Node&& node) {
  switch (node.kind) {
    case Node::Kind::kString:
      return Value(std::move(node.text));
    case Node::Kind::kArray: {
      Value::Array array;
      array.reserve(node.items.size());
      for (Node& item : node.items) array.push_back(ToValue(std::move(item)));
      // Swapping with an empty vector frees the children at once, which clear would not, so the
      // finished parts of the old tree do not stay in memory beside the new one.
      std::vector<Node>().swap(node.items);
      return Value(std::move(array));
    }
    case Node::Kind::kObject: {
      Value::Object object;
      for (auto& [key, value] : node.entries) object[key] = ToValue(std::move(value));
      std::vector<std::pair<std::string, Node>>().swap(node.entries);
      return Value(std::move(object));
    }
    default:
      return ToValue(static_cast<const Node&>(node));
  }
}

common::Result<Value> Parse(std::string_view text) {
  common::Result<Node> node = ParseFirst(text);
  if (!node) return node.error();
  return ToValue(*node);
}

std::string FormatNumber(double x) {
  // JSON has no infinity or NaN.
  if (!std::isfinite(x)) return "null";
  // More than enough for both forms, since fixed notation is used only from 1e-6 up to below 1e21;
  // to_chars therefore cannot run out of room and its error code is not read.
  char buf[400];
  double magnitude = std::fabs(x);
  std::to_chars_result r;
  // 1e20 is written as 1 and twenty zeros, 1e21 as 1e+21. Zero is excluded by name, as it is below
  // 1e-6 too.
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    // 1e-07 becomes 1e-7.
    std::string s(buf, r.ptr);
    size_t n = s.size();
    // Only negative exponents can have a leading zero here, since positive ones start at 21.
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    return s;
  }
  // Whole numbers are printed without a fraction: 3.0 gives 3. Others get the shortest digits that
  // read back as the same double.
  if (x == std::trunc(x)) {
    r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 0);
  } else {
    r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  }
  return std::string(buf, r.ptr);
}

void AppendString(std::string& out, std::string_view s) {
  out += '"';
  // The loop has no step of its own, because a UTF-8 sequence advances by its whole length.
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          AppendHex4(out, c);
        } else if (c >= 0x80) {
          size_t n = Utf8Length(s, i);
          if (n == 0) {
            // One bad byte gives one replacement character, and reading goes on at the next byte,
            // so valid text after it survives.
            AppendHex4(out, 0xFFFD);  // not UTF-8
            ++i;
          } else {
            out.append(s.substr(i, n));
            i += n;
          }
          // Skips the step at the end of the loop, as both branches have already moved i.
          continue;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

// Recurses once per level. Parsed text is limited in depth, a Value built in code is not.
void AppendValue(std::string& out, const Value& value) {
  if (value.isNull()) {
    out += "null";
  } else if (value.isBool()) {
    out += value.asBool() ? "true" : "false";
  } else if (value.isNumber()) {
    // A number that is not finite is written as null and so does not read back as a number.
    out += FormatNumber(value.asNumber());
  } else if (value.isString()) {
    AppendString(out, value.asString());
  } else if (value.isArray()) {
    out += '[';
    bool first = true;
    for (const Value& item : value.asArray()) {
      if (!first) out += ',';
      first = false;
      AppendValue(out, item);
    }
    out += ']';
  } else {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value.asObject()) {
      if (!first) out += ',';
      first = false;
      AppendString(out, key);
      out += ':';
      AppendValue(out, item);
    }
    out += '}';
  }
}

std::string Write(const Value& value) {
  std::string out;
  AppendValue(out, value);
  return out;
}

// Folds ASCII letters only; other bytes, those of UTF-8 sequences included, must be equal.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// An exact match wins even after an earlier match by case folding. With the keys "Id" and "id",
// the name "id" gives 1 and "ID" gives 0, the first folded match.
std::optional<size_t> MemberIndex(std::span<const std::string_view> keys, std::string_view name) {
  std::optional<size_t> folded;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == name) return i;
    if (!folded && EqualFold(keys[i], name)) folded = i;
  }
  return folded;
}

void ToMemberKeys(Value::Object& object, std::span<const std::string_view> keys) {
  // The view points into `keys` or into `name` itself, so it is valid only as long as they are.
  auto target = [&](const std::string& name) -> std::string_view {
    std::optional<size_t> i = MemberIndex(keys, name);
    return i ? keys[*i] : std::string_view(name);
  };
  // Looked at first, so that an object whose names already fit is not rebuilt.
  bool moves = std::any_of(object.begin(), object.end(),
                           [&](const auto& entry) { return target(entry.first) != entry.first; });
  if (!moves) return;
  // A name that fills no member differs from every member key, so it meets no
  // entry moved to one.
  Value::Object out;
  // When several names lead to the same member, the last one in the object's order stays.
  for (auto& [name, value] : object) out[std::string(target(name))] = std::move(value);
  object = std::move(out);
}

void PrintTo(const Value& value, std::ostream* os) { *os << Write(value); }

namespace internal {

std::string_view KindName(const Node& node) {
  switch (node.kind) {
    case Node::Kind::kNull:
      return "null";
    case Node::Kind::kBool:
      return "bool";
    case Node::Kind::kNumber:
      return "number";
    case Node::Kind::kString:
      return "string";
    case Node::Kind::kArray:
      return "array";
    case Node::Kind::kObject:
      return "object";
  }
  return "value";
}

// Negative zero equals 0 as well, so it comes back as plain zero; every other number passes
// unchanged.
double PlainNumber(double x) { return x == 0 ? 0.0 : x; }

// NaN fails the first test, as it equals nothing, and the infinities fail the range.
bool IsInt64(double x) {
  // -2^63 is a double and an int64; 2^63 is the first double above INT64_MAX.
  return std::trunc(x) == x && x >= -9223372036854775808.0 && x < 9223372036854775808.0;
}

// Gives the entries sorted by key, each key once. The pointers lead into `object`, which must
// outlive them unchanged.
std::vector<const std::pair<std::string, Node>*> PlainEntries(const Node& object) {
  std::vector<const std::pair<std::string, Node>*> entries;
  entries.reserve(object.entries.size());
  for (const auto& entry : object.entries) entries.push_back(&entry);
  // Stable, so that of equal keys the last stays last; then only it is kept.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto* a, const auto* b) { return a->first < b->first; });
  std::vector<const std::pair<std::string, Node>*> unique;
  unique.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // Equal keys are neighbours after the sort, so an entry is dropped when the next has the same
    // key: b, a, b sorts to a, b, b and leaves a and the second b.
    if (i + 1 < entries.size() && entries[i + 1]->first == entries[i]->first) continue;
    unique.push_back(entries[i]);
  }
  return unique;
}

// Only a number shows its value. A string found where an int belongs gives "json: cannot unmarshal
// string into field T.a of type int"; with an empty path the middle reads "into value".
common::Error MismatchError(const Node& found, const BindPath& path, std::string_view type,
                            Reading reading) {
  std::string what(KindName(found));
  if (found.kind == Node::Kind::kNumber) {
    what += " ";
    // For the literal 1.50 the first form shows 1.5, the other shows it as written.
    what += reading == Reading::kAsValue ? FormatNumber(PlainNumber(found.number)) : found.text;
  }
  std::string into =
      path.keys.empty() ? "value" : "field " + std::string(path.record) + "." + path.keys;
  return common::Error("json: cannot unmarshal " + what + " into " + into + " of type " +
                       std::string(type));
}

}  // namespace internal
}  // namespace apiclient::json
