#include "outline/tree.h"

#include <algorithm>
#include <unordered_map>

#include "outline/natives.h"
#include "util/text.h"

namespace tarnwick::outline {

namespace {

// The positions of the relations recorded under `name` or under any part of it after a ".", in
// index order. Each list is ascending and no position is in two lists (their names differ), so
// each is merged into the positions gathered so far.
std::vector<uint32_t> positionsUnder(std::string_view name, const projectIndex& idx) {
  std::vector<uint32_t> positions;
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

const std::vector<const Relation*> kNoRelations;

}  // namespace

namespace {

// One relation of a node as a resolved index shows it, and what grows below it.
struct Shown {
  Relation rel;
  RelationNote note;
  uint32_t child = projectIndex::npos;  // the target to grow; npos: a leaf of rel.To
};

constexpr uint32_t kMaxExpanded = 3;  // candidates by name shown one by one; more make one leaf

std::string_view lastPart(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// The relations of the node at `pos` (npos: a symbol the index does not hold) in a resolved
// index: its collected relations, each shown at the declarations it is bound to, then the
// reverse relations of those bound to it; one per kind and pair.
std::vector<Shown> shownRelations(const Symbol& sym, uint32_t pos, const projectIndex& idx, const QueryOptions& query) {
  const std::vector<uint32_t> positions = positionsUnder(sym.Name, idx);

  std::vector<Shown> out;
  std::unordered_map<std::string, size_t> seen;  // kind and pair -> place in out
  auto add = [&](Relation rel, bool byName, uint32_t candidates, uint32_t child, const Relation& fwd,
                 std::span<const uint32_t> more) {
    std::string key = rel.Kind + '\n' + (child != projectIndex::npos ? std::to_string(child) : symbolIdentity(rel.To));
    if (candidates > 0) key += "\n*";
    auto [it, fresh] = seen.try_emplace(std::move(key), out.size());
    Shown* s;
    if (fresh) {
      out.push_back(Shown{std::move(rel), RelationNote{}, child});
      s = &out.back();
      s->note.byName = byName;
      s->note.candidates = candidates;
      s->note.count = 0;
    } else {
      s = &out[it->second];
      s->note.byName = s->note.byName && byName;  // a fact outweighs a guess
    }
    s->note.count += 1 + static_cast<uint32_t>(more.size());
    s->note.sites.push_back(static_cast<uint32_t>(fwd.To.Line));
    s->note.sites.insert(s->note.sites.end(), more.begin(), more.end());
  };

  for (uint32_t p : positions) {
    const Relation& r = *idx.collectedRelation(p);
    if (!sym.File.empty() && !r.From.File.empty() && r.From.File != sym.File) continue;
    if (!query.passes(r.Kind)) continue;
    if (query.omitNative && isNativeTarget(r, idx)) continue;
    const auto b = idx.binding(p);
    if (b.how == Bound::Outside) {
      if (r.To.Name == sym.Name && (r.To.File.empty() || r.To.File == sym.File)) continue;
      add(r, false, 0, projectIndex::npos, r, b.moreLines);
      continue;
    }
    if (b.how == Bound::ByName && b.targets.size() > kMaxExpanded) {
      Relation summary{r.From, Symbol{std::string(lastPart(r.To.Name)), r.To.Kind, "", 0, ""}, r.Kind};
      add(std::move(summary), true, static_cast<uint32_t>(b.targets.size()), projectIndex::npos, r, b.moreLines);
      continue;
    }
    for (uint32_t t : b.targets) {
      if (t == pos) continue;
      add(Relation{r.From, idx.target(t), r.Kind}, b.how == Bound::ByName, 0, t, r, b.moreLines);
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
      Relation shown{sym, r.From, std::string(rev)};
      if (query.omitNative && isNativeTarget(shown, idx)) continue;
      const uint32_t caller = idx.positionOf(r.From);
      if (caller == pos) continue;
      add(std::move(shown), b.how == Bound::ByName, 0, caller, r, b.moreLines);
    }
    for (const auto& [rev, n] : crowd) {
      Shown c{Relation{sym, Symbol{}, std::string(rev)}, RelationNote{}, projectIndex::npos};
      c.note.byName = true;
      c.note.candidates = n;
      c.note.count = n;
      out.push_back(std::move(c));
    }
  }
  return out;
}

struct ScopedFrame {
  long long depth;
  std::vector<Shown> shown;
  size_t next = 0;
};

bool enterShown(TreeVisitor& visitor, const Symbol& sym, const std::vector<Shown>& shown, bool byName,
                uint32_t candidates) {
  std::vector<const Relation*> rels;
  NodeNotes notes;
  notes.byName = byName;
  notes.candidates = candidates;
  rels.reserve(shown.size());
  notes.relations.reserve(shown.size());
  for (const Shown& s : shown) {
    rels.push_back(&s.rel);
    notes.relations.push_back(s.note);
  }
  return visitor.enterNoted(sym, rels, notes);
}

bool walkScoped(const Symbol& root, const projectIndex& idx, std::unordered_set<std::string>& visited,
                const QueryOptions& query, TreeVisitor& visitor) {
  const long long maxDepth = query.treeDepth();
  const QueryControl& control = query.control;
  std::vector<ScopedFrame> stack;
  auto push = [&](const Symbol& sym, uint32_t pos, long long d, bool byName) {
    ScopedFrame f{d, shownRelations(sym, pos, idx, query)};
    if (!enterShown(visitor, sym, f.shown, byName, 0)) return false;
    stack.push_back(std::move(f));
    return true;
  };
  if (!push(root, idx.positionOf(root), 0, false)) return false;
  while (!stack.empty()) {
    if (control.stop()) return false;
    ScopedFrame& f = stack.back();
    if (f.depth >= maxDepth || f.next >= f.shown.size()) {
      visitor.leave();
      stack.pop_back();
      continue;
    }
    const Shown& s = f.shown[f.next++];
    if (query.filtered() ? !query.passes(s.rel.Kind) : !isForwardRelationKind(s.rel.Kind)) continue;
    if (s.rel.To.Name.empty()) continue;  // a count of relations by name, nothing to grow
    if (!visited.insert(symbolIdentity(s.rel.To)).second) continue;
    if (s.child != projectIndex::npos) {
      const long long d = f.depth + 1;
      const uint32_t child = s.child;
      const bool byName = s.note.byName;
      if (!push(idx.target(child), child, d, byName)) return false;
      continue;
    }
    // A target no declaration of the index stands for, or candidates too many to show: a leaf.
    if (!enterShown(visitor, s.rel.To, {}, s.note.byName, s.note.candidates)) return false;
    visitor.leave();
  }
  return true;
}

}  // namespace

bool walkTree(const Symbol& root, const projectIndex& idx, std::unordered_set<std::string>& visited,
              const QueryOptions& query, TreeVisitor& visitor) {
  if (idx.scoped()) return walkScoped(root, idx, visited, query, visitor);
  const long long maxDepth = query.treeDepth();
  std::vector<Frame> stack;
  auto push = [&](const Symbol& sym, long long d) {
    Frame f;
    f.depth = d;
    f.kept = relationsOf(sym, idx, query, f.owned);
    if (!visitor.enter(sym, f.kept)) return false;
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
    if (!visitor.enter(r.To, kNoRelations)) return false;
    visitor.leave();
  }
  return true;
}

}  // namespace tarnwick::outline
