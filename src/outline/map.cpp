#include "outline/map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// A target that belongs to the language, not to the project: a built-in, keyword or standard
// function of the language of the relation's file that no declaration of the project is named
// after (where the language lets one be).
bool languageTarget(const projectIndex& idx, const Relation& r, const std::string& lowerName) {
  return isLanguageNative(idx, r.From.File, r.To.Name, lowerName);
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
  if (key != nullptr && !lasting_.empty() && key >= lasting_.data() && key < lasting_.data() + lasting_.size()) {
    // Each list of the storage starts at a place of its own.
    if (groupAt_.empty()) groupAt_.assign(lasting_.size(), UINT32_MAX);
    uint32_t& g = groupAt_[static_cast<size_t>(static_cast<const uint32_t*>(key) - lasting_.data())];
    const bool same = g != UINT32_MAX && groupBegin_[g + 1] - groupBegin_[g] == targets.size();
    if (same) return g;
    if (g == UINT32_MAX) return g = addGroup();
  }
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
  groupAt_.clear();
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

constexpr uint32_t kElsewhere = UINT32_MAX;

bool sameDeclaration(const Symbol& a, const Symbol& b) {
  return a.Line == b.Line && a.Name == b.Name && a.File == b.File;
}

// The declaration a relation starts from, in the whole index: the first symbol of its From's
// name, file and line, failing that of its name and file.
std::optional<uint32_t> findInIndex(const projectIndex& idx, const Symbol& from) {
  std::string key;
  lowerInto(key, from.Name);
  std::optional<uint32_t> first;
  for (uint32_t p : idx.lookup(key)) {
    const Symbol& s = idx.symbol(p);
    if (s.Name != from.Name || s.File != from.File) continue;
    if (s.Line == from.Line) return p;
    if (!first) first = p;
  }
  return first;
}

// Finds the declarations relations start from among one file's symbols: the first of the
// From's name, file and line, failing that of its name and file. Symbols in line order are
// searched by line; otherwise (or for a From whose line is no declaration's) by name.
class LocalFinder {
 public:
  explicit LocalFinder(const std::vector<Symbol>& syms) : syms_(syms) {
    sorted_ = std::is_sorted(syms.begin(), syms.end(), [](const Symbol& a, const Symbol& b) { return a.Line < b.Line; });
  }

  uint32_t find(const Symbol& from) {
    if (sorted_) {
      auto it = std::lower_bound(syms_.begin(), syms_.end(), from.Line,
                                 [](const Symbol& s, long long line) { return s.Line < line; });
      for (; it != syms_.end() && it->Line == from.Line; ++it)
        if (it->Name == from.Name && it->File == from.File) return static_cast<uint32_t>(it - syms_.begin());
    }
    if (byName_.empty())
      for (uint32_t k = 0; k < syms_.size(); ++k) byName_[syms_[k].Name].push_back(k);
    auto it = byName_.find(from.Name);
    if (it == byName_.end()) return kElsewhere;
    uint32_t first = kElsewhere;
    for (uint32_t k : it->second) {
      const Symbol& s = syms_[k];
      if (s.File != from.File) continue;
      if (s.Line == from.Line) return k;
      if (first == kElsewhere) first = k;
    }
    return first;
  }

 private:
  const std::vector<Symbol>& syms_;
  bool sorted_ = true;
  std::unordered_map<std::string_view, std::vector<uint32_t>> byName_;
};

}  // namespace

struct MapFilePart {
  std::shared_ptr<const FileExtraction> file;  // keeps the address the part is known by
  // The relations of a map edge kind (positions in the file) with the symbol each starts from
  // (a position in the file; kElsewhere: looked up in the whole index).
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  std::vector<uint8_t> inTestFile;  // by symbol
};

namespace {

std::shared_ptr<const MapFilePart> makeFilePart(const std::shared_ptr<const FileExtraction>& f) {
  auto part = std::make_shared<MapFilePart>();
  part->file = f;
  const auto& syms = f->symbols;
  part->inTestFile.resize(syms.size());
  const std::string* lastFile = nullptr;
  bool lastTest = false;
  for (size_t k = 0; k < syms.size(); ++k) {
    if (lastFile == nullptr || syms[k].File != *lastFile) {
      lastFile = &syms[k].File;
      lastTest = isTestFile(*lastFile);
    }
    part->inTestFile[k] = lastTest ? 1 : 0;
  }
  LocalFinder finder(syms);
  const Symbol* lastFrom = nullptr;
  uint32_t from = kElsewhere;
  for (uint32_t r = 0; r < f->relations.size(); ++r) {
    const Relation& rel = f->relations[r];
    if (!isMapEdgeKind(rel.Kind)) continue;
    // A declaration's relations come one after another: its symbol is looked up once.
    if (lastFrom == nullptr || !sameDeclaration(rel.From, *lastFrom)) from = finder.find(rel.From);
    lastFrom = &rel.From;
    part->edges.emplace_back(r, from);
  }
  return part;
}

}  // namespace

