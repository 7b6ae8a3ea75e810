#include "outline/languages/laravelext/extractor.h"

#include <re2/re2.h>

#include <algorithm>
#include <initializer_list>
#include <unordered_set>

#include "outline/languages/phpext/framework.h"
#include "outline/languages/phpext/lexer.h"
#include "outline/languages/phpext/render.h"
#include "util/line_index.h"
#include "util/text.h"
#include "util/regex.h"

namespace tarnwick::outline::laravelext {

namespace {

using util::compileRegex;
using util::findAll;

const auto reRoute = util::lazyRegex(
    R"re((?m)Route::(get|post|put|patch|delete|options|any|match|resource|apiResource|group)\s*\(\s*['"]([^'"]*)['"]\s*,)re");
const auto reRelationship = util::lazyRegex(
    R"re((?m)public\s+function\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(\s*\)[^{]*\{[^}]*return\s+\$this->(hasMany|belongsTo|hasOne|belongsToMany|hasManyThrough|hasOneThrough|morphTo|morphMany|morphOne|morphToMany|morphedByMany)\s*\()re");
const auto reCommandSig = util::lazyRegex(R"re((?m)protected\s+\$signature\s*=\s*['"]([^'"]+)['"])re");
const auto reBinding =
    util::lazyRegex(R"re((?m)\$this->app->(?:bind|singleton|instance|scoped)\s*\(\s*['"]([^'"]+)['"])re");
const auto reMiddleware = util::lazyRegex(R"re((?m)->middleware\s*\(\s*['"]([^'"]+)['"])re");
const auto reRouteAction = util::lazyRegex(
    R"re(\[\s*([A-Za-z_][A-Za-z0-9_\\]*)::\s*class\s*,\s*['"]([A-Za-z_][A-Za-z0-9_]*)['"])re");

// How far past a route registration its controller action is looked for.
constexpr size_t kActionWindow = 300;

std::string routeName(std::string_view content, const util::Match& m) {
  std::string name = "Route::";
  name.append(m.str(content, 1)).append("(").append(m.str(content, 2)).append(")");
  return name;
}

// The routes of a file read by tokens, for the scoped mode: a registration in a comment or a
// string is none, and each route's action is read from its own statement only.
class RouteReader {
 public:
  explicit RouteReader(std::string_view src) : s_(src) { phpext::tokenize(src, t_); }

  struct Route {
    std::string name;  // "Route::get(/users)"
    size_t offset;     // of "Route"
    // "C::m" with the class as code writes it (read through the file's imports), or "C@m" as a
    // string writes it (the class's full name, or relative to a route group's namespace).
    std::vector<std::string> actions;
  };

  std::vector<Route> run() {
    std::vector<Route> out;
    // Route::controller(C::class)->group(...): the controller of the string actions in its statement.
    std::vector<std::pair<size_t, std::string>> controllers;  // statement end, class
    for (size_t k = 0; k + 3 < t_.size(); ++k) {
      while (!controllers.empty() && controllers.back().first <= k) controllers.pop_back();
      if (!(name(k) && text(k) == "Route" && punct(k + 1, "::") && name(k + 2) && punct(k + 3, "("))) continue;
      if (k > 0 && (punct(k - 1, "->") || punct(k - 1, "::") || punct(k - 1, "?->"))) continue;
      const std::string_view verb = text(k + 2);
      const size_t close = closing(k + 3);  // the call's ")"
      if (verb == "controller" && isClassConstant(k + 4) && close == k + 7) {
        controllers.emplace_back(statementEnd(k), std::string(text(k + 4)));
        continue;
      }
      static const std::unordered_set<std::string_view> verbs = {"get",   "post",     "put",         "patch",
                                                                 "delete", "options", "any",         "match",
                                                                 "resource", "apiResource", "group"};
      if (verbs.count(verb) == 0 || k + 5 >= t_.size() || t_[k + 4].kind != phpext::TokKind::String ||
          !punct(k + 5, ","))
        continue;
      const std::string_view lit = text(k + 4);
      const std::string_view path = lit.size() >= 2 ? lit.substr(1, lit.size() - 2) : std::string_view();
      if (path.find_first_of("'\"") != std::string_view::npos) continue;
      Route r{"Route::" + std::string(verb) + "(" + std::string(path) + ")", t_[k].pos, {}};
      // The action: the second argument.
      const size_t a = k + 6;
      if (verb == "resource" || verb == "apiResource") {
        if (isClassConstant(a)) {
          static const char* const all[] = {"index", "create", "store", "show", "edit", "update", "destroy"};
          static const char* const api[] = {"index", "store", "show", "update", "destroy"};
          if (verb == "resource")
            for (const char* m : all) r.actions.push_back(std::string(text(a)) + "::" + m);
          else
            for (const char* m : api) r.actions.push_back(std::string(text(a)) + "::" + m);
        }
      } else if (punct(a, "[") && isClassConstant(a + 1) && punct(a + 4, ",") && t_.size() > a + 5 &&
                 t_[a + 5].kind == phpext::TokKind::String && punct(a + 6, "]")) {
        const std::string m = unquote(text(a + 5));
        if (isIdentifier(m)) r.actions.push_back(std::string(text(a + 1)) + "::" + m);
      } else if (isClassConstant(a) && (punct(a + 3, ")") || punct(a + 3, ","))) {
        r.actions.push_back(std::string(text(a)) + "::__invoke");
      } else if (a < t_.size() && t_[a].kind == phpext::TokKind::String && (punct(a + 1, ")") || punct(a + 1, ","))) {
        const std::string v = unquote(text(a));
        const size_t at = v.find('@');
        if (at != std::string::npos) {
          const std::string cls = v.substr(0, at), m = v.substr(at + 1);
          if (isClassName(cls) && isIdentifier(m)) r.actions.push_back(v);  // a full name, as written
        } else if (!controllers.empty() && isIdentifier(v)) {
          r.actions.push_back(controllers.back().second + "::" + v);
        }
      }
      (void)close;
      out.push_back(std::move(r));
    }
    return out;
  }

 private:
  std::string_view text(size_t i) const { return i < t_.size() ? t_[i].text(s_) : std::string_view(); }
  bool name(size_t i) const { return i < t_.size() && t_[i].kind == phpext::TokKind::Name; }
  bool punct(size_t i, std::string_view p) const {
    return i < t_.size() && t_[i].kind == phpext::TokKind::Punct && t_[i].text(s_) == p;
  }
  // `C::class` at i.
  bool isClassConstant(size_t i) const {
    return name(i) && punct(i + 1, "::") && name(i + 2) && (text(i + 2) == "class" || text(i + 2) == "CLASS");
  }
  // The index of the bracket closing the one at `open`.
  size_t closing(size_t open) const {
    int depth = 0;
    for (size_t i = open; i < t_.size(); ++i) {
      if (t_[i].kind != phpext::TokKind::Punct) continue;
      const std::string_view p = t_[i].text(s_);
      if (p == "(" || p == "[" || p == "{") ++depth;
      else if ((p == ")" || p == "]" || p == "}") && --depth == 0) return i;
    }
    return t_.size();
  }
  // The index of the ";" ending the statement starting at `k` (or of the bracket closing the
  // block around it).
  size_t statementEnd(size_t k) const {
    int depth = 0;
    for (size_t i = k; i < t_.size(); ++i) {
      if (t_[i].kind != phpext::TokKind::Punct) continue;
      const std::string_view p = t_[i].text(s_);
      if (p == "(" || p == "[" || p == "{") ++depth;
      else if (p == ")" || p == "]" || p == "}") {
        if (--depth < 0) return i;
      } else if (depth == 0 && (p == ";" || p == "?>")) return i;
    }
    return t_.size();
  }
  // A quoted string's value (single-quoted escapes only: "\\" and "\'").
  static std::string unquote(std::string_view lit) {
    std::string out;
    if (lit.size() < 2) return out;
    lit = lit.substr(1, lit.size() - 2);
    for (size_t i = 0; i < lit.size(); ++i) {
      if (lit[i] == '\\' && i + 1 < lit.size() && (lit[i + 1] == '\\' || lit[i + 1] == '\'')) ++i;
      out += lit[i];
    }
    return out;
  }
  static bool identStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
  static bool isIdentifier(std::string_view v) {
    if (v.empty() || !identStart(v[0])) return false;
    for (char c : v)
      if (!identStart(c) && !(c >= '0' && c <= '9')) return false;
    return true;
  }
  // A class name, maybe qualified: segments of identifiers joined by "\\", one leading "\\" allowed.
  static bool isClassName(std::string_view v) {
    if (!v.empty() && v[0] == '\\') v.remove_prefix(1);
    for (const auto& seg : util::splitString(v, "\\"))
      if (!isIdentifier(seg)) return false;
    return !v.empty();
  }

  std::string_view s_;
  std::vector<phpext::Token> t_;
};

}  // namespace

std::string patternError() {
  const std::string own = util::patternError({{"reRoute", reRoute.get()},
                                              {"reRelationship", reRelationship.get()},
                                              {"reCommandSig", reCommandSig.get()},
                                              {"reBinding", reBinding.get()},
                                              {"reMiddleware", reMiddleware.get()},
                                              {"reRouteAction", reRouteAction.get()}});
  return own.empty() ? phpext::patternError() : own;
}

std::shared_ptr<Extractor> NewExtractor(ResolveMode mode) {
  return std::make_shared<Extractor>(phpext::NewExtractor(mode));
}

// The PHP analysis, then this extractor's symbols and relations after PHP's. Each pattern runs
// only when the file holds the literal text every one of its matches holds.
util::Result<FileExtraction> Extractor::Extract(const std::string& filePath, std::string_view content) const {
  phpext::FileAnalysis a(filePath, content, php->scoped());
  const std::string& path = a.path;
  const std::string_view t = a.text.text();
  std::vector<Symbol>& symbols = a.found.symbols;
  std::vector<Relation>& relations = a.found.relations;
  auto matches = [&](const RE2& re, std::initializer_list<std::string_view> literals) {
    for (auto l : literals)
      if (!util::contains(t, l)) return std::vector<util::Match>();
    return findAll(re, a.text);
  };

  const bool scoped = php->scoped();
  const auto routes = scoped ? std::vector<util::Match>() : matches(*reRoute, {"Route::"});
  const auto scopedRoutes =
      scoped && util::contains(t, "Route::") ? RouteReader(content).run() : std::vector<RouteReader::Route>();
  {
    phpext::SymbolAppender extra(symbols, path, a.lines);
    for (const auto& m : routes) extra.add(routeName(content, m), kinds::Function, m.start());
    for (const auto& r : scopedRoutes) extra.add(r.name, kinds::Function, static_cast<long>(r.offset));
    for (const auto& m : matches(*reCommandSig, {"$signature"}))
      extra.add("artisan:" + std::string(m.str(content, 1)), kinds::Constant, m.start());
    for (const auto& m : matches(*reRelationship, {"public", "function", "return", "$this->"})) {
      std::string name(m.str(content, 1));
      name.append("(").append(m.str(content, 2)).append(")");
      extra.add(std::move(name), kinds::Function, m.start());
    }
  }

  const Symbol file = fileSymbol(path);

  // Route actions: every controller action in array form within reach of the registration,
  // which may include the actions of the registrations that follow it.
  for (const auto& m : routes) {
    const Symbol route{routeName(content, m), kinds::Function, path, a.lines.lineOf(static_cast<size_t>(m.start())),
                       ""};
    const size_t begin = static_cast<size_t>(m.start());
    const size_t end = std::min(content.size(), static_cast<size_t>(m.end()) + kActionWindow);
    const std::string_view window = content.substr(begin, end - begin);
    for (const auto& act : util::findAllIn(*reRouteAction, a.text, begin, end)) {
      std::string name(phpext::shortName(act.str(window, 1)));
      name.append("::").append(act.str(window, 2));
      relations.push_back(
          Relation{route, Symbol{std::move(name), kinds::Method, path, 0, ""}, std::string(kinds::Calls)});
    }
  }

  // Scoped: each route's actions from its own statement, the class as written (the resolver
  // reads it through the file's imports).
  for (const auto& r : scopedRoutes) {
    const Symbol route{r.name, kinds::Function, path, a.lines.lineOf(r.offset), ""};
    for (const auto& act : r.actions)
      relations.push_back(Relation{route, Symbol{act, kinds::Method, path, 0, ""}, std::string(kinds::Calls)});
  }

  auto usesOnce = [&](const std::vector<util::Match>& found) {
    std::unordered_set<std::string_view> seen;
    for (const auto& m : found) {
      std::string_view name = m.str(content, 1);
      if (!seen.insert(name).second) continue;
      relations.push_back(
          Relation{file, Symbol{std::string(name), kinds::Type, path, 0, ""}, std::string(kinds::Uses)});
    }
  };
  usesOnce(matches(*reBinding, {"$this->app->"}));     // container bindings
  usesOnce(matches(*reMiddleware, {"->middleware"}));  // middleware names
  // Templates rendered by name, under scoped resolution.
  if (php->mode() == ResolveMode::Scoped) phpext::appendRenderEdges(a, content, relations);
  return std::move(a.found);
}

}  // namespace tarnwick::outline::laravelext
