#include "util/allocator.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>

namespace tarnwick::util {

namespace {

constexpr std::string_view kHugePages = "glibc.malloc.hugetlb=";
constexpr std::string_view kTopPadSetting = "glibc.malloc.top_pad=";
constexpr std::string_view kTunables = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864";
constexpr int kTopPad = 64 << 20;  // the top_pad above

HugePages systemHugePageMode() {
  char buf[128];
  const int fd = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return HugePages::Never;
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  return hugePageMode(std::string_view(buf, n > 0 ? static_cast<size_t>(n) : 0));
}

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

HugePages hugePageMode(std::string_view enabledFile) {
  if (enabledFile.find("[always]") != std::string_view::npos) return HugePages::Always;
  if (enabledFile.find("[madvise]") != std::string_view::npos) return HugePages::OnRequest;
  return HugePages::Never;
}

void restartWithTunedAllocator(char** argv) {
  const char* existing = std::getenv("GLIBC_TUNABLES");
  const std::string tunables = allocatorTunables(existing != nullptr ? existing : "");
  // Once started with them, the settings are found in place: there is never a second restart.
  if (tunables.empty()) return;
  const std::string before = existing != nullptr ? existing : "";
  if (systemHugePageMode() != HugePages::OnRequest) {
    // The huge-page setting would change nothing here: no new start, the growth step set now.
    if (before.find(kTopPadSetting) == std::string::npos) ::mallopt(M_TOP_PAD, kTopPad);
    return;
  }
  if (::setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // Not restarted (no /proc, or the program file replaced meanwhile): run as we are.
  if (existing != nullptr) ::setenv("GLIBC_TUNABLES", before.c_str(), 1);
  else ::unsetenv("GLIBC_TUNABLES");
}

}  // namespace tarnwick::util
