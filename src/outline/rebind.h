#pragma once
// For resolvers that keep, per file, the table entries its bindings looked up: which files a
// rebuild must bind again. The files whose records changed say what they put into the tables
// before and now (each entry's part, per file); an entry whose parts differ has changed, and
// every file that looked it up is bound again with the new and changed files and those whose
// bindings reached a declaration that is gone.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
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

// Runs `work` on up to `threads` threads, this one among them, and returns when all are done;
// what one of them threw first is thrown here then. Fewer run when no more can be started.
template <class Work>
void onThreads(size_t threads, Work work) {
  std::exception_ptr failed;
  std::mutex failedMu;
  auto guarded = [&] {
    try {
      work();
    } catch (...) {
      std::lock_guard<std::mutex> lock(failedMu);
      if (!failed) failed = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (size_t k = 1; k < threads; ++k) helpers.emplace_back(guarded);
  } catch (const std::system_error&) {
  }
  guarded();
  for (auto& t : helpers) t.join();
  if (failed) std::rethrow_exception(failed);
}

// A sink that keeps what a resolver hands it, to hand the same to another sink later, in the same
// order: binding on several threads, each binds its files into a recorder of its own, and the
// recorders are replayed in file order. An extra target gets a stand-in position until the replay
// gives it the index's own.
class Recorder : public ResolveSink {
 public:
  void bind(uint32_t rel, Bound how, std::span<const uint32_t> targets) override;
  uint32_t extraTarget(const Symbol& s) override;
  // Hands `out` what this recorder got, in order, the stand-ins replaced by `out`'s positions.
  void replay(ResolveSink& out) const;

 private:
  static constexpr uint32_t kStandIn = 0x80000000u;  // above every position of an index
  enum : uint32_t { kBind, kExtra };
  // kBind, rel, how, count, targets...; kExtra, the extra symbol's number.
  std::vector<uint32_t> log_;
  std::vector<Symbol> extras_;
  std::unordered_map<std::string, uint32_t> extraByKey_;
};

// The same as bindNoting on up to `threads` threads: the files go in runs to whichever thread
// is free, each run bound into a Recorder of its own with `bind(file, sink, noting)`, and the
// runs are replayed into `out` in file order, so `out` gets what binding every file in order on
// one thread gives it. `bind` must be safe to call on several threads at once.
template <class Bind>
void bindNotingOnThreads(size_t files, const std::vector<char>& redo, std::vector<std::vector<uint32_t>>& deps,
                         size_t threads, ResolveSink& out, Bind bind) {
  deps.resize(files);
  std::vector<uint32_t> todo;
  for (uint32_t fi = 0; fi < files; ++fi)
    if (redo.empty() || redo[fi] != 0) todo.push_back(fi);
  // Runs small enough to share the work out evenly, large enough to cost little to hand out.
  const size_t run = std::clamp<size_t>(todo.size() / (std::max<size_t>(threads, 1) * 32), 1, 64);
  const size_t runs = (todo.size() + run - 1) / run;
  std::vector<Recorder> recorded(runs);
  std::atomic<size_t> next{0};
  onThreads(threads, [&] {
    for (size_t k; (k = next.fetch_add(1)) < runs;) {
      const size_t end = std::min(todo.size(), (k + 1) * run);
      for (size_t i = k * run; i < end; ++i) {
        auto& d = deps[todo[i]];
        d.clear();
        bind(todo[i], static_cast<ResolveSink&>(recorded[k]), &d);
        std::sort(d.begin(), d.end());
        d.erase(std::unique(d.begin(), d.end()), d.end());
        d.shrink_to_fit();
      }
    }
  });
  for (auto& r : recorded) {
    r.replay(out);
    r = Recorder();
  }
}

}  // namespace tarnwick::outline::rebind
