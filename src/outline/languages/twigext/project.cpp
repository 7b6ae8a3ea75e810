#include "outline/languages/twigext/project.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "outline/languages/twigext/symfony.h"
#include "util/file.h"
#include "util/paths.h"
#include "util/text.h"

namespace tarnwick::outline::twigext {

// ---------------------------------------------------------------- paths

std::string cleanSlashPath(std::string_view p) { return util::cleanPath(util::toSlash(p)); }

std::string dirOf(std::string_view p) {
  const size_t slash = p.rfind('/');
  return util::cleanPath(slash == std::string_view::npos ? std::string_view() : p.substr(0, slash + 1));
}

std::vector<std::string> appendUniqueStrings(std::vector<std::string> values, const std::vector<std::string>& additions) {
  for (const auto& a : additions) {
    if (a.empty() || std::find(values.begin(), values.end(), a) != values.end()) continue;
    values.push_back(a);
  }
  return values;
}

std::string resolveTemplate(const std::string& currentFile, const std::string& refIn) {
  const std::string ref = util::toSlash(util::trimSpace(refIn));
  if (ref.empty() || ref[0] == '@') return ref;
  if (ref[0] == '/') return util::cleanPath(std::string_view(ref).substr(1));
  const std::string current = util::toSlash(currentFile);
  if (ref.starts_with("./") || ref.starts_with("../")) return util::joinPath(dirOf(current), ref);
  const size_t slash = current.find('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string first = current.substr(0, slash);
    if (ref.find('/') == std::string::npos) return util::cleanPath(first + "/" + ref);
    if (!ref.starts_with(first + "/")) return util::joinPath(first, ref);
  }
  return util::cleanPath(ref);
}

std::vector<std::string> resolveTemplatePaths(const projectModel* project, const std::string& currentFile,
                                              const std::string& ref) {
  if (project && project->config && project->config->resolveRefs) {
    return appendUniqueStrings({}, project->config->resolveRefs(*project, currentFile, ref));
  }
  return appendUniqueStrings({}, {resolveTemplate(currentFile, ref)});
}

std::vector<std::string> resolveDefaultTemplateRefs(const projectModel&, const std::string& currentFile,
                                                    const std::string& ref) {
  std::string path = resolveTemplate(currentFile, ref);
  if (path.empty()) return {};
  return {std::move(path)};
}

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

util::Result<std::vector<templateRoot>> discoverDefaultRoots(const std::string& rootDir) {
  return std::vector<templateRoot>{newTemplateRoot(rootDir, rootDir, "", 1000, true)};
}

const extractorConfig& defaultExtractorConfig() {
  static const extractorConfig config{{}, discoverDefaultRoots, resolveSymfonyTemplateRefs, indexBundleTemplates};
  return config;
}

// ---------------------------------------------------------------- template references

void visitTemplateRefs(const twigExpr* e, std::vector<std::string>& out) {
  if (!e) return;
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
                                              std::unique_ptr<templateNode> root) {
  auto info = std::make_unique<templateInfo>();
  info->fileSymbol = Symbol{path, "template", path, 0, ""};
  info->symbols.push_back(info->fileSymbol);
  info->path = std::move(path);
  info->logicalPath = std::move(logicalPath);
  info->root = std::move(root);
  return info;
}

void collectTemplateSymbols(templateInfo& info, const NodeList& nodes) {
  for (const auto& n : nodes) {
    if (auto b = nodeAs<blockNode>(n.get())) {
      Symbol s{b->name, "block", info.path, b->Line(), ""};
      if (info.blocks.insert(b->name, s)) info.symbols.push_back(std::move(s));
      collectTemplateSymbols(info, b->body);
    } else if (auto m = nodeAs<macroNode>(n.get())) {
      Symbol s{m->name, "macro", info.path, m->Line(), ""};
      if (info.macros.insert(m->name, s)) info.symbols.push_back(std::move(s));
      collectTemplateSymbols(info, m->body);
    } else if (auto e = nodeAs<embedNode>(n.get())) {
      collectTemplateSymbols(info, e->body);
    } else if (auto g = nodeAs<genericTagNode>(n.get())) {
      collectTemplateSymbols(info, g->body);
    }
  }
}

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

templateInfo* projectModel::add(std::unique_ptr<templateInfo> info) {
  templateInfo* p = info.get();
  byPath[p->path] = p;
  templates.push_back(std::move(info));
  return p;
}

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

std::vector<std::string> projectModel::namespaceMatches(std::string_view namespace_, std::string_view logicalPath) const {
  auto ns = namespaceTemplates.find(util::toLower(namespace_));
  if (ns == namespaceTemplates.end()) return {};
  auto it = ns->second.find(util::toLower(util::cleanPath(logicalPath)));
  return it == ns->second.end() ? std::vector<std::string>{} : it->second;
}

// ---------------------------------------------------------------- file system

namespace {


bool isRegularOrLinkToRegular(const std::string& path, mode_t mode) {
  if (S_ISREG(mode)) return true;
  if (!S_ISLNK(mode)) return false;
  struct stat target {};
  return ::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode);
}

util::Status walkDir(const std::string& dir, const std::function<util::Result<walkStep>(const walkEntry&)>& visit) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return util::osError("open", dir, errno);
  struct entry {
    std::string name;
    unsigned char type;
  };
  std::vector<entry> entries;
  errno = 0;
  while (struct dirent* de = ::readdir(d)) {
    std::string name = de->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::move(name), de->d_type});
    errno = 0;
  }
  const int err = errno;
  ::closedir(d);
  if (err != 0) return util::osError("readdirent", dir, err);
  std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) { return a.name < b.name; });
  for (auto& en : entries) {
    walkEntry we;
    we.path = util::joinPath(dir, en.name);
    mode_t mode = 0;
    switch (en.type) {
      case DT_DIR: mode = S_IFDIR; break;
      case DT_REG: mode = S_IFREG; break;
      case DT_LNK: mode = S_IFLNK; break;
      default: {
        struct stat st {};
        if (::lstat(we.path.c_str(), &st) != 0) return util::osError("lstat", we.path, errno);
        mode = st.st_mode;
      }
    }
    we.isDir = S_ISDIR(mode);
    we.isRegularFile = !we.isDir && isRegularOrLinkToRegular(we.path, mode);
    we.name = std::move(en.name);
    auto step = visit(we);
    if (!step.ok()) return step.error();
    if (we.isDir && step.value() == walkStep::Enter) {
      if (auto st = walkDir(we.path, visit); !st.ok()) return st;
    }
  }
  return {};
}

}  // namespace

