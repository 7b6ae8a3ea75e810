#pragma once
// For resolvers that keep, per file, the table entries its bindings looked up: which files a
// rebuild must bind again. The files whose records changed say what they put into the tables
// before and now (each entry's part, per file); an entry whose parts differ has changed, and
// every file that looked it up is bound again with the new and changed files and those whose
// bindings reached a declaration that is gone.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "outline/resolve.h"

namespace tarnwick::outline::rebind {

// What such a resolver keeps with an index: per file of its family (in its order), the table
// entries its bindings looked up.
struct LookupMemo : ResolveMemo {
  std::vector<std::vector<uint32_t>> deps;
  std::vector<std::vector<uint32_t>> lists() const override { return deps; }
};

// The memo kept between sessions as `lists` (Resolver::memoOf).
inline std::shared_ptr<const ResolveMemo> lookupMemo(std::vector<std::vector<uint32_t>> lists) {
  auto memo = std::make_shared<LookupMemo>();
  memo->deps = std::move(lists);
  return memo;
}

// What one file puts into the tables: by entry, a hash of its part of the entry's value.
using Contribution = std::vector<std::pair<uint64_t, uint64_t>>;
// By entry, the parts of several files, in the files' order.
using EntryParts = std::unordered_map<uint64_t, std::vector<uint64_t>>;

inline void addParts(EntryParts& into, const Contribution& c) {
  for (const auto& [entry, part] : c) into[entry].push_back(part);
}

// By file of the index before (in `before.files`): 1 when its records are gone or replaced.
std::vector<char> goneOrReplaced(const ResolveBefore& before);

// Marks in `redone` (one entry per file of the new index's family, all 1 on entry) the files
// that keep their bindings with 0, and gives them in `deps` the entries they looked up before
// (`looked`, by file of the index before). `then` holds the parts of the files gone or replaced,
// `now` those of the new and replacing files; `dep` folds an entry into the key files note.
void keepUnreached(const ResolveBefore& before, const std::vector<std::vector<uint32_t>>& looked,
                   const EntryParts& then, const EntryParts& now, uint32_t (*dep)(uint64_t),
                   std::vector<char>& redone, std::vector<std::vector<uint32_t>>& deps);

// Binds each of `files` files marked in `redo` (every file when it is empty) with `bind(file)`,
// pointing `noting` at deps[file] meanwhile for the lookups to be noted in; each file's entries
// are kept sorted, once each.
template <class Bind>
void bindNoting(size_t files, const std::vector<char>& redo, std::vector<std::vector<uint32_t>>& deps,
                std::vector<uint32_t>*& noting, Bind bind) {
  deps.resize(files);
  for (uint32_t fi = 0; fi < files; ++fi) {
    if (!redo.empty() && redo[fi] == 0) continue;
    auto& d = deps[fi];
    d.clear();
    noting = &d;
    bind(fi);
    std::sort(d.begin(), d.end());
    d.erase(std::unique(d.begin(), d.end()), d.end());
    d.shrink_to_fit();
  }
  noting = nullptr;
}

}  // namespace tarnwick::outline::rebind
