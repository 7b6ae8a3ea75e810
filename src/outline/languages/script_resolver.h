#pragma once
// The JavaScript family's resolver (JavaScript, TypeScript, React, Next.js files together): binds
// the relations of the scoped records (outline/languages/script_scoped.h).
//   - Modules: a relative specifier names a file of the project, tried as written, then with
//     the usual extensions (.ts .tsx .js .jsx .mjs .cjs .mts .cts .d.ts) and as a directory's
//     index file; a ".js" specifier also finds the ".ts"/".tsx" file it is compiled from. A
//     module's exports are its own top-level declarations, its export lists and defaults, and
//     what it re-exports (`export … from`, `export * from`), followed through.
//   - A bare name `f` reaches the same file's top-level declaration, else the binding the file
//     imports under that name (named, default, namespace, aliased, or required); a binding from
//     a package outside the project reaches nothing. Else the project's declarations of that
//     name are its candidates, marked as matched by name.
//   - `this.m()` and `super.m()` reach the member of the enclosing class or of the nearest
//     class up its extends chain that declares it; nothing when the chain leaves the project.
//   - `ns.f()` through a namespace import or require reaches that module's export; `C.m()` on
//     a class reaches its (static) member up the chain; any other `x.m()` reaches the members
//     named m of the project's classes, marked as matched by name.
//   - extends, implements and rendered elements (`<Name/>`) resolve as bare names do.
#include "outline/resolve.h"

namespace tarnwick::outline::scriptresolve {

class Resolver : public outline::Resolver {
 public:
  void resolve(const projectIndex& idx, std::span<const ResolveFile> files, ResolveSink& out) const override;
};

}  // namespace tarnwick::outline::scriptresolve
