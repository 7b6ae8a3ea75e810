#pragma once
// What tells one version of a file from another without reading it: device, inode, size,
// modification and change times. A file modified within two seconds of being read may have been
// written again in the same clock tick after the read, so what was read from it is not trusted
// at the next look even when the stamp is the same ("racily clean").
#include <sys/stat.h>

#include <cstdint>

namespace tarnwick::util {

struct FileStamp {
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;

  bool operator==(const FileStamp&) const = default;
};

FileStamp fileStampOf(const struct stat& st);

// The wall clock in nanoseconds since the epoch, as file times are kept.
int64_t wallClockNs();

// Whether a file with this stamp, read at `readAtNs`, may have changed again without its stamp
// changing: modified or changed within the racy window before the read (or after it).
bool racilyClean(const FileStamp& stamp, int64_t readAtNs);

}  // namespace tarnwick::util
