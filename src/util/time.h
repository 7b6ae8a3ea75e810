#pragma once
// Points in time as the knowledge store keeps them: a civil date and time together with the zone
// offset it was written in, formatted and read as RFC 3339 and as YAML timestamps.
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::util {

struct Timestamp {
  int year = 1;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanos = 0;
  int offsetSeconds = 0;  // east of UTC

  bool operator==(const Timestamp&) const = default;
  // The zero time: 0001-01-01T00:00:00Z.
  bool isZero() const { return *this == Timestamp{}; }
};

// The current time in the local zone, with nanoseconds.
Timestamp nowLocal();

// RFC 3339 with up to nine fraction digits, trailing zeros dropped (no point when the fraction
// is zero), "Z" for offset zero, else "+hh:mm" / "-hh:mm".
std::string formatRfc3339(const Timestamp& t);

// "YYYY-MM-DD", the date in the offset stored with the time.
std::string formatDate(const Timestamp& t);

// Strict RFC 3339: date, "T", time, optional fraction, "Z" or a numeric offset.
std::optional<Timestamp> parseRfc3339(std::string_view text);

// A YAML timestamp as a plain scalar: a date alone, or date and time separated by "T", "t" or
// white space, an optional fraction and an optional zone ("Z", "+h", "-hh:mm" ...). A time without
// a zone is UTC. Field ranges are checked (no 2024-02-30, no 24:00:00).
std::optional<Timestamp> parseYamlTimestamp(std::string_view text);

}  // namespace tarnwick::util
