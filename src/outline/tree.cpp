#include "outline/tree.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "outline/natives.h"
#include "util/text.h"

namespace tarnwick::outline {

namespace {

// The positions of the relations recorded under `name` or under any part of it after a ".", in
// index order, into `positions` (cleared first). Each list is ascending and no position is in two
// lists (their names differ), so each is merged into the positions gathered so far.
void positionsUnder(std::string_view name, const projectIndex& idx, std::vector<uint32_t>& positions) {
  positions.clear();
  auto collect = [&](std::string_view part) {
    const auto list = idx.relationsFrom(part);
    if (list.empty()) return;
    const auto mid = static_cast<std::ptrdiff_t>(positions.size());
    positions.insert(positions.end(), list.begin(), list.end());
    if (mid > 0) std::inplace_merge(positions.begin(), positions.begin() + mid, positions.end());
  };
  collect(name);
  for (size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1))
    collect(name.substr(dot + 1));
}

std::vector<uint32_t> positionsUnder(std::string_view name, const projectIndex& idx) {
  std::vector<uint32_t> positions;
  positionsUnder(name, idx, positions);
  return positions;
}

// The relations of `sym`: those recorded under its name or under any part of it after a ".",
// in index order, that pass the file, filter, native and self-reference tests. Reverse relations
// are written out into `owned`, which the returned pointers may point into.
std::vector<const Relation*> relationsOf(const Symbol& sym, const projectIndex& idx, const QueryOptions& query,
                                         std::vector<Relation>& owned) {
  const std::vector<uint32_t> positions = positionsUnder(sym.Name, idx);

  size_t reverses = 0;
  for (uint32_t p : positions)
    if (idx.collectedRelation(p) == nullptr) ++reverses;
  owned.clear();
  owned.reserve(reverses);  // never grows past this, so pointers into it stay valid
  std::vector<const Relation*> kept;
  kept.reserve(positions.size());
  for (uint32_t p : positions) {
    const Relation* collected = idx.collectedRelation(p);
    if (collected == nullptr) {
      if (!query.passes(idx.relationKind(p))) continue;
      // The same-file rule below, checked before the reverse relation is written out.
      const std::string_view from = idx.relationFromFile(p);
      if (!sym.File.empty() && !from.empty() && from != sym.File) continue;
      owned.push_back(idx.reverseRelation(p));
    }
    const Relation& r = collected != nullptr ? *collected : owned.back();
    if (!sym.File.empty() && !r.From.File.empty() && r.From.File != sym.File) continue;
    if (!query.passes(r.Kind)) continue;
    if (query.omitNative && isNativeTarget(r, idx)) continue;
    if (r.To.Name == sym.Name && (r.To.File.empty() || r.To.File == sym.File)) continue;
    kept.push_back(&r);
  }
  return kept;
}

struct Frame {
  long long depth;
  std::vector<Relation> owned;  // the reverse relations `kept` points to
  std::vector<const Relation*> kept;
  size_t next = 0;  // next relation to grow children from
  // The candidates of the relation being grown: a list of the index, or those of them the
  // same-file rule left (held here, as frames move when the stack grows).
  std::span<const uint32_t> shared;
  std::vector<uint32_t> sameFile;
  bool ownCands = false;
  size_t candPos = 0;

  std::span<const uint32_t> cands() const { return ownCands ? std::span<const uint32_t>(sameFile) : shared; }
  void clearCands() {
    shared = {};
    ownCands = false;
  }
};

// The views of the relations a node of a name-matched index keeps.
std::vector<RelationView> viewsOf(const std::vector<const Relation*>& kept) {
  std::vector<RelationView> views;
  views.reserve(kept.size());
  for (const Relation* r : kept) views.push_back({&r->From, &r->To, r->Kind});
  return views;
}

}  // namespace

