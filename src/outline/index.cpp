#include "outline/index.h"

#include "util/text.h"

namespace tarnwick::outline {

bool isFileScopedKind(std::string_view k) { return k == "template" || k == "block" || k == "macro"; }

namespace {

// For every relation of a kind with a reverse kind, the reverse relation.
std::vector<Relation> reverseRelations(const std::vector<Relation>& relations,
                                       const std::unordered_set<std::string>& importedPkgs) {
  std::vector<Relation> reversed;
  for (const auto& r : relations) {
    std::string_view rev = reverseRelationKind(r.Kind);
    if (rev.empty()) continue;
    Symbol from = r.To;
    if (!isFileScopedKind(from.Kind)) from.File.clear();
    if (rev == kinds::CalledBy) {
      size_t dot = from.Name.rfind('.');
      if (dot != std::string::npos && importedPkgs.count(from.Name.substr(0, dot)) == 0)
        from.Name.erase(0, dot + 1);
    }
    reversed.push_back(Relation{std::move(from), r.From, std::string(rev)});
  }
  return reversed;
}

}  // namespace

projectIndex::projectIndex(std::vector<Symbol> symbols, std::vector<Relation> relations) {
  symbols_.reserve(symbols.size());
  for (auto& s : symbols) addSymbol(std::move(s));
  relations_ = std::move(relations);
  for (const auto& r : relations_)
    if (r.Kind == kinds::Imports) importedPkgs_.insert(r.To.Name);
  std::vector<Relation> reversed = reverseRelations(relations_, importedPkgs_);
  relations_.reserve(relations_.size() + reversed.size());
  for (auto& r : reversed) relations_.push_back(std::move(r));
  fileRelations();
}

void projectIndex::addSymbol(Symbol sym) {
  const auto pos = static_cast<uint32_t>(symbols_.size());
  std::string key = util::toLower(sym.Name);
  size_t dot = sym.Name.rfind('.');
  if (dot != std::string::npos) {
    std::string shortKey = util::toLower(std::string_view(sym.Name).substr(dot + 1));
    if (shortKey != key) symbolsByName_[std::move(shortKey)].push_back(pos);
  }
  symbolsByName_[std::move(key)].push_back(pos);
  symbols_.push_back(std::move(sym));
}

void projectIndex::fileRelations() {
  relationsByFrom_.clear();
  for (uint32_t i = 0; i < relations_.size(); ++i) relationsByFrom_[relations_[i].From.Name].push_back(i);
}

const std::vector<uint32_t>* projectIndex::relationsFrom(std::string_view name) const {
  auto it = relationsByFrom_.find(name);
  return it == relationsByFrom_.end() ? nullptr : &it->second;
}

const std::vector<uint32_t>* projectIndex::lookup(const std::string& lowerKey) const {
  auto it = symbolsByName_.find(lowerKey);
  return it == symbolsByName_.end() || it->second.empty() ? nullptr : &it->second;
}

projectIndex filterProjectIndexByFile(const projectIndex& full, const std::string& rel) {
  projectIndex idx;
  idx.importedPkgs_ = full.importedPkgs_;
  for (const auto& s : full.symbols_)
    if (s.File == rel) idx.addSymbol(s);
  for (const auto& r : full.relations_)
    if (r.From.File == rel) idx.relations_.push_back(r);
  idx.fileRelations();
  return idx;
}

}  // namespace tarnwick::outline
