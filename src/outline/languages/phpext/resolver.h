#pragma once
// The PHP resolver (PHP, Laravel and Symfony files): binds the relations of files read by tokens
// through PHP's own name rules.
//   Class names (new, static calls, extends, implements, type hints, ::class) resolve through the
//   namespace of the code and the file's `use` imports (aliases, group imports, a leading "\").
//   `$this->m()`, `self::m()` and `static::m()` look in the class, its traits and its ancestors;
//   `parent::m()` from the parent on. `$x->m()` reaches the method of `$x`'s class when the
//   function shows it (`$x = new T`, a parameter typed `T`, `$this->p` with a property typed `T`);
//   otherwise, and where a class chain holds no such method but could forward it, the call is
//   bound by name to every method so named, marked. A function call tries the namespace's own
//   function, then the global one.
//   A class or function the project does not declare (built in, a dependency's) binds nothing and
//   is shown as written.
// Relations the framework extractors add carry no site line: a route's `C::m` action is looked up
// in class C through the file's imports, every other one is matched by name as before. Files read
// by pattern (no scope evidence) are matched by name throughout.
#include "outline/resolve.h"

namespace tarnwick::outline::phpext {

class Resolver : public outline::Resolver {
 public:
  void resolve(const projectIndex& idx, std::span<const ResolveFile> files, ResolveSink& out) const override;
  // Binds again only the files whose bindings a change can reach: a file's own records changed,
  // or a table entry its bindings looked up (a class, what a class declares, a member, a
  // function, the methods of a name, the index's symbols of a name) was changed by another file.
  std::shared_ptr<const ResolveMemo> update(const projectIndex& idx, std::span<const ResolveFile> files,
                                            const ResolveBefore* before, std::vector<char>& redone,
                                            ResolveSink& out) const override;
  std::shared_ptr<const ResolveMemo> memoOf(std::vector<std::vector<uint32_t>> lists) const override;
};

}  // namespace tarnwick::outline::phpext
