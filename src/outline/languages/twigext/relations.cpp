/*
 * Turns a parsed project model into relations between symbols. templateAnalyzer walks each
 * template once, follows extends, include, use, embed and import tags, and resolves calls to
 * macros, blocks, parent() and template functions. Targets are looked up in the model by path and
 * name; a target the model lacks becomes a synthesized symbol, so the relation is still recorded.
 * An import scope carries macro and module bindings down the tree, and every block, macro, embed
 * or generic-tag body gets its own copy, so bindings made inside stay inside. relationBuilder
 * drops repeated relations and keeps the first in walk order.
 */
#include "outline/languages/twigext/relations.h"

namespace tarnwick::outline::twigext {

// The key joins the source's file and name, the kind, and the target's file and name with NUL
// separators, so ("ab","c") and ("a","bc") stay distinct. Symbol kinds and lines are not part of
// the key, so two relations that differ only there count as one and the first added is kept.
void relationBuilder::add(const Symbol& from, const Symbol& to, std::string_view kind) {
  std::string key;
  key.reserve(from.File.size() + from.Name.size() + kind.size() + to.File.size() + to.Name.size() + 4);
  key.append(from.File).append(1, '\0').append(from.Name).append(1, '\0').append(kind).append(1, '\0');
  key.append(to.File).append(1, '\0').append(to.Name);
  if (!seen_.insert(std::move(key)).second) return;
  relations_.push_back(Relation{from, to, std::string(kind)});
}

Symbol templateSymbolForPath(const projectModel& project, const std::string& path) {
  if (const templateInfo* t = project.find(path)) return t->fileSymbol;
  return Symbol{path, kinds::Template, path, 0, ""};
}

// When the macro is not known, the synthesized symbol takes the line passed in, which is the line
// of the call or import rather than of a definition.
Symbol macroSymbol(const projectModel& project, const std::string& file, const std::string& name, int line) {
  if (const templateInfo* t = project.find(file)) {
    if (const Symbol* s = t->macros.find(name)) return *s;
  }
  return Symbol{name, kinds::Macro, file, line, ""};
}

Symbol blockSymbol(const projectModel& project, const std::string& file, const std::string& name) {
  if (const templateInfo* t = project.find(file)) {
    if (const Symbol* s = t->blocks.find(name)) return *s;
  }
  return Symbol{name, kinds::Block, file, 0, ""};
}

namespace {

std::vector<Symbol> templateSymbolsForPaths(const projectModel& project, const std::vector<std::string>& paths) {
  std::vector<Symbol> out;
  out.reserve(paths.size());
  for (const auto& p : paths) out.push_back(templateSymbolForPath(project, p));
  return out;
}

// Gives one symbol per file, in file order. An empty file list gives no symbols, and resolveCall
// treats that as not found.
std::vector<Symbol> macroSymbols(const projectModel& project, const std::vector<std::string>& files,
                                 const std::string& name, int line) {
  std::vector<Symbol> out;
  out.reserve(files.size());
  for (const auto& f : files) out.push_back(macroSymbol(project, f, name, line));
  return out;
}

// The first string literal of a string or of a group's children.
const std::string* literalString(const twigExpr* e) {
  // Depth-first: the first literal in a nested group wins, and any other expression kind gives
  // null.
  if (auto s = exprAs<stringExpr>(e)) return &s->value;
  if (auto g = exprAs<groupExpr>(e)) {
    for (const auto& c : g->children) {
      if (const std::string* v = literalString(c.get())) return v;
    }
  }
  return nullptr;
}

// found false marks a call the analyzer does not track. found true with no targets also records
// nothing.
struct callTargets {
  std::vector<Symbol> targets;
  std::string_view kind;
  bool found = false;
};

class templateAnalyzer {
 public:
  // Holds references only: the project, template and builder must outlive it. It writes
  // tmpl.parent when it meets an extends tag.
  templateAnalyzer(projectModel& project, templateInfo& tmpl, relationBuilder& builder)
      : project_(project), tmpl_(tmpl), builder_(builder) {}

