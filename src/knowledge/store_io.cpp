#include "knowledge/store_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "util/file.h"
#include "util/paths.h"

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
  return ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
         std::to_string(rng() % 1000000007ULL);
}

}  // namespace



util::Status writeFileAtomic(const std::string& dir, const std::string& path, std::string_view data) {
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = util::joinPath(dir, tempName());
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return util::osError("open", path, errno);
  }
  if (fd < 0) return util::osError("open", path, EEXIST);
  auto fail = [&](std::string_view op, int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return util::Status(util::osError(op, path, err));
  };
  if (!writeAll(fd, data)) return fail("write", errno);
  if (::fdatasync(fd) != 0) return fail("sync", errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return util::osError("close", path, err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return util::osError("rename", path, err);
  }
  return {};
}

util::Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return util::osError("remove", path, errno);
  return {};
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

Lookup lookupPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return Lookup::Exists;
  return errno == ENOENT ? Lookup::Missing : Lookup::Failed;
}

util::Result<std::vector<DirEntry>> readDirectory(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return util::osError("open", path, errno);
  std::vector<DirEntry> entries;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      isDir = ::lstat(util::joinPath(path, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({std::move(name), isDir});
  }
  ::closedir(d);
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

FileLock::FileLock(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

}  // namespace tarnwick::knowledge
