#pragma once
// The project root as a boundary. The server reads nothing outside the project it serves, whatever
// a tool argument, a directory entry or a link in the tree says:
//
// - a path with a NUL byte is refused before anything else looks at it;
// - a path is resolved beneath the root one element at a time, each element looked up in the
//   directory the previous one opened, without following a link; a link is read and its target
//   resolved the same way, so a path, or a link anywhere along it, whose target lies outside the
//   root is refused ("path %q is outside the project root"), and links that stay inside work;
// - the file that is read is the file that was checked: the final open is relative to the checked
//   directory and refuses a link, so swapping a link in meanwhile cannot lead outside.
//
// - an absolute path that names the root another way (through a link, /proc/self/root) is mapped
//   to it by walking it from "/" one element at a time until a directory is the root itself (its
//   device and inode), never by asking the system to resolve the whole path.
//
// The root itself is trusted as given, links included. A relative root is taken against the
// working directory when used.
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>

#include "util/error.h"

namespace tarnwick::util {

// An owned file descriptor, closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Fails with "path %q contains a NUL byte" when p has one: the system would read only the part
// before it, which is not the path that was checked.
Status checkNoNul(std::string_view p);

// What a path below the root names.
struct ResolvedPath {
  std::string rel;  // where it really is, links resolved: root-relative, "/"-separated, "." for the root
  struct stat st {};  // its status
};

// A file read whole, with the status of the descriptor it was read from.
struct FileContent {
  std::string data;
  struct stat st {};
};

class ProjectRoot {
 public:
  explicit ProjectRoot(std::string rootDir) : rootDir_(std::move(rootDir)) {}
  const std::string& dir() const { return rootDir_; }

  // The root made absolute (against the working directory) and cleaned.
  Result<std::string> absRoot() const;

  // Resolves `path` (relative to the root, or absolute and naming a place below it; cleaned first)
  // to what it names. Fails with the NUL message, the outside message (ErrorCode::OutsideRoot), or
  // the system's error for the whole path ("open /p/x.go: no such file or directory").
  Result<ResolvedPath> resolve(std::string_view path) const;

  // Reads the regular file `path` names (resolved as by resolve), never waiting on a pipe. With a
  // maxBytes above 0 a larger file fails with "file %s is larger than %d bytes" (%s relative to the
  // root when an absolute path names a place below it, else as given) and is not read.
  Result<FileContent> readFile(std::string_view path, long long maxBytes = 0) const;

  // The root-relative, cleaned, "/"-separated name of `path` (relative to the root, or absolute and
  // reaching the root some way, a link or another name of it included), its own links below the
  // root not resolved: how answers label the file. Fails with the outside message when `path`
  // does not lead into the root.
  Result<std::string> relative(std::string_view path) const;

  // Opens the directory `path` names (resolved as by resolve) for reading its entries.
  Result<UniqueFd> openDirectory(std::string_view path) const;

 private:
  struct Opened;
  Result<Opened> openBeneath(std::string_view path) const;

  std::string rootDir_;
};

}  // namespace tarnwick::util
