/*
 * Supports rebinding only what a rebuild changed. `goneOrReplaced` marks the old files whose
 * records changed. `keepUnreached` compares the entry parts from before and after to find the
 * files that may keep their bindings. `Recorder` stores a resolver's bind and extraTarget calls in
 * one flat log, so that each thread's results can later be replayed into the real sink in file
 * order.
 */
#include "outline/rebind.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace tarnwick::outline::rebind {

std::vector<char> goneOrReplaced(const ResolveBefore& before) {
  std::vector<char> out(before.files.size(), 1);
  // Every old file starts marked, and an old file is unmarked once some new file's `was` points
  // back to it.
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
    // Parts are compared as ordered vectors, so an entry that appears on one side only, or whose
    // parts differ in value or order, counts as changed.
    if (it == now.end() || it->second != parts) changed.insert(dep(entry));
  }
  for (const auto& [entry, parts] : now)
    if (then.count(entry) == 0) changed.insert(dep(entry));
  deps.resize(redone.size());
  for (uint32_t k = 0; k < redone.size(); ++k) {
    const uint32_t w = before.was[k];
    // New files, and files whose bindings reached a declaration that is gone, are always bound
    // again.
    if (w == ResolveBefore::kNew || before.reached[k] != 0) continue;
    const auto& entries = looked[w];
    if (std::any_of(entries.begin(), entries.end(), [&](uint32_t e) { return changed.count(e) > 0; })) continue;
    redone[k] = 0;
    // A kept file is not bound again, so the entries it noted earlier are carried over as its
    // deps.
    deps[k] = entries;
  }
}

void Recorder::bind(uint32_t rel, Bound how, std::span<const uint32_t> targets) {
  // Layout: kBind, rel, how, count, followed by count target words.
  log_.insert(log_.end(), {kBind, rel, static_cast<uint32_t>(how), static_cast<uint32_t>(targets.size())});
  log_.insert(log_.end(), targets.begin(), targets.end());
}

uint32_t Recorder::extraTarget(const Symbol& s) {
  // The same key as the index's: one stand-in for equal symbols, the first one replayed.
  std::string key = s.File + '\n' + s.Name + '\n' + std::to_string(s.Line);
  // Equal symbols share one extra number. kExtra is logged only the first time, before any bind
  // that could name it.
  auto [it, added] = extraByKey_.try_emplace(std::move(key), static_cast<uint32_t>(extras_.size()));
  if (added) {
    extras_.push_back(s);
    log_.insert(log_.end(), {kExtra, it->second});
  }
  return kStandIn | it->second;
}

void Recorder::replay(ResolveSink& out) const {
  std::vector<uint32_t> position(extras_.size(), 0), targets;
  for (size_t i = 0; i < log_.size();) {
    if (log_[i] == kExtra) {
      // The log order guarantees that each extra's real position is known before any later bind
      // uses it.
      position[log_[i + 1]] = out.extraTarget(extras_[log_[i + 1]]);
      i += 2;
      continue;
    }
    const uint32_t rel = log_[i + 1], count = log_[i + 3];
    const Bound how = static_cast<Bound>(log_[i + 2]);
    targets.assign(log_.begin() + static_cast<std::ptrdiff_t>(i + 4),
                   log_.begin() + static_cast<std::ptrdiff_t>(i + 4 + count));
    for (uint32_t& t : targets)
      if ((t & kStandIn) != 0) t = position[t & ~kStandIn];
    out.bind(rel, how, targets);
    i += 4 + count;
  }
}

}  // namespace tarnwick::outline::rebind
