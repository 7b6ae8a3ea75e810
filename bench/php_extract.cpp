// Runs the PHP, Laravel or Symfony extractor over every .php file of a directory tree and prints
// the counts: the extraction share of an outline query, without indexing, trees or rendering.
//   php_extract php|laravel|symfony DIR
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "outline/languages/laravelext/extractor.h"
#include "outline/languages/phpext/extractor.h"
#include "outline/languages/symfonyext/extractor.h"

namespace fs = std::filesystem;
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
  size_t files = 0, bytes = 0, symbols = 0, relations = 0;
  for (auto it = fs::recursive_directory_iterator(argv[2]); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory()) {
      if (name[0] == '.' || name == "node_modules" || name == "vendor" || name == "dist") it.disable_recursion_pending();
      continue;
    }
    if (it->path().extension() != ".php") continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string rel = fs::relative(it->path(), argv[2]).string();
    symbols += ex->ExtractSymbols(rel, content)->size();
    relations += ex->ExtractRelations(rel, content)->size();
    ++files;
    bytes += content.size();
  }
  std::cout << lang << ": " << files << " files, " << bytes << " bytes, " << symbols << " symbols, " << relations
            << " relations\n";
  return 0;
}