util::Status walkTree(const std::string& root, const std::function<util::Result<walkStep>(const walkEntry&)>& visit) {
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) return util::osError("lstat", root, errno);
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    if (::stat(root.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) st = target;
  }
  walkEntry we{root, util::baseName(root), S_ISDIR(st.st_mode), false};
  we.isRegularFile = !we.isDir && isRegularOrLinkToRegular(root, st.st_mode);
  auto step = visit(we);
  if (!step.ok()) return step.error();
  if (we.isDir && step.value() == walkStep::Enter) return walkDir(root, visit);
  return {};
}


// ---------------------------------------------------------------- the walk

namespace {

bool skippedTemplateDir(const std::string& name, bool genericRoot) {
  if (name == ".") return false;
  return (!name.empty() && name[0] == '.') || name == "node_modules" || name == "dist" ||
         (genericRoot && name == "vendor");
}

bool isTwigFile(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && util::toLower(std::string_view(name).substr(dot)) == ".twig";
}

std::string relOrSelf(const std::string& base, const std::string& path) {
  auto rel = util::relPath(base, path);
  return util::toSlash(rel.ok() ? rel.value() : path);
}

}  // namespace

util::Result<projectModel> parseProjectWithConfig(const std::string& rootDir, const extractorConfig& config) {
  auto roots = config.discoverRoots ? config.discoverRoots(rootDir) : discoverDefaultRoots(rootDir);
  if (!roots.ok()) return roots.error();
  projectModel model;
  model.rootDir = rootDir;
  model.config = &config;
  std::unordered_map<std::string, bool> seen;
  for (const templateRoot& root : roots.value()) {
    auto st = walkTree(root.absPath, [&](const walkEntry& e) -> util::Result<walkStep> {
      if (e.isDir) return skippedTemplateDir(e.name, root.generic) ? walkStep::Skip : walkStep::Enter;
      if (!e.isRegularFile || !isTwigFile(e.name)) return walkStep::Enter;
      std::string key = relOrSelf(rootDir, e.path);
      if (!seen.emplace(key, true).second) return walkStep::Enter;
      auto content = util::readFile(e.path);
      if (!content.ok()) return content.error();
      auto tree = parseTemplateWithOptions(content.value(), config.parser);
      if (!tree.ok()) return util::Error("parse error in " + key + ": " + tree.error().message);
      auto info = newTemplateInfo(key, relOrSelf(root.absPath, e.path), std::move(tree.value()));
      info->provider = root;
      collectTemplateSymbols(*info, info->root->children);
      model.indexTemplate(*model.add(std::move(info)));
      return walkStep::Enter;
    });
    if (!st.ok()) return st.error();
  }
  if (config.indexTemplates) config.indexTemplates(model);
  for (auto& t : model.templates) {
    if (t->parent.empty()) t->parent = findParentTemplate(&model, t->path, t->root->children);
  }
  return model;
}

}  // namespace tarnwick::outline::twigext
