#include "outline/resolve.h"

#include <algorithm>
#include <unordered_map>

#include "outline/index.h"
#include "outline/languages/goext/resolver.h"
#include "outline/languages/phpext/resolver.h"
#include "outline/languages/phpext/render.h"
#include "outline/languages/twigext/render_targets.h"
#include "util/text.h"

namespace tarnwick::outline {

const Resolver* resolverFor(std::string_view language) {
  static const goext::Resolver go;
  static const phpext::Resolver php;
  if (util::equalFold(language, "go")) return &go;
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

  void bind(uint32_t rel, Bound how, std::span<const uint32_t> targets) override {
    if (rel >= idx_.bindings_.size()) return;
    auto& b = idx_.bindings_[rel];
    b.how = targets.empty() ? Bound::Outside : how;
    b.first = static_cast<uint32_t>(idx_.targets_.size());
    b.count = static_cast<uint32_t>(targets.size());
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
};

void projectIndex::resolve() {
  bindings_.assign(collected_, Binding{});
  IndexSink sink(*this);
  // The files of each family with a resolver; the others are matched by name.
  std::vector<std::pair<const Resolver*, std::vector<ResolveFile>>> families;
  std::vector<ResolveFile> byName;
  uint32_t sym = 0, rel = 0;
  for (const auto& f : files_) {
    const ResolveFile rf{f.get(), sym, rel};
    if (const Resolver* r = resolverFor(f->language)) {
      auto it = std::find_if(families.begin(), families.end(), [r](const auto& p) { return p.first == r; });
      if (it == families.end()) families.push_back({r, {rf}});
      else it->second.push_back(rf);
    } else {
      byName.push_back(rf);
    }
    sym += static_cast<uint32_t>(f->symbols.size());
    rel += static_cast<uint32_t>(f->relations.size());
  }
  for (const auto& [resolver, files] : families) resolver->resolve(*this, files, sink);
  for (const ResolveFile& f : byName)
    for (size_t i = 0; i < f.data->relations.size(); ++i) {
      const auto cands = nameCandidates(*this, f.data->relations[i]);
      sink.bind(f.firstRelation + static_cast<uint32_t>(i), Bound::ByName, cands);
    }
  bindRenderEdges(sink);

  // Further sites, by relation.
  rel = 0;
  for (const auto& f : files_) {
    if (!f->moreSites.empty()) {
      auto more = f->moreSites;
      std::stable_sort(more.begin(), more.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (size_t k = 0; k < more.size();) {
        const uint32_t r = rel + more[k].first;
        size_t e = k;
        while (e < more.size() && more[e].first == more[k].first) ++e;
        if (r < bindings_.size()) {
          bindings_[r].sites = static_cast<uint32_t>(sites_.size());
          bindings_[r].nsites = static_cast<uint32_t>(e - k);
          for (size_t j = k; j < e; ++j) sites_.push_back(more[j].second);
        }
        k = e;
      }
    }
    rel += static_cast<uint32_t>(f->relations.size());
  }

  // Every relation under each declaration it is bound to, for the reverse kinds.
  boundStart_.assign(targetCount() + 1, 0);
  auto reversible = [&](uint32_t r) {
    return bindings_[r].how != Bound::Outside && !reverseRelationKind(relations_[r].forward->Kind).empty();
  };
  for (uint32_t r = 0; r < collected_; ++r)
    if (reversible(r))
      for (uint32_t k = 0; k < bindings_[r].count; ++k) ++boundStart_[targets_[bindings_[r].first + k] + 1];
  for (size_t t = 1; t < boundStart_.size(); ++t) boundStart_[t] += boundStart_[t - 1];
  boundList_.resize(boundStart_.back());
  std::vector<uint32_t> fill(boundStart_.begin(), boundStart_.end() - 1);
  for (uint32_t r = 0; r < collected_; ++r)
    if (reversible(r))
      for (uint32_t k = 0; k < bindings_[r].count; ++k) {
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
        if (s.Kind != "template" || s.Name != s.File) continue;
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
  for (uint32_t p : lookup(util::toLower(s.Name))) {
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
  v.how = b.how;
  v.targets = std::span<const uint32_t>(targets_).subspan(b.first, b.count);
  v.moreLines = std::span<const uint32_t>(sites_).subspan(b.sites, b.nsites);
  return v;
}

std::span<const uint32_t> projectIndex::boundTo(uint32_t pos) const {
  if (pos + 1 >= boundStart_.size()) return {};
  auto list = std::span<const uint32_t>(boundList_).subspan(boundStart_[pos], boundStart_[pos + 1] - boundStart_[pos]);
  while (!list.empty() && list.back() == npos) list = list.first(list.size() - 1);
  return list;
}

}  // namespace tarnwick::outline
