/*
 * Builds a read-only name-to-positions multimap in two phases. During building, `add` gives each
 * new name a group number, found by linear probing over a power-of-two slot array keyed by the
 * name's hash, and logs that group for each position. `finish` then lays the positions out as one
 * contiguous run per group. `find` probes the same slots and returns the run between begin_[g] and
 * begin_[g+1], which only `finish` fills, so `finish` must come after the last add and before any
 * find.
 */
#include "outline/name_table.h"

#include <functional>

namespace tarnwick::outline {

namespace {

// Slot indices use the hash's low bits, so the upper half lets most mismatching names be rejected
// without a string compare.
uint32_t tagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

}  // namespace

size_t NameTable::slotOf(std::string_view name, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  const uint32_t tag = tagOf(hash);
  // The loop always ends because add keeps at most half the slots used; for example, 64 slots hold
  // at most 32 names.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.group == kEmpty || (s.tag == tag && names_[s.group] == name)) return i;
  }
}

void NameTable::rehash(size_t slots) {
  slots_.assign(slots, Slot{});
  const size_t mask = slots - 1;
  // Groups are distinct names, so reinsertion only needs an empty slot and never compares strings.
  for (uint32_t g = 0; g < names_.size(); ++g) {
    size_t i = hashes_[g] & mask;
    while (slots_[i].group != kEmpty) i = (i + 1) & mask;
    slots_[i] = Slot{tagOf(hashes_[g]), g};
  }
}

void NameTable::reserve(size_t names, size_t entries) {
  // For example, reserving 100 names doubles 64 to 128 and then to 256, the first size at least
  // twice 100.
  size_t slots = 64;
  while (slots < names * 2) slots *= 2;
  if (slots > slots_.size()) rehash(slots);
  names_.reserve(names);
  hashes_.reserve(names);
  addedGroup_.reserve(entries);
  positions_.reserve(entries);
}

void NameTable::add(std::string_view name, uint32_t pos) {
  // A name filed again right after itself (the relations of one function) needs no search.
  if (!addedGroup_.empty() && names_[addedGroup_.back()] == name) {
    addedGroup_.push_back(addedGroup_.back());
    positions_.push_back(pos);
    return;
  }
  // Growth must happen before the slot reference below is taken, since rehash reallocates slots_.
  if ((names_.size() + 1) * 2 > slots_.size()) rehash(slots_.empty() ? 64 : slots_.size() * 2);
  const uint64_t hash = std::hash<std::string_view>{}(name);
  Slot& s = slots_[slotOf(name, hash)];
  if (s.group == kEmpty) {
    s.tag = tagOf(hash);
    // Groups are numbered in the order names first appear, and that number indexes names_ and
    // hashes_.
    s.group = static_cast<uint32_t>(names_.size());
    names_.push_back(name);
    hashes_.push_back(hash);
  }
  addedGroup_.push_back(s.group);
  positions_.push_back(pos);
}

void NameTable::finish() {
  // Count per group, then place every position after those of the groups before it, in order.
  begin_.assign(names_.size() + 1, 0);
  // Worked example: added groups 0,1,0 give counts [0,2,1], prefix sums [0,2,3], so group 0's
  // positions fill 0–1 and group 1's fill 2, each in the order added.
  for (uint32_t g : addedGroup_) ++begin_[g + 1];
  for (size_t g = 1; g < begin_.size(); ++g) begin_[g] += begin_[g - 1];
  std::vector<uint32_t> next(begin_.begin(), begin_.end() - 1);
  std::vector<uint32_t> grouped(positions_.size());
  for (size_t i = 0; i < positions_.size(); ++i) grouped[next[addedGroup_[i]]++] = positions_[i];
  positions_ = std::move(grouped);
  addedGroup_ = {};
  hashes_ = {};
  names_.shrink_to_fit();
}

std::span<const uint32_t> NameTable::find(std::string_view name) const {
  if (slots_.empty()) return {};
  const Slot& s = slots_[slotOf(name, std::hash<std::string_view>{}(name))];
  if (s.group == kEmpty) return {};
  return {positions_.data() + begin_[s.group], positions_.data() + begin_[s.group + 1]};
}

}  // namespace tarnwick::outline
