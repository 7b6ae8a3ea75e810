#include "outline/map.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

#include "outline/natives.h"
#include "util/text.h"

namespace tarnwick::outline {

namespace {

// `s` lower-cased into `out`, as the index files its names.
void lowerInto(std::string& out, std::string_view s) {
  out.clear();
  for (char ch : s) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      out = util::toLower(s);
      return;
    }
    out += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
  }
}

bool isGoFile(std::string_view path) { return util::endsWith(path, ".go"); }

// A target that belongs to the language, not to the project: a built-in of Go called from Go,
// or a keyword or standard function of the relation's family that no declaration of the project
// is named after.
bool languageTarget(const projectIndex& idx, const Relation& r, const std::string& lowerName) {
  if (isGoFile(r.From.File)) return isGoBuiltin(r.To.Name);
  const LanguageFamily family = familyOfFile(r.From.File);
  return family != LanguageFamily::Other && isFamilyNative(family, r.To.Name) && idx.lookup(lowerName).empty();
}

}  // namespace

RelationTargets relationTargets(const projectIndex& idx, uint32_t rel, std::vector<uint32_t>& scratch) {
  RelationTargets out;
  if (idx.scoped()) {
    // The resolver's binding: exact when scope bound it, by name when it kept candidates.
    const auto b = idx.binding(rel);
    if (b.how == Bound::Outside) return out;
    out.how = b.how == Bound::Scoped ? Resolution::Exact : Resolution::ByName;
    // A target the project declares without a symbol of its own (an interface's method) is no
    // node of the map.
    const auto n = static_cast<uint32_t>(idx.symbolCount());
    if (std::all_of(b.targets.begin(), b.targets.end(), [n](uint32_t t) { return t < n; })) {
      out.decls = b.targets;
      return out;
    }
    scratch.clear();
    for (uint32_t t : b.targets)
      if (t < n) scratch.push_back(t);
    out.decls = scratch;
    out.lasting = false;
    return out;
  }
  const Relation& r = *idx.collectedRelation(rel);
  const std::string& name = r.To.Name;
  if (name.empty()) return out;
  thread_local std::string key;
  lowerInto(key, name);
  std::span<const uint32_t> cands = idx.lookup(key);
  const bool scoped = isFileScopedKind(r.To.Kind);
  if (cands.empty() && !scoped) {
    const size_t dot = key.rfind('.');
    if (dot != std::string::npos) cands = idx.lookup(std::string_view(key).substr(dot + 1));
  }
  if (cands.empty() || languageTarget(idx, r, key)) return out;
  if (!cands.empty() && scoped && !r.To.File.empty()) {
    scratch.clear();
    for (uint32_t c : cands)
      if (idx.symbol(c).File == r.To.File) scratch.push_back(c);
    out.decls = scratch;
    out.lasting = false;
    return out;
  }
  out.decls = cands;
  return out;
}

bool isMapEdgeKind(std::string_view kind) {
  return kind == kinds::Calls || kind == kinds::Uses || kind == kinds::Extends || kind == kinds::Implements ||
         kind == kinds::Imports || kind == kinds::Accesses;
}

bool isTestFile(std::string_view rel) {
  const size_t slash = rel.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  if (util::endsWith(base, "_test.go")) return true;
  if (base.find(".test.") != std::string_view::npos || base.find(".spec.") != std::string_view::npos) return true;
  if (slash == std::string_view::npos) return false;
  const std::string_view dirs = rel.substr(0, slash);
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find('/', start);
    if (end == std::string_view::npos) end = dirs.size();
    const std::string_view d = dirs.substr(start, end - start);
    if (d == "test" || d == "tests" || d == "__tests__") return true;
    start = end + 1;
  }
  return false;
}

// ---- the graph ----

size_t SymbolGraph::Builder::KeyHash::operator()(const std::pair<const void*, size_t>& k) const noexcept {
  return std::hash<const void*>()(k.first) ^ (k.second * 0x9E3779B97F4A7C15ull);
}

size_t SymbolGraph::Builder::ListHash::operator()(const std::vector<uint32_t>& v) const noexcept {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t x : v) h = (h ^ x) * 1099511628211ull;
  return static_cast<size_t>(h);
}

uint32_t SymbolGraph::Builder::groupOf(std::span<const uint32_t> targets, const void* key) {
  const auto next = static_cast<uint32_t>(groupBegin_.size() - 1);
  auto addGroup = [&] {
    members_.insert(members_.end(), targets.begin(), targets.end());
    groupBegin_.push_back(static_cast<uint32_t>(members_.size()));
    return next;
  };
  if (key != nullptr) {
    auto [it, added] = byKey_.try_emplace({key, targets.size()}, next);
    return added ? addGroup() : it->second;
  }
  auto [it, added] = byContents_.try_emplace(std::vector<uint32_t>(targets.begin(), targets.end()), next);
  return added ? addGroup() : it->second;
}

