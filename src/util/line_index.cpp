/*
 * Records every line-feed position once, then answers line and column queries by binary search;
 * LineStarts and lineStartsBefore narrow a line-anchored pattern's possible matches to a few
 * candidate offsets.
 */
#include "util/line_index.h"

#include <algorithm>
#include <cstring>

namespace tarnwick::util {

LineIndex::LineIndex(std::string_view text) {
  const char* base = text.data();
  const char* end = base + text.size();
  feeds_.reserve(text.size() / 32 + 1);  // lines of source are rarely shorter on average
  for (const char* p = base; p < end;) {
    const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (hit == nullptr) break;
    const char* nl = static_cast<const char*>(hit);
    feeds_.push_back(static_cast<size_t>(nl - base));
    p = nl + 1;
  }
}

int LineIndex::lineOf(size_t offset) const {
  // Line feeds strictly before offset.
  auto before = std::lower_bound(feeds_.begin(), feeds_.end(), offset) - feeds_.begin();
  return 1 + static_cast<int>(before);
}

LineIndex::LineCol LineIndex::lineCol(size_t offset) const {
  const int line = lineOf(offset);
  const size_t start = line == 1 ? 0 : feeds_[static_cast<size_t>(line - 2)] + 1;
  return {line, static_cast<long long>(offset - start) + 1};
}

LineStarts::LineStarts(std::string_view text, const LineIndex& lines) {
  // A line of only spaces and tabs running to the text's end is skipped; an empty line records its
  // line feed as its character.
  lines.forEachLineStart([&](size_t start) {
    size_t i = start;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size()) starts_.emplace_back(start, static_cast<unsigned char>(text[i]));
  });
}

std::vector<size_t> LineStarts::where(std::string_view firsts) const {
  // A table indexed by byte makes each line's test one lookup.
  bool want[256] = {};
  for (char c : firsts) want[static_cast<unsigned char>(c)] = true;
  std::vector<size_t> out;
  for (const auto& [start, c] : starts_)
    if (want[c]) out.push_back(start);
  return out;
}

std::vector<size_t> lineStartsBefore(std::string_view text, std::string_view word) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  std::vector<size_t> out;
  if (word.empty()) return out;
  for (size_t k = text.find(word); k != std::string_view::npos; k = text.find(word, k + 1)) {
    size_t r = k;
    while (r > 0 && isSpace(text[r - 1])) --r;
    // The run of white space [r, k) holds these line starts; r itself is one only at 0, as the
    // character before it is no line feed.
    if (r == 0) out.push_back(0);
    // In "a\n  \n\tW", r stops at 1, and the feeds at 1 and 4 give line starts 2 and 5.
    for (size_t j = r + 1; j <= k; ++j)
      if (text[j - 1] == '\n') out.push_back(j);
  }
  return out;
}

}  // namespace tarnwick::util
