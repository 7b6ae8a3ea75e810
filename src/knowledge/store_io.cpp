#include "knowledge/store_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <random>

#include "util/file.h"
#include "util/paths.h"
#include "util/text.h"
#include "util/walk.h"

namespace tarnwick::knowledge {

namespace {

bool writeAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string tempName() {
  static std::atomic<unsigned long> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::string(kTempPrefix) + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
         std::to_string(rng() % 1000000007ULL);
}

util::Error notADirectory(const std::string& dir) { return util::Error("knowledge store " + dir + " is not a directory"); }

// Makes a rename or removal in the store durable. A file system that cannot flush a directory
// (EINVAL) has nothing to flush.
util::Status syncDirectory(const StoreDir& dir) {
  if (::fsync(dir.fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) return util::osError("sync", dir.path, errno);
  return {};
}

}  // namespace

util::Result<StoreDir> openStoreDirectory(const std::string& dir) {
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

util::Status checkStoreDirectory(const StoreDir& dir) {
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

util::Status writeFileAtomic(const StoreDir& dir, std::string_view name, std::string_view data) {
  const std::string nameZ(name);
  const std::string path = util::joinPath(dir.path, name);
  if (auto st = checkStoreDirectory(dir); !st.ok()) return st;
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = tempName();
    fd = ::openat(dir.fd.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return util::osError("open", path, errno);
  }
  if (fd < 0) return util::osError("open", path, EEXIST);
  auto removeTemp = [&] { ::unlinkat(dir.fd.get(), tmp.c_str(), 0); };
  auto fail = [&](std::string_view op, int err) {
    ::close(fd);
    removeTemp();
    return util::Status(util::osError(op, path, err));
  };
  if (!writeAll(fd, data)) return fail("write", errno);
  if (::fdatasync(fd) != 0) return fail("sync", errno);
  if (::close(fd) != 0) {
    int err = errno;
    removeTemp();
    return util::osError("close", path, err);
  }
  // renameat replaces a link of the target's name by the new file; it never writes through it.
  if (::renameat(dir.fd.get(), tmp.c_str(), dir.fd.get(), nameZ.c_str()) != 0) {
    int err = errno;
    removeTemp();
    return util::osError("rename", path, err);
  }
  return syncDirectory(dir);
}

EntryInfo lookupEntry(const StoreDir& dir, std::string_view name) {
  struct stat st {};
  const std::string nameZ(name);
  if (::fstatat(dir.fd.get(), nameZ.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {EntryKind::Missing, ENOENT};
    return {EntryKind::Failed, errno};
  }
  return {S_ISREG(st.st_mode) ? EntryKind::Regular : EntryKind::NotRegular, 0};
}

FileRead readRegularFile(const StoreDir& dir, std::string_view name) {
  FileRead out;
  const std::string path = util::joinPath(dir.path, name);
  const std::string nameZ(name);
  int fd = ::openat(dir.fd.get(), nameZ.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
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
  if (::fstat(fd, &st) != 0) {
    out.error = util::osError("read", path, errno);
    ::close(fd);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    out.kind = EntryKind::NotRegular;
    return out;
  }
  std::string content;
  content.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  for (;;) {
    if (got == content.size()) content.resize(content.size() + 4096);
    ssize_t n = ::read(fd, content.data() + got, content.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = util::osError("read", path, errno);
      ::close(fd);
      return out;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  content.resize(got);
  out.kind = EntryKind::Regular;
  out.data = std::move(content);
  return out;
}

util::Status removeFile(const StoreDir& dir, std::string_view name) {
  if (auto st = checkStoreDirectory(dir); !st.ok()) return st;
  const std::string nameZ(name);
  if (::unlinkat(dir.fd.get(), nameZ.c_str(), 0) != 0) return util::osError("remove", util::joinPath(dir.path, name), errno);
  return syncDirectory(dir);
}

util::Status makeDirectories(const std::string& path) {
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

util::Result<std::vector<DirEntry>> readDirectory(const StoreDir& dir) {
  // A descriptor of its own: a listing moves the descriptor's read position.
  util::UniqueFd listFd(::openat(dir.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listFd.valid()) return util::osError("open", dir.path, errno);
  auto names = util::listDirectory(std::move(listFd), dir.path);
  if (!names.ok()) return names.error();
  std::vector<DirEntry> entries;
  entries.reserve(names->size());
  for (auto& n : *names) {
    bool isRegular = n.type == DT_REG;
    if (n.type == DT_UNKNOWN) {
      struct stat st {};
      isRegular = ::fstatat(dir.fd.get(), n.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
    entries.push_back({std::move(n.name), isRegular});
  }
  return entries;
}

std::vector<std::string> removeTemporaries(const StoreDir& dir) {
  std::vector<std::string> removed;
  auto entries = readDirectory(dir);
  if (!entries.ok()) return removed;
  for (const auto& e : *entries) {
    if (!e.isRegular || !util::startsWith(e.name, kTempPrefix)) continue;
    if (::unlinkat(dir.fd.get(), e.name.c_str(), 0) == 0) removed.push_back(e.name);
  }
  if (!removed.empty()) (void)syncDirectory(dir);
  return removed;
}

util::Result<std::unique_ptr<FileLock>> FileLock::acquire(const StoreDir& dir, std::string_view name) {
  const std::string path = util::joinPath(dir.path, name);
  const std::string nameZ(name);
  const int dirFd = dir.fd.get();
  int fd = ::openat(dirFd, nameZ.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  // A lock file made by another user may be read-only for us; a lock needs no write access.
  if (fd < 0 && errno == EACCES) fd = ::openat(dirFd, nameZ.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) return util::Error(path + " is a link");
    return util::osError("open", path, errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return util::Error(path + " is not a regular file");
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      int err = errno;
      ::close(fd);
      return util::osError("lock", path, err);
    }
  }
  return std::unique_ptr<FileLock>(new FileLock(fd));
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

}  // namespace tarnwick::knowledge
