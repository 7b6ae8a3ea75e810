#include "util/line_counter.h"

#include <gtest/gtest.h>

namespace tarnwick::util {
namespace {

// Whatever order the offsets come in, the counter agrees with lineOf.
TEST(LineCounter, AgreesWithLineOfForwardBackwardAndPastTheEnd) {
  const std::string_view text = "a\nbc\r\n\n\nd\n";
  LineCounter lines(text);
  for (size_t off : {0, 1, 2, 7, 3, 11, 0, 8, 20, 5, 5, 10}) EXPECT_EQ(lines.at(off), lineOf(text, off)) << off;
}

}  // namespace
}  // namespace tarnwick::util
