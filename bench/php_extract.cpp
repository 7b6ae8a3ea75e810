// Runs the PHP, Laravel or Symfony extractor over every .php file of a directory tree and prints
// the counts: the extraction share of an outline query, without indexing, trees or rendering.
//   php_extract php|laravel|symfony DIR [scoped|bindings]
// With "scoped", files are read by tokens as the default scoped mode reads them; without, by
// pattern as -resolve name reads them. "bindings" reads them by tokens, resolves the project and
// prints, per relation kind, how many relations are bound by scope, by name or to nothing, and
// the declaration pairs each way gives; then the same pairs for name matching over the pattern
// reading (every candidate of a name).
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "extract_count.h"
#include "outline/languages/laravelext/extractor.h"
#include "outline/languages/phpext/extractor.h"
#include "outline/languages/symfonyext/extractor.h"
#include "outline/index.h"

using namespace tarnwick::outline;

int main(int argc, char** argv) {
  const std::string how = argc == 4 ? argv[3] : "";
  if (argc != 3 && !(argc == 4 && (how == "scoped" || how == "bindings"))) {
    std::cerr << "usage: php_extract php|laravel|symfony DIR [scoped|bindings]\n";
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
  if (how != "bindings") return benchutil::countExtraction(lang, *ex, argv[2]);
  const std::string family = lang == "php" ? "PHP" : lang == "laravel" ? "Laravel" : "Symfony";
  auto load = [&](const SymbolExtractor& e) {
    std::vector<std::shared_ptr<const FileExtraction>> files;
    benchutil::forEachSource(e, argv[2], [&](const std::string& rel, const std::string& content) {
      auto x = e.Extract(rel, content);
      x->language = family;
      files.push_back(std::make_shared<const FileExtraction>(std::move(*x)));
    });
    return files;
  };
  struct Count {
    size_t scoped = 0, byName = 0, outside = 0, scopedPairs = 0, byNamePairs = 0;
  };
  std::map<std::string, Count> after, before;
  const projectIndex resolved(load(*ex), ResolveMode::Scoped);
  for (uint32_t p = 0; p < resolved.collectedCount(); ++p) {
    const auto b = resolved.binding(p);
    Count& c = after[resolved.collectedRelation(p)->Kind];
    if (b.how == Bound::Scoped) ++c.scoped, c.scopedPairs += b.targets.size();
    else if (b.how == Bound::ByName) ++c.byName, c.byNamePairs += b.targets.size();
    else ++c.outside;
  }
  // Name matching: every symbol of the name (or of its last part) is a candidate.
  std::shared_ptr<SymbolExtractor> byPattern;
  if (lang == "php") byPattern = phpext::NewExtractor();
  if (lang == "laravel") byPattern = laravelext::NewExtractor();
  if (lang == "symfony") byPattern = symfonyext::NewExtractor();
  const projectIndex named(load(*byPattern), ResolveMode::Name);
  for (const auto& f : named.files())
    for (const auto& r : f->relations) {
      const size_t n = nameCandidates(named, r).size();
      Count& c = before[r.Kind];
      if (n == 0) ++c.outside;
      else ++c.byName, c.byNamePairs += n;
    }
  std::cout << "kind\tbefore: relations with candidates\tbefore: pairs\tafter: by scope\tafter: scoped pairs\t"
               "after: by name\tafter: by-name pairs\tafter: to nothing\n";
  for (const auto& [kind, a] : after) {
    const Count& b = before[kind];
    std::cout << kind << "\t" << b.byName << "\t" << b.byNamePairs << "\t" << a.scoped << "\t" << a.scopedPairs << "\t"
              << a.byName << "\t" << a.byNamePairs << "\t" << a.outside << "\n";
  }
  return 0;
}
