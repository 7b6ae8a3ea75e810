#pragma once
// Twig relation analysis: walks every template's tree with a scope of imported macro names and
// records which template declares which blocks and macros, which template or block extends which,
// which templates are included, embedded or used, which templates and macros are imported, and
// which macros and blocks are called. Each relation is recorded once.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "outline/extractor.h"
#include "outline/languages/twigext/project.h"

namespace tarnwick::outline::twigext {

class relationBuilder {
 public:
  // Records the relation unless one with the same from.File, from.Name, kind, to.File and
  // to.Name was recorded before.
  void add(const Symbol& from, const Symbol& to, std::string_view kind);
  const std::vector<Relation>& relations() const { return relations_; }
  std::vector<Relation> take() { return std::move(relations_); }

 private:
  std::vector<Relation> relations_;
  std::unordered_set<std::string> seen_;
};

struct macroRef {
  std::vector<std::string> templates;
  std::string macro;
};

// The names bound by import tags; a body walk works on its own copy.
struct importEnv {
  std::unordered_map<std::string, std::vector<std::string>> modules;  // alias -> template paths
  std::unordered_map<std::string, macroRef> macros;                  // local name -> macro
  importEnv clone() const { return *this; }
};

Symbol templateSymbolForPath(const projectModel& project, const std::string& path);
Symbol macroSymbol(const projectModel& project, const std::string& file, const std::string& name, int line);
Symbol blockSymbol(const projectModel& project, const std::string& file, const std::string& name);

// All symbols and relations of the model, templates in walk order. Sets still-empty parents
// from extends tags met during the walk.
ProjectExtraction symbolsAndRelations(projectModel& project);

void analyzeTemplate(projectModel& project, templateInfo& tmpl, relationBuilder& builder);

}  // namespace tarnwick::outline::twigext
