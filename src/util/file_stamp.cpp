#include "util/file_stamp.h"

#include <time.h>

namespace tarnwick::util {

namespace {

constexpr int64_t kRacyWindowNs = 2'000'000'000;

int64_t nsOf(const struct timespec& ts) { return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec; }

}  // namespace

FileStamp fileStampOf(const struct stat& st) {
  FileStamp s;
  s.dev = static_cast<uint64_t>(st.st_dev);
  s.ino = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<int64_t>(st.st_size);
  s.mtimeNs = nsOf(st.st_mtim);
  s.ctimeNs = nsOf(st.st_ctim);
  return s;
}

int64_t wallClockNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return nsOf(ts);
}

bool racilyClean(const FileStamp& stamp, int64_t readAtNs) {
  return stamp.mtimeNs + kRacyWindowNs > readAtNs || stamp.ctimeNs + kRacyWindowNs > readAtNs;
}

}  // namespace tarnwick::util
