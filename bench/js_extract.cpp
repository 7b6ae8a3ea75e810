// Runs one of the script extractors (javascript, typescript, react, nextjs) over every file of a
// directory tree with one of its extensions and prints the counts: the extraction share of an
// outline query, without indexing, trees or rendering.
//   js_extract LANGUAGE DIR
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "outline/languages/jsext/extractor.h"
#include "outline/languages/nextjsext/extractor.h"
#include "outline/languages/reactext/extractor.h"
#include "outline/languages/tsext/extractor.h"

namespace fs = std::filesystem;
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
  const auto exts = ex->FileExtensions();
  size_t files = 0, bytes = 0, symbols = 0, relations = 0;
  for (auto it = fs::recursive_directory_iterator(argv[2]); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory()) {
      if (name[0] == '.' || name == "node_modules" || name == "vendor" || name == "dist") it.disable_recursion_pending();
      continue;
    }
    std::string ext = it->path().extension().string();
    if (ext.empty() || std::find(exts.begin(), exts.end(), ext.substr(1)) == exts.end()) continue;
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
