#include "outline/rebind.h"

#include <algorithm>
#include <unordered_set>

namespace tarnwick::outline::rebind {

std::vector<char> goneOrReplaced(const ResolveBefore& before) {
  std::vector<char> out(before.files.size(), 1);
  for (uint32_t w : before.was)
    if (w != ResolveBefore::kNew) out[w] = 0;
  return out;
}

void keepUnreached(const ResolveBefore& before, const std::vector<std::vector<uint32_t>>& looked,
                   const EntryParts& then, const EntryParts& now, uint32_t (*dep)(uint64_t),
                   std::vector<char>& redone, std::vector<std::vector<uint32_t>>& deps) {
  std::unordered_set<uint32_t> changed;
  for (const auto& [entry, parts] : then) {
    auto it = now.find(entry);
    if (it == now.end() || it->second != parts) changed.insert(dep(entry));
  }
  for (const auto& [entry, parts] : now)
    if (then.count(entry) == 0) changed.insert(dep(entry));
  deps.resize(redone.size());
  for (uint32_t k = 0; k < redone.size(); ++k) {
    const uint32_t w = before.was[k];
    if (w == ResolveBefore::kNew || before.reached[k] != 0) continue;
    const auto& entries = looked[w];
    if (std::any_of(entries.begin(), entries.end(), [&](uint32_t e) { return changed.count(e) > 0; })) continue;
    redone[k] = 0;
    deps[k] = entries;
  }
}

}  // namespace tarnwick::outline::rebind
