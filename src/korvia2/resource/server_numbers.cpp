/*
 * Finds configured numbers that would change when kept as a double, and words the errors for them.
 * The exactness check walks a value of any shape, converts each number to a double and back, and
 * stops at the first that differs, carrying its path along for the message. The two 32-bit checks
 * stand apart from this walk and test a single number against a range.
 */
#include "korvia2/resource/server_numbers.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "apiclient/json.h"

namespace korvia2 {

namespace {

using tfplugin::Number;
using tfplugin::Value;

constexpr int64_t kInt32Min = -2147483648LL;
constexpr int64_t kInt32Max = 2147483647LL;

// A number that the server answers with as another, and where it is.
struct Inexact {
  std::string where;
  Number sent;
  std::optional<Number> answered;  // none: beyond every double
};

// Whether a key can follow a dot in a path as it is, without brackets and quotes.
bool Identifier(const std::string& key) {
  if (key.empty() || std::isdigit(static_cast<unsigned char>(key.front()))) return false;
  for (char c : key) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  }
  return true;
}

// Extends a path by one key: "b" under "a" gives a.b, while "b c" gives a["b c"]. At the top level
// a plain key stands alone, without a leading dot.
std::string Step(const std::string& where, const std::string& key) {
  if (!Identifier(key))
    return where + "[" + apiclient::json::Write(apiclient::json::Value(key)) + "]";
  return where.empty() ? key : where + "." + key;
}

// Searches depth first and returns the first mismatch. Kinds that hold no number, null included,
// pass.
std::optional<Inexact> FirstInexact(const Value& v, const std::string& where) {
  switch (v.kind()) {
    case Value::Kind::Number: {
      double x = DoubleOfNumber(v.number());
      if (!std::isfinite(x)) return Inexact{where, v.number(), std::nullopt};
      // 9007199254740993 (2^53 + 1) has no double of its own: it comes back as 9007199254740992
      // and is reported with that answer.
      Number answered = NumberOfDouble(x);
      if (answered == v.number()) return std::nullopt;
      return Inexact{where, v.number(), answered};
    }
    case Value::Kind::List:
    case Value::Kind::Set:
    case Value::Kind::Tuple:
      for (size_t i = 0; i < v.elements().size(); ++i) {
        auto found = FirstInexact(v.elements()[i], where + "[" + std::to_string(i) + "]");
        if (found) return found;
      }
      return std::nullopt;
    case Value::Kind::Map:
    case Value::Kind::Object:
      for (const auto& [key, e] : v.entries()) {
        auto found = FirstInexact(e, Step(where, key));
        if (found) return found;
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

// A decimal too large for a double becomes infinity, which FirstInexact relies on to tell that
// there is no answer to show.
double DoubleOfNumber(const Number& n) {
  if (n.isInt()) return static_cast<double>(n.asInt());
  if (n.isDouble()) return n.asDouble();
  return std::strtod(n.asDecimal().c_str(), nullptr);
}

// The bound comes before the cast because converting a double outside the int64 range is
// undefined. Infinity fails the bound and NaN fails the comparison with itself.
Number NumberOfDouble(double x) {
  // 2^63: the first double beyond the int64 range.
  if (std::trunc(x) == x && std::fabs(x) < 9223372036854775808.0) {
    return Number(static_cast<int64_t>(x));
  }
  return Number::Decimal(apiclient::json::FormatNumber(x));
}

// An empty path means the value itself is the number, so the message says "is"; otherwise it says
// "holds" and adds the path, such as a[1].
common::MaybeError HeldExactly(const std::string& attr, const Value& v) {
  std::optional<Inexact> found = FirstInexact(v, "");
  if (!found) return std::nullopt;
  std::string what = "\"" + attr + "\" " + (found->where.empty() ? "is " : "holds ") +
                     found->sent.ToString() + (found->where.empty() ? "" : " at " + found->where);
  if (!found->answered) {
    return common::Error(what +
                         ", beyond the largest number the server holds (about 1.8e308): it "
                         "keeps numbers as 64-bit floating-point values.");
  }
  return common::Error(what +
                       ", which the server cannot hold exactly: it keeps numbers as 64-bit "
                       "floating-point values and would answer " +
                       found->answered->ToString() + ". Use a number it holds exactly" +
                       (found->where.empty() ? "." : ", or a string."));
}

// `v` must hold a number, as its kind is not checked here. Negative values and zero pass.
common::MaybeError WholeSeconds(const Value& v) {
  int64_t n = 0;
  if (v.number().ToInt64(&n) && n >= kInt32Min && n <= kInt32Max) return std::nullopt;
  return common::Error(
      "\"timeout\" must be a whole number of seconds between -2^31 and 2^31-1 (2147483647), as "
      "the server keeps it: it drops a fraction (2.5 becomes 2); got " +
      v.number().ToString() + ".");
}

// Like WholeSeconds, but zero and negative numbers are refused.
common::MaybeError CheckAttempts(const Value& v) {
  int64_t n = 0;
  if (v.number().ToInt64(&n) && n >= 1 && n <= kInt32Max) return std::nullopt;
  return common::Error(
      "\"max_check_attempts\" must be a whole number between 1 and 2^31-1 (2147483647), as the "
      "server keeps it; got " +
      v.number().ToString() + ".");
}

}  // namespace korvia2