MapGraph buildMapGraph(const projectIndex& idx, const MapGraph* before) {
  const auto& files = idx.files();
  MapGraph out;
  out.parts.resize(files.size());
  // The parts of files the graph before had, by their records.
  std::unordered_map<const FileExtraction*, const std::shared_ptr<const MapFilePart>*> kept;
  if (before != nullptr) {
    kept.reserve(before->parts.size());
    for (const auto& p : before->parts)
      if (p != nullptr) kept.emplace(p->file.get(), &p);
  }
  std::vector<uint32_t> todo;
  size_t todoRelations = 0;
  for (uint32_t i = 0; i < files.size(); ++i) {
    auto it = kept.find(files[i].get());
    if (it != kept.end()) {
      out.parts[i] = *it->second;
    } else {
      todo.push_back(i);
      todoRelations += files[i]->relations.size();
    }
  }
  // Many new files' parts are made in two halves at once.
  auto make = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) out.parts[todo[k]] = makeFilePart(files[todo[k]]);
  };
  if (todoRelations > 50000 && todo.size() > 1) {
    const size_t mid = todo.size() / 2;
    std::thread aside([&] { make(mid, todo.size()); });
    make(0, mid);
    aside.join();
  } else {
    make(0, todo.size());
  }

  const size_t n = idx.symbolCount();
  out.inTestFile.reserve(n);
  SymbolGraph::Builder b(n, idx.scoped() ? idx.boundTargets() : std::span<const uint32_t>());
  std::vector<uint32_t> scratch;
  uint32_t sym = 0, rel = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const MapFilePart& part = *out.parts[i];
    out.inTestFile.insert(out.inTestFile.end(), part.inTestFile.begin(), part.inTestFile.end());
    const Symbol* lastFrom = nullptr;
    std::optional<uint32_t> elsewhere;
    for (const auto& [r, local] : part.edges) {
      uint32_t node = sym + local;
      if (local == kElsewhere) {
        const Symbol& from = files[i]->relations[r].From;
        if (lastFrom == nullptr || !sameDeclaration(from, *lastFrom)) elsewhere = findInIndex(idx, from);
        lastFrom = &from;
        if (!elsewhere) continue;
        node = *elsewhere;
      }
      const RelationTargets t = relationTargets(idx, rel + r, scratch);
      if (t.decls.empty() || (t.decls.size() == 1 && t.decls[0] == node)) continue;
      b.add(node, t.decls, t.lasting ? t.decls.data() : nullptr);
      ++(t.how == Resolution::Exact ? out.exactEdges : out.byNameEdges);
    }
    sym += static_cast<uint32_t>(files[i]->symbols.size());
    rel += static_cast<uint32_t>(files[i]->relations.size());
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

namespace {

// Positions by descending score, equal scores in ascending position: a stable radix sort on the
// scores' bits (scores are finite and not negative, so their bits order as they do).
std::vector<uint32_t> orderByScore(const std::vector<double>& score) {
  const size_t n = score.size();
  std::vector<uint64_t> key(n);
  for (size_t p = 0; p < n; ++p) {
    const double v = score[p] > 0 ? score[p] : 0.0;  // -0 and 0 alike
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    key[p] = ~bits;  // descending
  }
  std::vector<uint32_t> order(n), other(n);
  for (uint32_t p = 0; p < n; ++p) order[p] = p;
  constexpr int kBits = 16;
  std::vector<uint32_t> count(size_t{1} << kBits);
  for (int shift = 0; shift < 64; shift += kBits) {
    std::fill(count.begin(), count.end(), 0);
    for (uint32_t p : order) ++count[(key[p] >> shift) & 0xFFFF];
    // A pass where every key has the same digit changes nothing.
    if (count[(key[order[0]] >> shift) & 0xFFFF] == n) continue;
    uint32_t sum = 0;
    for (auto& c : count) {
      const uint32_t here = c;
      c = sum;
      sum += here;
    }
    for (uint32_t p : order) other[count[(key[p] >> shift) & 0xFFFF]++] = p;
    order.swap(other);
  }
  return order;
}

}  // namespace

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
  const bool flagged = g.inTestFile.size() == n;
  std::string_view lastFile;
  bool lastTest = false;
  for (uint32_t p = 0; p < n; ++p) {
    bool test;
    if (flagged) {
      test = g.inTestFile[p] != 0 && (focusedFiles.empty() || focusedFiles.count(idx.symbol(p).File) == 0);
    } else {
      const std::string& file = idx.symbol(p).File;
      if (p == 0 || file != lastFile) {
        lastFile = file;
        lastTest = isTestFile(file) && focusedFiles.count(file) == 0;
      }
      test = lastTest;
    }
    out.score[p] = pr[p] * static_cast<double>(n) * (test ? kTestFileWeight : 1.0);
  }
  // By score alone here, each tie kept in index order: the names of a tie are compared only as
  // far as an answer reads it (visitRanked).
  out.order = orderByScore(out.score);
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

RankedIndex::RankedIndex(const projectIndex& idx, const RankedIndex* before)
    : graph_(buildMapGraph(idx, before != nullptr ? &before->graph_ : nullptr)), base_(rankMap(idx, graph_)) {}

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
  std::shared_ptr<const RankedIndex> before;
  {
    std::lock_guard<std::mutex> lock(mu_);
    Slot& s = slotFor();
    if (s.ranked != nullptr && s.index.lock() == idx) return s.ranked;
    before = s.ranked;
  }
  // What the files the two indexes share gave the ranking before is taken from it.
  auto made = std::make_shared<const RankedIndex>(*idx, before.get());
  before.reset();
  std::lock_guard<std::mutex> lock(mu_);
  Slot& s = slotFor();
  s.index = idx;
  s.ranked = made;
  return made;
}

}  // namespace tarnwick::outline
