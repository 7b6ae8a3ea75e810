// Runs one of the script extractors (javascript, typescript, react, nextjs) over every file of a
// directory tree with one of its extensions and prints the counts: the extraction share of an
// outline query, without indexing, trees or rendering.
//   js_extract LANGUAGE DIR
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
  if (argc != 3) {
    std::cerr << "usage: js_extract javascript|typescript|react|nextjs DIR\n";
    return 2;
  }
  const std::string lang = argv[1];
  std::shared_ptr<SymbolExtractor> ex;
  if (lang == "javascript") ex = jsext::NewExtractor();
  if (lang == "typescript") ex = tsext::NewExtractor();
  if (lang == "react") ex = reactext::NewExtractor();
  if (lang == "nextjs") ex = nextjsext::NewExtractor();
  if (!ex) {
    std::cerr << "unknown language " << lang << "\n";
    return 2;
  }
  return benchutil::countExtraction(lang, *ex, argv[2]);
}
