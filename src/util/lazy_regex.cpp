/*
 * Compiles a lazy pattern on first use; threads racing here each compile, but only the first
 * result is published.
 */
#include "util/lazy_regex.h"

#include "util/regex.h"

namespace tarnwick::util {

const RE2* LazyRegex::compile() const {
  const RE2* fresh = compileRegex(pattern_).release();
  const RE2* seen = nullptr;
  if (re_.compare_exchange_strong(seen, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) return fresh;
  delete fresh;  // another thread compiled it first
  return seen;
}

}  // namespace tarnwick::util
