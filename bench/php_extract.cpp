// Runs the PHP, Laravel or Symfony extractor over every .php file of a directory tree and prints
// the counts: the extraction share of an outline query, without indexing, trees or rendering.
//   php_extract php|laravel|symfony DIR [scoped]
// With "scoped", files are read by tokens as the default scoped mode reads them; without, by
// pattern as -resolve name reads them.
#include <iostream>
#include <memory>
#include <string>

#include "extract_count.h"
#include "outline/languages/laravelext/extractor.h"
#include "outline/languages/phpext/extractor.h"
#include "outline/languages/symfonyext/extractor.h"

using namespace tarnwick::outline;

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "scoped")) {
    std::cerr << "usage: php_extract php|laravel|symfony DIR [scoped]\n";
    return 2;
  }
  const std::string lang = argv[1];
  const ResolveMode mode = argc == 4 ? ResolveMode::Scoped : ResolveMode::Name;
  std::shared_ptr<SymbolExtractor> ex;
  if (lang == "php") ex = phpext::NewExtractor(mode);
  if (lang == "laravel") ex = laravelext::NewExtractor(mode);
  if (lang == "symfony") ex = symfonyext::NewExtractor(mode);
  if (!ex) {
    std::cerr << "unknown language " << lang << "\n";
    return 2;
  }
  return benchutil::countExtraction(lang, *ex, argv[2]);
}
