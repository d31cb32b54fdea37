/*
 * Turns RFC 3339 text into Unix seconds and back with integer calendar arithmetic, so neither
 * direction consults the machine's time zone or locale. Parsing checks the text strictly from left
 * to right, then combines day count, time of day and offset into one sum. Formatting splits the
 * seconds into whole days and a remainder and always writes UTC. Both day conversions count years
 * from March and must stay exact inverses of each other.
 */
#include "korvia2/resource/rfc3339.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace korvia2 {

namespace {

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as the end of the previous year, which puts the leap day last. For
  // 1970-01-01 this gives y 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080
  // - 719468 is 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // Taking out the leap days before dividing keeps the last day of a leap year from counting as
  // the next year.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months run from 0 for March to 11 for February.
  int64_t mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp + (mp < 10 ? 3 : -9);
  *y = yoe + era * 400 + (*m <= 2);
}

// `m` must be 1 to 12, since it indexes the table.
int DaysInMonth(int64_t y, int64_t m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// Reads `n` digits at `pos`.
bool Digits(std::string_view s, size_t pos, size_t n, int64_t* out) {
  if (pos + n > s.size()) return false;
  int64_t v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

// False past the end, so the parser can probe any position without checking the length.
bool At(std::string_view s, size_t pos, char c) { return pos < s.size() && s[pos] == c; }

}  // namespace

common::Result<double> ParseRFC3339(std::string_view text) {
  auto bad = [&](const std::string& why) {
    return common::Error("\"" + std::string(text) + "\" is not an RFC 3339 time (" + why +
                         "); write it as 2026-01-02T15:04:05Z or with an offset such as "
                         "2026-01-02T16:04:05+01:00, or use timestamp() or timeadd()");
  };
  int64_t y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  if (!Digits(text, 0, 4, &y) || !At(text, 4, '-') || !Digits(text, 5, 2, &mo) ||
      !At(text, 7, '-') || !Digits(text, 8, 2, &d)) {
    return bad("expected a date as YYYY-MM-DD");
  }
  if (!At(text, 10, 'T') && !At(text, 10, 't')) return bad("expected \"T\" after the date");
  if (!Digits(text, 11, 2, &h) || !At(text, 13, ':') || !Digits(text, 14, 2, &mi) ||
      !At(text, 16, ':') || !Digits(text, 17, 2, &sec)) {
    return bad("expected a time of day as hh:mm:ss");
  }
  // The month is checked first because DaysInMonth indexes by it.
  if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo)) return bad("no such date");
  // A leap second, written as :60, is refused too.
  if (h > 23 || mi > 59 || sec > 59) return bad("no such time of day");
  size_t pos = 19;
  double fraction = 0;
  if (At(text, pos, '.')) {
    size_t start = ++pos;
    double scale = 0.1;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      fraction += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return bad("expected digits after the decimal point");
  }
  int64_t offset = 0;
  if (At(text, pos, 'Z') || At(text, pos, 'z')) {
    ++pos;
  } else if (At(text, pos, '+') || At(text, pos, '-')) {
    int64_t oh = 0, om = 0;
    if (!Digits(text, pos + 1, 2, &oh) || !At(text, pos + 3, ':') ||
        !Digits(text, pos + 4, 2, &om) || oh > 23 || om > 59) {
      return bad("expected an offset as +hh:mm or -hh:mm");
    }
    // Local time minus its offset is UTC: 19:00:00+01:00 has offset 3600 and becomes 18:00:00Z.
    offset = (oh * 60 + om) * 60 * (text[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad("expected \"Z\" or an offset such as +01:00 after the time");
  }
  if (pos != text.size()) return bad("unexpected text after the offset");
  int64_t seconds = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + sec - offset;
  return static_cast<double>(seconds) + fraction;
}

std::string FormatRFC3339(double seconds) {
  // Rounding down keeps the fraction positive before 1970: -0.5 becomes -1 and 0.5, written
  // 1969-12-31T23:59:59.5Z.
  double whole = std::floor(seconds);
  double fraction = seconds - whole;
  auto s = static_cast<int64_t>(whole);
  // Rounds down as well, so -1 is day -1 with 86399 seconds left.
  int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  int64_t rest = s - days * 86400;
  int64_t y = 0, m = 0, d = 0;
  CivilFromDays(days, &y, &m, &d);
  char buf[160];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld",
                static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  std::string out = buf;
  if (fraction > 0) {
    std::snprintf(buf, sizeof buf, "%.6f", fraction);
    std::string digits = buf + 1;  // ".250000"
    while (digits.back() == '0') digits.pop_back();
    // A fraction too small for six decimals leaves only the point, which is not written.
    if (digits.size() > 1) out += digits;
  }
  return out + "Z";
}

}  // namespace korvia2
