#include "util/allocator.h"

#include <unistd.h>

#include <cstdlib>

namespace tarnwick::util {

namespace {

constexpr std::string_view kHugePages = "glibc.malloc.hugetlb=";
constexpr std::string_view kTunables = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864";

}  // namespace

std::string allocatorTunables(std::string_view existing) {
  if (existing.find(kHugePages) != std::string_view::npos) return {};
  std::string out(kTunables);
  if (!existing.empty()) {
    out += ':';
    out += existing;
  }
  return out;
}

void restartWithTunedAllocator(char** argv) {
  const char* existing = std::getenv("GLIBC_TUNABLES");
  const std::string tunables = allocatorTunables(existing != nullptr ? existing : "");
  // Once started with them, the settings are found in place: there is never a second restart.
  if (tunables.empty()) return;
  const std::string before = existing != nullptr ? existing : "";
  if (::setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // Not restarted (no /proc, or the program file replaced meanwhile): run as we are.
  if (existing != nullptr) ::setenv("GLIBC_TUNABLES", before.c_str(), 1);
  else ::unsetenv("GLIBC_TUNABLES");
}

}  // namespace tarnwick::util
