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

 private:
  std::vector<size_t> feeds_;  // positions of every '\n', ascending
};

}  // namespace tarnwick::util
