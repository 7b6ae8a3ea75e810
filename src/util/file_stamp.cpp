/*
 * Takes file stamps from stat results and the wall clock, tells whether a file was modified too
 * close to when it was read, and merges the lists of paths left out of a walk into walk order
 * without duplicates.
 */
#include "util/file_stamp.h"

#include <time.h>

#include <algorithm>
#include <iterator>

namespace tarnwick::util {

namespace {

// Two seconds, in nanoseconds.
constexpr int64_t kRacyWindowNs = 2'000'000'000;

// Seconds times 10^9 plus the nanosecond part. In int64_t this holds about 292 years either side
// of the epoch.
int64_t nsOf(const struct timespec& ts) { return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec; }

bool walkOrder(const SkippedPath& a, const SkippedPath& b) { return walkOrderLess(a.rel, b.rel); }

}  // namespace

// Whether the entry is a symbolic link comes from the caller; it is not taken from st_mode.
FileStamp fileStampOf(const struct stat& st, bool link) {
  FileStamp s;
  s.dev = static_cast<uint64_t>(st.st_dev);
  s.ino = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<int64_t>(st.st_size);
  s.mtimeNs = nsOf(st.st_mtim);
  s.ctimeNs = nsOf(st.st_ctim);
  s.mode = static_cast<uint32_t>(st.st_mode);
  s.link = link;
  return s;
}

int64_t wallClockNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return nsOf(ts);
}

// True when the mtime falls within two seconds before the read, or after it. For example, mtime
// 10.0 s read at 11.5 s gives 12.0 > 11.5, so the file is racily clean; read at 12.5 s it is not.
bool racilyClean(const FileStamp& stamp, int64_t readAtNs) { return stamp.mtimeNs + kRacyWindowNs > readAtNs; }

std::vector<SkippedPath> mergeLeftOut(std::vector<SkippedPath> skipped, std::vector<SkippedPath> failed) {
  // Stable sorts keep the input order among entries whose paths sort equal.
  std::stable_sort(skipped.begin(), skipped.end(), walkOrder);
  std::stable_sort(failed.begin(), failed.end(), walkOrder);
  std::vector<SkippedPath> out;
  out.reserve(skipped.size() + failed.size());
  // On ties std::merge takes from the first range first, so a skipped entry comes before a failed
  // one for the same path.
  std::merge(std::make_move_iterator(skipped.begin()), std::make_move_iterator(skipped.end()),
             std::make_move_iterator(failed.begin()), std::make_move_iterator(failed.end()), std::back_inserter(out),
             walkOrder);
  // Drops an entry only when it sits next to one with the same path and the same reason. The same
  // path with two different reasons keeps both entries.
  out.erase(std::unique(out.begin(), out.end(),
                        [](const SkippedPath& a, const SkippedPath& b) { return a.rel == b.rel && a.reason == b.reason; }),
            out.end());
  return out;
}

}  // namespace tarnwick::util
