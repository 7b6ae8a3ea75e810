#include "util/project_root.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <vector>

#include "util/file.h"
#include "util/paths.h"
#include "util/text.h"

namespace tarnwick::util {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

Status checkNoNul(std::string_view p) {
  if (p.find('\0') != std::string_view::npos) return Error("path " + goQuote(p) + " contains a NUL byte");
  return {};
}

namespace {

// Links followed in one resolution before giving up, as the system does.
constexpr int kMaxLinks = 40;

// The elements of a "/"-separated path, without empty and "." elements; ".." is kept.
void prependElements(std::deque<std::string>& todo, std::string_view p) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view el = p.substr(i, j - i);
    if (!el.empty() && el != ".") parts.emplace_back(el);
    i = j + 1;
  }
  todo.insert(todo.begin(), parts.begin(), parts.end());
}

// The part of the clean absolute path p below the clean absolute directory dir: "." for dir
// itself, none when p is not below it.
std::optional<std::string> below(const std::string& dir, const std::string& p) {
  if (p == dir) return std::string(".");
  if (dir == "/") return p.substr(1);
  if (p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 && p[dir.size()] == '/')
    return p.substr(dir.size() + 1);
  return std::nullopt;
}

Error outside(std::string_view path) {
  return Error("path " + goQuote(path) + " is outside the project root", ErrorCode::OutsideRoot);
}

