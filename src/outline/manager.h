#pragma once
// OutlineManager: the registry of language extractors and the three outline queries. It is
// filled at start-up and only read afterwards. Each choice of extractors keeps its project index
// warm between queries (outline/index_cache.h); queries may run concurrently, and each works on
// the snapshot of the index it was given.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "outline/extractor.h"
#include "outline/index.h"
#include "outline/index_cache.h"
#include "outline/query.h"
#include "outline/tree.h"
#include "util/error.h"
#include "util/project_root.h"
#include "util/walk.h"

namespace tarnwick::outline {

// The extractors a language selects, chosen once per query: which extractor takes a file, and
// the whole-project extractor when the language names one.
class LanguageSelection {
 public:
  // The extractor for a file by its extension; null when the language takes no such file.
  const SymbolExtractor* forFile(std::string_view path) const;
  // Null unless the language names an extractor that analyses the whole project at once.
  const ProjectSymbolExtractor* project() const { return project_; }
  // Equal keys select the same extractors for every file, so they index a project identically.
  const std::string& key() const { return key_; }
  // Among several languages, the whole-project extractor reading its extension's files; else null.
  const ProjectSymbolExtractor* projectPart() const { return projectPart_; }
  // Whether that extractor reads the file: it is then cut from the whole project's analysis.
  bool projectPartReads(std::string_view path) const {
    return projectPart_ != nullptr && forFile(path) == projectPart_;
  }
  // Whether the selection reads files with more than one language's extractor.
  bool several() const { return several_; }
  // The language that reads the file, as a client names it ("laravel", "shopware-twig"); empty
  // when none does.
  std::string languageOf(std::string_view path) const;
  // "go: .go; php: .php; …": which language reads which extensions.
  std::string describe() const;

 private:
  friend class OutlineManager;
  // In a selection of several languages, the whole-project extractor that reads its extension's
  // files (Twig): its analysis joins the per-file ones.
  const ProjectSymbolExtractor* projectPart_ = nullptr;
  bool several_ = false;
  // Every claimed extension -> the extractor the language picks for it (null: none).
  std::unordered_map<std::string, const SymbolExtractor*> byExtension_;
  const SymbolExtractor* fallback_ = nullptr;
  const ProjectSymbolExtractor* project_ = nullptr;
  std::string key_;
};

// A query whose index is built and whose roots are chosen, ready to grow its trees.
// A whole-project index, and the files it left out with the reason (a file that does not parse or
// cannot be read, one over the size limit, a link leading outside the root), in walk order.
struct ProjectBuild {
  std::shared_ptr<const projectIndex> index;
  std::vector<util::SkippedPath> leftOut;
};

class PreparedQuery {
 public:
  const std::vector<const Symbol*>& roots() const { return roots_; }
  // The files the query's project index left out; the answer names them.
  const std::vector<util::SkippedPath>& leftOut() const { return leftOut_; }
  // Grows the roots' trees in order, depth first, as `query` asks, handing every node to
  // `visitor`, starting at root `query.offset`. Returns false when the visitor or the query's
  // control stopped it.
  bool walk(TreeVisitor& visitor, const QueryOptions& query) const;
  // Up to `limit` symbols of the query's index whose names are close to `name`.
  std::vector<const Symbol*> closeNames(std::string_view name, size_t limit) const;
  // The extractors the query's language chose.
  const LanguageSelection& languages() const { return languages_; }

 private:
  friend class OutlineManager;
  std::shared_ptr<const projectIndex> rootIdx_;  // holds the roots
  std::shared_ptr<const projectIndex> treeIdx_;  // the trees grow in it
  std::vector<const Symbol*> roots_;
  std::vector<util::SkippedPath> leftOut_;
  LanguageSelection languages_;
};

class SessionCache;

class OutlineManager {
 public:
  explicit OutlineManager(std::string rootDir);
  ~OutlineManager();

  // Adds an extractor; the order of registration decides which one wins a shared extension.
  void RegisterExtractor(std::shared_ptr<const SymbolExtractor> e);

