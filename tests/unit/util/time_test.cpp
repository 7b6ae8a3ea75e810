/*
 * Tests timestamp text conversion in both directions. Each fixed RFC 3339 string must come out of
 * formatRfc3339 and parse back to the same Timestamp. parseYamlTimestamp accepts looser forms,
 * while parseRfc3339 rejects them.
 */
#include "util/time.h"

#include <gtest/gtest.h>

namespace tarnwick::util {
namespace {

TEST(Time, FormatsRfc3339WithTrimmedFractionAndOffset) {
  struct Case {
    Timestamp t;
    std::string want;
  } cases[] = {
      {Timestamp{}, "0001-01-01T00:00:00Z"},
      {{2026, 3, 1, 10, 15, 0, 0, 3600}, "2026-03-01T10:15:00+01:00"},
      {{2026, 3, 1, 10, 15, 0, 500000000, 0}, "2026-03-01T10:15:00.5Z"},
      {{2026, 12, 31, 23, 59, 59, 123456789, -(9 * 3600 + 30 * 60)}, "2026-12-31T23:59:59.123456789-09:30"},
      {{2026, 1, 2, 3, 4, 5, 1000, 5 * 3600 + 45 * 60}, "2026-01-02T03:04:05.000001+05:45"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatRfc3339(c.t), c.want);
    // The round trip means the parser must read back what the formatter writes, such as the
    // trimmed fraction ".5" becoming 500000000 ns and "-09:30" becoming -34200 seconds.
    EXPECT_EQ(parseRfc3339(c.want), c.t) << c.want;
  }
  // The date stays the local one: 23:00 at offset -3600 is not shifted to the next day.
  EXPECT_EQ(formatDate({2026, 3, 1, 23, 0, 0, 0, -3600}), "2026-03-01");
}

TEST(Time, NowCarriesTheLocalOffsetAndRoundTrips) {
  Timestamp now = nowLocal();
  EXPECT_GE(now.year, 2024);
  EXPECT_EQ(parseRfc3339(formatRfc3339(now)), now);
}

TEST(Time, ParsesYamlTimestamps) {
  struct Case {
    std::string text;
    std::optional<Timestamp> want;
  } cases[] = {
      {"2024-01-15", Timestamp{2024, 1, 15}},
      {"2024-1-5", Timestamp{2024, 1, 5}},
      {"2024-01-15T10:20:30Z", Timestamp{2024, 1, 15, 10, 20, 30}},
      {"2024-01-15t10:20:30.25+02:00", Timestamp{2024, 1, 15, 10, 20, 30, 250000000, 7200}},
      {"2024-01-15 10:20:30", Timestamp{2024, 1, 15, 10, 20, 30}},
      {"2001-12-14 21:59:43.10 -5", Timestamp{2001, 12, 14, 21, 59, 43, 100000000, -5 * 3600}},
      {"2024-01-15T10:20:30.1234567891Z", Timestamp{2024, 1, 15, 10, 20, 30, 123456789}},
      {"2024-02-29", Timestamp{2024, 2, 29}},
      {"2023-02-29", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-01-15T24:00:00Z", std::nullopt},
      {"2024-01-15T10:20Z", std::nullopt},
      {"2024-01-15T10:20:30+25:00", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
      {" 2024-01-15", std::nullopt},
  };
  // The expected values show that missing time fields default to zero, "-5" counts hours, and a
  // tenth fraction digit is dropped. Feb 29 is valid only in a leap year.
  for (const auto& c : cases) EXPECT_EQ(parseYamlTimestamp(c.text), c.want) << c.text;
}

TEST(Time, Rfc3339IsStrict) {
  for (const char* bad : {"2024-01-15", "2024-01-15 10:20:30Z", "2024-01-15T10:20:30", "2024-1-15T10:20:30Z",
                          "2024-01-15T10:20:30+0200", "2024-01-15T10:20:30.Z"}) {
    EXPECT_EQ(parseRfc3339(bad), std::nullopt) << bad;
  }
  // Lowercase "t" and "z" are still accepted by the strict parser.
  EXPECT_EQ(parseRfc3339("2024-01-15t10:20:30z"), (Timestamp{2024, 1, 15, 10, 20, 30}));
}

}  // namespace
}  // namespace tarnwick::util
