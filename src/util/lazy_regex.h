#pragma once
// A fixed pattern that is compiled the first time it is used. A module's patterns are declared
// once at namespace scope, but a session only meets the languages its project holds: the start
// of the process compiles none of them, and a pattern no file needs is never compiled.
#include <re2/re2.h>

#include <atomic>
#include <string_view>

namespace tarnwick::util {

class LazyRegex {
 public:
  // The pattern text must outlive the object (a string literal does).
  constexpr explicit LazyRegex(std::string_view pattern) : pattern_(pattern) {}
  LazyRegex(const LazyRegex&) = delete;
  LazyRegex& operator=(const LazyRegex&) = delete;

  // The compiled pattern (compileRegex's options); check ok() in a test. Any thread may ask at
  // any time: the first to ask compiles it, and all see the same object.
  const RE2* get() const {
    if (const RE2* re = re_.load(std::memory_order_acquire)) return re;
    return compile();
  }
  const RE2& operator*() const { return *get(); }
  const RE2* operator->() const { return get(); }
  std::string_view pattern() const { return pattern_; }

 private:
  const RE2* compile() const;

  std::string_view pattern_;
  // Once compiled, kept for the life of the process.
  mutable std::atomic<const RE2*> re_{nullptr};
};

// Declares a pattern compiled when first used; a namespace-scope `const auto re = lazyRegex(...)`
// is initialised before the program starts, without running any code.
constexpr LazyRegex lazyRegex(std::string_view pattern) { return LazyRegex(pattern); }

}  // namespace tarnwick::util
