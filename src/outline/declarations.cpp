#include "outline/declarations.h"

#include <algorithm>
#include <set>

#include "outline/names.h"
#include "util/paths.h"
#include "util/text.h"

namespace tarnwick::outline {

namespace {

constexpr std::string_view kBaseLanguages[] = {"go", "javascript", "typescript", "react", "php"};

// A name with its separators read as ".".
std::string dotted(std::string_view name) {
  std::string out = util::replaceAll(name, "::", ".");
  out = util::replaceAll(out, "->", ".");
  return util::replaceAll(out, "#", ".");
}

// A symbol's qualified name without the "(*T)" of a pointer receiver.
std::string plainName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '(' && i + 1 < name.size() && name[i + 1] == '*') {
      ++i;
      continue;
    }
    if (name[i] == ')') continue;
    out += name[i];
  }
  return out;
}

// Whether `symbol` is what `asked` (dotted) names: the same or a "."-bounded tail, case and all.
bool names(std::string_view symbol, std::string_view asked) {
  const std::string full = plainName(symbol);
  if (full == asked) return true;
  return full.size() > asked.size() && util::endsWith(full, asked) && full[full.size() - asked.size() - 1] == '.';
}

// The files of `idx` that declare what `asked` (dotted) names. Some extractors name a method
// by itself ("login" in a PHP class): a qualified name that no symbol carries then counts in a
// file that declares both its owner ("AuthService") and a symbol named as its last part.
std::set<std::string> filesOf(const projectIndex& idx, const std::string& asked) {
  std::set<std::string> out;
  for (uint32_t p : resolveSymbolName(idx, asked)) {
    if (names(idx.symbol(p).Name, asked)) out.insert(util::toSlash(idx.symbol(p).File));
  }
  const size_t dot = asked.rfind('.');
  if (!out.empty() || dot == std::string::npos || dot == 0 || dot + 1 == asked.size()) return out;
  const std::string owner = asked.substr(0, dot), member = asked.substr(dot + 1);
  const std::set<std::string> owners = filesOf(idx, owner);
  if (owners.empty()) return out;
  for (uint32_t p : resolveSymbolName(idx, member)) {
    const Symbol& s = idx.symbol(p);
    if (plainName(s.Name) == member && owners.count(util::toSlash(s.File)) != 0) out.insert(util::toSlash(s.File));
  }
  return out;
}

}  // namespace

std::vector<std::vector<std::string>> DeclarationFinder::filesDeclaring(const std::vector<std::string>& names) const {
  std::vector<std::set<std::string>> files(names.size());
  if (!names.empty()) {
    for (std::string_view language : kBaseLanguages) {
      auto lang = manager_->selectLanguage(std::string(language));
      if (!lang.ok()) continue;
      auto build = manager_->buildProjectIndex(*lang);
      if (!build.ok()) continue;
      for (size_t i = 0; i < names.size(); ++i) {
        const std::string asked = plainName(dotted(util::trimSpace(names[i])));
        if (asked.empty()) continue;
        files[i].merge(filesOf(*build->index, asked));
      }
    }
  }
  std::vector<std::vector<std::string>> out;
  out.reserve(files.size());
  for (auto& f : files) out.emplace_back(f.begin(), f.end());
  return out;
}

std::optional<std::vector<std::string>> DeclarationFinder::notDeclaredIn(std::string_view file,
                                                                         const std::vector<std::string>& names) const {
  const std::string path(file);
  for (std::string_view language : kBaseLanguages) {
    auto lang = manager_->selectLanguage(std::string(language));
    if (!lang.ok() || lang->forFile(path) == nullptr) continue;
    // Named absolutely: a root given as a relative path is relative to the working directory.
    auto root = manager_->projectRoot().absRoot();
    if (!root.ok()) return std::nullopt;
    auto idx = manager_->buildFileIndex(util::joinPath(*root, path), *lang);
    if (!idx.ok()) return std::nullopt;
    std::vector<std::string> missing;
    for (const auto& n : names) {
      if (filesOf(**idx, plainName(dotted(util::trimSpace(n)))).empty()) missing.push_back(n);
    }
    return missing;
  }
  return std::nullopt;
}

}  // namespace tarnwick::outline
