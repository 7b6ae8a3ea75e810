#pragma once
// The file operations the knowledge store is built on, behind one small interface (StoreIO) so
// that tests can put a fake in their place and fail any one of them. SystemStoreIO is the real
// one; errors read like the system's own (util::osError).
//
// Every operation works relative to one descriptor of the store directory, opened without
// following a link and checked to be a directory (openStore): the temporary file, the write,
// the rename, the removal, the entry lookup, the clean-up of temporaries, the directory sync and
// the lock file. A store directory swapped for a link to another place therefore never leads a
// write, or a read, there.
//
// Files are never written in place: writeFileAtomic writes a hidden temporary file in the store,
// flushes it to disk, renames it over the target and flushes the directory, so a reader, a crash
// or a full disk sees either the old file or the new one, never a part of either.
//
// The store holds regular files only. A topic file is opened without following a link and
// checked on the opened descriptor, so a link, directory, pipe or device that carries a topic's
// name is refused instead of read, and nothing outside the store is ever reached through one.
#include <sys/stat.h>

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

// What a directory entry is, seen without following a link.
enum class EntryKind { Missing, Regular, NotRegular, Failed };
struct EntryInfo {
  EntryKind kind = EntryKind::Missing;
  int err = 0;        // errno when kind is Failed
  struct stat st {};  // the entry's status when it exists
};

// The whole content of a regular file in the store. `kind` tells a missing file and anything
// that is not a regular file apart from a failure (whose error is in `error`).
struct FileRead {
  EntryKind kind = EntryKind::Failed;
  std::string data;
  util::Error error;
};

struct DirEntry {
  std::string name;
  bool isRegular = false;  // the entry itself; a symbolic link is not followed
};

// A hidden temporary file just created in the store, open for writing.
struct TempFile {
  util::UniqueFd fd;
  std::string name;
};

// An exclusive advisory lock (flock) on a lock file, held from acquisition until destruction.
// Every instance opens the file anew, so two instances conflict even inside one process.
class FileLock {
 public:
  explicit FileLock(util::UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  util::UniqueFd fd_;  // closing the descriptor releases the lock
};

// The store's file operations. `path` arguments of the write steps name the file being replaced,
// for messages only.
class StoreIO {
 public:
  virtual ~StoreIO() = default;

  // Creates the directory and any missing parents with permission bits 0755 (before the mask).
  virtual util::Status makeDirectories(const std::string& path) = 0;
  // What `path` names, without following a link.
  virtual EntryInfo lookupPath(const std::string& path) = 0;
  // Opens the store directory without following a link: a link, or anything else that is not a
  // directory, in its place is refused ("knowledge store %s is not a directory").
  virtual util::Result<StoreDir> openStore(const std::string& path) = 0;
  // Fails unless the store's path still names the directory `dir` holds: once it was replaced
  // (by a link: "knowledge store %s is not a directory"; by another directory: "knowledge store
  // %s was replaced"), nothing more is written through the old descriptor either.
  virtual util::Status checkStore(const StoreDir& dir) = 0;
  virtual EntryInfo lookup(const StoreDir& dir, std::string_view name) = 0;
  // The regular file `name`, opened without following a link and without waiting on a pipe.
  virtual FileRead readFile(const StoreDir& dir, std::string_view name) = 0;
  // The entries sorted by name in byte order, without "." and "..". A directory that cannot be
  // read to its end is an error, never a short list.
  virtual util::Result<std::vector<DirEntry>> list(const StoreDir& dir) = 0;
  // A new temporary file (kTempPrefix) with permission bits 0644 before the mask.
  virtual util::Result<TempFile> createTemporary(const StoreDir& dir, const std::string& path) = 0;
  virtual util::Status writeAll(const TempFile& file, std::string_view data, const std::string& path) = 0;
  virtual util::Status syncFile(const TempFile& file, const std::string& path) = 0;
  virtual util::Status closeFile(TempFile& file, const std::string& path) = 0;
  // Renames `from` over `to` in the store; a link named `to` is replaced, never written through.
  virtual util::Status rename(const StoreDir& dir, std::string_view from, std::string_view to) = 0;
  virtual util::Status unlink(const StoreDir& dir, std::string_view name) = 0;
  // Makes a rename or removal in the store durable.
  virtual util::Status syncDirectory(const StoreDir& dir) = 0;
  // Locks the file `name` in the store, creating it when missing. The lock file is never
  // followed when it is a link and must be a regular file. Fails when it cannot be opened or
  // locked; the caller must not write then.
  virtual util::Result<std::unique_ptr<FileLock>> lock(const StoreDir& dir, std::string_view name) = 0;
};

// The operations as the system does them.
class SystemStoreIO : public StoreIO {
 public:
  util::Status makeDirectories(const std::string& path) override;
  EntryInfo lookupPath(const std::string& path) override;
  util::Result<StoreDir> openStore(const std::string& path) override;
  util::Status checkStore(const StoreDir& dir) override;
  EntryInfo lookup(const StoreDir& dir, std::string_view name) override;
  FileRead readFile(const StoreDir& dir, std::string_view name) override;
  util::Result<std::vector<DirEntry>> list(const StoreDir& dir) override;
  util::Result<TempFile> createTemporary(const StoreDir& dir, const std::string& path) override;
  util::Status writeAll(const TempFile& file, std::string_view data, const std::string& path) override;
  util::Status syncFile(const TempFile& file, const std::string& path) override;
  util::Status closeFile(TempFile& file, const std::string& path) override;
  util::Status rename(const StoreDir& dir, std::string_view from, std::string_view to) override;
  util::Status unlink(const StoreDir& dir, std::string_view name) override;
  util::Status syncDirectory(const StoreDir& dir) override;
  util::Result<std::unique_ptr<FileLock>> lock(const StoreDir& dir, std::string_view name) override;
};

// The one SystemStoreIO of the process (it holds no state).
std::shared_ptr<StoreIO> systemStoreIO();

// Replaces the file `name` in the store with `data`. The temporary file is removed on failure.
// `replaced` (when given) tells whether the new file took the name, which it has even when only
// the directory flush after the rename failed.
util::Status writeFileAtomic(StoreIO& io, const StoreDir& dir, std::string_view name, std::string_view data,
                             bool* replaced = nullptr);

// Removes the file `name` and flushes the directory. The caller checks first that it is a
// regular file. `removed` (when given) tells whether the name is gone, which it is even when
// only the directory flush failed.
util::Status removeFile(StoreIO& io, const StoreDir& dir, std::string_view name, bool* removed = nullptr);

// Removes the temporary files (kTempPrefix) in the store; returns the names removed. Only safe
// while the store lock is held: every writer holds it while its temporary file exists.
std::vector<std::string> removeTemporaries(StoreIO& io, const StoreDir& dir);

}  // namespace tarnwick::knowledge
