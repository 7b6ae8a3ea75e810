#include "outline/natives.h"

#include "outline/languages/phpext/natives.h"
#include "outline/languages/script_natives.h"
#include "util/paths.h"
#include "util/text.h"

namespace tarnwick::outline {

LanguageFamily familyOfFile(std::string_view path) {
  const std::string ext = util::extensionOf(path);
  if (ext == "php") return LanguageFamily::PHP;
  if (ext == "js" || ext == "mjs" || ext == "cjs" || ext == "jsx" || ext == "ts" || ext == "tsx")
    return LanguageFamily::Script;
  return LanguageFamily::Other;
}

bool isFamilyNative(LanguageFamily family, std::string_view name) {
  switch (family) {
    case LanguageFamily::PHP: return phpext::isNative(name);
    case LanguageFamily::Script: return scriptcommon::isNative(name);
    case LanguageFamily::Other: break;
  }
  return false;
}

bool isNativeTarget(const Relation& r, const projectIndex& idx) {
  if (isNativeSymbol(r.To.Name, idx.importedPkgs())) return true;
  const std::string& file = r.From.File.empty() ? r.To.File : r.From.File;
  const LanguageFamily family = familyOfFile(file);
  if (family == LanguageFamily::Other || !isFamilyNative(family, r.To.Name)) return false;
  return idx.lookup(util::toLower(r.To.Name)).empty();
}

}  // namespace tarnwick::outline
