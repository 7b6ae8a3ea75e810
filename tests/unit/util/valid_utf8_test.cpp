#include <gtest/gtest.h>

#include <string>

#include "util/text.h"

namespace tarnwick::util {
namespace {

// ASCII is skipped in blocks of eight bytes, so the verdict must not depend on where a
// multi-byte sequence or an invalid byte falls relative to those blocks.
TEST(ValidUtf8, VerdictDoesNotDependOnPosition) {
  const struct {
    std::string bytes;
    bool valid;
  } inserts[] = {
      {"\xc3\xa9", true},          // é
      {"\xe2\x80\x94", true},      // em dash
      {"\xf0\x9f\x98\x80", true},  // four-byte sequence
      {"\xff", false},
      {"\xc3", false},             // truncated
      {"\xe2\x28\xa1", false},     // bad continuation
      {"\xed\xa0\x80", false},     // surrogate
  };
  for (const auto& in : inserts) {
    for (size_t before = 0; before <= 17; ++before) {
      for (size_t after : {0, 1, 7, 8, 9}) {
        const std::string text = std::string(before, 'a') + in.bytes + std::string(after, 'b');
        EXPECT_EQ(validUtf8(text), in.valid) << goQuote(text);
      }
    }
  }
  EXPECT_TRUE(validUtf8(std::string(1000, 'x')));
}

}  // namespace
}  // namespace tarnwick::util