namespace {

constexpr uint32_t kMaxExpanded = 3;  // candidates by name shown one by one; more make one leaf

std::string_view lastPart(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

const Symbol kNoSymbol;

// The relations of one node of a resolved index as the visitor is handed them, their notes, and
// what grows below each. The views point into the index, or into `owned` for a target made up
// for the node (the short name standing for many candidates).
struct ShownNode {
  std::vector<RelationView> views;
  NodeNotes notes;
  std::vector<uint32_t> child;  // per relation: the target to grow; npos: a leaf of its target
  std::vector<std::unique_ptr<const Symbol>> owned;

  // Empty again, keeping the buffers.
  void clear() {
    views.clear();
    notes.byName = false;
    notes.candidates = 0;
    notes.relations.clear();
    child.clear();
    owned.clear();
  }
};

// Several relations between the same two declarations with the same kind are shown once: the
// pair is the target's position, or where the index holds no declaration for it, its identity
// "File:Name" (kept as views, compared as that text).
struct PairKey {
  std::string_view kind;
  uint32_t child;
  std::string_view file, name;  // child == npos only
  bool crowd;                   // stands for candidates

  uint64_t hash() const {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::string_view s) {
      for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    };
    mix(kind);
    h = (h ^ child) * 1099511628211ull;
    if (child == projectIndex::npos) {
      mix(file);
      mix(":");
      mix(name);
    }
    return crowd ? ~h : h;
  }
  bool operator==(const PairKey& o) const {
    if (kind != o.kind || child != o.child || crowd != o.crowd) return false;
    if (child != projectIndex::npos) return true;
    // File + ":" + Name on both sides, compared without writing them out.
    if (file.size() + name.size() != o.file.size() + o.name.size()) return false;
    auto at = [](const PairKey& k, size_t i) { return i < k.file.size() ? k.file[i] : i == k.file.size() ? ':' : k.name[i - k.file.size() - 1]; };
    const size_t n = file.size() + 1 + name.size();
    for (size_t i = 0; i < n; ++i)
      if (at(*this, i) != at(o, i)) return false;
    return true;
  }
};

// The places in a ShownNode of the pairs seen, looked up by hash: a short list scanned for the few
// relations most nodes have, a table beyond.
class PairIndex {
 public:
  // The place of `key` among the first `size` relations; npos when new (the caller then adds it
  // at place `size`).
  uint32_t findOrAdd(const PairKey& key, const std::vector<PairKey>& keys, uint32_t size) {
    const uint64_t h = key.hash();
    if (table_.empty()) {
      for (size_t i = 0; i < hashes_.size(); ++i)
        if (hashes_[i] == h && keys[i] == key) return static_cast<uint32_t>(i);
      hashes_.push_back(h);
      if (hashes_.size() > kScan) {
        for (size_t i = 0; i < hashes_.size(); ++i) table_.emplace(hashes_[i], static_cast<uint32_t>(i));
      }
      return projectIndex::npos;
    }
    auto [first, last] = table_.equal_range(h);
    for (auto it = first; it != last; ++it)
      if (keys[it->second] == key) return it->second;
    table_.emplace(h, size);
    return projectIndex::npos;
  }

  void clear() {
    hashes_.clear();
    // Clearing a hash table zeroes all its buckets, as many as its largest node needed: a node
    // that did not use it leaves it alone, and one much smaller than the buckets drops them.
    if (table_.empty()) return;
    if (table_.bucket_count() > 8 * table_.size()) table_ = {};
    else table_.clear();
  }

 private:
  static constexpr size_t kScan = 32;
  std::vector<uint64_t> hashes_;
  std::unordered_multimap<uint64_t, uint32_t> table_;
};

// What finding one node's relations needs besides the node: reused from node to node, so a walk
// over many roots allocates for the largest node only.
struct ShownScratch {
  std::vector<uint32_t> positions;
  std::vector<PairKey> keys;
  PairIndex seen;

