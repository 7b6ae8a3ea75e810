/*
 * Decides whether a relation target is native to a language rather than declared by the project.
 * It finds the registered extractor for the file's language and asks that extractor. For languages
 * whose natives a project can redeclare, the name also counts as native only when no index symbol
 * is filed under its lower-cased form. The extractor list is built once, and each thread remembers
 * its last match.
 */
#include "outline/natives.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "outline/languages/registry.h"
#include "util/text.h"

namespace tarnwick::outline {

const SymbolExtractor* extractorOfLanguage(std::string_view language) {
  // What a language counts as its own does not depend on the resolve mode.
  static const auto byLanguage = [] {
    std::vector<std::pair<std::string, std::shared_ptr<const SymbolExtractor>>> out;
    for (auto& e : languages::StandardExtractors()) out.emplace_back(e->Language(), std::move(e));
    return out;
  }();
  // Neighbouring relations mostly lie in files of one language.
  thread_local std::string last;
  // A cache hit needs exact string equality, whereas the scan ignores case. A language that
  // matches no extractor is not cached, so it is scanned in full on every call.
  thread_local const SymbolExtractor* lastExtractor = nullptr;
  if (language == last && lastExtractor != nullptr) return lastExtractor;
  for (const auto& [name, e] : byLanguage)
    if (util::equalFold(name, language)) {
      last = language;
      lastExtractor = e.get();
      return lastExtractor;
    }
  return nullptr;
}

bool isLanguageNative(const projectIndex& idx, std::string_view file, std::string_view name,
                      std::string_view lowerName) {
  const SymbolExtractor* e = extractorOfLanguage(idx.languageOf(file));
  if (e == nullptr || !e->IsNative(name)) return false;
  if (!e->ProjectCanShadowNatives()) return true;
  // A caller-supplied lower-cased key saves converting the name again.
  if (!lowerName.empty()) return idx.lookup(lowerName).empty();
  return idx.lookup(util::toLower(name)).empty();
}

bool isNativeTarget(const Relation& r, const projectIndex& idx) {
  if (isNativeSymbol(r.To.Name, idx.importedPkgs())) return true;
  // The imported-package check comes first. An empty From.File marks a reverse relation, whose
  // file is the target's.
  return isLanguageNative(idx, r.From.File.empty() ? r.To.File : r.From.File, r.To.Name);
}

}  // namespace tarnwick::outline
