#pragma once
// Go's resolver: binds the relations the Go extractor records by the language's scope rules.
//   - A package-qualified name (`cgi.Serve`) goes through the file's imports: the import path
//     names the directory holding the package (`html/template` and `text/template` differ).
//   - An unqualified name is looked up in the caller's own package (its directory and package
//     clause), then among the built-ins; an unexported name never crosses packages.
//   - A method call `x.M()` reaches methods named M, never functions. When the function shows
//     x's type (receiver, parameter, result, `var x T`, `x := T{}`, `&T{}`, `new(T)`, `x :=
//     NewT()` with a declared result, a field of a value whose type is known), it reaches T's
//     method M or the one promoted through T's embedded fields; through a value of interface
//     type it reaches the interface's method. Otherwise the methods named M are its candidates,
//     marked as matched by name.
//   - Types in `uses` and the `extends` of embedded fields resolve the same way.
// Many files are bound on the threads the sink allows, the tables filed first and read by all;
// what they bind reaches the index in file order, as one thread would hand it over.
#include "outline/resolve.h"

namespace tarnwick::outline::goext {

class Resolver : public outline::Resolver {
 public:
  void resolve(const projectIndex& idx, std::span<const ResolveFile> files, ResolveSink& out) const override;
  // Binds again only the files whose bindings a change can reach: a file's own records changed,
  // or a table entry (a package's declaration, type, result or variable, or the methods of a
  // name) its bindings looked up was changed by another file.
  std::shared_ptr<const ResolveMemo> update(const projectIndex& idx, std::span<const ResolveFile> files,
                                            const ResolveBefore* before, std::vector<char>& redone,
                                            ResolveSink& out) const override;
  bool readsNameTables() const override { return false; }
  std::shared_ptr<const ResolveMemo> memoOf(std::vector<std::vector<uint32_t>> lists) const override;
};

}  // namespace tarnwick::outline::goext
