#include "util/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "util/file.h"
#include "util/paths.h"
#include "util/text.h"

namespace tarnwick::util {

Result<std::vector<ListedName>> listDirectory(UniqueFd dir, const std::string& path) {
  DIR* d = ::fdopendir(dir.get());
  if (d == nullptr) return osError("open", path, errno);
  dir.release();  // the stream owns it now
  std::vector<ListedName> entries;
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (e == nullptr) {
      const int err = errno;
      ::closedir(d);
      if (err != 0) return osError("readdirent", path, err);
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), e->d_type});
  }
  std::sort(entries.begin(), entries.end(), [](const ListedName& a, const ListedName& b) { return a.name < b.name; });
  return entries;
}

bool walkOrderLess(std::string_view a, std::string_view b) {
  for (;;) {
    const size_t i = a.find('/'), j = b.find('/');
    const std::string_view x = a.substr(0, i), y = b.substr(0, j);
    if (x != y) return x < y;
    if (i == std::string_view::npos || j == std::string_view::npos) return i == std::string_view::npos && j != std::string_view::npos;
    a.remove_prefix(i + 1);
    b.remove_prefix(j + 1);
  }
}

bool ignoredDirectory(std::string_view name) {
  if (name == ".") return false;
  return (!name.empty() && name[0] == '.') || name == "vendor" || name == "node_modules" || name == "dist";
}

namespace {

const Error kCanceled = canceledError();

class Walk {
 public:
  Walk(const ProjectRoot& root, const WalkRules& rules, std::string absRoot)
      : root_(root), rules_(rules), absRoot_(std::move(absRoot)) {}

  Status start(std::string_view start) {
    std::string rel = cleanPath(start);
    auto resolved = root_.resolve(rel);
    if (!resolved.ok()) return resolved.error();
    WalkEntry e;
    e.rel = rel;
    e.name = baseName(rel == "." ? (root_.dir().empty() ? std::string(".") : root_.dir()) : rel);
    e.st = resolved->st;
    if (S_ISDIR(e.st.st_mode)) {
      e.kind = WalkKind::Directory;
      if (rules_.enter && !rules_.enter(e)) return {};
      auto dir = root_.openDirectory(e.rel);
      if (!dir.ok()) return dir.error();
      return directory(e.rel, std::move(*dir));
    }
    if (!wanted(e)) return {};
    if (S_ISREG(e.st.st_mode)) {
      e.kind = WalkKind::File;
      file(std::move(e));
    }
    return {};
  }

  WalkListing out;

 private:
  bool wanted(const WalkEntry& e) const { return !rules_.want || rules_.want(e); }

  void file(WalkEntry&& e) {
    if (rules_.maxFileSize > 0 && e.st.st_size > rules_.maxFileSize) {
      out.skipped.push_back({e.rel, "file " + e.rel + " is larger than " + std::to_string(rules_.maxFileSize) + " bytes"});
      return;
    }
    out.files.push_back(std::move(e));
  }

  // Lists the directory `dir` (opened beneath the root) and walks what it holds. A subdirectory is
  // opened relative to it, refusing a link, so its path is not resolved from the root again.
  Status directory(const std::string& rel, UniqueFd dir) {
    if (rules_.cancelled && rules_.cancelled()) return kCanceled;
    const std::string path = rel == "." ? root_.dir() : joinPath(root_.dir(), rel);
    UniqueFd statFd(::dup(dir.get()));
    if (!statFd.valid()) return osError("open", path, errno);
    // The files found here keep a descriptor of the directory while descriptors are plenty.
    std::shared_ptr<const UniqueFd> held;
    if (rules_.keepDirectories && kept_ < budget_) {
      UniqueFd d(::fcntl(statFd.get(), F_DUPFD_CLOEXEC, 0));
      if (d.valid()) {
        held = std::make_shared<const UniqueFd>(std::move(d));
        ++kept_;
      }
    }
    auto names = listDirectory(std::move(dir), path);
    if (!names.ok()) return names.error();
    for (auto& n : *names) {
      WalkEntry e;
      e.rel = rel == "." ? n.name : rel + "/" + n.name;
      if (::fstatat(statFd.get(), n.name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // gone since the listing
        return osError("lstat", joinPath(path, n.name), errno);
      }
      e.name = std::move(n.name);
      if (S_ISDIR(e.st.st_mode)) {
        e.kind = WalkKind::Directory;
        if (rules_.enter && !rules_.enter(e)) continue;
        if (absRoot_.size() + 1 + e.rel.size() >= PATH_MAX) {
          out.skipped.push_back({e.rel, "path " + goQuote(e.rel) + " is longer than the system's limit of " +
                                            std::to_string(PATH_MAX) + " bytes"});
          continue;
        }
        UniqueFd sub(::openat(statFd.get(), e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.valid()) return osError("open", joinPath(path, e.name), errno);
        if (auto st = directory(e.rel, std::move(sub)); !st.ok()) return st;
      } else if (S_ISREG(e.st.st_mode)) {
        e.kind = WalkKind::File;
        if (!wanted(e)) continue;
        e.dir = held;
        file(std::move(e));
      } else if (S_ISLNK(e.st.st_mode)) {
        if (!wanted(e)) continue;
        auto target = root_.resolve(e.rel);
        if (!target.ok()) {
          if (target.error().code == ErrorCode::OutsideRoot)
            out.skipped.push_back({e.rel, target.error().message});
          continue;  // a dangling link, or one that goes round in circles
        }
        if (!S_ISREG(target->st.st_mode)) continue;  // links to directories are not walked
        e.kind = WalkKind::File;
        e.link = true;
        e.st = target->st;
        file(std::move(e));
      }
      // Pipes, sockets and devices are no source files.
    }
    return {};
  }

  // Directory descriptors the files of one walk may keep: an eighth of what the process may open,
  // so that several walks at once leave plenty for everything else.
  static size_t keepBudget() {
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 4096;
    return static_cast<size_t>(rl.rlim_cur / 8);
  }

  const ProjectRoot& root_;
  const WalkRules& rules_;
  std::string absRoot_;
  size_t kept_ = 0;
  const size_t budget_ = keepBudget();
};

}  // namespace

Result<WalkListing> walkFiles(const ProjectRoot& root, std::string_view start, const WalkRules& rules) {
  if (auto st = checkNoNul(start); !st.ok()) return st.error();
  auto absRoot = root.absRoot();
  if (!absRoot.ok()) return absRoot.error();
  Walk w(root, rules, *absRoot);
  if (auto st = w.start(start); !st.ok()) return st.error();
  return std::move(w.out);
}

}  // namespace tarnwick::util
