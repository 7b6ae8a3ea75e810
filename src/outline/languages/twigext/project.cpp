/*
 * Builds the project model: it walks each template root and reads and parses every .twig file, or
 * takes an unchanged parse from the cache. It records each template with its block and macro
 * symbols and indexes it by logical path and namespace. Reference resolution turns a Twig template
 * name into project-relative paths, through the configured resolver when there is one and through
 * the lexical rules of resolveTemplate otherwise. Parents are decided only after every root has
 * been walked and the configured indexer has run, so a parent reference can resolve to a template
 * under any root. A template that cannot be read or parsed is skipped and reported, but a failing
 * root discovery or walk fails the whole model.
 */
#include "outline/languages/twigext/project.h"


#include <algorithm>
#include <iterator>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "outline/languages/twigext/symfony.h"
#include "util/file.h"
#include "util/file_stamp.h"
#include "util/paths.h"
#include "util/text.h"
#include "util/walk.h"

namespace tarnwick::outline::twigext {

// ---------------------------------------------------------------- paths

std::string cleanSlashPath(std::string_view p) { return util::cleanPath(util::toSlash(p)); }

// The slash stays in the substring, so "/x.twig" gives the directory "/" and not an empty path;
// with no slash at all cleanPath receives an empty path.
std::string dirOf(std::string_view p) {
  const size_t slash = p.rfind('/');
  return util::cleanPath(slash == std::string_view::npos ? std::string_view() : p.substr(0, slash + 1));
}

// Appends in order and skips empty strings and any value already present, whether it was in values
// or came from an earlier addition: {"a"} plus {"b", "", "a", "b"} gives {"a", "b"}.
std::vector<std::string> appendUniqueStrings(std::vector<std::string> values, const std::vector<std::string>& additions) {
  for (const auto& a : additions) {
    if (a.empty() || std::find(values.begin(), values.end(), a) != values.end()) continue;
    values.push_back(a);
  }
  return values;
}

// Purely lexical, with no file access. Namespaced names starting with "@" and empty references
// come back trimmed but otherwise unchanged. For the current file "templates/page/a.twig":
// "/base.twig" gives "base.twig", "../base.twig" gives "templates/base.twig", "base.twig" gives
// "templates/base.twig", "layout/base.twig" gives "templates/layout/base.twig", and
// "templates/x.twig" stays as it is.
std::string resolveTemplate(const std::string& currentFile, const std::string& refIn) {
  const std::string ref = util::toSlash(util::trimSpace(refIn));
  if (ref.empty() || ref[0] == '@') return ref;
  if (ref[0] == '/') return util::cleanPath(std::string_view(ref).substr(1));
  const std::string current = util::toSlash(currentFile);
  if (ref.starts_with("./") || ref.starts_with("../")) return util::joinPath(dirOf(current), ref);
  // A bare or nested name is taken relative to the current file's first path segment, not its
  // directory. When the current file has no slash, or only a leading one, the reference is just
  // cleaned.
  const size_t slash = current.find('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string first = current.substr(0, slash);
    if (ref.find('/') == std::string::npos) return util::cleanPath(first + "/" + ref);
    if (!ref.starts_with(first + "/")) return util::joinPath(first, ref);
  }
  return util::cleanPath(ref);
}

// The configured resolver decides when present. Either way the result is deduplicated and empty
// paths are dropped, so an unresolvable reference gives an empty list rather than a list holding
// "".
std::vector<std::string> resolveTemplatePaths(const projectModel* project, const std::string& currentFile,
                                              const std::string& ref) {
  if (project && project->config && project->config->resolveRefs) {
    return appendUniqueStrings({}, project->config->resolveRefs(*project, currentFile, ref));
  }
  return appendUniqueStrings({}, {resolveTemplate(currentFile, ref)});
}

// Adapts resolveTemplate to the resolveRefs signature without consulting the project; an empty
// result becomes no path at all.
std::vector<std::string> resolveDefaultTemplateRefs(const projectModel&, const std::string& currentFile,
                                                    const std::string& ref) {
  std::string path = resolveTemplate(currentFile, ref);
  if (path.empty()) return {};
  return {std::move(path)};
}

// relPath stays empty when the root is the project directory itself or when relPath fails; the
// walk then starts at the project root.
templateRoot newTemplateRoot(const std::string& rootDir, const std::string& absPath, std::string namespace_,
                             int priority, bool generic) {
  templateRoot root;
  root.absPath = absPath;
  auto rel = util::relPath(rootDir, absPath);
  if (rel.ok() && rel.value() != ".") root.relPath = util::toSlash(rel.value());
  root.namespace_ = std::move(namespace_);
  root.priority = priority;
  root.generic = generic;
  return root;
}

// Returns one catch-all root: the project directory, with no namespace and priority 1000. It is
// marked generic, so its templates are never indexed by logical path and its walk skips vendor
// directories.
util::Result<std::vector<templateRoot>> discoverDefaultRoots(const util::ProjectRoot& project) {
  return std::vector<templateRoot>{newTemplateRoot(project.dir(), project.dir(), "", 1000, true)};
}

// Built once on first use and shared by every caller, with default parser options; the reference
// stays valid for the rest of the program.
const extractorConfig& defaultExtractorConfig() {
  static const extractorConfig config{{}, discoverDefaultRoots, resolveSymfonyTemplateRefs, indexBundleTemplates};
  return config;
}

// ---------------------------------------------------------------- template references

void visitTemplateRefs(const twigExpr* e, std::vector<std::string>& out) {
  if (!e) return;
  // Gathers every string literal anywhere in the expression, depth-first, including map keys,
  // index expressions and call or filter arguments. Each literal of a list of candidates counts,
  // and a reference made only of variables yields nothing.
  switch (e->kind) {
    case ExprKind::String: out.push_back(exprAs<stringExpr>(e)->value); break;
    case ExprKind::Group:
      for (const auto& c : exprAs<groupExpr>(e)->children) visitTemplateRefs(c.get(), out);
      break;
    case ExprKind::Array:
      for (const auto& c : exprAs<arrayExpr>(e)->elements) visitTemplateRefs(c.get(), out);
      break;
    case ExprKind::Map:
      for (const auto& item : exprAs<mapExpr>(e)->items) {
        visitTemplateRefs(item.key.get(), out);
        visitTemplateRefs(item.value.get(), out);
      }
      break;
    case ExprKind::Member: visitTemplateRefs(exprAs<memberExpr>(e)->receiver.get(), out); break;
    case ExprKind::Index: {
      auto x = exprAs<indexExpr>(e);
      visitTemplateRefs(x->target.get(), out);
      visitTemplateRefs(x->index.get(), out);
      break;
    }
    case ExprKind::Call:
      for (const auto& a : exprAs<callExpr>(e)->args) visitTemplateRefs(a.get(), out);
      break;
    case ExprKind::Filter: {
      auto f = exprAs<filterExpr>(e);
      visitTemplateRefs(f->target.get(), out);
      for (const auto& a : f->args) visitTemplateRefs(a.get(), out);
      break;
    }
    case ExprKind::Name:
    case ExprKind::Number: break;
  }
}

std::vector<std::string> templateRefsFromExpr(const twigExpr* expr) {
  std::vector<std::string> out;
  visitTemplateRefs(expr, out);
  return out;
}

// ---------------------------------------------------------------- templates

std::unique_ptr<templateInfo> newTemplateInfo(std::string path, std::string logicalPath,
                                              std::shared_ptr<const templateNode> root) {
  auto info = std::make_unique<templateInfo>();
  info->fileSymbol = Symbol{path, kinds::Template, path, 0, ""};
  info->symbols.push_back(info->fileSymbol);
  info->path = std::move(path);
  info->logicalPath = std::move(logicalPath);
  info->root = std::move(root);
  return info;
}

// Descends into block, macro, embed and generic-tag bodies, so nested blocks and macros are found;
// other node kinds are not entered. Only the first definition of a name per table becomes a
// symbol, so a second block "content" is neither stored nor listed.
void collectTemplateSymbols(templateInfo& info, const NodeList& nodes) {
  for (const auto& n : nodes) {
    if (auto b = nodeAs<blockNode>(n.get())) {
      Symbol s{b->name, kinds::Block, info.path, b->Line(), ""};
      if (info.blocks.insert(b->name, s)) info.symbols.push_back(std::move(s));
      collectTemplateSymbols(info, b->body);
    } else if (auto m = nodeAs<macroNode>(n.get())) {
      Symbol s{m->name, kinds::Macro, info.path, m->Line(), ""};
      if (info.macros.insert(m->name, s)) info.symbols.push_back(std::move(s));
      collectTemplateSymbols(info, m->body);
    } else if (auto e = nodeAs<embedNode>(n.get())) {
      collectTemplateSymbols(info, e->body);
    } else if (auto g = nodeAs<genericTagNode>(n.get())) {
      collectTemplateSymbols(info, g->body);
    }
  }
}

// Scans only the nodes passed in, not their bodies, so an extends tag nested inside another tag is
// ignored here. The first extends tag whose reference resolves to a path decides, and among
// several paths the first wins. With no such tag the result is empty.
std::string findParentTemplate(const projectModel* project, const std::string& currentFile, const NodeList& nodes) {
  for (const auto& n : nodes) {
    auto ext = nodeAs<extendsNode>(n.get());
    if (!ext) continue;
    for (const auto& ref : templateRefsFromExpr(ext->parent.get())) {
      auto paths = resolveTemplatePaths(project, currentFile, ref);
      if (!paths.empty()) return paths.front();
    }
  }
  return "";
}

// A second template with the same path would replace the first in byPath while both stayed in
// templates; the walk's seen set keeps paths unique.
templateInfo* projectModel::add(std::unique_ptr<templateInfo> info) {
  templateInfo* p = info.get();
  byPath[p->path] = p;
  templates.push_back(std::move(info));
  return p;
}

// Templates of a generic root, and templates with no root, are not indexed. Keys are lower-cased,
// so lookups ignore case. Two templates with the same logical path under different roots both stay
// listed, in indexing order.
void projectModel::indexTemplate(const templateInfo& info) {
  if (!info.provider || info.provider->generic) return;
  const std::string key = util::toLower(info.logicalPath);
  auto& logical = logicalTemplates[key];
  logical = appendUniqueStrings(std::move(logical), {info.path});
  if (!info.provider->namespace_.empty()) {
    auto& list = namespaceTemplates[util::toLower(info.provider->namespace_)][key];
    list = appendUniqueStrings(std::move(list), {info.path});
  }
}

// The logical path is cleaned as well as lower-cased, so it matches keys made from walked paths.
// An unknown namespace or path gives an empty list.
std::vector<std::string> projectModel::namespaceMatches(std::string_view namespace_, std::string_view logicalPath) const {
  auto ns = namespaceTemplates.find(util::toLower(namespace_));
  if (ns == namespaceTemplates.end()) return {};
  auto it = ns->second.find(util::toLower(util::cleanPath(logicalPath)));
  return it == ns->second.end() ? std::vector<std::string>{} : it->second;
}

// ---------------------------------------------------------------- the walk

namespace {

// The start directory arrives as "." and must not be taken for a hidden directory. Hidden
// directories, node_modules and dist are skipped under every root. vendor is skipped only under
// the generic root, so non-generic roots still descend into directories named vendor.
bool skippedTemplateDir(const std::string& name, bool genericRoot) {
  if (name == ".") return false;
  return (!name.empty() && name[0] == '.') || name == "node_modules" || name == "dist" ||
         (genericRoot && name == "vendor");
}

// Compares the extension case-insensitively: "a.TWIG" counts, while a name with no dot does not.
bool isTwigFile(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && util::toLower(std::string_view(name).substr(dot)) == ".twig";
}

}  // namespace

// A hit needs an entry under this project root and an equal file stamp; any change of stamp forces
// a new read and parse.
bool templateCache::find(const std::string& rootDir, const std::string& rel, const util::FileStamp& st,
                         parsed& out) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto r = roots_.find(rootDir);
  if (r == roots_.end()) return false;
  auto it = r->second.find(rel);
  if (it == r->second.end() || !(it->second.st == st)) return false;
  out = it->second.result;
  return true;
}

