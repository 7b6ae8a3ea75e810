#include "outline/manager.h"

#include <algorithm>
#include <future>
#include <system_error>
#include <iterator>
#include <mutex>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>

#include "outline/names.h"
#include "outline/session_cache.h"
#include "util/file.h"
#include "util/paths.h"
#include "util/text.h"
#include "util/walk.h"

namespace tarnwick::outline {

namespace {

const util::Error kCanceled = util::canceledError();

// Directories the project walk does not enter: those no walk enters, and testdata, which holds
// fixtures meant to fail (the Go toolchain ignores it too).
bool skippedDir(std::string_view name) { return util::ignoredDirectory(name) || name == "testdata"; }

// The files of the project the language takes, in walk order, with what the walk saw of them.
util::Result<std::vector<FoundFile>> findFiles(const util::ProjectRoot& root, const LanguageSelection& lang,
                                               const QueryControl& control, long long maxFileSize,
                                               std::vector<util::SkippedPath>& skipped, size_t threads) {
  util::WalkRules rules;
  rules.maxFileSize = maxFileSize;
  rules.enter = [](const util::WalkEntry& e) { return !skippedDir(e.name); };
  // Files of a whole-project extractor among several languages are read by that extractor.
  rules.want = [&](const util::WalkEntry& e) {
    const SymbolExtractor* x = lang.forFile(e.name);
    return x != nullptr && x != lang.projectPart();
  };
  rules.cancelled = control.cancelled;
  rules.keepDirectories = true;
  rules.threads = threads;
  auto listing = util::walkFiles(root, ".", rules);
  if (!listing.ok()) return listing.error();
  std::vector<FoundFile> files;
  files.reserve(listing->files.size());
  // Names are taken as the system gives them: a backslash in one is part of the name.
  for (auto& f : listing->files)
    files.push_back(FoundFile{f.rel, f.rel, lang.forFile(f.name), util::fileStampOf(f.st, f.link), std::move(f.dir), f.name});
  skipped = std::move(listing->skipped);
  return files;
}

// Reads the file and runs its extractor once for both lists, every record filed under the file's
// path. An extractor that throws fails the file with the same text whichever query reached it.
util::Result<FileExtraction> extractFile(const SymbolExtractor& e, const util::ProjectRoot& root, long long maxFileSize,
                                         const std::string& path, const std::string& rel,
                                         const FoundFile* found = nullptr) {
  // A file the walk found is opened in the directory the walk holds, when it kept it.
  auto content = found != nullptr && found->dir != nullptr
                     ? root.readFileIn(found->dir->get(), found->name, rel, maxFileSize)
                     : root.readFile(path, maxFileSize);
  if (!content.ok()) return content.error();
  auto extract = [&]() -> util::Result<FileExtraction> {
    try {
      return e.Extract(rel, content->data);
    } catch (const std::exception& ex) {
      return util::Error("failed to analyse " + rel + ": " + ex.what());
    }
  };
  auto extraction = extract();
  if (!extraction.ok()) return extraction.error();
  // Extractors write a path's backslashes as "/"; a file whose name holds one keeps it.
  const std::string slashed = util::toSlash(rel);
  for (auto& s : extraction->symbols) s.File = rel;
  for (auto& r : extraction->relations) {
    r.From.File = rel;
    if (slashed != rel && r.To.File == slashed) r.To.File = rel;
  }
  extraction->language = e.Language();
  return extraction;
}

}  // namespace

OutlineManager::OutlineManager(std::string rootDir) : rootDir_(rootDir), root_(std::move(rootDir)) {}

OutlineManager::~OutlineManager() = default;

void OutlineManager::FlushPersistent() const {
  std::lock_guard<std::mutex> lock(cachesMu_);
  if (session_ != nullptr) session_->flush();
}

std::shared_ptr<OutlineManager> NewOutlineManager(std::string rootDir) {
  return std::make_shared<OutlineManager>(std::move(rootDir));
}

void OutlineManager::RegisterExtractor(std::shared_ptr<const SymbolExtractor> e) {
  auto exts = e->FileExtensions();
  for (const auto& ext : exts) extMap_[util::toLower(ext)].push_back(e.get());
  if (exts.empty()) generic_ = e.get();
  extractors_.push_back(std::move(e));
}

bool OutlineManager::supportedLanguage(const std::string& language) const {
  if (language.empty() || util::equalFold(util::trimSpace(language), "auto")) return true;
  for (const auto& e : extractors_)
    if (util::equalFold(e->Language(), language)) return true;
  return false;
}

namespace {


}  // namespace

const SymbolExtractor* LanguageSelection::forFile(std::string_view path) const {
  std::string ext = util::extensionOf(path);
  if (!ext.empty()) {
    auto it = byExtension_.find(ext);
    if (it != byExtension_.end()) return it->second;  // a claimed extension never falls back
  }
  return fallback_;
}

std::string LanguageSelection::languageOf(std::string_view path) const {
  const SymbolExtractor* e = forFile(path);
  return e == nullptr ? std::string() : util::toLower(e->Language());
}

std::string LanguageSelection::describe() const {
  // language -> its extensions, in the order of the first extension (sorted) each reads
  std::map<std::string, std::vector<std::string>> exts;
  for (const auto& [ext, e] : byExtension_)
    if (e != nullptr) exts[util::toLower(e->Language())].push_back("." + ext);
  std::string out;
  for (auto& [lang, list] : exts) {
    std::sort(list.begin(), list.end());
    if (!out.empty()) out += "; ";
    out += lang + ": " + util::joinStrings(list, ", ");
  }
  if (fallback_ != nullptr) out += std::string(out.empty() ? "" : "; ") + util::toLower(fallback_->Language()) + ": every other extension";
  return out;
}

std::string OutlineManager::detectLanguages() const {
  auto manifest = [this](const char* name) {
    auto f = root_.readFile(name, 1 << 20);
    if (!f.ok()) return nlohmann::json();
    return nlohmann::json::parse(f->data, nullptr, false);
  };
  auto has = [](const nlohmann::json& doc, std::initializer_list<const char*> sections, const char* pkg) {
    if (!doc.is_object()) return false;
    for (const char* s : sections) {
      auto it = doc.find(s);
      if (it != doc.end() && it->is_object() && it->contains(pkg)) return true;
    }
    return false;
  };
  const nlohmann::json composer = manifest("composer.json"), npm = manifest("package.json");
  const auto requires_ = [&](const char* pkg) { return has(composer, {"require"}, pkg); };
  const auto dependsOn = [&](const char* pkg) {
    return has(npm, {"dependencies", "devDependencies", "peerDependencies"}, pkg);
  };
  std::vector<std::string> names{"go"};
  names.push_back(requires_("laravel/framework")          ? "laravel"
                  : requires_("symfony/framework-bundle") ? "symfony"
                                                          : "php");
  if (dependsOn("next")) names.push_back("nextjs");
  else if (dependsOn("react")) names.push_back("react");
  names.push_back("javascript");
  names.push_back("typescript");
  names.push_back(requires_("shopware/core") || requires_("shopware/storefront") ? "shopware-twig" : "twig");
  names.push_back("generic");  // every other extension, as when no language is named
  return util::joinStrings(names, ",");
}

std::string OutlineManager::extensionsHeld(size_t limit) const {
  std::map<std::string, size_t> counts;
  util::WalkRules rules;
  rules.enter = [](const util::WalkEntry& e) { return !skippedDir(e.name); };
  rules.want = [&](const util::WalkEntry& e) {
    std::string ext = util::extensionOf(e.name);
    ++counts[ext.empty() ? "(no extension)" : "." + ext];
    return false;
  };
  (void)util::walkFiles(root_, ".", rules);
  std::vector<std::pair<std::string, size_t>> byCount(counts.begin(), counts.end());
  std::stable_sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out;
  for (size_t i = 0; i < byCount.size() && i < limit; ++i) {
    if (i > 0) out += ", ";
    out += byCount[i].first + " (" + std::to_string(byCount[i].second) + (byCount[i].second == 1 ? " file)" : " files)");
  }
  if (byCount.size() > limit) out += ", \u2026";
  return out;
}

util::Result<LanguageSelection> OutlineManager::selectLanguage(const std::string& language) const {
  if (util::equalFold(util::trimSpace(language), "auto")) {
    auto sel = selectLanguage(detectLanguages());
    if (!sel.ok()) return sel;
    // Without React or Next.js, JSX goes to the JavaScript extractor and TSX to TypeScript's.
    auto take = [&](const char* ext, const char* lang) {
      auto it = sel->byExtension_.find(ext);
      if (it == sel->byExtension_.end() || it->second != nullptr) return;
      for (const auto& e : extractors_)
        if (util::equalFold(e->Language(), lang) && dynamic_cast<const ProjectSymbolExtractor*>(e.get()) == nullptr) {
          it->second = e.get();
          sel->key_ += std::string(ext) + "=" + lang + ",";
          break;
        }
    };
    take("jsx", "javascript");
    take("tsx", "typescript");
    return sel;
  }
  if (language.find(',') != std::string::npos) return selectLanguages(language);
  if (!supportedLanguage(language))
    return util::Error("unsupported language " + util::goQuote(language) +
                       "; registered languages: " + util::joinStrings(registeredLanguages(), ", "));
  auto speaks = [&](const SymbolExtractor* e) { return language.empty() || util::equalFold(e->Language(), language); };
  LanguageSelection sel;
  for (const auto& [ext, list] : extMap_) {
    const SymbolExtractor* pick = nullptr;
    for (const auto* e : list)
      if (speaks(e)) {
        pick = e;
        break;
      }
    sel.byExtension_.emplace(ext, pick);
  }
  if (generic_ != nullptr && speaks(generic_)) sel.fallback_ = generic_;
  if (!language.empty()) sel.project_ = projectExtractorFor(language);
  // The key names the extractors the language speaks for, by their place in the registry.
  if (language.empty()) sel.key_ = "*";
  for (size_t i = 0; i < extractors_.size() && !language.empty(); ++i)
    if (speaks(extractors_[i].get())) sel.key_ += std::to_string(i) + ",";
  return sel;
}

util::Result<LanguageSelection> OutlineManager::selectLanguages(const std::string& joined) const {
  std::vector<std::string> names;
  for (size_t start = 0; start <= joined.size();) {
    size_t end = joined.find(',', start);
    if (end == std::string::npos) end = joined.size();
    std::string n = util::trimSpaceCopy(std::string_view(joined).substr(start, end - start));
    bool seen = n.empty();
    for (const auto& m : names) seen = seen || util::equalFold(m, n);
    if (!seen) names.push_back(std::move(n));
    start = end + 1;
  }
  if (names.empty()) return util::Error("no language named; registered languages: " + util::joinStrings(registeredLanguages(), ", "));
  if (names.size() == 1) return selectLanguage(names[0]);
  for (const auto& n : names)
    if (!supportedLanguage(n))
      return util::Error("unsupported language " + util::goQuote(n) + "; registered languages: " + util::joinStrings(registeredLanguages(), ", "));
  auto place = [&](const SymbolExtractor* e) {
    for (size_t i = 0; i < extractors_.size(); ++i)
      if (extractors_[i].get() == e) return i;
    return extractors_.size();
  };
  LanguageSelection sel;
  std::vector<const SymbolExtractor*> used;
  std::map<std::string, size_t> keyParts;  // sorted, so the key does not depend on hash order
  for (const auto& [ext, list] : extMap_) {
    const SymbolExtractor* pick = nullptr;
    for (const auto& n : names) {
      for (const auto* e : list)
        if (util::equalFold(e->Language(), n)) {
          pick = e;
          break;
        }
      if (pick != nullptr) break;
    }
    sel.byExtension_.emplace(ext, pick);
    if (pick == nullptr) continue;
    if (std::find(used.begin(), used.end(), pick) == used.end()) used.push_back(pick);
    if (const auto* p = dynamic_cast<const ProjectSymbolExtractor*>(pick)) {
      sel.projectPart_ = p;
    } else {
      keyParts[ext] = place(pick);
    }
  }
  for (const auto& n : names)
    if (generic_ != nullptr && util::equalFold(generic_->Language(), n)) {
      sel.fallback_ = generic_;
      used.push_back(generic_);
    }
  sel.several_ = used.size() > 1;
  sel.key_ = "+";
  for (const auto& [ext, i] : keyParts) sel.key_ += ext + "=" + std::to_string(i) + ",";
  if (sel.fallback_ != nullptr) sel.key_ += "*=" + std::to_string(place(sel.fallback_));
  return sel;
}

const ProjectSymbolExtractor* OutlineManager::projectExtractorFor(const std::string& language) const {
  if (language.empty()) return nullptr;
  for (const auto& e : extractors_) {
    if (!util::equalFold(e->Language(), language)) continue;
    if (const auto* p = dynamic_cast<const ProjectSymbolExtractor*>(e.get())) return p;
  }
  return nullptr;
}

const SymbolExtractor* OutlineManager::extractorFor(const std::string& filePath, const std::string& language) const {
  auto sel = selectLanguage(language);
  return sel.ok() ? sel->forFile(filePath) : nullptr;
}

std::vector<std::string> OutlineManager::registeredLanguages() const {
  std::vector<std::string> names;
  for (const auto& e : extractors_) {
    std::string n = e->Language();
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
  }
  return names;
}

std::string OutlineManager::absPath(const std::string& p) const {
  if (util::isAbsPath(p)) return p;
  return util::joinPath(rootDir_, p);
}

namespace {

// A path argument as the file it names: a backslash is part of a file name, and is taken as a
// separator ("\" to "/") only when no file of that exact name exists.
std::string argumentPath(const util::ProjectRoot& root, const std::string& p) {
  if (p.find('\\') == std::string::npos) return p;
  auto exact = root.resolve(p);
  if (exact.ok() || !exact.error().isNotFound()) return p;
  return util::toSlash(p);
}

}  // namespace

// The server reads the project's files only: a path argument must stay inside the root, links
// along it resolved. Whether it exists is for the read to tell.
util::Status OutlineManager::checkInsideRoot(const std::string& filePath) const {
  auto resolved = root_.resolve(filePath);
  if (resolved.ok() || resolved.error().code != util::ErrorCode::OutsideRoot) return util::checkNoNul(filePath);
  return resolved.error();
}

std::string OutlineManager::sessionKey(const LanguageSelection& lang) const {
  // The extractors record more under scoped resolution than under name matching: the records
  // of one mode are never taken for the other's.
  return resolve_ == ResolveMode::Name ? lang.key() + "|name" : lang.key();
}

bool OutlineManager::hasCache(const LanguageSelection& lang) const {
  std::lock_guard<std::mutex> lock(cachesMu_);
  return caches_.count(lang.key()) != 0;
}

IndexCache& OutlineManager::cacheFor(const LanguageSelection& lang) const {
  std::lock_guard<std::mutex> lock(cachesMu_);
  auto& c = caches_[lang.key()];
  if (c == nullptr) {
    c = std::make_unique<IndexCache>(resolve_);
    if (persistent_ && session_ == nullptr) {
      if (auto abs = root_.absRoot(); abs.ok()) {
        std::vector<const SymbolExtractor*> registry;
        for (const auto& e : extractors_) registry.push_back(e.get());
        // The PHP family reads files by tokens for scoped resolution and by pattern for
        // name matching: the two keep separate records.
        session_ = std::make_unique<SessionCache>(*abs, std::move(registry), jobs_ > 0 ? jobs_ : usableCores(),
                                                  resolve_ == ResolveMode::Scoped ? "resolve: scoped\n" : "");
      }
    }
    if (session_ != nullptr) session_->load(sessionKey(lang), *c);
  }
  return *c;
}

util::Result<ProjectBuild> OutlineManager::buildProjectIndex(const LanguageSelection& lang,
                                                            const QueryControl& control) const {
  ProjectBuild out;
  if (const auto* p = lang.project()) {
    auto data = p->ExtractProject(ProjectScope(root_, maxFileSize_));
    if (!data.ok()) return data.error();
    if (control.stop()) return kCanceled;
    auto all = std::make_shared<FileExtraction>();
    all->symbols = std::move(data->symbols);
    all->relations = std::move(data->relations);
    all->language = p->Language();
    out.index = std::make_shared<const projectIndex>(std::vector<std::shared_ptr<const FileExtraction>>{std::move(all)}, resolve_);
    out.leftOut = std::move(data->skipped);
    return out;
  }
  std::vector<util::SkippedPath> skipped, failed;
  // Among several languages, the whole-project extractor's analysis joins the per-file ones.
  std::optional<ProjectExtraction> whole;
  if (const auto* p = lang.projectPart()) {
    auto data = p->ExtractProject(ProjectScope(root_, maxFileSize_));
    if (!data.ok()) return data.error();
    whole = std::move(*data);
    skipped = std::move(whole->skipped);
  }
  // A warm index made by this query is filled from the disk while the walk runs (after it, when
  // no thread can be started).
  std::future<IndexCache*> loading;
  if (persistent_ && !hasCache(lang)) {
    try {
      loading = std::async(std::launch::async, [&] { return &cacheFor(lang); });
    } catch (const std::system_error&) {
    }
  }
  std::vector<util::SkippedPath> walked;
  auto files = findFiles(root_, lang, control, maxFileSize_, walked, jobs_ > 0 ? jobs_ : usableCores());
  if (!files.ok()) return files.error();
  if (control.progress) control.progress(0, files->size());
  IndexControl ic{control.cancelled, control.progress, jobs_};
  auto analyse = [this](const FoundFile& f) {
    return extractFile(*f.extractor, root_, maxFileSize_, f.path, f.rel, &f);
  };
  IndexCache& cache = loading.valid() ? *loading.get() : cacheFor(lang);
  auto indexed = cache.index(*files, analyse, ic);
  if (session_ != nullptr) session_->changed(sessionKey(lang), cache);
  if (!indexed.ok()) return indexed.error();
  out.index = std::move(indexed->index);
  if (whole) {
    auto parts = out.index->files();
    auto twig = std::make_shared<FileExtraction>();
    twig->symbols = std::move(whole->symbols);
    twig->relations = std::move(whole->relations);
    twig->language = lang.projectPart()->Language();
    parts.push_back(std::move(twig));
    out.index = std::make_shared<const projectIndex>(std::move(parts), resolve_);
  }
  for (auto& w : walked) failed.push_back(std::move(w));
  for (auto& f : indexed->failed) failed.push_back({std::move(f.rel), f.error.message});
  out.leftOut = util::mergeLeftOut(std::move(skipped), std::move(failed));
  return out;
}

util::Status OutlineManager::scopeRoots(PreparedQuery& q, const std::string& path) const {
  if (util::trimSpace(path).empty()) return {};
  const std::string arg = argumentPath(root_, path);
  if (auto st = checkInsideRoot(arg); !st.ok()) return st;
  // Root-relative, whichever way an absolute argument reached the root.
  auto rel = root_.relative(arg);
  if (!rel.ok()) return rel.error();
  std::string p = *rel;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == ".") return {};
  const std::string below = p + "/";
  std::erase_if(q.roots_, [&](const Symbol* s) { return s->File != p && !util::startsWith(s->File, below); });
  return {};
}

