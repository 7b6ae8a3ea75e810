// Runs the Go extractor over files: reports every file that fails to parse and a summary, or,
// with --dump, prints each file's symbols and relations. With --parse it reads every file first,
// then only parses them, on one thread, and reports the parse rate. File names come from the
// arguments or, when there are none, one per line from standard input.
//   go_extract [--dump | --parse] [files...]
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "outline/languages/goext/extractor.h"
#include "outline/languages/goext/syntax.h"

using tarnwick::outline::Relation;
using tarnwick::outline::Symbol;

static std::string show(const Symbol& s) {
  return s.Name + "|" + s.Kind + "|" + s.File + "|" + std::to_string(s.Line) + "|" + s.Package;
}

// Every field of every record, one record a line, so two dumps compare byte for byte.
static void dump(const std::vector<Symbol>& syms, const std::vector<Relation>& rels) {
  for (const auto& s : syms) std::cout << "symbol " << show(s) << "\n";
  for (const auto& r : rels) std::cout << r.Kind << " " << show(r.From) << " -> " << show(r.To) << "\n";
}

int main(int argc, char** argv) {
  bool dumpMode = false, parseMode = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dump")
      dumpMode = true;
    else if (a == "--parse")
      parseMode = true;
    else
      files.push_back(a);
  }
  if (files.empty())
    for (std::string line; std::getline(std::cin, line);)
      if (!line.empty()) files.push_back(line);

  auto readFile = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  if (parseMode) {
    std::vector<std::string> contents;
    size_t total = 0;
    for (const auto& path : files) total += contents.emplace_back(readFile(path)).size();
    size_t failed = 0, nodes = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < files.size(); ++i) {
      auto tree = tarnwick::outline::goext::parseGo(files[i], contents[i]);
      if (tree.ok())
        nodes += tree->nodes.size();
      else
        ++failed;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::cout << "parsed " << files.size() << " files (" << failed << " failed), " << total / 1e6 << " MB, "
              << nodes << " nodes in " << secs << " s: " << total / 1e6 / secs << " MB/s\n";
    return failed == 0 ? 0 : 1;
  }
  auto ex = tarnwick::outline::goext::NewExtractor();
  size_t failed = 0, symbols = 0, relations = 0, bytes = 0;
  auto start = std::chrono::steady_clock::now();
  for (const auto& path : files) {
    std::string content = readFile(path);
    bytes += content.size();
    auto syms = ex->ExtractSymbols(path, content);
    auto rels = ex->ExtractRelations(path, content);
    if (dumpMode) std::cout << "file " << path << "\n";
    if (!syms.ok() || !rels.ok()) {
      ++failed;
      std::cout << "FAIL " << (syms.ok() ? rels.error().message : syms.error().message) << "\n";
      continue;
    }
    symbols += syms->size();
    relations += rels->size();
    if (dumpMode) dump(*syms, *rels);
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cerr << "files " << files.size() << ", failed " << failed << ", symbols " << symbols << ", relations "
            << relations << ", " << bytes / 1e6 << " MB in " << secs << " s\n";
  return failed == 0 ? 0 : 1;
}