  void analyzeNodes(const NodeList& nodes, const Symbol& current, importEnv& scope) {
    for (const auto& n : nodes) analyzeNode(n.get(), current, scope);
  }

 private:
  std::vector<Symbol> templateSymbolsForRef(const std::string& ref) {
    return templateSymbolsForPaths(project_, resolveTemplatePaths(&project_, tmpl_.path, ref));
  }

  void addTemplateRefs(const twigExpr* expr, const Symbol& current, std::string_view kind) {
    for (const auto& ref : templateRefsFromExpr(expr)) {
      for (const auto& s : templateSymbolsForRef(ref)) builder_.add(current, s, kind);
    }
  }

  void analyzeNode(const twigNode* n, const Symbol& current, importEnv& scope) {
    switch (n->kind) {
      case NodeKind::Extends: {
        auto x = nodeAs<extendsNode>(n);
        for (const auto& ref : templateRefsFromExpr(x->parent.get())) {
          for (const auto& s : templateSymbolsForRef(ref)) {
            builder_.add(current, s, kinds::Extends);
            // Only a top-level extends tag, where current is the template symbol, can set the
            // parent, and only while none is set; the first resolved target wins. A parent found
            // during the project walk is therefore kept.
            if (current.Kind == kinds::Template && tmpl_.parent.empty()) tmpl_.parent = s.File;
          }
        }
        // Calls inside the reference expression are still analyzed.
        analyzeExpr(x->parent.get(), current, scope);
        break;
      }
      case NodeKind::Include: {
        auto x = nodeAs<includeNode>(n);
        addTemplateRefs(x->template_.get(), current, kinds::Uses);
        analyzeExpr(x->template_.get(), current, scope);
        break;
      }
      case NodeKind::Use: {
        auto x = nodeAs<useNode>(n);
        addTemplateRefs(x->template_.get(), current, kinds::Uses);
        analyzeExpr(x->template_.get(), current, scope);
        break;
      }
      case NodeKind::Embed: {
        auto x = nodeAs<embedNode>(n);
        addTemplateRefs(x->template_.get(), current, kinds::Uses);
        analyzeExpr(x->template_.get(), current, scope);
        // The embed body runs in a copy of the scope, so imports inside it do not reach later
        // tags; its nodes keep the enclosing symbol as their source.
        importEnv inner = scope.clone();
        analyzeNodes(x->body, current, inner);
        break;
      }
      case NodeKind::Import: {
        auto x = nodeAs<importNode>(n);
        for (const auto& ref : templateRefsFromExpr(x->template_.get())) {
          auto paths = resolveTemplatePaths(&project_, tmpl_.path, ref);
          for (const auto& p : paths) builder_.add(current, templateSymbolForPath(project_, p), kinds::Imports);
          // An aliased import binds the alias to every path resolved from every literal of the
          // reference, and alias.macro() calls then target that macro in each of those templates.
          if (!x->alias.empty()) {
            auto& bound = scope.modules[x->alias];
            bound = appendUniqueStrings(std::move(bound), paths);
          }
        }
        analyzeExpr(x->template_.get(), current, scope);
        break;
      }
      case NodeKind::FromImport: {
        auto x = nodeAs<fromImportNode>(n);
        // Paths from every literal are merged before any macro is bound, so each imported macro
        // points at all candidate templates.
        std::vector<std::string> paths;
        for (const auto& ref : templateRefsFromExpr(x->template_.get())) {
          paths = appendUniqueStrings(std::move(paths), resolveTemplatePaths(&project_, tmpl_.path, ref));
        }
        for (const auto& m : x->macros) {
          const std::string& local = m.alias.empty() ? m.name : m.alias;
          // With no resolved path the name stays unbound and no relation is made, so a later call
          // falls through to the template's own macros.
          if (!paths.empty()) scope.macros[local] = macroRef{paths, m.name};
          for (const auto& s : macroSymbols(project_, paths, m.name, m.line)) builder_.add(current, s, kinds::Imports);
        }
        analyzeExpr(x->template_.get(), current, scope);
        break;
      }
      case NodeKind::Block: {
        auto x = nodeAs<blockNode>(n);
        // The symbol comes from the table built before the walk, so a duplicate block name maps to
        // its first definition. The declaration always comes from the template symbol, even for
        // nested blocks, while calls inside the body use the block as their source.
        const Symbol block = ownSymbol(tmpl_.blocks, x->name, kinds::Block, x->Line());
        builder_.add(tmpl_.fileSymbol, block, kinds::Declares);
        importEnv inner = scope.clone();
        analyzeNodes(x->body, block, inner);
        break;
      }
      case NodeKind::Macro: {
        auto x = nodeAs<macroNode>(n);
        const Symbol macro = ownSymbol(tmpl_.macros, x->name, kinds::Macro, x->Line());
        builder_.add(tmpl_.fileSymbol, macro, kinds::Declares);
        importEnv inner = scope.clone();
        analyzeNodes(x->body, macro, inner);
        break;
      }
      case NodeKind::GenericTag: {
        auto x = nodeAs<genericTagNode>(n);
        // The tag's own expression is analyzed in the outer scope; only the body gets a copy.
        analyzeExpr(x->expr.get(), current, scope);
        importEnv inner = scope.clone();
        analyzeNodes(x->body, current, inner);
        break;
      }
      case NodeKind::Print:
        analyzeExpr(nodeAs<printNode>(n)->expr.get(), current, scope);
        break;
      case NodeKind::Template:
      case NodeKind::Text:
      case NodeKind::Comment:
        break;
    }
  }