  void clear() {
    positions.clear();
    keys.clear();
    seen.clear();
  }
};

// The relations of the node `sym` at `pos` (npos: a symbol the index does not hold) in a resolved
// index: its collected relations, each shown at the declarations it is bound to, then the
// reverse relations of those bound to it; one per kind and pair. Without `sites`, the notes keep
// no lines of sites (a list shows none).
void shownRelations(const Symbol& sym, uint32_t pos, const projectIndex& idx, const QueryOptions& query,
                    CallerPositions* callers, ShownNode& node, ShownScratch& scratch, bool sites) {
  scratch.clear();
  positionsUnder(sym.Name, idx, scratch.positions);
  const std::vector<uint32_t>& positions = scratch.positions;
  std::vector<PairKey>& keys = scratch.keys;
  PairIndex& seen = scratch.seen;
  auto add = [&](const RelationView& view, const PairKey& key, bool byName, uint32_t candidates, uint32_t child,
                 const Relation& fwd, std::span<const uint32_t> more) {
    const auto n = static_cast<uint32_t>(node.views.size());
    const uint32_t at = seen.findOrAdd(key, keys, n);
    const bool fresh = at == projectIndex::npos;
    RelationNote* note;
    if (fresh) {
      node.views.push_back(view);
      keys.push_back(key);
      node.child.push_back(child);
      note = &node.notes.relations.emplace_back();
      note->byName = byName;
      note->candidates = candidates;
      note->count = 0;
    } else {
      note = &node.notes.relations[at];
      note->byName = note->byName && byName;  // a fact outweighs a guess
    }
    note->count += 1 + static_cast<uint32_t>(more.size());
    if (sites) {
      note->sites.push_back(static_cast<uint32_t>(fwd.To.Line));
      note->sites.insert(note->sites.end(), more.begin(), more.end());
    }
    return fresh;
  };

  for (uint32_t p : positions) {
    const Relation& r = *idx.collectedRelation(p);
    if (!sym.File.empty() && !r.From.File.empty() && r.From.File != sym.File) continue;
    if (!query.passes(r.Kind)) continue;
    if (query.omitNative && isNativeTarget(r, idx)) continue;
    const auto b = idx.binding(p);
    if (b.how == Bound::Outside) {
      if (r.To.Name == sym.Name && (r.To.File.empty() || r.To.File == sym.File)) continue;
      add({&r.From, &r.To, r.Kind}, {r.Kind, projectIndex::npos, r.To.File, r.To.Name, false}, false, 0,
          projectIndex::npos, r, b.moreLines);
      continue;
    }
    if (b.how == Bound::ByName && b.targets.size() > kMaxExpanded) {
      // The target standing for the candidates is made for the pair's first relation only.
      const std::string_view shortName = lastPart(r.To.Name);
      auto to = std::make_unique<const Symbol>(Symbol{std::string(shortName), r.To.Kind, "", 0, ""});
      if (add({&r.From, to.get(), r.Kind}, {r.Kind, projectIndex::npos, "", shortName, true}, true,
              static_cast<uint32_t>(b.targets.size()), projectIndex::npos, r, b.moreLines))
        node.owned.push_back(std::move(to));
      continue;
    }
    for (uint32_t t : b.targets) {
      if (t == pos) continue;
      add({&r.From, &idx.target(t), r.Kind}, {r.Kind, t, {}, {}, false}, b.how == Bound::ByName, 0, t, r,
          b.moreLines);
    }
  }
  if (pos != projectIndex::npos) {
    // Relations matched by name to more candidates than are shown one by one: counted per kind
    // on one line, as their forward side is.
    std::vector<std::pair<std::string_view, uint32_t>> crowd;
    for (uint32_t p : idx.boundTo(pos)) {
      const Relation& r = *idx.collectedRelation(p);
      const std::string_view rev = reverseRelationKind(r.Kind);
      if (!query.passes(rev)) continue;
      const auto b = idx.binding(p);
      if (b.how == Bound::ByName && b.targets.size() > kMaxExpanded) {
        auto it = std::find_if(crowd.begin(), crowd.end(), [&](const auto& c) { return c.first == rev; });
        if (it == crowd.end()) crowd.emplace_back(rev, 1);
        else ++it->second;
        continue;
      }
      if (query.omitNative && isNativeTarget(Relation{sym, r.From, std::string(rev)}, idx)) continue;
      const uint32_t caller = callers != nullptr ? callers->of(p) : idx.positionOf(r.From);
      if (caller == pos) continue;
      const PairKey key = caller != projectIndex::npos ? PairKey{rev, caller, {}, {}, false}
                                                       : PairKey{rev, caller, r.From.File, r.From.Name, false};
      add({&sym, &r.From, rev}, key, b.how == Bound::ByName, 0, caller, r, b.moreLines);
    }
    for (const auto& [rev, n] : crowd) {
      node.views.push_back({&sym, &kNoSymbol, rev});
      node.child.push_back(projectIndex::npos);
      RelationNote& c = node.notes.relations.emplace_back();
      c.byName = true;
      c.candidates = n;
      c.count = n;
    }
  }
}

struct ScopedFrame {
  long long depth;
  ShownNode shown;
  size_t next = 0;
};

bool walkScoped(const Symbol& root, const projectIndex& idx, std::unordered_set<std::string>& visited,
                const QueryOptions& query, TreeVisitor& visitor, CallerPositions* callers) {
  const long long maxDepth = query.treeDepth();
  const QueryControl& control = query.control;
  thread_local ShownScratch scratch;
  if (maxDepth <= 0) {
    // The root alone: its node is made in buffers kept from root to root.
    thread_local ShownNode shown;
    shown.clear();
    const uint32_t pos = callers != nullptr ? callers->rootPosition(root) : idx.positionOf(root);
    shownRelations(root, pos, idx, query, callers, shown, scratch, !query.rootsOnly());
    if (!visitor.enterNoted(root, shown.views, shown.notes)) return false;
    if (control.stop()) return false;
    visitor.leave();
    return true;
  }
  std::vector<ScopedFrame> stack;
  auto push = [&](const Symbol& sym, uint32_t pos, long long d, bool byName) {
    ScopedFrame f{d, {}};
    shownRelations(sym, pos, idx, query, callers, f.shown, scratch, !query.rootsOnly());
    f.shown.notes.byName = byName;
    if (!visitor.enterNoted(sym, f.shown.views, f.shown.notes)) return false;
    stack.push_back(std::move(f));
    return true;
  };
  if (!push(root, callers != nullptr ? callers->rootPosition(root) : idx.positionOf(root), 0, false)) return false;
  while (!stack.empty()) {
    if (control.stop()) return false;
    ScopedFrame& f = stack.back();
    if (f.depth >= maxDepth || f.next >= f.shown.views.size()) {
      visitor.leave();
      stack.pop_back();
      continue;
    }
    const size_t i = f.next++;
    const RelationView& s = f.shown.views[i];
    const RelationNote& note = f.shown.notes.relations[i];
    if (query.filtered() ? !query.passes(s.kind) : !isForwardRelationKind(s.kind)) continue;
    if (s.to->Name.empty()) continue;  // a count of relations by name, nothing to grow
    if (!visited.insert(symbolIdentity(*s.to)).second) continue;
    if (const uint32_t child = f.shown.child[i]; child != projectIndex::npos) {
      const long long d = f.depth + 1;
      const bool byName = note.byName;
      if (!push(idx.target(child), child, d, byName)) return false;
      continue;
    }
    // A target no declaration of the index stands for, or candidates too many to show: a leaf.
    NodeNotes leaf;
    leaf.byName = note.byName;
    leaf.candidates = note.candidates;
    if (!visitor.enterNoted(*s.to, {}, leaf)) return false;
    visitor.leave();
  }
  return true;
}

}  // namespace

