#pragma once
// The JavaScript family's records for scoped resolution. The line patterns of the extractors
// find declarations; this reader goes through the code token by token (comments, strings,
// template literals and regular expressions skipped, braces matched) so that what belongs where
// is decided by the code itself:
//   - every class body gives its members as symbols "Class.member" (kind "method"): methods,
//     accessors, the constructor, and fields bound to an arrow or function;
//   - a call belongs to the declaration whose body holds it (a function, a method, a function
//     bound to a variable or export); code outside every body calls nothing;
//   - a call is recorded as written: `f()` as "f" (kind "function"), `this.m()`, `super.m()` and
//     `x.m()` as "this.m", "super.m" and "x.m" (kind "method"), `a.b().m()` as "m" (kind
//     "method"); each once per caller;
//   - imports, requires and exports become facts (DeclFact Import and Export) binding local
//     names to the modules they come from; a module re-exported from gets an "imports" relation;
//   - classes and their `extends` clauses are read wherever they stand.
#include <string>
#include <string_view>

#include "outline/extractor.h"
#include "outline/resolve.h"
#include "util/paths.h"

namespace tarnwick::outline::scriptscoped {

struct Dialect {
  bool typeScript = false;  // type annotations and generic calls `f<T>(…)`
  bool jsx = false;         // rendered elements `<Name …>` as "uses"
};

// Turns the pattern records of one file (`base`, from the file's extractor) into its scoped
// records: the symbols gain the classes and their members, the calls (and with jsx the uses)
// are read anew by bodies, the class inheritance by class headers; other relations stay.
void refine(FileExtraction& base, const std::string& path, std::string_view content, Dialect dialect);

// A file as an extractor of the family built for `mode` reads it: its pattern pass
// (`patterns(calls)`), and under the scoped mode, where the bodies give the calls, the pass
// without calls refined as above.
template <typename Patterns>
util::Result<FileExtraction> extract(ResolveMode mode, const std::string& path, std::string_view content,
                                     Dialect dialect, Patterns&& patterns) {
  if (mode != ResolveMode::Scoped) return patterns(/*calls=*/true);
  auto found = patterns(/*calls=*/false);
  if (found.ok()) refine(*found, util::toSlash(path), content, dialect);
  return found;
}

}  // namespace tarnwick::outline::scriptscoped
