// Builds the scoped index of Go files on one thread and on several, checks that the two are the
// same index (every binding, target, extra target, filed relation and the resolver's memo, position
// for position), and reports what building each took. The files are read and analysed first, on
// one thread; only the index build (name tables and binding) is timed.
//   go_bind [--threads N] [--runs R] ROOT < files      (root-relative paths, one a line, in walk order)
// e.g. cd bench/corpora/go-src && find . -name '*.go' -printf '%P\n' | sort | ../../../build/go_bind .
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "outline/index.h"
#include "outline/languages/goext/extractor.h"

using tarnwick::outline::FileExtraction;
using tarnwick::outline::projectIndex;
using tarnwick::outline::ResolveMode;

namespace {

double cpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool sameResolution(const projectIndex::SavedResolution& a, const projectIndex::SavedResolution& b) {
  return a.bindings == b.bindings && a.targets == b.targets && a.withSites == b.withSites &&
         a.sitesStart == b.sitesStart && a.sites == b.sites && a.boundStart == b.boundStart &&
         a.boundList == b.boundList && a.extra == b.extra && a.memos == b.memos;
}

// A digest of everything the binding made, to tell two builds' indexes apart.
uint64_t digest(const projectIndex::SavedResolution& r) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](const void* data, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(data)[i]) * 0x100000001b3ull;
  };
  auto list = [&](const auto& v) {
    const uint64_t n = v.size();
    mix(&n, sizeof n);
    if (!v.empty()) mix(v.data(), v.size() * sizeof(v[0]));
  };
  list(r.bindings);
  for (const auto* v : {&r.targets, &r.withSites, &r.sitesStart, &r.sites, &r.boundStart, &r.boundList}) list(*v);
  for (const auto& s : r.extra)
    for (const std::string* t : {&s.Name, &s.Kind, &s.File, &s.Package}) list(*t);
  for (const auto& [language, lists] : r.memos)
    for (const auto& l : lists) list(l);
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  size_t threads = 2, runs = 3;
  std::string root;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc) threads = std::strtoul(argv[++i], nullptr, 10);
    else if (a == "--runs" && i + 1 < argc) runs = std::strtoul(argv[++i], nullptr, 10);
    else root = a;
  }
  if (root.empty() || threads == 0 || runs == 0) {
    std::cerr << "usage: go_bind [--threads N] [--runs R] ROOT < files\n";
    return 2;
  }
  auto go = tarnwick::outline::goext::NewExtractor();
  std::vector<std::shared_ptr<const FileExtraction>> files;
  size_t failed = 0;
  for (std::string rel; std::getline(std::cin, rel);) {
    if (rel.empty()) continue;
    std::ifstream in(root + "/" + rel, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto x = go->Extract(rel, text.str());
    if (!x.ok()) {
      ++failed;
      continue;
    }
    x->language = go->Language();
    files.push_back(std::make_shared<const FileExtraction>(std::move(*x)));
  }
  uint64_t records = 0xcbf29ce484222325ull;  // a digest of the facts, which only the binding reads
  for (const auto& f : files)
    for (const auto& fact : f->facts) {
      const auto what = static_cast<uint64_t>(fact.what), line = static_cast<uint64_t>(fact.line);
      for (std::string_view t : {std::string_view(reinterpret_cast<const char*>(&what), sizeof what), fact.owner,
                                 fact.member, fact.type, std::string_view(reinterpret_cast<const char*>(&line), sizeof line)}) {
        for (unsigned char c : t) records = (records ^ c) * 0x100000001b3ull;
        records = (records ^ 0xff) * 0x100000001b3ull;
      }
    }
  std::cout << files.size() << " files analysed (" << failed << " left out); facts digest " << std::hex << records
            << std::dec << "\n";

  projectIndex::SavedResolution first;
  bool same = true;
  for (size_t run = 0; run < runs; ++run)
    for (size_t t : {size_t{1}, threads}) {
      const double cpu0 = cpuNow();
      const auto wall0 = std::chrono::steady_clock::now();
      const projectIndex idx(files, ResolveMode::Scoped, nullptr, t);
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
      const double cpu = cpuNow() - cpu0;
      std::cout << "run " << run + 1 << ", " << t << " thread" << (t == 1 ? "" : "s") << ": " << wall * 1e3
                << " ms wall, " << cpu * 1e3 << " ms CPU\n";
      if (run == 0 && t == 1) first = idx.resolution();
      else same = same && sameResolution(first, idx.resolution());
    }
  std::cout << (same ? "every index the same" : "INDEXES DIFFER") << "; digest " << std::hex << digest(first)
            << std::dec << "\n";
  return same ? 0 : 1;
}