Result<std::string> readLink(int fd) {
  std::string buf(256, '\0');
  for (;;) {
    // An O_PATH descriptor of a link reads the link itself with an empty name.
    ssize_t n = ::readlinkat(fd, "", buf.data(), buf.size());
    if (n < 0) return Error(systemMessage(errno));
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

// The part of the clean absolute path `p` below the root, whose clean absolute path is `absRoot`
// and whose directory is (`dev`, `ino`): lexically when `p` starts with `absRoot`, else found by
// walking `p` from "/" one element at a time, each looked up in the directory before without
// following a link, links read and their targets walked on, until a directory is the root
// itself. The rest of the path is returned as written ("." for the root); none when the walk
// never reaches the root. Only names and link texts on the way are read, and the walk stops as
// soon as it reaches the root.
std::optional<std::string> partBelowRoot(const std::string& absRoot, const struct stat& rootSt, const std::string& p) {
  if (auto r = below(absRoot, p)) return r;
  auto isRoot = [&](const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_dev == rootSt.st_dev && st.st_ino == rootSt.st_ino;
  };
  std::deque<std::string> todo;
  prependElements(todo, p);
  UniqueFd cur(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!cur.valid() || ::fstat(cur.get(), &st) != 0) return std::nullopt;
  int links = 0;
  for (;;) {
    if (isRoot(st)) {
      std::string rest;
      for (const auto& el : todo) rest += (rest.empty() ? "" : "/") + el;
      return rest.empty() ? std::string(".") : rest;
    }
    if (todo.empty()) return std::nullopt;
    std::string el = std::move(todo.front());
    todo.pop_front();
    UniqueFd next(::openat(cur.get(), el.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid() || ::fstat(next.get(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return std::nullopt;
      auto target = readLink(next.get());
      if (!target.ok() || target->empty()) return std::nullopt;
      prependElements(todo, *target);
      if (isAbsPath(*target)) {
        cur = UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!cur.valid()) return std::nullopt;
      }
      if (::fstat(cur.get(), &st) != 0) return std::nullopt;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return std::nullopt;
    cur = std::move(next);
  }
}

}  // namespace

struct ProjectRoot::Opened {
  UniqueFd parent;   // the directory holding the last element; invalid for the root itself
  std::string name;  // the last element; empty for the root itself
  struct stat st {};
  std::string rel;   // root-relative, links resolved
  std::string full;  // the path as messages name it
  std::string absRoot;
};

Result<std::string> ProjectRoot::absRoot() const {
  if (isAbsPath(rootDir_)) return cleanPath(rootDir_);
  auto wd = workingDir();
  if (!wd.ok()) return wd.error();
  return joinPath(*wd, rootDir_.empty() ? "." : rootDir_);
}

Result<ProjectRoot::Opened> ProjectRoot::openBeneath(std::string_view path) const {
  if (auto st = checkNoNul(path); !st.ok()) return st.error();
  Opened out;
  out.full = isAbsPath(path) ? cleanPath(path) : joinPath(rootDir_, path);
  auto root = absRoot();
  if (!root.ok()) return root.error();
  out.absRoot = *root;
  UniqueFd rootFd(::open(root->c_str(), O_PATH | O_CLOEXEC));
  if (!rootFd.valid()) return osError("open", out.full, errno);
  auto fail = [&](int err) { return osError("open", out.full, err); };
  // The root's own identity tells a path that reaches it another way (a link, /proc/self/root).
  struct stat rootSt {};
  if (::fstat(rootFd.get(), &rootSt) != 0) return fail(errno);
  auto relBelowRoot = [&](const std::string& cleanAbs) { return partBelowRoot(*root, rootSt, cleanAbs); };

  std::deque<std::string> todo;
  if (isAbsPath(path)) {
    auto rel = relBelowRoot(cleanPath(path));
    if (!rel) return outside(path);
    prependElements(todo, *rel);
  } else {
    std::string clean = cleanPath(path);
    if (clean == ".." || startsWith(clean, "../")) return outside(path);
    prependElements(todo, clean);
  }

  // The directories below the root the walk stands in, and the descriptor of the last one.
  std::vector<std::string> names;
  UniqueFd cur;
  auto curFd = [&] { return cur.valid() ? cur.get() : rootFd.get(); };
  // Reopens the directory `names` leads to from the root, refusing links (for "..").
  auto reopen = [&]() -> Status {
    cur = UniqueFd();
    for (const auto& n : names) {
      UniqueFd next(::openat(curFd(), n.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next.valid()) return fail(errno);
      cur = std::move(next);
    }
    return {};
  };

  int links = 0;
  bool found = false;
  while (!todo.empty()) {
    std::string el = std::move(todo.front());
    todo.pop_front();
    if (el == "..") {
      if (names.empty()) return outside(path);
      names.pop_back();
      if (auto st = reopen(); !st.ok()) return st.error();
      continue;
    }
    UniqueFd fd(::openat(curFd(), el.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return fail(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(errno);
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return fail(ELOOP);
      auto target = readLink(fd.get());
      if (!target.ok()) return Error("open " + out.full + ": " + target.error().message);
      if (target->empty()) return fail(ENOENT);
      if (isAbsPath(*target)) {
        auto rel = relBelowRoot(cleanPath(*target));
        if (!rel) return outside(path);
        names.clear();
        cur = UniqueFd();
        prependElements(todo, *rel);
      } else {
        prependElements(todo, *target);
      }
      continue;
    }
    if (!todo.empty()) {
      if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
      names.push_back(std::move(el));
      cur = std::move(fd);
      continue;
    }
    out.parent = cur.valid() ? std::move(cur) : UniqueFd(::dup(rootFd.get()));
    if (!out.parent.valid()) return fail(errno);
    out.name = std::move(el);
    out.st = st;
    names.push_back(out.name);
    found = true;
  }
  if (!found) {
    // The path names the root itself (or a directory reached by ".." that the walk stands in).
    if (!names.empty()) {
      out.name = names.back();
      names.pop_back();
      if (auto st = reopen(); !st.ok()) return st.error();
      out.parent = cur.valid() ? std::move(cur) : UniqueFd(::dup(rootFd.get()));
      if (!out.parent.valid()) return fail(errno);
      if (::fstatat(out.parent.get(), out.name.c_str(), &out.st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
      names.push_back(out.name);
    } else if (::fstat(rootFd.get(), &out.st) != 0) {
      return fail(errno);
    }
  }
  out.rel = names.empty() ? std::string(".") : joinStrings(names, "/");
  return out;
}

Result<std::string> ProjectRoot::relative(std::string_view path) const {
  if (auto st = checkNoNul(path); !st.ok()) return st.error();
  std::string rel;
  if (isAbsPath(path)) {
    auto root = absRoot();
    if (!root.ok()) return root.error();
    struct stat rootSt {};
    if (::stat(root->c_str(), &rootSt) != 0) return osError("open", *root, errno);
    auto part = partBelowRoot(*root, rootSt, cleanPath(path));
    if (!part) return outside(path);
    rel = cleanPath(*part);
  } else {
    rel = cleanPath(path);
  }
  if (rel == ".." || startsWith(rel, "../")) return outside(path);
  return rel;
}

Result<ResolvedPath> ProjectRoot::resolve(std::string_view path) const {
  auto opened = openBeneath(path);
  if (!opened.ok()) return opened.error();
  return ResolvedPath{std::move(opened->rel), opened->st};
}

Result<FileContent> ProjectRoot::readFile(std::string_view path, long long maxBytes) const {
  auto opened = openBeneath(path);
  if (!opened.ok()) return opened.error();
  const std::string& full = opened->full;
  auto tooLarge = [&] {
    // Named as the project knows it when it can be.
    std::string shown(path);
    if (isAbsPath(path)) {
      if (auto rel = below(opened->absRoot, cleanPath(path))) shown = *rel;
    }
    return Error("file " + shown + " is larger than " + std::to_string(maxBytes) + " bytes");
  };
  auto notRegular = [&](const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return osError("read", full, EISDIR);
    return Error("read " + full + ": not a regular file");
  };
  if (!S_ISREG(opened->st.st_mode)) return notRegular(opened->st);
  if (maxBytes > 0 && opened->st.st_size > maxBytes) return tooLarge();
  // Opened again for reading in the directory that was checked, refusing a link that may have been
  // put in its place meanwhile.
  UniqueFd fd(opened->name.empty()
                  ? ::open(opened->absRoot.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                  : ::openat(opened->parent.get(), opened->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return osError("open", full, errno);
  FileContent out;
  if (::fstat(fd.get(), &out.st) != 0) return osError("read", full, errno);
  if (!S_ISREG(out.st.st_mode)) return notRegular(out.st);
  if (maxBytes > 0 && out.st.st_size > maxBytes) return tooLarge();
  std::string& content = out.data;
  content.resize(static_cast<size_t>(out.st.st_size));
  size_t got = 0;
  for (;;) {
    if (got == content.size()) {
      if (maxBytes > 0 && got > static_cast<size_t>(maxBytes)) return tooLarge();  // it grew meanwhile
      content.resize(content.size() + 4096);
    }
    ssize_t n = ::read(fd.get(), content.data() + got, content.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("read", full, errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  content.resize(got);
  if (maxBytes > 0 && got > static_cast<size_t>(maxBytes)) return tooLarge();
  return out;
}

Result<UniqueFd> ProjectRoot::openDirectory(std::string_view path) const {
  auto opened = openBeneath(path);
  if (!opened.ok()) return opened.error();
  if (!S_ISDIR(opened->st.st_mode)) return osError("open", opened->full, ENOTDIR);
  UniqueFd fd(opened->name.empty()
                  ? ::open(opened->absRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                  : ::openat(opened->parent.get(), opened->name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return osError("open", opened->full, errno);
  return fd;
}

}  // namespace tarnwick::util