namespace {

// The entry of a file the project build left out; none when it was not left out.
const util::SkippedPath* leftOutFile(const ProjectBuild& build, const std::string& rel) {
  for (const auto& s : build.leftOut)
    if (s.rel == rel) return &s;
  return nullptr;
}

}  // namespace

util::Result<std::shared_ptr<const projectIndex>> OutlineManager::buildFileIndex(const std::string& filePath,
                                                                                const LanguageSelection& lang,
                                                                                const QueryControl& control) const {
  auto relOr = root_.relative(filePath);
  std::string rel = relOr.ok() ? *relOr : filePath;
  if (lang.project() != nullptr || lang.projectPartReads(filePath)) {
    auto full = buildProjectIndex(lang, control);
    if (!full.ok()) return full.error();
    // The file asked for fails with its own error when the project analysis left it out.
    if (const auto* s = leftOutFile(*full, rel)) return util::Error(s->reason);
    return std::make_shared<const projectIndex>(filterProjectIndexByFile(*full->index, rel));
  }
  const SymbolExtractor* e = lang.forFile(filePath);
  if (e == nullptr) return std::make_shared<const projectIndex>();
  auto f = extractFile(*e, root_, maxFileSize_, filePath, rel);
  if (!f.ok()) return f.error();
  std::vector<std::shared_ptr<const FileExtraction>> one{std::make_shared<const FileExtraction>(std::move(*f))};
  return std::make_shared<const projectIndex>(std::move(one), resolve_);
}