uint32_t CallerPositions::of(uint32_t rel) {
  if (positions_.empty()) positions_.assign(idx_.collectedCount(), kUnknown);
  if (positions_[rel] != kUnknown) return positions_[rel];
  // A relation's From is a copy of its declaration, never the index's own record, so its position
  // follows from its fields alone; the relations of one declaration stand together.
  const Symbol& from = idx_.collectedRelation(rel)->From;
  const uint32_t pos = idx_.positionOf(from);
  uint32_t first = rel, last = rel + 1;
  // Equal records; the line and the name tell most apart before the long path is compared.
  auto same = [&from](const Symbol& s) {
    return s.Line == from.Line && s.Name == from.Name && s.Kind == from.Kind && s.Package == from.Package &&
           s.File == from.File;
  };
  while (first > 0 && positions_[first - 1] == kUnknown && same(idx_.collectedRelation(first - 1)->From)) --first;
  while (last < positions_.size() && positions_[last] == kUnknown && same(idx_.collectedRelation(last)->From)) ++last;
  std::fill(positions_.begin() + first, positions_.begin() + last, pos);
  return pos;
}

uint32_t CallerPositions::rootPosition(const Symbol& root) {
  const auto n = static_cast<uint32_t>(idx_.symbolCount());
  if (!inOrder_) return idx_.positionOf(root);
  if (!runsMade_) {
    runsMade_ = true;
    findScanStarts();
  }
  if (scanFrom_.empty()) {
    inOrder_ = false;
    return idx_.positionOf(root);
  }
  while (cursor_ < n && &idx_.symbol(static_cast<uint32_t>(cursor_)) != &root) ++cursor_;
  if (cursor_ == n) {
    inOrder_ = false;
    return idx_.positionOf(root);
  }
  const auto at = static_cast<uint32_t>(cursor_++);
  // positionOf answers the first symbol with the same name, file, line and kind: one of the
  // same file's run, at or before this one, and in a run in line order one of the same line.
  constexpr uint32_t kLongScan = 64;  // past this, the index's table is the cheaper way
  const uint32_t from = scanFrom_[at];
  if (at - from > kLongScan) return idx_.positionOf(root);
  for (uint32_t q = from; q < at; ++q) {
    const Symbol& s = idx_.symbol(q);
    if (s.Line == root.Line && s.Kind == root.Kind && s.Name == root.Name) return q;
  }
  return at;
}

