#include "util/line_index.h"

#include <gtest/gtest.h>

#include "util/text.h"

namespace tarnwick::util {
namespace {

TEST(LineIndex, AgreesWithLineOfAtEveryOffset) {
  for (std::string_view text : {"", "\n", "abc", "a\nb", "a\n\nb\n", "\n\n\nx\r\ny\n"}) {
    const LineIndex idx(text);
    for (size_t off = 0; off <= text.size() + 2; ++off)
      EXPECT_EQ(idx.lineOf(off), lineOf(text, off)) << "text " << goQuote(text) << " offset " << off;
  }
}

}  // namespace
}  // namespace tarnwick::util
