#pragma once
// Line numbers for many offsets of one text: 1 plus the number of line feeds before the
// offset, found by binary search over the line-feed positions instead of a scan from the start
// of the text for every offset. Every extractor turns offsets into lines with it.
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::util {

class LineIndex {
 public:
  explicit LineIndex(std::string_view text);
  // 1-based line of a byte offset; offsets past the end count as the end.
  int lineOf(size_t offset) const;
  // 1-based line and column (in bytes) of a byte offset within the text.
  struct LineCol {
    long long line;
    long long column;
  };
  LineCol lineCol(size_t offset) const;
  // Every line start in ascending order: 0, then the offset after each line feed (the text's
  // size when it ends with one).
  template <typename Fn>
  void forEachLineStart(Fn&& fn) const {
    fn(size_t{0});
    for (size_t f : feeds_) fn(f + 1);
  }

 private:
  std::vector<size_t> feeds_;  // positions of every '\n', ascending
};

// The line starts of a text by the character each line goes on with after its spaces and
// tabs: where a pattern of the form `(?m)^[ \t]*X` can match is among the line starts whose
// character is one X can begin with.
class LineStarts {
 public:
  LineStarts(std::string_view text, const LineIndex& lines);
  // Ascending line starts whose character (after spaces and tabs) is one of `firsts`.
  std::vector<size_t> where(std::string_view firsts) const;

 private:
  std::vector<std::pair<size_t, unsigned char>> starts_;  // lines with a character after their indentation
};

// Where a pattern of the form `(?m)^\s*WORD` can match (\s as RE2 reads it: space, tab, line
// feed, form feed, carriage return): every line start within the white space before each
// occurrence of the word, ascending.
std::vector<size_t> lineStartsBefore(std::string_view text, std::string_view word);

}  // namespace tarnwick::util
