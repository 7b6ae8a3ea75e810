#pragma once
// Relation trees. A tree is grown depth first from a root symbol: each node carries the
// relations recorded for its symbol, and below it the symbols those relations point to, down
// to the requested depth. The walk hands each node to a visitor as soon as it is known, so a
// caller can render a tree while it grows and stop at any node.
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "outline/extractor.h"
#include "outline/index.h"
#include "outline/query.h"

namespace tarnwick::outline {

// What scoped resolution says of one relation as shown: several relations between the same two
// declarations with the same kind are shown once, with every site.
struct RelationNote {
  bool byName = false;     // matched by name only: a candidate, not a fact
  uint32_t count = 1;      // relations shown as this one
  uint32_t candidates = 0; // > 0: stands for this many candidates by name, not expanded
  std::vector<uint32_t> sites;  // the lines of its sites, in order (0: unknown)
};

// What scoped resolution says of a node: walks under name matching give none.
struct NodeNotes {
  bool byName = false;      // reached through a relation matched by name
  uint32_t candidates = 0;  // > 0: a leaf standing for this many candidates by name
  std::vector<RelationNote> relations;  // one per relation of the node, in order
};

// A relation as a node shows it: the two records it joins and its kind. The records live in the
// index, or in the walk while the visitor is in the node.
struct RelationView {
  const Symbol* from;
  const Symbol* to;
  std::string_view kind;
};

class TreeVisitor {
 public:
  virtual ~TreeVisitor() = default;
  // A node with its relations in index order. Its children follow as further enter/leave pairs
  // before its own leave, so a node's depth is the number of nodes entered and not yet left (a
  // root's is 0). Returning false stops the walk; no leave follows for that node.
  virtual bool enter(const Symbol& sym, std::span<const RelationView> relations) = 0;
  // The same with what scoped resolution says of the node (the walk calls this one when the
  // index is resolved); the default forgets the notes.
  virtual bool enterNoted(const Symbol& sym, std::span<const RelationView> relations, const NodeNotes& notes) {
    (void)notes;
    return enter(sym, relations);
  }
  virtual void leave() = 0;
};

// The position of the declaration each collected relation of a resolved index starts from (npos:
// none), found once for a walk over many roots: every node asks it of the relations bound to it.
// Found on first demand, for all the relations next to it that start from the same declaration.
//
// It also finds the roots' own positions, as positionOf would: the roots of a whole-project list
// are the index's symbols in index order, so each is found by moving on from the last one, and
// the first symbol equal to it is looked for among the symbols of its file and line alone.
class CallerPositions {
 public:
  explicit CallerPositions(const projectIndex& idx) : idx_(idx) {}
  uint32_t of(uint32_t rel);
  // positionOf(root), for roots asked for in index order (any other order costs one pass over
  // the index, then positionOf itself).
  uint32_t rootPosition(const Symbol& root);

 private:
  static constexpr uint32_t kUnknown = projectIndex::npos - 1;
  const projectIndex& idx_;
  std::vector<uint32_t> positions_;  // by collected relation; made on first use
  // By symbol: where a symbol equal to it may first stand (the first of its line in a run of
  // its file's symbols in line order, else the run's start); made on first use, left empty when
  // one file's symbols lie in two runs (the roots then fall back to positionOf).
  std::vector<uint32_t> scanFrom_;
  void findScanStarts();
  bool runsMade_ = false;
  size_t cursor_ = 0;  // where the next root is looked for
  bool inOrder_ = true;
};

// Grows the tree of the root `sym` as `query` asks (its depth, none below the roots of a list; its
// relation filter; its native filter; its cancellation, asked at every node), sharing `visited`
// (target identities "File:Name") with the caller. `callers`, when given, is the index's. Returns
// false when the visitor or the cancellation stopped it.
bool walkTree(const Symbol& sym, const projectIndex& idx, std::unordered_set<std::string>& visited,
              const QueryOptions& query, TreeVisitor& visitor, CallerPositions* callers = nullptr);

// The identity of a relation target or root during tree building.
inline std::string symbolIdentity(const Symbol& s) { return s.File + ":" + s.Name; }

}  // namespace tarnwick::outline
