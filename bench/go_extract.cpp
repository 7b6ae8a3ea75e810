// Runs the Go extractor over files: reports every file that fails to parse and a summary, or,
// with --dump, prints each file's symbols and relations. With --parse it reads every file first,
// then only parses them, on one thread, and reports the parse rate; --extract does the same with
// the whole extraction (one Extract call a file, as the engine makes). File names come from the
// arguments or, when there are none, one per line from standard input.
//   go_extract [--dump | --parse | --extract] [files...]
#include <chrono>
#include <ctime>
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
  bool dumpMode = false, parseMode = false, extractMode = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dump")
      dumpMode = true;
    else if (a == "--parse")
      parseMode = true;
    else if (a == "--extract")
      extractMode = true;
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
  auto ex = tarnwick::outline::goext::NewExtractor();
  if (parseMode || extractMode) {
    std::vector<std::string> contents;
    size_t total = 0;
    for (const auto& path : files) total += contents.emplace_back(readFile(path)).size();
    size_t failed = 0, nodes = 0;
    // Wall time and this thread's CPU time: on a shared machine the CPU time is the steadier.
    auto cpuNow = [] {
      timespec ts{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
      return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    };
    double cpu0 = cpuNow();
    auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < files.size(); ++i) {
      if (extractMode) {
        auto got = ex->Extract(files[i], contents[i]);
        if (got.ok())
          nodes += got->symbols.size() + got->relations.size();
        else
          ++failed;
        continue;
      }
      auto tree = tarnwick::outline::goext::parseGo(files[i], contents[i]);
      if (tree.ok())
        nodes += tree->nodes.size();
      else
        ++failed;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = cpuNow() - cpu0;
    std::cout << (extractMode ? "extracted " : "parsed ") << files.size() << " files (" << failed << " failed), "
              << total / 1e6 << " MB, " << nodes << (extractMode ? " symbols and relations" : " nodes") << " in " << secs << " s wall, " << cpu << " s CPU: " << total / 1e6 / secs << " MB/s wall, "
              << total / 1e6 / cpu << " MB/s CPU\n";
    return failed == 0 ? 0 : 1;
  }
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