  void analyzeExpr(const twigExpr* e, const Symbol& current, const importEnv& scope) {
    if (!e) return;
    switch (e->kind) {
      case ExprKind::Call: {
        auto c = exprAs<callExpr>(e);
        // Relations for the call itself are added first; then the callee and the arguments are
        // walked, so calls nested in arguments are resolved too.
        callTargets r = resolveCall(c, current, scope);
        if (r.found) {
          for (const auto& t : r.targets) builder_.add(current, t, r.kind);
        }
        analyzeExpr(c->callee.get(), current, scope);
        for (const auto& a : c->args) analyzeExpr(a.get(), current, scope);
        break;
      }
      case ExprKind::Filter: {
        auto f = exprAs<filterExpr>(e);
        analyzeExpr(f->target.get(), current, scope);
        for (const auto& a : f->args) analyzeExpr(a.get(), current, scope);
        break;
      }
      case ExprKind::Map:
        for (const auto& item : exprAs<mapExpr>(e)->items) {
          analyzeExpr(item.key.get(), current, scope);
          analyzeExpr(item.value.get(), current, scope);
        }
        break;
      case ExprKind::Group:
        for (const auto& c : exprAs<groupExpr>(e)->children) analyzeExpr(c.get(), current, scope);
        break;
      case ExprKind::Array:
        for (const auto& c : exprAs<arrayExpr>(e)->elements) analyzeExpr(c.get(), current, scope);
        break;
      case ExprKind::Member:
        analyzeExpr(exprAs<memberExpr>(e)->receiver.get(), current, scope);
        break;
      case ExprKind::Index: {
        auto x = exprAs<indexExpr>(e);
        analyzeExpr(x->target.get(), current, scope);
        analyzeExpr(x->index.get(), current, scope);
        break;
      }
      case ExprKind::Name:
      case ExprKind::String:
      case ExprKind::Number:
        break;
    }
  }

