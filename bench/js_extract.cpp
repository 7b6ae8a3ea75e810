// Runs one of the script extractors (javascript, typescript, react, nextjs) over every file of a
// directory tree with one of its extensions and prints the counts: the extraction share of an
// outline query, without indexing, trees or rendering. With -kinds it counts by symbol and
// relation kind instead, and with -list KIND it also prints every relation of that kind.
//   js_extract [-scoped] LANGUAGE DIR [-kinds | -list KIND]
// With -scoped React and Next.js read what scoped resolution adds (typed and wrapped arrow
// components).
#include <iostream>
#include <memory>
#include <string>

#include "extract_count.h"
#include "outline/languages/jsext/extractor.h"
#include "outline/languages/nextjsext/extractor.h"
#include "outline/languages/reactext/extractor.h"
#include "outline/languages/tsext/extractor.h"

using namespace tarnwick::outline;

int main(int argc, char** argv) {
  // -scoped first: the extractors as scoped resolution runs them.
  const bool scoped = argc > 1 && std::string(argv[1]) == "-scoped";
  if (scoped) {
    --argc;
    ++argv;
  }
  const std::string mode = argc > 3 ? argv[3] : "";
  if (!(argc == 3 || (argc == 4 && mode == "-kinds") || (argc == 5 && mode == "-list"))) {
    std::cerr << "usage: js_extract [-scoped] javascript|typescript|react|nextjs DIR [-kinds | -list KIND]\n";
    return 2;
  }
  const std::string lang = argv[1];
  const ResolveMode resolve = scoped ? ResolveMode::Scoped : ResolveMode::Name;
  std::shared_ptr<SymbolExtractor> ex;
  if (lang == "javascript") ex = jsext::NewExtractor();
  if (lang == "typescript") ex = tsext::NewExtractor();
  if (lang == "react") ex = reactext::NewExtractor(resolve);
  if (lang == "nextjs") ex = nextjsext::NewExtractor(resolve);
  if (!ex) {
    std::cerr << "unknown language " << lang << "\n";
    return 2;
  }
  if (argc > 3) return benchutil::countKinds(lang, *ex, argv[2], argc == 5 ? argv[4] : "");
  return benchutil::countExtraction(lang, *ex, argv[2]);
}