void SymbolGraph::Builder::add(uint32_t from, std::span<const uint32_t> targets, const void* key) {
  if (targets.empty() || from >= nodes_) return;
  edges_.emplace_back(from, groupOf(targets, key));
}

SymbolGraph SymbolGraph::Builder::finish() {
  SymbolGraph g;
  // The edges by their source node, each node's in the order they were added.
  g.edgeBegin_.assign(nodes_ + 1, 0);
  for (const auto& e : edges_) ++g.edgeBegin_[e.first + 1];
  for (size_t i = 0; i < nodes_; ++i) g.edgeBegin_[i + 1] += g.edgeBegin_[i];
  g.edgeGroup_.resize(edges_.size());
  std::vector<uint32_t> fill(g.edgeBegin_.begin(), g.edgeBegin_.end() - 1);
  for (const auto& e : edges_) g.edgeGroup_[fill[e.first]++] = e.second;
  g.groupBegin_ = std::move(groupBegin_);
  g.members_ = std::move(members_);
  edges_.clear();
  byKey_.clear();
  byContents_.clear();
  return g;
}

std::vector<double> pageRank(const SymbolGraph& g, std::span<const double> personal, const PageRankOptions& opts) {
  const size_t n = g.nodeCount();
  if (n == 0) return {};
  std::vector<double> p(n, 1.0 / static_cast<double>(n));
  if (personal.size() == n) {
    double sum = 0;
    for (double w : personal) sum += w > 0 ? w : 0;
    if (sum > 0)
      for (size_t i = 0; i < n; ++i) p[i] = (personal[i] > 0 ? personal[i] : 0) / sum;
  }
  const double d = opts.damping;
  std::vector<double> rank(n, 1.0 / static_cast<double>(n)), next(n), groupMass(g.groupCount());
  for (int it = 0; it < opts.maxIterations; ++it) {
    std::fill(groupMass.begin(), groupMass.end(), 0.0);
    double dangling = 0;
    for (uint32_t u = 0; u < n; ++u) {
      const auto groups = g.groupsFrom(u);
      if (groups.empty()) {
        dangling += rank[u];
        continue;
      }
      const double share = rank[u] / static_cast<double>(groups.size());
      for (uint32_t grp : groups) groupMass[grp] += share;
    }
    // A jump, and the rank of the nodes without edges, land where `p` says.
    const double jump = (1 - d) + d * dangling;
    for (size_t v = 0; v < n; ++v) next[v] = jump * p[v];
    for (uint32_t grp = 0; grp < groupMass.size(); ++grp) {
      if (groupMass[grp] == 0) continue;
      const auto m = g.members(grp);
      const double share = d * groupMass[grp] / static_cast<double>(m.size());
      for (uint32_t v : m) next[v] += share;
    }
    double moved = 0;
    for (size_t v = 0; v < n; ++v) moved += std::fabs(next[v] - rank[v]);
    rank.swap(next);
    if (moved < opts.tolerance) break;
  }
  return rank;
}

// ---- the map's graph and ranking ----

namespace {

// Finds the declaration a relation starts from: the symbol of its From's file, name and line.
// A per-file extractor's relations come file by file in the order of the symbols' files, so the
// file's symbols are found by moving forward through the index, and among them the line by a
// binary search; anything else (a whole-project extraction, symbols out of line order, a From
// whose line is not its declaration's) is looked up by name.
class FromFinder {
 public:
  explicit FromFinder(const projectIndex& idx) : idx_(idx), n_(static_cast<uint32_t>(idx.symbolCount())) {}

  std::optional<uint32_t> find(const Symbol& from) {
    if (inOrder_ && moveTo(from.File) && sorted_) {
      auto lineOf = [&](uint32_t p) { return idx_.symbol(p).Line; };
      uint32_t lo = begin_, hi = end_;
      while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (lineOf(mid) < from.Line) lo = mid + 1;
        else hi = mid;
      }
      for (uint32_t p = lo; p < end_ && lineOf(p) == from.Line; ++p)
        if (idx_.symbol(p).Name == from.Name) return p;
    }
    return byName(from);
  }

 private:
  // Makes [begin_, end_) the symbols of `file`; false when they are not ahead.
  bool moveTo(std::string_view file) {
    if (haveFile_ && file == file_) return true;
    uint32_t p = haveFile_ ? end_ : 0;
    while (p < n_ && idx_.symbol(p).File != file) ++p;
    if (p == n_) {
      inOrder_ = false;  // not in file order: by name from now on
      return false;
    }
    begin_ = end_ = p;
    sorted_ = true;
    while (end_ < n_ && idx_.symbol(end_).File == file) {
      if (end_ > begin_ && idx_.symbol(end_).Line < idx_.symbol(end_ - 1).Line) sorted_ = false;
      ++end_;
    }
    file_ = idx_.symbol(begin_).File;
    haveFile_ = true;
    return true;
  }