bool PreparedQuery::walk(TreeVisitor& visitor, const QueryOptions& query) const {
  // Over many roots of a resolved index, where each relation starts is found once for all.
  constexpr size_t kManyRoots = 64;
  std::optional<CallerPositions> callers;
  if (treeIdx_->scoped() && query.offset + kManyRoots < roots_.size()) callers.emplace(*treeIdx_);
  for (size_t i = query.offset; i < roots_.size(); ++i) {
    const Symbol* root = roots_[i];
    if (query.control.stop()) return false;
    // Nothing grows below a root when the tree has no depth: no identity is looked for.
    std::unordered_set<std::string> visited;
    if (query.treeDepth() > 0) visited.insert(symbolIdentity(*root));
    if (!walkTree(*root, *treeIdx_, visited, query, visitor, callers ? &*callers : nullptr)) return false;
  }
  return true;
}

std::vector<const Symbol*> PreparedQuery::closeNames(std::string_view name, size_t limit) const {
  return closeSymbolNames(*rootIdx_, name, limit);
}

util::Result<PreparedQuery> OutlineManager::PrepareSymbol(const std::string& name, const std::string& optionalFile,
                                                          const std::string& language,
                                                          const QueryOptions& opts) const {
  auto lang = selectLanguage(language);
  if (!lang.ok()) return lang.error();
  const std::string file = argumentPath(root_, optionalFile);
  if (!file.empty())
    if (auto st = checkInsideRoot(file); !st.ok()) return st.error();
  PreparedQuery q;
  q.languages_ = *lang;
  if (file.empty()) {
    auto built = buildProjectIndex(*lang, opts.control);
    if (!built.ok()) return built.error();
    q.rootIdx_ = built->index;
    q.leftOut_ = std::move(built->leftOut);
  } else {
    auto idx = buildFileIndex(absPath(file), *lang, opts.control);
    if (!idx.ok()) return idx.error();
    q.rootIdx_ = *idx;
  }
  q.treeIdx_ = q.rootIdx_;
  for (uint32_t p : resolveSymbolName(*q.rootIdx_, name)) q.roots_.push_back(&q.rootIdx_->symbol(p));
  if (auto st = scopeRoots(q, opts.path); !st.ok()) return st.error();
  return q;
}