  callTargets resolveCall(const callExpr* call, const Symbol& current, const importEnv& scope) {
    const int line = call->Line();
    // A method-style call resolves only when the receiver is a plain name: _self means this
    // template, and an import alias means its bound templates. Any other receiver gives nothing.
    if (auto member = exprAs<memberExpr>(call->callee.get())) {
      auto receiver = exprAs<nameExpr>(member->receiver.get());
      if (!receiver) return {};
      if (receiver->name == "_self") {
        // _self.x always yields a target, synthesized when this template has no macro x.
        return {macroSymbols(project_, {tmpl_.path}, member->name, line), kinds::Calls, true};
      }
      if (auto it = scope.modules.find(receiver->name); it != scope.modules.end()) {
        auto targets = macroSymbols(project_, it->second, member->name, line);
        const bool found = !targets.empty();
        return {std::move(targets), kinds::Calls, found};
      }
      return {};
    }
    auto callee = exprAs<nameExpr>(call->callee.get());
    if (!callee) return {};
    const std::string& name = callee->name;
    const twigExpr* firstArg = call->args.empty() ? nullptr : call->args.front().get();
    // parent() resolves only inside a block whose template has a known parent, to the same-named
    // block there; in a macro or at template level it is ignored. current is the innermost block,
    // so a nested block links to its own name.
    if (name == "parent") {
      if (current.Kind == kinds::Block && !tmpl_.parent.empty()) {
        return {{blockSymbol(project_, tmpl_.parent, current.Name)}, kinds::Calls, true};
      }
      return {};
    }
    // Only the first literal of the first argument is used. found is set even when nothing
    // resolves, which adds no relation.
    if (name == "source" || name == "include") {
      if (!firstArg) return {};
      auto refs = templateRefsFromExpr(firstArg);
      if (refs.empty()) return {};
      return {templateSymbolsForRef(refs.front()), kinds::Uses, true};
    }
    // block("x") looks in this template first and falls back to the parent; with neither, the call
    // counts as found but has no target. Only a literal name works, so block(var) gives nothing.
    if (name == "block") {
      const std::string* blockName = firstArg ? literalString(firstArg) : nullptr;
      if (!blockName) return {};
      std::vector<Symbol> targets;
      if (tmpl_.blocks.find(*blockName)) {
        targets.push_back(blockSymbol(project_, tmpl_.path, *blockName));
      } else if (!tmpl_.parent.empty()) {
        targets.push_back(blockSymbol(project_, tmpl_.parent, *blockName));
      }
      return {std::move(targets), kinds::Calls, true};
    }
    // Names bound by a from-import shadow the template's own macros of the same name. Any other
    // plain name, such as a built-in function, gives nothing.
    if (auto it = scope.macros.find(name); it != scope.macros.end()) {
      auto targets = macroSymbols(project_, it->second.templates, it->second.macro, line);
      const bool found = !targets.empty();
      return {std::move(targets), kinds::Calls, found};
    }
    if (tmpl_.macros.find(name)) {
      return {macroSymbols(project_, {tmpl_.path}, name, line), kinds::Calls, true};
    }
    return {};
  }

  // The template's own block or macro symbol (collected before the walk).
  Symbol ownSymbol(const symbolTable& table, const std::string& name, const char* kind, int line) const {
    if (const Symbol* s = table.find(name)) return *s;
    return Symbol{name, kind, tmpl_.path, line, ""};
  }

  projectModel& project_;
  templateInfo& tmpl_;
  relationBuilder& builder_;
};

}  // namespace

void analyzeTemplate(projectModel& project, templateInfo& tmpl, relationBuilder& builder) {
  // Each template starts with an empty import scope, with its own symbol as the source of
  // top-level relations.
  importEnv scope;
  templateAnalyzer(project, tmpl, builder).analyzeNodes(tmpl.root->children, tmpl.fileSymbol, scope);
}

// All symbols are listed first, template by template in walk order. Block inheritance is added
// only after every template has been analyzed, so parents set by extends tags during analysis
// count too.
ProjectExtraction symbolsAndRelations(projectModel& project) {
  ProjectExtraction out;
  for (const auto& t : project.templates) out.symbols.insert(out.symbols.end(), t->symbols.begin(), t->symbols.end());
  relationBuilder builder;
  for (auto& t : project.templates) analyzeTemplate(project, *t, builder);
  for (const auto& t : project.templates) {
    if (t->parent.empty()) continue;
    // Each block of a template that has a parent extends the block of the same name in that
    // parent, synthesized when the parent lacks it.
    for (const auto& [name, block] : t->blocks.entries()) {
      builder.add(block, blockSymbol(project, t->parent, name), kinds::Extends);
    }
  }
  out.relations = builder.take();
  return out;
}

}  // namespace tarnwick::outline::twigext
