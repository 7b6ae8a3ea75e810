// A scoped index's resolution kept between sessions: exported beside the per-file records when the
// cache is saved, and taken back by a new session whose files are all unchanged, so that its
// first index is not bound again. What is taken back is checked against the records it is for;
// anything that does not fit is dropped and the records are bound afresh.
#include <algorithm>

#include "outline/index.h"

namespace tarnwick::outline {

projectIndex::projectIndex(std::vector<std::shared_ptr<const FileExtraction>> files, SavedResolution saved)
    : files_(std::move(files)), mode_(ResolveMode::Scoped),
      saved_(std::make_unique<SavedResolution>(std::move(saved))) {
  build();
  saved_.reset();
}

projectIndex::SavedResolution projectIndex::resolution() const {
  SavedResolution out;
  if (!scoped()) return out;
  out.bindings.reserve(bindings_.size());
  for (const Binding& b : bindings_) out.bindings.emplace_back(b.first, b.countHow);
  out.targets = targets_;
  out.withSites = withSites_;
  out.sitesStart = sitesStart_;
  out.sites = sites_;
  out.boundStart = boundStart_;
  out.boundList = boundList_;
  out.extra.reserve(extra_.size());
  for (const auto& s : extra_) out.extra.push_back(*s);
  for (const auto& [resolver, memo] : memos_) {
    auto lists = memo->lists();
    if (lists.empty()) continue;
    for (const auto& f : files_)
      if (resolverFor(f->language) == resolver) {
        out.memos.emplace_back(f->language, std::move(lists));
        break;
      }
  }
  return out;
}

namespace {

bool ascending(const std::vector<uint32_t>& v) { return std::is_sorted(v.begin(), v.end()); }

}  // namespace

bool projectIndex::adopt() {
  SavedResolution& s = *saved_;
  const uint64_t targetCount = symbols_.size() + s.extra.size();
  // Every binding's list lies in the targets, every target is a declaration of the index.
  if (s.bindings.size() != collected_) return false;
  for (const auto& [first, countHow] : s.bindings)
    if ((countHow & 3) > static_cast<uint32_t>(Bound::ByName) || uint64_t{first} + (countHow >> 2) > s.targets.size())
      return false;
  if (std::any_of(s.targets.begin(), s.targets.end(), [&](uint32_t t) { return t >= targetCount; })) return false;
  // The further sites: relations ascending, each with a run of lines.
  if (s.sitesStart.size() != s.withSites.size() + 1 || s.sitesStart.front() != 0 ||
      s.sitesStart.back() != s.sites.size() || !ascending(s.sitesStart) ||
      std::adjacent_find(s.withSites.begin(), s.withSites.end(), std::greater_equal<>()) != s.withSites.end() ||
      (!s.withSites.empty() && s.withSites.back() >= collected_))
    return false;
  // The relations bound to each target: a run of collected relations (or free slots) per target.
  if (s.boundStart.size() != targetCount + 1 || s.boundStart.front() != 0 || s.boundStart.back() != s.boundList.size() ||
      !ascending(s.boundStart))
    return false;
  if (std::any_of(s.boundList.begin(), s.boundList.end(), [&](uint32_t r) { return r >= collected_ && r != npos; }))
    return false;

  bindings_.resize(s.bindings.size());
  for (size_t r = 0; r < s.bindings.size(); ++r) bindings_[r] = Binding{s.bindings[r].first, s.bindings[r].second};
  targets_ = std::move(s.targets);
  withSites_ = std::move(s.withSites);
  sitesStart_ = std::move(s.sitesStart);
  sites_ = std::move(s.sites);
  boundStart_ = std::move(s.boundStart);
  boundList_ = std::move(s.boundList);
  extra_.reserve(s.extra.size());
  for (auto& sym : s.extra) extra_.push_back(std::make_unique<Symbol>(std::move(sym)));
  for (auto& [language, lists] : s.memos)
    if (const Resolver* r = resolverFor(language))
      if (auto memo = r->memoOf(std::move(lists))) memos_.emplace_back(r, std::move(memo));
  adopted_ = true;
  return true;
}

}  // namespace tarnwick::outline
