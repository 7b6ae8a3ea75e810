#pragma once
// Freshness: what tells one version of a file from another without reading it, when what was read
// from a file may be trusted later, and how the files a look left out are listed. Every cache of
// what files say (the outline's warm index and its copy on disk, the Twig templates, the map's
// declaration lines, the memories' source hashes) decides with these, so a file counts as
// changed the same way everywhere.
//
// A stamp is the file's device, inode, size, modification and change times, mode, and whether
// the file was reached through a link. A file modified within two seconds of being read may
// have been written again in the same clock tick after the read, leaving its stamp as it was:
// what was read from it is not trusted at the next look ("racily clean").
#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "util/walk.h"

namespace tarnwick::util {

struct FileStamp {
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  uint32_t mode = 0;
  bool link = false;  // reached through a link; the other fields are its target's

  bool operator==(const FileStamp&) const = default;
};

// The stamp of a file with status `st`, reached through a link or not.
FileStamp fileStampOf(const struct stat& st, bool link = false);

// The wall clock in nanoseconds since the epoch, as file times are kept.
int64_t wallClockNs();

// Whether a file with this stamp, read at `readAtNs`, may have changed again without its stamp
// changing: modified within the racy window before the read (or after it).
bool racilyClean(const FileStamp& stamp, int64_t readAtNs);

// The files one look left out (`skipped`, by the walk) and could not read or analyse (`failed`),
// as one list in walk order; at one path the walk's entries come first, and an entry repeated
// (the same path and reason, from two walks) is listed once.
std::vector<SkippedPath> mergeLeftOut(std::vector<SkippedPath> skipped, std::vector<SkippedPath> failed);

}  // namespace tarnwick::util
