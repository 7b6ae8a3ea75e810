// Times the Twig analysis alone (ExtractProject, without the outline engine's trees and
// rendering) over one project root, for the plain and the Shopware configuration. With
// -extends it times nothing and counts, per configuration and top-level directory below ROOT's
// Symfony/ (or ROOT itself), the "extends" relations of templates and of blocks, and those of
// them whose target lies in a template of the project.
//   twig_extract ROOT [repeat | -extends]
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include "outline/languages/twigext/extractor.h"

namespace {

// "Symfony/Bundle/WebProfilerBundle/…" gives "Bundle/WebProfilerBundle", any other path its
// first directory.
std::string groupOf(const std::string& path) {
  std::string p = path;
  if (p.rfind("Symfony/", 0) == 0) p = p.substr(8);
  const size_t first = p.find('/');
  if (first == std::string::npos) return ".";
  const size_t second = p.find('/', first + 1);
  return path.rfind("Symfony/", 0) == 0 && second != std::string::npos ? p.substr(0, second) : p.substr(0, first);
}

int countExtends(const std::string& root) {
  for (const auto& e : {tarnwick::outline::twigext::NewExtractor(), tarnwick::outline::twigext::NewShopwareExtractor()}) {
    auto r = e->ExtractProject(root);
    if (!r.ok()) {
      std::cerr << e->Language() << ": " << r.error().message << "\n";
      return 1;
    }
    std::set<std::string> templates;
    for (const auto& s : r->symbols)
      if (s.Kind == "template") templates.insert(s.Name);
    struct Count {
      size_t templates = 0, templatesResolved = 0, blocks = 0, blocksResolved = 0;
    };
    std::map<std::string, Count> counts;
    for (const auto& rel : r->relations) {
      if (rel.Kind != "extends") continue;
      auto& c = counts[groupOf(rel.From.File)];
      const bool resolved = templates.count(rel.To.File) != 0;
      if (rel.From.Kind == "template") {
        ++c.templates;
        c.templatesResolved += resolved;
      } else if (rel.From.Kind == "block") {
        ++c.blocks;
        c.blocksResolved += resolved;
      }
    }
    for (const auto& [group, c] : counts)
      std::cout << e->Language() << " " << group << ": templates " << c.templatesResolved << " of " << c.templates
                << " extends resolved, blocks " << c.blocksResolved << " of " << c.blocks << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: twig_extract ROOT [repeat]\n";
    return 2;
  }
  const std::string root = argv[1];
  if (argc > 2 && std::string(argv[2]) == "-extends") return countExtends(root);
  const int repeat = argc > 2 ? std::atoi(argv[2]) : 5;
  for (const auto& e : {tarnwick::outline::twigext::NewExtractor(), tarnwick::outline::twigext::NewShopwareExtractor()}) {
    double best = 1e18;
    size_t symbols = 0, relations = 0;
    for (int i = 0; i < repeat; ++i) {
      const auto start = std::chrono::steady_clock::now();
      auto r = e->ExtractProject(root);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (!r.ok()) {
        std::cerr << e->Language() << ": " << r.error().message << "\n";
        return 1;
      }
      symbols = r->symbols.size();
      relations = r->relations.size();
      if (ms < best) best = ms;
    }
    std::cout << e->Language() << ": " << symbols << " symbols, " << relations << " relations, best of " << repeat
              << ": " << best << " ms\n";
  }
  return 0;
}