void templateCache::keep(const std::string& rootDir, const std::string& rel, const util::FileStamp& st,
                         int64_t readAtNs, const parsed& result) {
  // A parse of a file that was racily clean at read time is not stored, so the next query reads
  // the file again rather than trusting a stamp that may not reflect a later write.
  if (util::racilyClean(st, readAtNs)) return;  // read it again next time
  std::lock_guard<std::mutex> lock(mu_);
  roots_[rootDir][rel] = {st, result};
}

// Drops this project root's entries whose paths the latest walk did not report and leaves other
// project roots untouched. It is called only after every template root has been walked, so present
// covers all of them.
void templateCache::keepOnly(const std::string& rootDir, const std::unordered_set<std::string>& present) {
  std::lock_guard<std::mutex> lock(mu_);
  auto r = roots_.find(rootDir);
  if (r == roots_.end()) return;
  for (auto it = r->second.begin(); it != r->second.end();)
    it = present.count(it->first) ? std::next(it) : r->second.erase(it);
}

util::Result<projectModel> parseProjectWithConfig(const ProjectScope& scope, const extractorConfig& config,
                                                  templateCache* cache) {
  const util::ProjectRoot& project = scope.root;
  const std::string& rootDir = project.dir();
  // With no configured discovery, the project itself is the one generic root.
  auto roots = config.discoverRoots ? config.discoverRoots(project) : discoverDefaultRoots(project);
  if (!roots.ok()) return roots.error();
  projectModel model;
  model.rootDir = rootDir;
  model.config = &config;
  // seen spans all roots: a file reached by two roots is recorded only under the first root in
  // walk order, and that root sets its logical path and namespace.
  std::unordered_map<std::string, bool> seen;
  std::unordered_set<std::string> present;
  for (const templateRoot& root : roots.value()) {
    util::WalkRules rules;
    rules.maxFileSize = scope.maxFileSize;
    rules.enter = [&](const util::WalkEntry& e) { return !skippedTemplateDir(e.name, root.generic); };
    rules.want = [](const util::WalkEntry& e) { return isTwigFile(e.name); };
    auto listing = util::walkFiles(project, root.relPath.empty() ? std::string(".") : root.relPath, rules);
    if (!listing.ok()) return listing.error();
    // A template that cannot be read or parsed is left out and named, in walk order with what the
    // walk itself left out; the others still make the model.
    std::vector<util::SkippedPath> failed;
    for (const util::WalkEntry& e : listing->files) {
      const std::string key = util::toSlash(e.rel);
      if (!seen.emplace(key, true).second) continue;
      present.insert(key);
      const util::FileStamp st = util::fileStampOf(e.st, e.link);
      templateCache::parsed parse;
      // On a cache miss the clock is read before the file, so keep can judge raciness against the
      // time of the read.
      if (cache == nullptr || !cache->find(rootDir, key, st, parse)) {
        const int64_t readAt = util::wallClockNs();
        auto content = project.readFile(e.rel, scope.maxFileSize);
        // A read failure is not cached, so the file is tried again on the next query.
        if (!content.ok()) {
          failed.push_back({key, content.error().message});
          continue;
        }
        auto tree = parseTemplateWithOptions(content->data, config.parser);
        // A parse failure is cached with its message just like a success, so an unchanged broken
        // file is not parsed again.
        if (tree.ok()) parse.tree = std::move(tree.value());
        else parse.error = tree.error().message;
        if (cache != nullptr) cache->keep(rootDir, key, st, readAt, parse);
      }
      if (parse.tree == nullptr) {
        failed.push_back({key, "parse error in " + key + ": " + parse.error});
        continue;
      }
      // The logical path drops the root's relPath and the slash after it. With the root
      // "src/Resources/views", the file "src/Resources/views/page/a.twig" becomes "page/a.twig";
      // under the generic root it equals the project path.
      std::string logical = root.relPath.empty() || key == "." ? key : key.substr(root.relPath.size() + 1);
      auto info = newTemplateInfo(key, std::move(logical), parse.tree);
      info->provider = root;
      collectTemplateSymbols(*info, info->root->children);
      model.indexTemplate(*model.add(std::move(info)));
    }
    // Each root's left-out paths, from the walk and from failed reads or parses, are merged and
    // then appended after those of earlier roots.
    for (auto& s : util::mergeLeftOut(std::move(listing->skipped), std::move(failed))) model.skipped.push_back(std::move(s));
  }
  if (cache != nullptr) cache->keepOnly(rootDir, present);
  // The configured indexer sees the full model before any parent is resolved, so the entries it
  // adds can serve as parent targets.
  if (config.indexTemplates) config.indexTemplates(model);
  for (auto& t : model.templates) {
    // A parent that is already set is kept; otherwise the first top-level extends tag decides,
    // resolved against the completed indexes.
    if (t->parent.empty()) t->parent = findParentTemplate(&model, t->path, t->root->children);
  }
  return model;
}

}  // namespace tarnwick::outline::twigext
