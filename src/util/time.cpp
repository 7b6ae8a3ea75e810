/*
 * Reads and writes Timestamp values as text. Each parser runs a regex compiled once into a
 * function-local static, accepts only a match that spans the whole input, and hands the numbered
 * groups to fromMatch, which fills the fields and rejects out-of-range dates, times and offsets.
 * formatRfc3339 builds on formatDate, and nowLocal fills a Timestamp from the system clock and the
 * local zone.
 */
#include "util/time.h"

#include <re2/re2.h>

#include <cstdio>
#include <ctime>

#include "util/regex.h"

namespace tarnwick::util {

namespace {

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Indexes days[m - 1], so m must be 1 to 12; validFields checks the month before it calls this.
  return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

int toInt(std::string_view digits) {
  int v = 0;
  // Expects ASCII digits only, which the regex groups guarantee; an empty view gives 0.
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

// Up to nine fraction digits as nanoseconds; further digits are cut off.
int fractionNanos(std::string_view digits) {
  int v = 0;
  // Pads or cuts to exactly nine digits: "5" gives 500000000, "123456789012" gives 123456789, and
  // an absent group gives 0.
  for (size_t i = 0; i < 9; ++i) v = v * 10 + (i < digits.size() ? digits[i] - '0' : 0);
  return v;
}

bool validFields(const Timestamp& t) {
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= daysIn(t.year, t.month) && t.hour <= 23 &&
         t.minute <= 59 && t.second <= 59;
}

// Groups: 1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second, 7 fraction, 8 zone.
std::optional<Timestamp> fromMatch(std::string_view text, const Match& m) {
  Timestamp t;
  t.year = toInt(m.str(text, 1));
  t.month = toInt(m.str(text, 2));
  t.day = toInt(m.str(text, 3));
  // The date-only YAML form has no group 4, so the time stays at the 00:00:00 default.
  if (m.has(4)) {
    t.hour = toInt(m.str(text, 4));
    t.minute = toInt(m.str(text, 5));
    t.second = toInt(m.str(text, 6));
    t.nanos = fractionNanos(m.str(text, 7));
  }
  // Without a zone group the offset stays 0, so a zoneless time is read as UTC.
  if (m.has(8)) {
    std::string_view zone = m.str(text, 8);
    if (zone != "Z" && zone != "z") {
      int sign = zone[0] == '-' ? -1 : 1;
      std::string_view rest = zone.substr(1);
      auto colon = rest.find(':');
      int hh = toInt(rest.substr(0, colon));
      int mm = colon == std::string_view::npos ? 0 : toInt(rest.substr(colon + 1));
      if (hh > 23 || mm > 59) return std::nullopt;
      // "+5:30" gives 5*3600 + 30*60 = 19800; "-05" has no colon and gives -18000.
      t.offsetSeconds = sign * (hh * 3600 + mm * 60);
    }
  }
  if (!validFields(t)) return std::nullopt;
  return t;
}

std::optional<Timestamp> parseWith(const RE2& re, std::string_view text) {
  Match m;
  // findFirst may match later in the text, so "x2024-01-01" or a trailing suffix is rejected by
  // these bounds.
  if (!findFirst(re, text, m) || m.start() != 0 || m.end() != static_cast<long>(text.size())) return std::nullopt;
  return fromMatch(text, m);
}

}  // namespace

Timestamp nowLocal() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm local {};
  localtime_r(&ts.tv_sec, &local);
  Timestamp t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  t.nanos = static_cast<int>(ts.tv_nsec);
  t.offsetSeconds = static_cast<int>(local.tm_gmtoff);
  return t;
}

std::string formatDate(const Timestamp& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

std::string formatRfc3339(const Timestamp& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%sT%02d:%02d:%02d", formatDate(t).c_str(), t.hour, t.minute, t.second);
  std::string out = buf;
  if (t.nanos != 0) {
    std::snprintf(buf, sizeof buf, ".%09d", t.nanos);
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  if (t.offsetSeconds == 0) {
    out += 'Z';
  } else {
    int off = t.offsetSeconds < 0 ? -t.offsetSeconds : t.offsetSeconds;
    // offsetSeconds -19800 gives off 19800 and "-05:30"; any seconds left over in the offset are
    // not printed.
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offsetSeconds < 0 ? '-' : '+', off / 3600, off / 60 % 60);
    out += buf;
  }
  return out;
}

std::optional<Timestamp> parseRfc3339(std::string_view text) {
  static const auto reRfc3339 = compileRegex(
      R"(([0-9]{4})-([0-9]{2})-([0-9]{2})[Tt]([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\.([0-9]+))?([Zz]|[-+][0-9]{2}:[0-9]{2}))");
  return parseWith(*reRfc3339, text);
}

std::optional<Timestamp> parseYamlTimestamp(std::string_view text) {
  static const auto reDate = compileRegex(R"(([0-9]{4})-([0-9]{1,2})-([0-9]{1,2}))");
  static const auto reDateTime = compileRegex(
      R"(([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})(?:[Tt]|[ \t]+)([0-9]{1,2}):([0-9]{2}):([0-9]{2})(?:\.([0-9]*))?)"
      R"((?:[ \t]*(Z|[-+][0-9]{1,2}(?::[0-9]{2})?))?)");
  // The date-only pattern is tried first; text carrying a time cannot match it.
  if (auto t = parseWith(*reDate, text)) return t;
  return parseWith(*reDateTime, text);
}

}  // namespace tarnwick::util
