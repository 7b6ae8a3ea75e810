#pragma once
// The Twig project model: every template of a project, found below its template roots, parsed,
// keyed by project-relative path and indexed by logical path and namespace, with its own symbols
// (the template, its blocks and macros) and its parent; and the rules that turn a template
// reference written in Twig into project-relative paths.
//
// Root discovery and reference resolution are pluggable (extractorConfig): the plain defaults
// live here, the Shopware variants in shopware.h.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "outline/extractor.h"
#include "outline/languages/twigext/template_parser.h"
#include "util/error.h"
#include "util/file_stamp.h"
#include "util/walk.h"

namespace tarnwick::outline::twigext {

struct templateRoot {
  std::string absPath;     // where the walk starts
  std::string relPath;     // absPath relative to the project root, "/"-separated; empty for the root itself
  std::string namespace_;  // Twig namespace such as "Storefront"; empty for none
  int priority = 0;        // lower comes first and wins
  bool generic = false;    // the catch-all root (the project itself)
};

struct projectModel;

struct extractorConfig {
  parserOptions parser;
  // Finds the template roots, in walk order.
  std::function<util::Result<std::vector<templateRoot>>(const util::ProjectRoot& project)> discoverRoots;
  // Resolves one template reference written in `currentFile` to project-relative paths.
  std::function<std::vector<std::string>(const projectModel& project, const std::string& currentFile,
                                         const std::string& ref)>
      resolveRefs;
  // Indexes what the walk found beyond the roots' own namespaces, before parents are decided;
  // may be empty.
  std::function<void(projectModel& project)> indexTemplates;
};

// Name -> symbol, first definition per name, kept in document order.
class symbolTable {
 public:
  const Symbol* find(const std::string& name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  // False (and nothing stored) when the name is known already.
  bool insert(const std::string& name, Symbol s) {
    if (index_.count(name)) return false;
    index_.emplace(name, entries_.size());
    entries_.emplace_back(name, std::move(s));
    return true;
  }
  const std::vector<std::pair<std::string, Symbol>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, Symbol>> entries_;
  std::unordered_map<std::string, size_t> index_;
};

struct templateInfo {
  std::string path;         // project-relative, "/"-separated
  std::string logicalPath;  // relative to the template's root
  std::optional<templateRoot> provider;  // none for the one-template model of a single file
  std::shared_ptr<const templateNode> root;  // shared with the cache of parsed templates
  Symbol fileSymbol;
  std::string parent;  // path of the parent template; empty if none
  symbolTable blocks;
  symbolTable macros;
  std::vector<Symbol> symbols;  // the template symbol, then blocks and macros in document order
};

// A template record with its own symbol and empty tables: the start of every template.
std::unique_ptr<templateInfo> newTemplateInfo(std::string path, std::string logicalPath,
                                              std::shared_ptr<const templateNode> root);

using pathLists = std::unordered_map<std::string, std::vector<std::string>>;

struct projectModel {
  std::string rootDir;
  const extractorConfig* config = nullptr;
  std::vector<std::unique_ptr<templateInfo>> templates;  // walk order
  std::unordered_map<std::string, templateInfo*> byPath;
  std::unordered_map<std::string, pathLists> namespaceTemplates;  // lower-cased namespace -> logical path -> paths
  pathLists logicalTemplates;                                     // lower-cased logical path -> paths
  std::vector<util::SkippedPath> skipped;                         // templates the walk left out

  const templateInfo* find(const std::string& path) const {
    auto it = byPath.find(path);
    return it == byPath.end() ? nullptr : it->second;
  }
  templateInfo* add(std::unique_ptr<templateInfo> info);
  void indexTemplate(const templateInfo& info);
  std::vector<std::string> namespaceMatches(std::string_view namespace_, std::string_view logicalPath) const;
};

// Parsed templates kept between queries of one extractor, per project root: a template whose file
// has the same stamp (util/file_stamp.h) is not read or parsed again; a template that failed to
// parse keeps its error until its file changes. The parse of a file read while racily clean is
// not kept. Templates a complete walk no longer finds are forgotten. Safe for concurrent queries.
class templateCache {
 public:
  struct parsed {
    std::shared_ptr<const templateNode> tree;  // null when it did not parse
    std::string error;                        // the parse error then
  };

  bool find(const std::string& rootDir, const std::string& rel, const util::FileStamp& st, parsed& out) const;
  void keep(const std::string& rootDir, const std::string& rel, const util::FileStamp& st, int64_t readAtNs,
            const parsed& result);
  void keepOnly(const std::string& rootDir, const std::unordered_set<std::string>& present);

 private:
  struct entry {
    util::FileStamp st;
    parsed result;
  };
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::unordered_map<std::string, entry>> roots_;
};

// Parses every template of the project; with a cache, unchanged templates are not parsed again.
util::Result<projectModel> parseProjectWithConfig(const ProjectScope& scope, const extractorConfig& config,
                                                  templateCache* cache = nullptr);

void collectTemplateSymbols(templateInfo& info, const NodeList& nodes);
std::string findParentTemplate(const projectModel* project, const std::string& currentFile, const NodeList& nodes);

void visitTemplateRefs(const twigExpr* expr, std::vector<std::string>& out);
std::vector<std::string> templateRefsFromExpr(const twigExpr* expr);

std::vector<std::string> resolveTemplatePaths(const projectModel* project, const std::string& currentFile,
                                              const std::string& ref);
std::string resolveTemplate(const std::string& currentFile, const std::string& ref);

templateRoot newTemplateRoot(const std::string& rootDir, const std::string& absPath, std::string namespace_,
                             int priority, bool generic);
util::Result<std::vector<templateRoot>> discoverDefaultRoots(const util::ProjectRoot& project);
std::vector<std::string> resolveDefaultTemplateRefs(const projectModel& project, const std::string& currentFile,
                                                    const std::string& ref);
// The plain configuration: no tag aliases, the project as the one root, path-based references
// that also follow Symfony's template conventions (symfony.h).
const extractorConfig& defaultExtractorConfig();

std::vector<std::string> appendUniqueStrings(std::vector<std::string> values, const std::vector<std::string>& additions);

// Lexical helpers on "/"-separated paths.
std::string cleanSlashPath(std::string_view p);  // backslashes to "/", then cleaned
std::string dirOf(std::string_view p);            // the directory part, cleaned ("." for none)

}  // namespace tarnwick::outline::twigext