util::Result<PreparedQuery> OutlineManager::PrepareFile(const std::string& filePathArg, const std::string& language,
                                                        const QueryOptions& opts) const {
  auto lang = selectLanguage(language);
  if (!lang.ok()) return lang.error();
  const std::string filePath = argumentPath(root_, filePathArg);
  if (auto st = checkInsideRoot(filePath); !st.ok()) return st.error();
  const std::string abs = absPath(filePath);
  // Labelled relative to the root, whichever way an absolute argument reached it.
  auto relOr = root_.relative(filePath);
  const std::string rel = relOr.ok() ? *relOr : std::string();

  PreparedQuery q;
  q.languages_ = *lang;
  if (lang->project() != nullptr || lang->projectPartReads(filePath)) {
    auto full = buildProjectIndex(*lang, opts.control);
    if (!full.ok()) return full.error();
    if (const auto* s = leftOutFile(*full, rel)) return util::Error(s->reason);
    q.rootIdx_ = std::make_shared<const projectIndex>(filterProjectIndexByFile(*full->index, rel));
    // A resolved index binds relations across the project: its trees grow there at any depth.
    const bool whole = opts.depth != 0 || resolve_ == ResolveMode::Scoped;
    q.treeIdx_ = whole ? full->index : q.rootIdx_;
    if (whole) q.leftOut_ = std::move(full->leftOut);
  } else {
    auto own = buildFileIndex(abs, *lang, opts.control);
    if (!own.ok()) return own.error();
    q.rootIdx_ = *own;
    q.treeIdx_ = *own;
    if (opts.depth > 0 || resolve_ == ResolveMode::Scoped) {
      // The file's symbols collect their relations from the whole project when it can be indexed.
      auto full = buildProjectIndex(*lang, opts.control);
      if (full.ok()) {
        q.treeIdx_ = full->index;
        q.leftOut_ = std::move(full->leftOut);
      } else if (full.error().code == util::ErrorCode::Canceled) {
        return full.error();
      }
    }
  }
  for (uint32_t p = 0; p < q.rootIdx_->symbolCount(); ++p) {
    const Symbol& s = q.rootIdx_->symbol(p);
    if (s.File == rel || s.File == filePath) q.roots_.push_back(&s);
  }
  return q;
}

util::Result<PreparedQuery> OutlineManager::PrepareProject(const std::string& language,
                                                           const QueryOptions& opts) const {
  auto lang = selectLanguage(language);
  if (!lang.ok()) return lang.error();
  auto built = buildProjectIndex(*lang, opts.control);
  if (!built.ok()) return built.error();
  PreparedQuery q;
  q.languages_ = *lang;
  q.rootIdx_ = built->index;
  q.treeIdx_ = built->index;
  q.leftOut_ = std::move(built->leftOut);
  for (uint32_t p = 0; p < q.rootIdx_->symbolCount(); ++p) q.roots_.push_back(&q.rootIdx_->symbol(p));
  if (auto st = scopeRoots(q, opts.path); !st.ok()) return st.error();
  return q;
}

}  // namespace tarnwick::outline
