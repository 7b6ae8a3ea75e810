#include "util/line_index.h"

#include <algorithm>
#include <cstring>

namespace tarnwick::util {

LineIndex::LineIndex(std::string_view text) {
  const char* base = text.data();
  const char* end = base + text.size();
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

}  // namespace tarnwick::util