void CallerPositions::findScanStarts() {
  // The runs of symbols of one file. A file met again in a later run leaves no starts (an equal
  // symbol could then stand in the earlier run).
  const auto n = static_cast<uint32_t>(idx_.symbolCount());
  scanFrom_.resize(n);
  std::unordered_set<std::string_view> files;
  uint32_t run = 0, line = 0;
  bool ordered = true;
  // A run not in line order is searched from its start.
  auto endRun = [&](uint32_t end) {
    if (!ordered) std::fill(scanFrom_.begin() + run, scanFrom_.begin() + end, run);
  };
  for (uint32_t p = 0; p < n; ++p) {
    const Symbol& s = idx_.symbol(p);
    if (p == 0 || s.File != idx_.symbol(p - 1).File) {
      endRun(p);
      run = line = p;
      ordered = true;
      if (!files.insert(s.File).second) {
        scanFrom_.clear();
        return;
      }
    } else if (s.Line != idx_.symbol(p - 1).Line) {
      ordered = ordered && s.Line > idx_.symbol(p - 1).Line;
      line = p;
    }
    scanFrom_[p] = line;
  }
  endRun(n);
}

bool walkTree(const Symbol& root, const projectIndex& idx, std::unordered_set<std::string>& visited,
              const QueryOptions& query, TreeVisitor& visitor, CallerPositions* callers) {
  if (idx.scoped()) return walkScoped(root, idx, visited, query, visitor, callers);
  const long long maxDepth = query.treeDepth();
  std::vector<Frame> stack;
  auto push = [&](const Symbol& sym, long long d) {
    Frame f;
    f.depth = d;
    f.kept = relationsOf(sym, idx, query, f.owned);
    if (!visitor.enter(sym, viewsOf(f.kept))) return false;
    stack.push_back(std::move(f));
    return true;
  };
  if (!push(root, 0)) return false;
  while (!stack.empty()) {
    if (query.control.stop()) return false;
    const size_t top = stack.size() - 1;
    Frame& f = stack[top];
    if (const auto cands = f.cands(); f.candPos < cands.size()) {
      const Symbol& child = idx.symbol(cands[f.candPos++]);
      const long long childDepth = f.depth + 1;
      if (!push(child, childDepth)) return false;
      continue;
    }
    f.clearCands();
    if (f.depth >= maxDepth || f.next >= f.kept.size()) {
      visitor.leave();
      stack.pop_back();
      continue;
    }
    const Relation& r = *f.kept[f.next++];
    if (query.filtered() ? !query.passes(r.Kind) : !isForwardRelationKind(r.Kind)) continue;
    if (!visited.insert(symbolIdentity(r.To)).second) continue;

    std::span<const uint32_t> cands = idx.lookup(util::toLower(r.To.Name));
    const bool scoped = isFileScopedKind(r.To.Kind);
    if (cands.empty() && !scoped) {
      size_t dot = r.To.Name.rfind('.');
      if (dot != std::string::npos) cands = idx.lookup(util::toLower(std::string_view(r.To.Name).substr(dot + 1)));
    }
    if (!cands.empty() && !r.To.File.empty() && scoped) {
      f.sameFile.clear();
      for (uint32_t c : cands)
        if (idx.symbol(c).File == r.To.File) f.sameFile.push_back(c);
      if (!f.sameFile.empty()) {
        f.ownCands = true;
        f.candPos = 0;
        continue;
      }
      cands = {};
    }
    if (!cands.empty()) {
      f.shared = cands;
      f.candPos = 0;
      continue;
    }
    // A target no symbol of the index declares: a leaf holding the target as recorded.
    if (!visitor.enter(r.To, {})) return false;
    visitor.leave();
  }
  return true;
}

}  // namespace tarnwick::outline
