// Times the Twig analysis alone (ExtractProject, without the outline engine's trees and
// rendering) over one project root, for the plain and the Shopware configuration.
//   twig_extract ROOT [repeat]
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "outline/languages/twigext/extractor.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: twig_extract ROOT [repeat]\n";
    return 2;
  }
  const std::string root = argv[1];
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
