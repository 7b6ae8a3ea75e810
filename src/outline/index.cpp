#include "outline/index.h"

#include "util/text.h"

namespace tarnwick::outline {

bool isFileScopedKind(std::string_view k) { return k == "template" || k == "block" || k == "macro"; }

void projectIndex::finish() {
  relationsByFrom_.clear();
  for (uint32_t i = 0; i < relations.size(); ++i) relationsByFrom_[relations[i].From.Name].push_back(i);
}

const std::vector<uint32_t>* projectIndex::relationsFrom(std::string_view name) const {
  auto it = relationsByFrom_.find(name);
  return it == relationsByFrom_.end() ? nullptr : &it->second;
}

const std::vector<uint32_t>* projectIndex::lookup(const std::string& lowerKey) const {
  auto it = symbolsByName.find(lowerKey);
  return it == symbolsByName.end() || it->second.empty() ? nullptr : &it->second;
}

void addSymbolToIndex(projectIndex& idx, Symbol sym) {
  const auto pos = static_cast<uint32_t>(idx.symbols.size());
  std::string key = util::toLower(sym.Name);
  idx.symbolsByName[key].push_back(pos);
  size_t dot = sym.Name.rfind('.');
  if (dot != std::string::npos) {
    std::string shortKey = util::toLower(std::string_view(sym.Name).substr(dot + 1));
    if (shortKey != key) idx.symbolsByName[shortKey].push_back(pos);
  }
  idx.symbols.push_back(std::move(sym));
}

void collectImportedPkgs(projectIndex& idx) {
  for (const auto& r : idx.relations)
    if (r.Kind == kinds::Imports) idx.importedPkgs.insert(r.To.Name);
}

void computeReverseRelations(projectIndex& idx) {
  std::vector<Relation> reversed;
  for (const auto& r : idx.relations) {
    std::string_view rev = reverseRelationKind(r.Kind);
    if (rev.empty()) continue;
    Symbol from = r.To;
    if (!isFileScopedKind(from.Kind)) from.File.clear();
    if (rev == kinds::CalledBy) {
      size_t dot = from.Name.rfind('.');
      if (dot != std::string::npos && idx.importedPkgs.count(from.Name.substr(0, dot)) == 0)
        from.Name.erase(0, dot + 1);
    }
    reversed.push_back(Relation{std::move(from), r.From, std::string(rev)});
  }
  idx.relations.reserve(idx.relations.size() + reversed.size());
  for (auto& r : reversed) idx.relations.push_back(std::move(r));
}

projectIndex buildIndexFromData(std::vector<Symbol> symbols, std::vector<Relation> relations) {
  projectIndex idx;
  for (auto& s : symbols) addSymbolToIndex(idx, std::move(s));
  idx.relations = std::move(relations);
  collectImportedPkgs(idx);
  computeReverseRelations(idx);
  idx.finish();
  return idx;
}

projectIndex filterProjectIndexByFile(const projectIndex& full, const std::string& rel) {
  projectIndex idx;
  idx.importedPkgs = full.importedPkgs;
  for (const auto& s : full.symbols)
    if (s.File == rel) addSymbolToIndex(idx, s);
  for (const auto& r : full.relations)
    if (r.From.File == rel) idx.relations.push_back(r);
  idx.finish();
  return idx;
}

}  // namespace tarnwick::outline
