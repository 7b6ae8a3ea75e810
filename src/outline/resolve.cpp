#include "outline/resolve.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "outline/index.h"
#include "outline/languages/goext/resolver.h"
#include "outline/languages/script_resolver.h"
#include "outline/languages/phpext/resolver.h"
#include "outline/languages/phpext/render.h"
#include "outline/languages/twigext/render_targets.h"
#include "util/text.h"

namespace tarnwick::outline {

const Resolver* resolverFor(std::string_view language) {
  static const goext::Resolver go;
  static const phpext::Resolver php;
  if (util::equalFold(language, "go")) return &go;
  static const scriptresolve::Resolver script;
  for (std::string_view l : {"javascript", "typescript", "react", "nextjs"})
    if (util::equalFold(language, l)) return &script;
  if (util::equalFold(language, "php") || util::equalFold(language, "laravel") || util::equalFold(language, "symfony"))
    return &php;
  return nullptr;
}

std::vector<uint32_t> nameCandidates(const projectIndex& idx, const Relation& r) {
  std::span<const uint32_t> cands = idx.lookup(util::toLower(r.To.Name));
  const bool fileScoped = isFileScopedKind(r.To.Kind);
  if (cands.empty() && !fileScoped) {
    const size_t dot = r.To.Name.rfind('.');
    if (dot != std::string::npos) cands = idx.lookup(util::toLower(std::string_view(r.To.Name).substr(dot + 1)));
  }
  std::vector<uint32_t> out;
  if (fileScoped && !r.To.File.empty()) {
    for (uint32_t c : cands)
      if (idx.symbol(c).File == r.To.File) out.push_back(c);
    return out;
  }
  out.assign(cands.begin(), cands.end());
  return out;
}

// Writes a resolver's bindings into the index being built.
class IndexSink : public ResolveSink {
 public:
  explicit IndexSink(projectIndex& idx) : idx_(idx) {}

  size_t threads() const override { return idx_.threads_; }

  void bind(uint32_t rel, Bound how, std::span<const uint32_t> targets) override {
    if (rel >= idx_.bindings_.size()) return;
    auto& b = idx_.bindings_[rel];
    b.first = static_cast<uint32_t>(idx_.targets_.size());
    b.countHow = static_cast<uint32_t>(targets.size() << 2) |
                 static_cast<uint32_t>(targets.empty() ? Bound::Outside : how);
    // Relations with the same candidates (every `x.Close()` of unknown `x`) share one list.
    if (targets.size() > 1) {
      const std::string_view bytes(reinterpret_cast<const char*>(targets.data()), targets.size() * sizeof(uint32_t));
      auto [it, fresh] = listAt_.try_emplace(std::hash<std::string_view>{}(bytes), b.first);
      const auto& all = idx_.targets_;
      if (!fresh && it->second + targets.size() <= all.size() &&
          std::equal(targets.begin(), targets.end(), all.begin() + it->second)) {
        b.first = it->second;
        return;
      }
    }
    idx_.targets_.insert(idx_.targets_.end(), targets.begin(), targets.end());
  }

  uint32_t extraTarget(const Symbol& s) override {
    std::string key = s.File + '\n' + s.Name + '\n' + std::to_string(s.Line);
    auto [it, added] = extraByKey_.try_emplace(std::move(key), 0);
    if (added) {
      it->second = static_cast<uint32_t>(idx_.symbols_.size() + idx_.extra_.size());
      idx_.extra_.push_back(std::make_unique<Symbol>(s));
    }
    return it->second;
  }

 private:
  projectIndex& idx_;
  std::unordered_map<std::string, uint32_t> extraByKey_;
  std::unordered_map<size_t, uint32_t> listAt_;  // a hash of a list of targets -> where one is
};

namespace {

// The path of a file's records: its symbols' file, else its relations'.
std::string_view pathOf(const FileExtraction& x) {
  if (!x.symbols.empty()) return x.symbols.front().File;
  if (!x.relations.empty()) return x.relations.front().From.File;
  return {};
}

// The families of an index's files: each resolver's files in index order (with their places
// in the index's file list), and the files matched by name.
struct Families {
  struct Family {
    const Resolver* resolver;
    std::vector<ResolveFile> files;
    std::vector<uint32_t> at;  // by file: its place in the index's file list
  };
  std::vector<Family> byResolver;
  std::vector<ResolveFile> byName;
  std::vector<uint32_t> firstSymbol, firstRelation;  // by index file

