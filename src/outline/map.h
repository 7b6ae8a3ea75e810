#pragma once
// The project map's ranking: a graph with a node per declaration of an index and an edge per
// relation from one declaration to others (calls, uses, extends, implements, imports, accesses),
// scored by PageRank. The graph and the scores without a focus are computed once per index and
// kept beside the warm index (MapCache) until a file changes; a focus is a personalisation of
// the same graph, ranked on demand and kept for a few focuses.
//
// Edges come from one function, relationTargets: the declarations a relation reaches, and
// whether it reaches them exactly or matched by name. A relation matched by name to k
// declarations gives each of them 1/k of its weight.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "outline/index.h"

namespace tarnwick::outline {

// How a relation's target was matched to declarations.
enum class Resolution { Exact, ByName };

struct RelationTargets {
  std::span<const uint32_t> decls;  // positions in the index; empty: no declaration of the project
  Resolution how = Resolution::ByName;
  // `decls` is a list the index keeps (it lives as long as the index), so the same storage is the
  // same list; false when it lies in the caller's scratch vector.
  bool lasting = true;
};

// The declarations the collected relation at index position `rel` points to: the one place the
// map asks how a relation was matched. In an index resolved by scope, the resolver's binding (exact
// where scope bound it, by name where it kept candidates, nothing for a target outside the project).
// Otherwise the relation is matched by name, as the name-only trees match it: the declarations
// filed under its target's name (any case), failing that under the part after the last "."; a
// template, block or macro only in the file the relation names. A built-in of Go and a keyword or
// standard function of PHP or JavaScript that the project does not declare reach nothing.
// `scratch` holds a list made for this call.
RelationTargets relationTargets(const projectIndex& idx, uint32_t rel, std::vector<uint32_t>& scratch);

// The relation kinds that are edges of the map: calls, uses, extends, implements, imports, accesses.
bool isMapEdgeKind(std::string_view kind);

// A test file by its path: "_test.go", a base name holding ".test." or ".spec.", or a directory
// "test", "tests" or "__tests__" on the way.
bool isTestFile(std::string_view rel);

// A directed graph whose edges each lead from one node to a group of nodes that share the edge's
// weight equally. Groups are kept once however many edges reach them.
class SymbolGraph {
 public:
  class Builder {
   public:
    // `lasting`: a storage whose parts are each one list of their own (an index's bound targets):
    // a key inside it is found by its place there rather than by hashing.
    explicit Builder(size_t nodes, std::span<const uint32_t> lasting = {}) : nodes_(nodes), lasting_(lasting) {}
    // One edge of weight 1 from `from` to the group `targets`. `key` names the group when the same
    // list reaches it again (a lasting list's storage); null: the group is found by its contents.
    void add(uint32_t from, std::span<const uint32_t> targets, const void* key = nullptr);
    SymbolGraph finish();

   private:
    struct KeyHash {
      size_t operator()(const std::pair<const void*, size_t>& k) const noexcept;
    };
    struct ListHash {
      size_t operator()(const std::vector<uint32_t>& v) const noexcept;
    };
    uint32_t groupOf(std::span<const uint32_t> targets, const void* key);

    size_t nodes_;
    std::span<const uint32_t> lasting_;
    std::vector<uint32_t> groupAt_;  // by place in lasting_: the group of the list starting there
    std::vector<std::pair<uint32_t, uint32_t>> edges_;  // (from, group)
    std::vector<uint32_t> groupBegin_{0};
    std::vector<uint32_t> members_;
    std::unordered_map<std::pair<const void*, size_t>, uint32_t, KeyHash> byKey_;
    std::unordered_map<std::vector<uint32_t>, uint32_t, ListHash> byContents_;
  };

  size_t nodeCount() const { return edgeBegin_.empty() ? 0 : edgeBegin_.size() - 1; }
  size_t edgeCount() const { return edgeGroup_.size(); }
  size_t groupCount() const { return groupBegin_.empty() ? 0 : groupBegin_.size() - 1; }
  // The groups the edges from `node` lead to, one entry per edge.
  std::span<const uint32_t> groupsFrom(uint32_t node) const {
    return {edgeGroup_.data() + edgeBegin_[node], edgeGroup_.data() + edgeBegin_[node + 1]};
  }
  std::span<const uint32_t> members(uint32_t group) const {
    return {members_.data() + groupBegin_[group], members_.data() + groupBegin_[group + 1]};
  }

