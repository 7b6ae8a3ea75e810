/*
 * Carries out the knowledge store's file-system work relative to a directory descriptor, so each
 * name is resolved inside the directory that was opened rather than by following the path again.
 * writeFileAtomic writes a fresh temporary in the store, flushes and closes it, renames it over
 * the target and then flushes the directory. If any step up to the rename fails, it removes the
 * temporary. writeFileAtomic and removeFile first check that the store's path still names the
 * directory held open. removeTemporaries clears leftover regular files whose names begin with
 * kTempPrefix, and lock takes an exclusive flock on a named file, waiting for it.
 */
#include "knowledge/store_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

#include "util/file.h"
#include "util/paths.h"
#include "util/text.h"
#include "util/walk.h"

namespace tarnwick::knowledge {

namespace {

// The name joins the process id, a process-wide counter and a per-thread random number, so
// processes and threads seldom collide; createTemporary still retries on EEXIST.
std::string tempName() {
  static std::atomic<unsigned long> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::string(kTempPrefix) + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
         std::to_string(rng() % 1000000007ULL);
}

util::Error notADirectory(const std::string& dir) { return util::Error("knowledge store " + dir + " is not a directory"); }

}  // namespace

// Recurses on the cleaned parent before creating this level. For "a/b/c" with only "a" present, it
// makes "a/b" and then "a/b/c". A path that exists but is not a directory fails with ENOTDIR, and
// recursion stops at a leading "/".
util::Status SystemStoreIO::makeDirectories(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return util::osError("mkdir", path, ENOTDIR);
  }
  // Create the parents first, then this directory.
  std::string clean = util::cleanPath(path);
  auto slash = clean.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    auto parent = makeDirectories(clean.substr(0, slash));
    if (!parent.ok()) return parent;
  }
  if (::mkdir(path.c_str(), 0755) != 0) {
    int err = errno;
    // Another process may have created it meanwhile.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return util::osError("mkdir", path, err);
  }
  return {};
}

// Uses lstat, so a link is reported as NotRegular, not as its target. Only ENOENT means Missing;
// any other failure is Failed, with errno kept in err.
EntryInfo SystemStoreIO::lookupPath(const std::string& path) {
  EntryInfo out;
  if (::lstat(path.c_str(), &out.st) != 0) {
    out.err = errno;
    out.kind = out.err == ENOENT ? EntryKind::Missing : EntryKind::Failed;
    return out;
  }
  out.kind = S_ISREG(out.st.st_mode) ? EntryKind::Regular : EntryKind::NotRegular;
  return out;
}

util::Result<StoreDir> SystemStoreIO::openStore(const std::string& dir) {
  // O_NOFOLLOW makes the open fail when the last element is a link; links earlier in the path are
  // still followed.
  util::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    const int err = errno;
    // The store itself is a link or no directory (not a path leading to it).
    struct stat st {};
    if ((err == ELOOP || err == ENOTDIR) && ::lstat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      return notADirectory(dir);
    }
    return util::osError("open", dir, err);
  }
  return StoreDir{std::move(fd), dir};
}

// Compares the device and inode of the held descriptor with what the path names now, without
// following a link. If the path is gone, is a link or non-directory, or names another directory,
// the result is an error, so nothing is written into a directory the path no longer reaches.
util::Status SystemStoreIO::checkStore(const StoreDir& dir) {
  struct stat held {}, named {};
  if (::fstat(dir.fd.get(), &held) != 0) return util::osError("stat", dir.path, errno);
  if (::lstat(dir.path.c_str(), &named) != 0) {
    if (errno == ENOENT) return util::Error("knowledge store " + dir.path + " was replaced");
    return util::osError("lstat", dir.path, errno);
  }
  if (!S_ISDIR(named.st_mode)) return notADirectory(dir.path);
  if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    return util::Error("knowledge store " + dir.path + " was replaced");
  }
  return {};
}

EntryInfo SystemStoreIO::lookup(const StoreDir& dir, std::string_view name) {
  EntryInfo out;
  const std::string nameZ(name);
  if (::fstatat(dir.fd.get(), nameZ.c_str(), &out.st, AT_SYMLINK_NOFOLLOW) != 0) {
    out.err = errno;
    out.kind = out.err == ENOENT ? EntryKind::Missing : EntryKind::Failed;
    return out;
  }
  out.kind = S_ISREG(out.st.st_mode) ? EntryKind::Regular : EntryKind::NotRegular;
  return out;
}