  explicit Families(const std::vector<std::shared_ptr<const FileExtraction>>& all) {
    uint32_t sym = 0, rel = 0;
    for (uint32_t i = 0; i < all.size(); ++i) {
      const auto& f = all[i];
      firstSymbol.push_back(sym);
      firstRelation.push_back(rel);
      const ResolveFile rf{f.get(), sym, rel};
      if (const Resolver* r = resolverFor(f->language)) {
        auto it = std::find_if(byResolver.begin(), byResolver.end(), [r](const auto& p) { return p.resolver == r; });
        if (it == byResolver.end()) byResolver.push_back({r, {rf}, {i}});
        else {
          it->files.push_back(rf);
          it->at.push_back(i);
        }
      } else {
        byName.push_back(rf);
      }
      sym += static_cast<uint32_t>(f->symbols.size());
      rel += static_cast<uint32_t>(f->relations.size());
    }
  }
};

}  // namespace

void projectIndex::resolve(const projectIndex* before, const std::function<void()>& tablesReady) {
  bindings_.assign(collected_, Binding{});
  IndexSink sink(*this);
  const Families now(files_);

  // With an index built before: where each of its declarations is now, and which files hold
  // the same records as there.
  constexpr uint32_t kNew = ResolveBefore::kNew;
  const bool keep = before != nullptr && before->scoped() && !before->files_.empty();
  std::optional<Families> then;
  std::vector<uint32_t> wasFile(files_.size(), kNew);  // by file: its place in `before`
  std::vector<uint32_t> symbolNow;                     // by symbol of `before`: its position now
  std::vector<const FileExtraction*> gone, added;      // records changed, before and now
  if (keep) {
    then.emplace(before->files_);
    std::unordered_map<const FileExtraction*, uint32_t> oldAt;
    oldAt.reserve(before->files_.size());
    for (uint32_t j = 0; j < before->files_.size(); ++j) oldAt.emplace(before->files_[j].get(), j);
    symbolNow.assign(before->symbols_.size(), npos);
    std::vector<char> oldUsed(before->files_.size(), 0);
    std::unordered_map<std::string_view, uint32_t> changedByPath;  // path -> file now, records changed
    for (uint32_t i = 0; i < files_.size(); ++i) {
      auto it = oldAt.find(files_[i].get());
      if (it == oldAt.end()) {
        changedByPath.emplace(pathOf(*files_[i]), i);
        added.push_back(files_[i].get());
        continue;
      }
      const uint32_t j = it->second;
      wasFile[i] = j;
      oldUsed[j] = 1;
      for (uint32_t k = 0; k < files_[i]->symbols.size(); ++k)
        symbolNow[then->firstSymbol[j] + k] = now.firstSymbol[i] + k;
    }
    // A changed file's declarations: the same name, kind and package, counted in order.
    for (uint32_t j = 0; j < before->files_.size(); ++j) {
      if (oldUsed[j] != 0) continue;
      gone.push_back(before->files_[j].get());
      const FileExtraction& old = *before->files_[j];
      auto c = changedByPath.find(pathOf(old));
      if (c == changedByPath.end()) continue;
      const FileExtraction& cur = *files_[c->second];
      auto key = [](const Symbol& s) { return s.Name + '\n' + s.Kind + '\n' + s.Package; };
      std::unordered_map<std::string, std::vector<uint32_t>> positions;
      for (uint32_t k = 0; k < cur.symbols.size(); ++k)
        positions[key(cur.symbols[k])].push_back(now.firstSymbol[c->second] + k);
      std::unordered_map<std::string, uint32_t> rank;
      for (uint32_t k = 0; k < old.symbols.size(); ++k) {
        std::string kk = key(old.symbols[k]);
        const uint32_t r = rank[kk]++;
        auto p = positions.find(kk);
        if (p != positions.end() && r < p->second.size()) symbolNow[then->firstSymbol[j] + k] = p->second[r];
      }
    }
  }

  for (const auto& fam : now.byResolver) {
    if (fam.resolver->readsNameTables()) tablesReady();
    std::vector<char> redone;
    std::shared_ptr<const ResolveMemo> memo;
    const Families::Family* old = nullptr;
    if (keep)
      for (const auto& f : then->byResolver)
        if (f.resolver == fam.resolver) old = &f;
    if (old == nullptr) {
      memo = fam.resolver->update(*this, fam.files, nullptr, redone, sink);
    } else {
      std::unordered_map<uint32_t, uint32_t> placeInFamily;  // file of `before` -> its place in `old`
      for (uint32_t k = 0; k < old->at.size(); ++k) placeInFamily.emplace(old->at[k], k);
      std::vector<uint32_t> was(fam.files.size(), kNew);
      std::vector<char> reached(fam.files.size(), 0);
      for (uint32_t k = 0; k < fam.files.size(); ++k) {
        const uint32_t j = wasFile[fam.at[k]];
        if (j == kNew) continue;
        auto p = placeInFamily.find(j);
        if (p != placeInFamily.end()) was[k] = p->second;
        // Bindings that reached a declaration no longer there are made again.
        const uint32_t n = static_cast<uint32_t>(files_[fam.at[k]]->relations.size());
        for (uint32_t r = 0; r < n && reached[k] == 0; ++r) {
          const Binding& b = before->bindings_[then->firstRelation[j] + r];
          for (uint32_t t = 0; t < b.count(); ++t) {
            const uint32_t target = before->targets_[b.first + t];
            if (target < symbolNow.size() && symbolNow[target] == npos) {
              reached[k] = 1;
              break;
            }
          }
        }
      }
      const ResolveMemo* kept = nullptr;
      for (const auto& [r, m] : before->memos_)
        if (r == fam.resolver) kept = m.get();
      const ResolveBefore b{old->files, kept, was, reached, gone, added};
      memo = fam.resolver->update(*this, fam.files, &b, redone, sink);
      // The files not bound again keep their bindings, moved to where their targets are now.
      std::vector<uint32_t> moved;
      for (uint32_t k = 0; k < fam.files.size(); ++k) {
        if (k < redone.size() && redone[k] != 0) continue;
        const uint32_t i = fam.at[k];
        const uint32_t j = wasFile[i];
        if (j == kNew) continue;  // a resolver must bind every new or changed file
        const uint32_t n = static_cast<uint32_t>(files_[i]->relations.size());
        for (uint32_t r = 0; r < n; ++r) {
          const Binding& ob = before->bindings_[then->firstRelation[j] + r];
          if (ob.count() == 0) continue;
          moved.clear();
          for (uint32_t t = 0; t < ob.count(); ++t) {
            const uint32_t target = before->targets_[ob.first + t];
            moved.push_back(target < symbolNow.size() ? symbolNow[target] : sink.extraTarget(before->target(target)));
          }
          sink.bind(now.firstRelation[i] + r, ob.how(), moved);
        }
      }
    }
    for (char r : redone) filesBound_ += r != 0 ? 1 : 0;
    if (memo != nullptr) memos_.emplace_back(fam.resolver, std::move(memo));
  }
  filesBound_ += now.byName.size();
  if (!now.byName.empty()) tablesReady();
  for (const ResolveFile& f : now.byName)
    for (size_t i = 0; i < f.data->relations.size(); ++i) {
      const auto cands = nameCandidates(*this, f.data->relations[i]);
      sink.bind(f.firstRelation + static_cast<uint32_t>(i), Bound::ByName, cands);
    }
  bindRenderEdges(sink);

  targets_.shrink_to_fit();
  // Further sites, by relation.
  uint32_t rel = 0;
  for (const auto& f : files_) {
    if (!f->moreSites.empty()) {
      auto more = f->moreSites;
      std::stable_sort(more.begin(), more.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (size_t k = 0; k < more.size();) {
        const uint32_t r = rel + more[k].first;
        size_t e = k;
        while (e < more.size() && more[e].first == more[k].first) ++e;
        if (r < bindings_.size()) {
          withSites_.push_back(r);
          sitesStart_.push_back(static_cast<uint32_t>(sites_.size()));
          for (size_t j = k; j < e; ++j) sites_.push_back(more[j].second);
        }
        k = e;
      }
    }
    rel += static_cast<uint32_t>(f->relations.size());
  }

  sitesStart_.push_back(static_cast<uint32_t>(sites_.size()));
  withSites_.shrink_to_fit();
  sitesStart_.shrink_to_fit();
  sites_.shrink_to_fit();
  // Every relation under each declaration it is bound to, for the reverse kinds.
  boundStart_.assign(targetCount() + 1, 0);
  auto reversible = [&](uint32_t r) {
    return bindings_[r].how() != Bound::Outside && !reverseRelationKind(relations_[r].forward->Kind).empty();
  };
  for (uint32_t r = 0; r < collected_; ++r)
    if (reversible(r))
      for (uint32_t k = 0; k < bindings_[r].count(); ++k) ++boundStart_[targets_[bindings_[r].first + k] + 1];
  for (size_t t = 1; t < boundStart_.size(); ++t) boundStart_[t] += boundStart_[t - 1];
  boundList_.resize(boundStart_.back());
  std::vector<uint32_t> fill(boundStart_.begin(), boundStart_.end() - 1);
  for (uint32_t r = 0; r < collected_; ++r)
    if (reversible(r))
      for (uint32_t k = 0; k < bindings_[r].count(); ++k) {
        const uint32_t t = targets_[bindings_[r].first + k];
        // A relation bound twice to one target is filed once.
        if (fill[t] > boundStart_[t] && boundList_[fill[t] - 1] == r) continue;
        boundList_[fill[t]++] = r;
      }
  // Slots left by relations filed once are marked free at the end of each list.
  for (size_t t = 0; t + 1 < boundStart_.size(); ++t)
    for (uint32_t k = fill[t]; k < boundStart_[t + 1]; ++k) boundList_[k] = npos;
}

namespace {

bool isTwigLanguage(std::string_view language) {
  return util::equalFold(language, "twig") || util::equalFold(language, "shopware-twig");
}

}  // namespace

// A PHP method's render edge names a template as written; the Twig part of the index tells
// which of its templates that is, by its dialect's reference rules (the first Twig language
// found: one project analysis, or templates read one by one). Whatever bound the edge before,
// this binding holds; a name no template answers stays outside.
void projectIndex::bindRenderEdges(ResolveSink& sink) const {
  std::string_view dialect;
  std::vector<std::string> paths;
  std::unordered_map<std::string_view, uint32_t> byPath;
  uint32_t sym = 0;
  for (const auto& f : files_) {
    if (isTwigLanguage(f->language) && (dialect.empty() || util::equalFold(dialect, f->language))) {
      dialect = f->language;
      for (size_t k = 0; k < f->symbols.size(); ++k) {
        const Symbol& s = f->symbols[k];
        if (s.Kind != kinds::Template || s.Name != s.File) continue;
        if (byPath.emplace(s.Name, sym + static_cast<uint32_t>(k)).second) paths.push_back(s.Name);
      }
    }
    sym += static_cast<uint32_t>(f->symbols.size());
  }
  if (paths.empty()) return;
  const twigext::RenderTargets targets(dialect, paths);
  uint32_t rel = 0;
  for (const auto& f : files_) {
    if (!isTwigLanguage(f->language)) {
      for (size_t i = 0; i < f->relations.size(); ++i) {
        if (!phpext::isRenderEdge(f->relations[i])) continue;
        std::vector<uint32_t> to;
        for (const auto& p : targets.resolve(f->relations[i].To.Name)) to.push_back(byPath.at(p));
        sink.bind(rel + static_cast<uint32_t>(i), Bound::Scoped, to);
      }
    }
    rel += static_cast<uint32_t>(f->relations.size());
  }
}

uint32_t projectIndex::positionOf(const Symbol& s) const {
  // The key is the lower-cased name; an ASCII name is lowered without the Unicode tables.
  std::string_view key = s.Name;
  thread_local std::string lowered;  // reused: queries run on several threads
  bool ascii = true, upper = false;
  for (char ch : key) {
    ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    upper = upper || (ch >= 'A' && ch <= 'Z');
  }
  if (!ascii) {
    lowered = util::toLower(key);
    key = lowered;
  } else if (upper) {
    lowered.assign(key);
    for (char& ch : lowered)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    key = lowered;
  }
  for (uint32_t p : lookup(key)) {
    const Symbol& c = *symbols_[p];
    if (&c == &s || (c.Name == s.Name && c.File == s.File && c.Line == s.Line && c.Kind == s.Kind)) return p;
  }
  for (size_t k = 0; k < extra_.size(); ++k)
    if (extra_[k].get() == &s) return static_cast<uint32_t>(symbols_.size() + k);
  return npos;
}

projectIndex::BindingView projectIndex::binding(uint32_t rel) const {
  BindingView v;
  if (rel >= bindings_.size()) return v;
  const Binding& b = bindings_[rel];
  v.how = b.how();
  v.targets = std::span<const uint32_t>(targets_).subspan(b.first, b.count());
  auto at = std::lower_bound(withSites_.begin(), withSites_.end(), rel);
  if (at != withSites_.end() && *at == rel) {
    const size_t k = static_cast<size_t>(at - withSites_.begin());
    v.moreLines = std::span<const uint32_t>(sites_).subspan(sitesStart_[k], sitesStart_[k + 1] - sitesStart_[k]);
  }
  return v;
}

std::span<const uint32_t> projectIndex::boundTo(uint32_t pos) const {
  if (pos + 1 >= boundStart_.size()) return {};
  auto list = std::span<const uint32_t>(boundList_).subspan(boundStart_[pos], boundStart_[pos + 1] - boundStart_[pos]);
  while (!list.empty() && list.back() == npos) list = list.first(list.size() - 1);
  return list;
}

}  // namespace tarnwick::outline
