/*
 * Checks LineIndex against a byte-by-byte recount of lines and columns, including offsets past the
 * end. It then checks LineStarts and lineStartsBefore against hand-worked offsets: a line is
 * classed by its first character after spaces and tabs, and line starts are collected in the
 * whitespace run before a word.
 */
#include "util/line_index.h"

#include <gtest/gtest.h>

#include "util/text.h"

namespace tarnwick::util {
namespace {

TEST(LineIndex, CountsTheLineFeedsBeforeEveryOffset) {
  for (std::string_view text : {"", "\n", "abc", "a\nb", "a\n\nb\n", "\n\n\nx\r\ny\n"}) {
    const LineIndex idx(text);
    int line = 1;
    size_t lineStart = 0;
    // Offsets up to size+2 are checked with lineOf, which must keep the last line; lineCol is only
    // checked up to size.
    for (size_t off = 0; off <= text.size() + 2; ++off) {
      EXPECT_EQ(idx.lineOf(off), line) << "text " << goQuote(text) << " offset " << off;
      if (off <= text.size()) {
        const auto lc = idx.lineCol(off);
        EXPECT_EQ(lc.line, line) << "text " << goQuote(text) << " offset " << off;
        // Columns are 1-based byte counts from the line start, so a '\r' takes a column like any
        // other byte.
        EXPECT_EQ(lc.column, static_cast<long long>(off - lineStart) + 1)
            << "text " << goQuote(text) << " offset " << off;
      }
      // The counter advances after the '\n' offset, so a newline belongs to the line it ends.
      if (off < text.size() && text[off] == '\n') {
        ++line;
        lineStart = off + 1;
      }
    }
  }
}

TEST(LineStarts, ByTheCharacterAfterTheIndentation) {
  const std::string_view text = "a\n  b\n\t\tc\n\n \r\n  \n b\n";
  const LineIndex idx(text);
  const LineStarts starts(text, idx);
  // Line starts are 0, 2, 6, 10, 11, 14 and 17. The lines at 2 ("  b") and 17 (" b") begin with b
  // after indentation; the empty tail after the final newline is not counted.
  EXPECT_EQ(starts.where("b"), (std::vector<size_t>{2, 17}));
  EXPECT_EQ(starts.where("ab"), (std::vector<size_t>{0, 2, 17}));
  EXPECT_EQ(starts.where("\r"), (std::vector<size_t>{11}));  // carriage returns are no indentation
  // The empty line at 10 and "  \n" at 14 both start with '\n' once indentation is skipped.
  EXPECT_EQ(starts.where("\n"), (std::vector<size_t>{10, 14}));
  EXPECT_EQ(starts.where("z"), (std::vector<size_t>{}));
}

TEST(LineStarts, BeforeAWordEveryLineStartInTheWhiteSpaceBeforeIt) {
  struct Case {
    std::string_view text;
    std::vector<size_t> want;
  } cases[] = {
      {"import", {0}},
      {"\n\n  import", {0, 1, 2}},
      {"x\n \r\n\fimport", {2, 5}},
      {"x import\n\nimport", {9, 10}},  // no line start before the first: it is inside a line
      {"reimport\nimportant", {9}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lineStartsBefore(c.text, "import"), c.want) << goQuote(c.text);
}

}  // namespace
}  // namespace tarnwick::util