FileRead SystemStoreIO::readFile(const StoreDir& dir, std::string_view name) {
  FileRead out;
  const std::string path = util::joinPath(dir.path, name);
  const std::string nameZ(name);
  // O_NONBLOCK keeps the open from waiting on a FIFO; the fstat check below then reports the FIFO
  // as NotRegular.
  util::UniqueFd fd(::openat(dir.fd.get(), nameZ.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    const int err = errno;
    if (err == ENOENT) {
      out.kind = EntryKind::Missing;
    } else if (err == ELOOP || err == ENXIO) {  // a link; a socket
      out.kind = EntryKind::NotRegular;
    } else {
      out.error = util::osError("open", path, err);
    }
    return out;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    out.error = util::osError("read", path, errno);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.kind = EntryKind::NotRegular;
    return out;
  }
  std::string content;
  // The buffer starts at the size fstat gave and grows by 4096 whenever it is full, so a file that
  // grew meanwhile is still read to its end. Reading stops only when read returns 0. For a 10-byte
  // file: 10 bytes are read, the buffer grows to 4106, the next read returns 0, and the buffer is
  // cut back to 10.
  content.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  for (;;) {
    if (got == content.size()) content.resize(content.size() + 4096);
    ssize_t n = ::read(fd.get(), content.data() + got, content.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = util::osError("read", path, errno);
      return out;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  content.resize(got);
  out.kind = EntryKind::Regular;
  out.data = std::move(content);
  return out;
}

util::Result<std::vector<DirEntry>> SystemStoreIO::list(const StoreDir& dir) {
  // A descriptor of its own: a listing moves the descriptor's read position.
  util::UniqueFd listFd(::openat(dir.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listFd.valid()) return util::osError("open", dir.path, errno);
  auto names = util::listDirectory(std::move(listFd), dir.path);
  if (!names.ok()) return names.error();
  std::vector<DirEntry> entries;
  entries.reserve(names->size());
  for (auto& n : *names) {
    bool isRegular = n.type == DT_REG;
    // Some file systems give no entry type; then an fstatat without following links decides, and a
    // failed stat counts as not regular.
    if (n.type == DT_UNKNOWN) {
      struct stat st {};
      isRegular = ::fstatat(dir.fd.get(), n.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
    entries.push_back({std::move(n.name), isRegular});
  }
  return entries;
}

util::Result<TempFile> SystemStoreIO::createTemporary(const StoreDir& dir, const std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    TempFile tmp{util::UniqueFd(), tempName()};
    tmp.fd = util::UniqueFd(
        ::openat(dir.fd.get(), tmp.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (tmp.fd.valid()) return tmp;
    if (errno != EEXIST) return util::osError("open", path, errno);
  }
  return util::osError("open", path, EEXIST);
}

util::Status SystemStoreIO::writeAll(const TempFile& file, std::string_view data, const std::string& path) {
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop continues from the offset reached; EINTR
  // retries.
  while (done < data.size()) {
    ssize_t n = ::write(file.fd.get(), data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return util::osError("write", path, errno);
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

util::Status SystemStoreIO::syncFile(const TempFile& file, const std::string& path) {
  // Flushes the data before writeFileAtomic renames the file, so the new name is not published
  // ahead of its content.
  if (::fdatasync(file.fd.get()) != 0) return util::osError("sync", path, errno);
  return {};
}

util::Status SystemStoreIO::closeFile(TempFile& file, const std::string& path) {
  // A delayed write error may show only here.
  if (::close(file.fd.release()) != 0) return util::osError("close", path, errno);
  return {};
}

util::Status SystemStoreIO::rename(const StoreDir& dir, std::string_view from, std::string_view to) {
  const std::string fromZ(from), toZ(to);
  // Both names are relative to the same descriptor; renameat replaces an existing target in one
  // step.
  if (::renameat(dir.fd.get(), fromZ.c_str(), dir.fd.get(), toZ.c_str()) != 0) {
    return util::osError("rename", util::joinPath(dir.path, to), errno);
  }
  return {};
}

util::Status SystemStoreIO::unlink(const StoreDir& dir, std::string_view name) {
  const std::string nameZ(name);
  if (::unlinkat(dir.fd.get(), nameZ.c_str(), 0) != 0) return util::osError("remove", util::joinPath(dir.path, name), errno);
  return {};
}

util::Status SystemStoreIO::syncDirectory(const StoreDir& dir) {
  // A file system that cannot flush a directory (EINVAL) has nothing to flush.
  if (::fsync(dir.fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) return util::osError("sync", dir.path, errno);
  return {};
}

util::Result<std::unique_ptr<FileLock>> SystemStoreIO::lock(const StoreDir& dir, std::string_view name) {
  const std::string path = util::joinPath(dir.path, name);
  const std::string nameZ(name);
  const int dirFd = dir.fd.get();
  // O_CREAT makes the lock file on first use. O_NONBLOCK keeps the open from hanging on a FIFO,
  // and the fstat check below refuses anything but a regular file.
  util::UniqueFd fd(::openat(dirFd, nameZ.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  // A lock file made by another user may be read-only for us; a lock needs no write access.
  if (!fd.valid() && errno == EACCES) fd = util::UniqueFd(::openat(dirFd, nameZ.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ELOOP) return util::Error(path + " is a link");
    return util::osError("open", path, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return util::Error(path + " is not a regular file");
  // LOCK_EX waits until no other holder remains; an interrupted wait is retried. The lock stays
  // with the descriptor moved into the returned FileLock.
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return util::osError("lock", path, errno);
  }
  return std::make_unique<FileLock>(std::move(fd));
}

std::shared_ptr<StoreIO> systemStoreIO() {
  // One shared instance, created on the first call; the initialization of a function-local static
  // is thread-safe.
  static const std::shared_ptr<StoreIO> io = std::make_shared<SystemStoreIO>();
  return io;
}

util::Status writeFileAtomic(StoreIO& io, const StoreDir& dir, std::string_view name, std::string_view data,
                             bool* replaced) {
  // *replaced becomes true once the rename succeeds, even if the directory sync that follows
  // fails. A caller can then tell that the new content is in place, though not yet flushed.
  if (replaced != nullptr) *replaced = false;
  const std::string path = util::joinPath(dir.path, name);
  if (auto st = io.checkStore(dir); !st.ok()) return st;
  auto tmp = io.createTemporary(dir, path);
  if (!tmp.ok()) return tmp.error();
  util::Status st = io.writeAll(*tmp, data, path);
  if (st.ok()) st = io.syncFile(*tmp, path);
  // The file is closed in every case, but a close error is kept only when no earlier step failed,
  // so the first error is the one reported.
  if (auto closed = io.closeFile(*tmp, path); st.ok()) st = closed;
  if (st.ok()) st = io.rename(dir, tmp->name, name);
  if (!st.ok()) {
    (void)io.unlink(dir, tmp->name);
    return st;
  }
  if (replaced != nullptr) *replaced = true;
  return io.syncDirectory(dir);
}

util::Status removeFile(StoreIO& io, const StoreDir& dir, std::string_view name, bool* removed) {
  // *removed becomes true once the unlink succeeds, independent of the directory sync's result.
  if (removed != nullptr) *removed = false;
  if (auto st = io.checkStore(dir); !st.ok()) return st;
  if (auto st = io.unlink(dir, name); !st.ok()) return st;
  if (removed != nullptr) *removed = true;
  return io.syncDirectory(dir);
}

// Returns the names actually removed. A listing error yields an empty result, a failed unlink is
// skipped, and the directory is flushed only when something was removed.
std::vector<std::string> removeTemporaries(StoreIO& io, const StoreDir& dir) {
  std::vector<std::string> removed;
  auto entries = io.list(dir);
  if (!entries.ok()) return removed;
  for (const auto& e : *entries) {
    if (!e.isRegular || !util::startsWith(e.name, kTempPrefix)) continue;
    if (io.unlink(dir, e.name).ok()) removed.push_back(e.name);
  }
  if (!removed.empty()) (void)io.syncDirectory(dir);
  return removed;
}

}  // namespace tarnwick::knowledge
