#pragma once
// A read-only multimap from names to positions, built in one pass: every position filed under a
// name, each name's positions in the order they were added. It holds a few flat arrays, so
// building, searching and freeing it cost little next to a map of vectors.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tarnwick::outline {

class NameTable {
 public:
  // Room for about `names` distinct names and `entries` positions without growing.
  void reserve(size_t names, size_t entries);
  // Files `pos` under `name`. The name's bytes must outlive the table.
  void add(std::string_view name, uint32_t pos);
  // Makes the positions searchable; nothing is added afterwards.
  void finish();
  // The positions filed under `name`, in the order added; empty when none.
  std::span<const uint32_t> find(std::string_view name) const;

 private:
  struct Slot {
    uint32_t tag = 0;  // the hash's upper half
    uint32_t group = kEmpty;
  };
  static constexpr uint32_t kEmpty = UINT32_MAX;

  void rehash(size_t slots);
  // The slot of `name`, or the empty slot where it belongs.
  size_t slotOf(std::string_view name, uint64_t hash) const;

  std::vector<Slot> slots_;             // open addressing, a power of two in size
  std::vector<std::string_view> names_;  // by group
  std::vector<uint32_t> begin_;         // by group, and one past the last
  std::vector<uint32_t> positions_;     // grouped
  std::vector<uint32_t> addedGroup_;    // while building: the group of every added position
  std::vector<uint64_t> hashes_;        // while building: by group, for growing
};

}  // namespace tarnwick::outline
