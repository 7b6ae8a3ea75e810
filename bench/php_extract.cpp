// Runs the PHP, Laravel or Symfony extractor over every .php file of a directory tree and prints
// the counts: the extraction share of an outline query, without indexing, trees or rendering.
//   php_extract php|laravel|symfony DIR
#include <iostream>
#include <memory>
#include <string>

#include "extract_count.h"
#include "outline/languages/laravelext/extractor.h"
#include "outline/languages/phpext/extractor.h"
#include "outline/languages/symfonyext/extractor.h"

using namespace tarnwick::outline;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: php_extract php|laravel|symfony DIR\n";
    return 2;
  }
  const std::string lang = argv[1];
  std::shared_ptr<SymbolExtractor> ex;
  if (lang == "php") ex = phpext::NewExtractor();
  if (lang == "laravel") ex = laravelext::NewExtractor();
  if (lang == "symfony") ex = symfonyext::NewExtractor();
  if (!ex) {
    std::cerr << "unknown language " << lang << "\n";
    return 2;
  }
  return benchutil::countExtraction(lang, *ex, argv[2]);
}
