#pragma once
// The file operations the knowledge store is built on. Errors read like the system's own
// (util::osError).
//
// Every operation works relative to one descriptor of the store directory, opened without
// following a link and checked to be a directory (openStoreDirectory): the temporary file, the
// write, the rename, the removal, the entry lookup, the clean-up of temporaries, the directory
// sync and the lock file. A store directory swapped for a link to another place therefore never
// leads a write, or a read, there.
//
// Files are never written in place: writeFileAtomic writes a hidden temporary file in the store,
// flushes it to disk, renames it over the target and flushes the directory, so a reader, a crash
// or a full disk sees either the old file or the new one, never a part of either.
//
// The store holds regular files only. A topic file is opened without following a link and
// checked on the opened descriptor, so a link, directory, pipe or device that carries a topic's
// name is refused instead of read, and nothing outside the store is ever reached through one.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/project_root.h"

namespace tarnwick::knowledge {

// Temporary files of writeFileAtomic start with this prefix (and never end in ".mdk").
inline constexpr std::string_view kTempPrefix = ".tmp-";

// The store directory, opened for working relative to it. `path` is its path, for messages.
struct StoreDir {
  util::UniqueFd fd;
  std::string path;
};

// Opens the store directory without following a link: a link, or anything else that is not a
// directory, in its place is refused ("knowledge store %s is not a directory").
util::Result<StoreDir> openStoreDirectory(const std::string& dir);

// Fails unless the store's path still names the directory `dir` holds: once it was replaced (by
// a link: "knowledge store %s is not a directory"; by another directory: "knowledge store %s was
// replaced"), nothing more is written through the old descriptor either.
util::Status checkStoreDirectory(const StoreDir& dir);

// Replaces the file `name` in the store with `data`. The new file has permission bits 0644 before
// the process's file-creation mask. The temporary file is removed on failure.
util::Status writeFileAtomic(const StoreDir& dir, std::string_view name, std::string_view data);

// What a directory entry is, seen without following a link.
enum class EntryKind { Missing, Regular, NotRegular, Failed };
struct EntryInfo {
  EntryKind kind = EntryKind::Missing;
  int err = 0;  // errno when kind is Failed
};
EntryInfo lookupEntry(const StoreDir& dir, std::string_view name);

// The whole content of the regular file `name` in the store, opened without following a link
// and without waiting on a pipe. `kind` tells a missing file and anything that is not a regular
// file apart from a failure (whose error is in `error`).
struct FileRead {
  EntryKind kind = EntryKind::Failed;
  std::string data;
  util::Error error;
};
FileRead readRegularFile(const StoreDir& dir, std::string_view name);

// Removes the file `name` and flushes the directory. The caller checks first that it is a
// regular file.
util::Status removeFile(const StoreDir& dir, std::string_view name);

// Creates the directory and any missing parents with permission bits 0755 (before the mask).
util::Status makeDirectories(const std::string& path);

struct DirEntry {
  std::string name;
  bool isRegular = false;  // the entry itself; a symbolic link is not followed
};
// The entries of the store sorted by name in byte order, without "." and "..". A directory that
// cannot be read to its end is an error, never a short list.
util::Result<std::vector<DirEntry>> readDirectory(const StoreDir& dir);

// Removes the temporary files (kTempPrefix) in the store; returns the names removed. Only safe
// while the store lock is held: every writer holds it while its temporary file exists.
std::vector<std::string> removeTemporaries(const StoreDir& dir);

// An exclusive advisory lock (flock) on a lock file, held from acquisition until destruction.
// Every instance opens the file anew, so two instances conflict even inside one process. The lock
// file is never followed when it is a link and must be a regular file.
class FileLock {
 public:
  // Locks the file `name` in the store. Fails when the lock file cannot be opened or locked; the
  // caller must not write then.
  static util::Result<std::unique_ptr<FileLock>> acquire(const StoreDir& dir, std::string_view name);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tarnwick::knowledge
