// Counts the render edges of a PHP project with Twig templates, as a scoped outline query sees
// them: every PHP method that renders a template by a literal name (phpext/render.h), and the
// templates the index binds each one to with the Twig rules of the language given.
//   render_edges DIR [LANGUAGES] [-list]
// LANGUAGES defaults to "symfony,twig" ("php,shopware-twig" for a Shopware project). With
// -list every edge is printed, one a line: "file:line method -> name => template…" ("=> -"
// when no template of the project answers the name).
#include <iostream>
#include <string>

#include "outline/languages/phpext/render.h"
#include "outline/languages/registry.h"
#include "outline/manager.h"

using namespace tarnwick::outline;

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::cerr << "usage: render_edges DIR [LANGUAGES] [-list]\n";
    return 2;
  }
  std::string languages = "symfony,twig";
  bool list = false;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "-list") list = true;
    else languages = argv[i];
  }
  auto m = NewOutlineManager(argv[1]);
  m->SetResolveMode(ResolveMode::Scoped);
  for (auto& e : languages::StandardExtractors(ResolveMode::Scoped)) m->RegisterExtractor(std::move(e));
  auto lang = m->selectLanguage(languages);
  if (!lang.ok()) {
    std::cerr << lang.error().message << "\n";
    return 1;
  }
  auto built = m->buildProjectIndex(*lang);
  if (!built.ok()) {
    std::cerr << built.error().message << "\n";
    return 1;
  }
  const projectIndex& idx = *built->index;
  size_t edges = 0, bound = 0, targets = 0;
  for (uint32_t p = 0; p < idx.collectedCount(); ++p) {
    const Relation* r = idx.collectedRelation(p);
    if (r == nullptr || !phpext::isRenderEdge(*r)) continue;
    ++edges;
    const auto b = idx.binding(p);
    if (!b.targets.empty()) ++bound;
    targets += b.targets.size();
    if (!list) continue;
    std::cout << r->From.File << ":" << r->To.Line << " " << r->From.Name << " -> " << r->To.Name << " =>";
    if (b.targets.empty()) std::cout << " -";
    for (uint32_t t : b.targets) std::cout << " " << idx.target(t).Name;
    std::cout << "\n";
  }
  std::cout << languages << ": " << edges << " render edges, " << bound << " bound to a template (" << targets
            << " targets), " << (edges - bound) << " naming no template of the project\n";
  return 0;
}
