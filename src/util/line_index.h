#pragma once
// Line numbers for many offsets of one text: the same answer as lineOf (1 plus the number of
// line feeds before the offset), found by binary search over the line-feed positions instead
// of a scan from the start of the text for every offset.
#include <cstddef>
#include <string_view>
#include <vector>

namespace tarnwick::util {

class LineIndex {
 public:
  explicit LineIndex(std::string_view text);
  // 1-based line of a byte offset; offsets past the end count as the end.
  int lineOf(size_t offset) const;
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

}  // namespace tarnwick::util
