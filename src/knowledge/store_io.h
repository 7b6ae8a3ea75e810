#pragma once
// The file operations the knowledge store is built on. Errors read like the system's own
// (util::osError); reading is util::readFile.
//
// Files are never written in place: writeFileAtomic writes a hidden temporary file in the same
// directory, flushes it to disk and renames it over the target, so a reader, a crash or a full
// disk sees either the old file or the new one, never a part of either.
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tarnwick::knowledge {

// Replaces `path` (in directory `dir`) with `data`. The new file has permission bits 0644 before
// the process's file-creation mask. The temporary file is named ".tmp-..." (never "*.mdk") and is
// removed on failure.
util::Status writeFileAtomic(const std::string& dir, const std::string& path, std::string_view data);

util::Status removeFile(const std::string& path);

// Creates the directory and any missing parents with permission bits 0755 (before the mask).
util::Status makeDirectories(const std::string& path);

enum class Lookup { Exists, Missing, Failed };
Lookup lookupPath(const std::string& path);

struct DirEntry {
  std::string name;
  bool isDir = false;  // the entry itself; a symbolic link is not followed
};
// The entries of a directory sorted by name in byte order, without "." and "..".
util::Result<std::vector<DirEntry>> readDirectory(const std::string& path);

// An exclusive advisory lock (flock) on a lock file, held from construction until destruction.
// Every instance opens the file anew, so two instances conflict even inside one process. When the
// file cannot be opened (the directory is missing or not writable) nothing is locked: any write
// that follows fails on its own.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace tarnwick::knowledge
