#pragma once
// One outline query as a tool call asks for it: how its trees grow, which page of roots it answers
// in which form, and what it may ask of its caller. A tool binds it once from its arguments; the
// manager, the walk, the trees and the page notice read that one value by const reference.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tarnwick::outline {

// What a running query may ask of its caller: whether to stop, and where to report progress.
struct QueryControl {
  // Asked at every file and every tree node; true stops the query with the error "context canceled".
  std::function<bool()> cancelled;
  // Files indexed so far out of the files found (0 while unknown).
  std::function<void(size_t done, size_t total)> progress;

  bool stop() const { return cancelled && cancelled(); }
};

// Relation kinds, as a set that a kind's view is looked up in without a copy.
struct KindHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using KindSet = std::unordered_set<std::string, KindHash, std::equal_to<>>;

// "list": one line per root symbol with its relation counts; the trees below the roots are not
// rendered, so a list is walked with roots only.
inline bool isListFormat(std::string_view format) { return format == "list"; }

struct QueryOptions {
  long long depth = 2;  // levels below each root; 0 or less: bare roots
  KindSet relations;    // only these kinds are listed and followed; empty: no filter
  bool omitNative = false;  // drop relations to built-ins and imported packages' names
  // Only roots declared in this file or below this directory (root-relative); empty or ".": all.
  // Relations and children still come from the whole index.
  std::string path;
  // "json", "list", or text (any other value).
  std::string format;
  size_t offset = 0;  // roots skipped before the page
  QueryControl control;

  bool filtered() const { return !relations.empty(); }
  bool passes(std::string_view kind) const { return relations.empty() || relations.find(kind) != relations.end(); }
  // A list shows the roots only: no tree grows below them.
  bool rootsOnly() const { return isListFormat(format); }
  long long treeDepth() const { return rootsOnly() ? 0 : depth; }
};

}  // namespace tarnwick::outline
