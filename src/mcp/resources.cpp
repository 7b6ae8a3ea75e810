/*
 * Diffs two stamp maps: uris that are gone, new or restamped go into one sorted list, and any gone
 * or new uri marks the list changed.
 */
#include "mcp/resources.h"

#include <algorithm>

namespace tarnwick::mcp {

ResourceChanges compareStamps(const ResourceStamps& before, const ResourceStamps& after) {
  ResourceChanges out;
  // Equal sizes can still hide a swap ({a,b} to {a,c}), which the gone-uri check below catches.
  out.listChanged = before.size() != after.size();
  for (const auto& [uri, stamp] : before) {
    auto it = after.find(uri);
    if (it == after.end()) {
      out.listChanged = true;
      out.updated.push_back(uri);
    } else if (it->second != stamp) {
      out.updated.push_back(uri);
    }
  }
  for (const auto& [uri, stamp] : after) {
    if (before.count(uri) == 0) out.updated.push_back(uri);
  }
  // Each loop yields uri order, but together they need sorting; no uri repeats, since the second
  // loop adds only uris absent before.
  std::sort(out.updated.begin(), out.updated.end());
  return out;
}

}  // namespace tarnwick::mcp