  std::optional<uint32_t> byName(const Symbol& from) {
    lowerInto(key_, from.Name);
    std::optional<uint32_t> first;
    for (uint32_t p : idx_.lookup(key_)) {
      const Symbol& s = idx_.symbol(p);
      if (s.Name != from.Name || s.File != from.File) continue;
      if (s.Line == from.Line) return p;
      if (!first) first = p;
    }
    return first;
  }

  const projectIndex& idx_;
  const uint32_t n_;
  bool inOrder_ = true;
  bool haveFile_ = false;
  std::string_view file_;
  uint32_t begin_ = 0, end_ = 0;
  bool sorted_ = false;
  std::string key_;
};

}  // namespace

namespace {

// A relation's edge, found before the graph is put together.
struct FoundEdge {
  uint32_t from;
  std::span<const uint32_t> decls;  // a list of the index, or `owned`
  std::vector<uint32_t> owned;
  bool lasting;
  Resolution how;
};

// The edges of the collected relations in [begin, end), in order.
std::vector<FoundEdge> findEdges(const projectIndex& idx, uint32_t begin, uint32_t end) {
  std::vector<FoundEdge> out;
  FromFinder decls(idx);
  std::vector<uint32_t> scratch;
  const Symbol* lastFrom = nullptr;
  std::optional<uint32_t> fromNode;
  for (uint32_t pos = begin; pos < end; ++pos) {
    const Relation* r = idx.collectedRelation(pos);
    if (!isMapEdgeKind(r->Kind)) continue;
    // A declaration's relations come one after another: its node is looked up once.
    if (lastFrom == nullptr || r->From.Name != lastFrom->Name || r->From.File != lastFrom->File ||
        r->From.Line != lastFrom->Line)
      fromNode = decls.find(r->From);
    lastFrom = &r->From;
    if (!fromNode) continue;
    const RelationTargets t = relationTargets(idx, pos, scratch);
    if (t.decls.empty() || (t.decls.size() == 1 && t.decls[0] == *fromNode)) continue;
    FoundEdge e{*fromNode, t.decls, {}, t.lasting, t.how};
    if (!t.lasting) {
      e.owned.assign(t.decls.begin(), t.decls.end());
      e.decls = {};
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

MapGraph buildMapGraph(const projectIndex& idx) {
  // The collected relations come first; the derived reverse ones follow them.
  uint32_t collected = 0;
  while (collected < idx.relationCount() && idx.collectedRelation(collected) != nullptr) ++collected;
  // A large index finds its edges in two halves at once; they are added in order, so the graph is
  // the one a single pass makes.
  std::vector<FoundEdge> first, second;
  if (collected > 50000) {
    const uint32_t mid = collected / 2;
    std::thread aside([&] { second = findEdges(idx, mid, collected); });
    first = findEdges(idx, 0, mid);
    aside.join();
  } else {
    first = findEdges(idx, 0, collected);
  }
  MapGraph out;
  SymbolGraph::Builder b(idx.symbolCount());
  for (const auto* part : {&first, &second})
    for (const FoundEdge& e : *part) {
      if (e.lasting) b.add(e.from, e.decls, e.decls.data());
      else b.add(e.from, e.owned);
      ++(e.how == Resolution::Exact ? out.exactEdges : out.byNameEdges);
    }
  out.graph = b.finish();
  return out;
}

std::string MapFocus::key() const {
  std::string k;
  for (uint32_t s : symbols) k += std::to_string(s) + ",";
  k += '|';
  for (const auto& f : files) {
    k += f;
    k += '\n';
  }
  return k;
}

MapRanking rankMap(const projectIndex& idx, const MapGraph& g, const MapFocus& focus) {
  const size_t n = idx.symbolCount();
  MapRanking out;
  if (n == 0) return out;
  // Files focused by name or by one of their declarations: their tests count in full.
  std::unordered_set<std::string_view> focusedFiles(focus.files.begin(), focus.files.end());
  for (uint32_t s : focus.symbols) focusedFiles.insert(idx.symbol(s).File);

  std::vector<double> personal;
  if (!focus.empty()) {
    const std::unordered_set<std::string_view> named(focus.files.begin(), focus.files.end());
    std::vector<char> in(n, 0);
    size_t count = 0;
    for (uint32_t s : focus.symbols) in[s] = 1;
    for (uint32_t p = 0; p < n; ++p) {
      if (in[p] == 0 && named.count(idx.symbol(p).File) > 0) in[p] = 1;
      count += in[p];
    }
    personal.assign(n, (1 - kFocusShare) / static_cast<double>(n));
    if (count > 0)
      for (uint32_t p = 0; p < n; ++p)
        if (in[p] != 0) personal[p] += kFocusShare / static_cast<double>(count);
  }
  const std::vector<double> pr = pageRank(g.graph, personal);

  out.score.resize(n);
  std::string_view lastFile;
  bool lastTest = false;
  for (uint32_t p = 0; p < n; ++p) {
    const std::string& file = idx.symbol(p).File;
    if (p == 0 || file != lastFile) {
      lastFile = file;
      lastTest = isTestFile(file) && focusedFiles.count(file) == 0;
    }
    out.score[p] = pr[p] * static_cast<double>(n) * (lastTest ? kTestFileWeight : 1.0);
  }
  // By score alone here, each tie kept in index order: the names of a tie are compared only as
  // far as an answer reads it (visitRanked).
  std::vector<std::pair<double, uint32_t>> keyed(n);
  for (uint32_t p = 0; p < n; ++p) keyed[p] = {-out.score[p], p};
  std::sort(keyed.begin(), keyed.end());
  out.order.resize(n);
  for (uint32_t i = 0; i < n; ++i) out.order[i] = keyed[i].second;
  return out;
}

void visitRanked(const projectIndex& idx, const MapRanking& r, const std::function<bool(uint32_t)>& keep, size_t most,
                 const std::function<bool(uint32_t)>& visit) {
  auto byName = [&](uint32_t a, uint32_t b) {
    const Symbol& x = idx.symbol(a);
    const Symbol& y = idx.symbol(b);
    if (x.Name != y.Name) return x.Name < y.Name;
    if (x.File != y.File) return x.File < y.File;
    if (x.Line != y.Line) return x.Line < y.Line;
    return a < b;
  };
  std::vector<uint32_t> tie;
  size_t visited = 0;
  for (size_t i = 0; i < r.order.size() && visited < most;) {
    const double score = r.score[r.order[i]];
    size_t j = i;
    tie.clear();
    for (; j < r.order.size() && r.score[r.order[j]] == score; ++j)
      if (keep(r.order[j])) tie.push_back(r.order[j]);
    const size_t take = std::min(tie.size(), most - visited);
    std::partial_sort(tie.begin(), tie.begin() + static_cast<std::ptrdiff_t>(take), tie.end(), byName);
    for (size_t t = 0; t < take; ++t) {
      ++visited;
      if (!visit(tie[t])) return;
    }
    i = j;
  }
}

RankedIndex::RankedIndex(const projectIndex& idx) : graph_(buildMapGraph(idx)), base_(rankMap(idx, graph_)) {}

std::shared_ptr<const MapRanking> RankedIndex::focused(const projectIndex& idx, const MapFocus& focus) const {
  const std::string key = focus.key();
  std::lock_guard<std::mutex> lock(mu_);
  for (size_t i = 0; i < focused_.size(); ++i)
    if (focused_[i].first == key) {
      auto hit = focused_[i];
      focused_.erase(focused_.begin() + static_cast<std::ptrdiff_t>(i));
      focused_.push_back(hit);
      return hit.second;
    }
  auto made = std::make_shared<const MapRanking>(rankMap(idx, graph_, focus));
  focused_.emplace_back(key, made);
  if (focused_.size() > kFocusesKept) focused_.erase(focused_.begin());
  return made;
}

std::shared_ptr<const RankedIndex> MapCache::ranked(const std::string& key,
                                                    const std::shared_ptr<const projectIndex>& idx) {
  auto slotFor = [&]() -> Slot& {
    for (auto& s : slots_)
      if (s.first == key) return s.second;
    slots_.emplace_back(key, Slot{});
    return slots_.back().second;
  };
  std::shared_ptr<std::mutex> building;
  {
    std::lock_guard<std::mutex> lock(mu_);
    Slot& s = slotFor();
    if (s.ranked != nullptr && s.index.lock() == idx) return s.ranked;
    building = s.building;
  }
  // One query ranks a new index; others asking for it meanwhile wait for that one.
  std::lock_guard<std::mutex> one(*building);
  {
    std::lock_guard<std::mutex> lock(mu_);
    Slot& s = slotFor();
    if (s.ranked != nullptr && s.index.lock() == idx) return s.ranked;
  }
  auto made = std::make_shared<const RankedIndex>(*idx);
  std::lock_guard<std::mutex> lock(mu_);
  Slot& s = slotFor();
  s.index = idx;
  s.ranked = made;
  return made;
}

}  // namespace tarnwick::outline