  bool supportedLanguage(const std::string& language) const;
  // The extractors `language` selects; fails with the unsupported-language message. `language`
  // is one registered name (any case); "" (every extension to the first extractor registered
  // for it, the rest to the fallback); "auto" (the project's languages as detectLanguages finds
  // them); or several names joined by "," (each extension to the first of them that reads it).
  util::Result<LanguageSelection> selectLanguage(const std::string& language) const;
  // The languages of the project, by its manifests: "go"; "laravel" when composer.json requires
  // laravel/framework, "symfony" when it requires symfony/framework-bundle, else "php"; "nextjs"
  // when package.json depends on next (for .js, .ts, .jsx, .tsx), "react" for .jsx and .tsx when
  // it depends on react, else "javascript" and "typescript"; "shopware-twig" when composer.json
  // requires shopware/core or shopware/storefront, else "twig"; "generic" for every other
  // extension. Joined by ",".
  std::string detectLanguages() const;
  // Which extensions the files of the project have, most frequent first: ".py (3 files), .md (1 file)".
  std::string extensionsHeld(size_t limit = 8) const;
  const ProjectSymbolExtractor* projectExtractorFor(const std::string& language) const;
  const SymbolExtractor* extractorFor(const std::string& filePath, const std::string& language) const;
  // The languages of the extractors, each once, in registration order.
  std::vector<std::string> registeredLanguages() const;
  std::string absPath(const std::string& p) const;
  const std::string& rootDir() const { return rootDir_; }

  // A file that cannot be analysed is left out of the index, not a failure of the whole build.
  util::Result<ProjectBuild> buildProjectIndex(const LanguageSelection& lang, const QueryControl& control = {}) const;
  util::Result<std::shared_ptr<const projectIndex>> buildFileIndex(const std::string& filePath,
                                                                   const LanguageSelection& lang,
                                                                   const QueryControl& control = {}) const;

  // The queries, prepared: language checked, index built, roots chosen. The trees grow on
  // PreparedQuery::walk.
  util::Result<PreparedQuery> PrepareSymbol(const std::string& name, const std::string& optionalFile,
                                            const std::string& language, const QueryOptions& opts = {}) const;
  util::Result<PreparedQuery> PrepareFile(const std::string& filePath, const std::string& language,
                                          const QueryOptions& opts = {}) const;
  util::Result<PreparedQuery> PrepareProject(const std::string& language, const QueryOptions& opts = {}) const;

  // The most bytes one outline answer may carry; 0 means no bound.
  void SetMaxOutput(size_t bytes) { maxOutput_ = bytes; }
  size_t maxOutput() const { return maxOutput_; }
  // Source files larger than this many bytes are not read; 0 means no limit.
  void SetMaxFileSize(long long bytes) { maxFileSize_ = bytes; }
  long long maxFileSize() const { return maxFileSize_; }
  // Threads that analyse the files of a project; 0: one per core the process may run on.
  void SetJobs(size_t jobs) { jobs_ = jobs; }
  // Keeps each warm index on disk between sessions (outline/session_cache.h); set before the first
  // query.
  void SetPersistent(bool on) { persistent_ = on; }
  // Waits until the warm indexes that changed are on disk.
  void FlushPersistent() const;
  // How relations are bound to declarations (default: scoped where a resolver exists). Set
  // before the first query.
  void SetResolveMode(ResolveMode mode) { resolve_ = mode; }
  ResolveMode resolveMode() const { return resolve_; }
  // The boundary every path the manager reads is checked against.
  const util::ProjectRoot& projectRoot() const { return root_; }

 private:
  util::Status checkInsideRoot(const std::string& filePath) const;
  // The selection of several names joined by ",".
  util::Result<LanguageSelection> selectLanguages(const std::string& joined) const;
  // Only the roots declared at `path` (a file, or a directory and below), when one is given.
  util::Status scopeRoots(PreparedQuery& q, const std::string& path) const;
  // The name of `lang`'s warm index in the persistent cache: its key and the resolve mode.
  std::string sessionKey(const LanguageSelection& lang) const;
  // The warm index of the extractors `lang` selects, made on first use (and filled from the disk
  // then, when the cache is on); hasCache: made already.
  IndexCache& cacheFor(const LanguageSelection& lang) const;
  bool hasCache(const LanguageSelection& lang) const;

  std::string rootDir_;
  util::ProjectRoot root_;
  std::vector<std::shared_ptr<const SymbolExtractor>> extractors_;
  std::unordered_map<std::string, std::vector<const SymbolExtractor*>> extMap_;
  const SymbolExtractor* generic_ = nullptr;
  size_t maxOutput_ = 0;
  long long maxFileSize_ = 0;
  size_t jobs_ = 0;
  ResolveMode resolve_ = ResolveMode::Scoped;
  mutable std::mutex cachesMu_;
  mutable std::unordered_map<std::string, std::unique_ptr<IndexCache>> caches_;  // by LanguageSelection::key()
  bool persistent_ = false;
  mutable std::unique_ptr<SessionCache> session_;  // made with the first warm index; goes before caches_
};

std::shared_ptr<OutlineManager> NewOutlineManager(std::string rootDir);

}  // namespace tarnwick::outline