 private:
  friend class Builder;
  std::vector<uint32_t> edgeBegin_;  // by node, and one past the last
  std::vector<uint32_t> edgeGroup_;  // grouped by source node
  std::vector<uint32_t> groupBegin_;
  std::vector<uint32_t> members_;
};

struct PageRankOptions {
  double damping = 0.85;
  double tolerance = 1e-6;  // stop when the scores move less than this in sum
  int maxIterations = 100;
};

// PageRank of every node: the scores sum to 1. `personal` weighs where a random jump lands (and
// where the rank of a node without edges goes); empty means every node alike. Deterministic: the
// same graph and weights give the same scores, bit for bit.
std::vector<double> pageRank(const SymbolGraph& g, std::span<const double> personal = {},
                             const PageRankOptions& opts = {});

// What a map is personalised towards: declarations (positions in the index) and whole files.
struct MapFocus {
  std::vector<uint32_t> symbols;  // ascending, no duplicates
  std::vector<std::string> files;  // ascending, no duplicates; also the files of `symbols`
  bool empty() const { return symbols.empty() && files.empty(); }
  // Names the focus for the cache.
  std::string key() const;
};

// The declarations of an index, ranked.
struct MapRanking {
  // By index position: the PageRank score times the number of declarations (1 is the mean), a
  // test file's at a tenth unless its file is focused.
  std::vector<double> score;
  // Every position, best first; equal scores in index order (visitRanked orders them by name).
  std::vector<uint32_t> order;
};

// Hands `visit` the positions `keep` accepts, best first, equal scores by name, then file, then
// line, then position, until it returns false or `most` were handed over. A tie is ordered only
// as far as it is read.
void visitRanked(const projectIndex& idx, const MapRanking& r, const std::function<bool(uint32_t)>& keep, size_t most,
                 const std::function<bool(uint32_t)>& visit);

// A share of a personalisation that goes to the focus; the rest is spread over every declaration,
// so that the part of the project the focus does not reach is still ordered.
inline constexpr double kFocusShare = 0.9;
// What a test file's declarations count for, unless focused.
inline constexpr double kTestFileWeight = 0.1;

// What the map reads from one file's records, whatever the rest of the project is: the
// relations of a map edge kind with the declaration each starts from, and which of its
// declarations lie in test files. Made once per extraction and shared by every graph of an
// index that holds the same extraction.
struct MapFilePart;

// The graph of an index: a node per declaration (by position), an edge per relation of a map
// edge kind from a declaration to the declarations relationTargets gives, itself left out.
struct MapGraph {
  SymbolGraph graph;
  size_t exactEdges = 0;   // relations that reached their targets exactly
  size_t byNameEdges = 0;  // relations matched by name
  std::vector<uint8_t> inTestFile;  // by node: 1 when its file is a test file
  std::vector<std::shared_ptr<const MapFilePart>> parts;  // by file of the index
};
// `before`: the graph of an index of the same project a moment ago (or null); the parts of the
// files both indexes share are taken from it. The graph is the one made without it.
MapGraph buildMapGraph(const projectIndex& idx, const MapGraph* before = nullptr);

MapRanking rankMap(const projectIndex& idx, const MapGraph& g, const MapFocus& focus = {});

// A ranked index: its graph, its ranking without a focus, and the last few focused rankings.
class RankedIndex {
 public:
  // `before`: the ranked index of the index before (or null), whose file parts are reused.
  explicit RankedIndex(const projectIndex& idx, const RankedIndex* before = nullptr);
  const MapGraph& graph() const { return graph_; }
  const MapRanking& base() const { return base_; }
  // The ranking for `focus` (the base one when it is empty), made on first use.
  std::shared_ptr<const MapRanking> focused(const projectIndex& idx, const MapFocus& focus) const;

 private:
  static constexpr size_t kFocusesKept = 4;
  MapGraph graph_;
  MapRanking base_;
  mutable std::mutex mu_;
  mutable std::vector<std::pair<std::string, std::shared_ptr<const MapRanking>>> focused_;  // most recent last
};

// The ranked index of each warm index, by the key of the extractors that built it: made when the
// index is first seen, given again while the same index is asked for, dropped when another takes
// its place. It holds no index alive.
class MapCache {
 public:
  std::shared_ptr<const RankedIndex> ranked(const std::string& key, const std::shared_ptr<const projectIndex>& idx);

 private:
  struct Slot {
    std::weak_ptr<const projectIndex> index;
    std::shared_ptr<const RankedIndex> ranked;
    std::shared_ptr<std::mutex> building = std::make_shared<std::mutex>();
  };
  std::mutex mu_;
  std::vector<std::pair<std::string, Slot>> slots_;
};

}  // namespace tarnwick::outline
