#include "util/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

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

// What the threads of one walk share: the directories queued to be walked, each with its own
// listing, and the descriptor budget.
struct WalkShared {
  // A directory walked on its own: its listing, and where the listings of the directories below
  // it that were queued in turn go into it.
  struct Task {
    std::string rel;
    UniqueFd dir;
    WalkListing out;
    struct Splice {
      size_t files, skipped;  // the listing's sizes at the place the directory comes in
      size_t task;
    };
    std::vector<Splice> splices;
    Status status;
  };

  std::mutex mu;
  std::condition_variable cv;
  std::deque<Task> tasks;  // stable addresses
  size_t next = 0;         // the first task not yet taken
  size_t unfinished = 0;
  size_t threads = 1;
  std::atomic<size_t> kept{0};
  size_t budget = 0;

  // Queues a directory when few wait: otherwise its walker goes down into it itself, which
  // bounds the descriptors held open by queued directories.
  std::optional<size_t> queue(std::string rel, UniqueFd& dir) {
    std::lock_guard<std::mutex> lock(mu);
    if (threads < 2 || tasks.size() - next >= 2 * threads) return std::nullopt;
    tasks.push_back(Task{std::move(rel), std::move(dir), {}, {}, {}});
    ++unfinished;
    cv.notify_one();
    return tasks.size() - 1;
  }

  // Appends task `t`'s listing to `into`, the queued directories' listings in their places; the
  // first failure in walk order ends it, as it ends a walk of one thread.
  Status gather(size_t t, WalkListing& into) {
    Task& task = tasks[t];
    size_t files = 0, skipped = 0;
    auto upTo = [&](size_t f, size_t s) {
      for (; files < f; ++files) into.files.push_back(std::move(task.out.files[files]));
      for (; skipped < s; ++skipped) into.skipped.push_back(std::move(task.out.skipped[skipped]));
    };
    for (const auto& sp : task.splices) {
      upTo(sp.files, sp.skipped);
      if (auto st = gather(sp.task, into); !st.ok()) return st;
    }
    upTo(task.out.files.size(), task.out.skipped.size());
    return task.status;
  }
};

class Walk {
 public:
  Walk(const ProjectRoot& root, const WalkRules& rules, std::string absRoot, WalkShared& shared)
      : root_(root), rules_(rules), absRoot_(std::move(absRoot)), shared_(shared) {}

  // Walks `start`; the directory it names, when it is one, is queued as the first task.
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
      shared_.tasks.push_back(WalkShared::Task{e.rel, std::move(*dir), {}, {}, {}});
      shared_.unfinished = 1;
      return {};
    }
    if (!wanted(e)) return {};
    if (S_ISREG(e.st.st_mode)) {
      e.kind = WalkKind::File;
      file(std::move(e));
    }
    return {};
  }

  // Takes queued directories and walks them until every one is walked.
  void work() {
    std::unique_lock<std::mutex> lock(shared_.mu);
    for (;;) {
      shared_.cv.wait(lock, [&] { return shared_.next < shared_.tasks.size() || shared_.unfinished == 0; });
      if (shared_.next >= shared_.tasks.size()) return;
      WalkShared::Task& task = shared_.tasks[shared_.next++];
      lock.unlock();
      task_ = &task;
      task.status = directory(task.rel, std::move(task.dir));
      task_ = nullptr;
      lock.lock();
      if (--shared_.unfinished == 0) shared_.cv.notify_all();
    }
  }

  WalkListing out;  // the start, when it is a file

 private:
  bool wanted(const WalkEntry& e) const { return !rules_.want || rules_.want(e); }
  WalkListing& listing() { return task_ != nullptr ? task_->out : out; }

  void file(WalkEntry&& e) {
    if (rules_.maxFileSize > 0 && e.st.st_size > rules_.maxFileSize) {
      listing().skipped.push_back(
          {e.rel, "file " + e.rel + " is larger than " + std::to_string(rules_.maxFileSize) + " bytes"});
      return;
    }
    listing().files.push_back(std::move(e));
  }

  // Lists the directory `dir` (opened beneath the root) and walks what it holds. A subdirectory is
  // opened relative to it, refusing a link, so its path is not resolved from the root again.
  Status directory(const std::string& rel, UniqueFd dir) {
    if (rules_.cancelled && rules_.cancelled()) return kCanceled;
    const std::string path = rel == "." ? root_.dir() : joinPath(root_.dir(), rel);
    std::vector<ListedName> names;
    if (auto st = readNames(dir.get(), path, names); !st.ok()) return st;
    // The files found here keep the directory's descriptor while descriptors are plenty.
    std::shared_ptr<const UniqueFd> held;
    if (rules_.keepDirectories && shared_.kept.fetch_add(1) < shared_.budget)
      held = std::make_shared<const UniqueFd>(std::move(dir));
    const int fd = held != nullptr ? held->get() : dir.get();
    for (auto& n : names) {
      WalkEntry e;
      e.rel = rel == "." ? n.name : rel + "/" + n.name;
      // A file the listing says is regular, or a link, is asked about by its name before any
      // status of it is read; a directory it names as one is opened without reading its status.
      if (n.type == DT_REG || n.type == DT_LNK || n.type == DT_DIR) {
        e.name = n.name;
        if (n.type == DT_DIR) {
          e.kind = WalkKind::Directory;
          if (rules_.enter && !rules_.enter(e)) continue;
          if (tooLong(e)) continue;
          UniqueFd sub(::openat(fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
          if (sub.valid()) {
            if (auto st = subdirectory(std::move(e), sub); !st.ok()) return st;
            continue;
          }
          if (errno == ENOENT) continue;  // gone since the listing
          // Replaced since the listing (by a link or a file): its status says what it is now.
          if (errno != ENOTDIR && errno != ELOOP) return osError("open", joinPath(path, e.name), errno);
          e.kind = WalkKind::Other;
        } else {
          if (n.type == DT_REG) e.kind = WalkKind::File;
          if (!wanted(e)) continue;
        }
      }
      if (::fstatat(fd, n.name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // gone since the listing
        return osError("lstat", joinPath(path, n.name), errno);
      }
      const bool asked = n.type == DT_REG || n.type == DT_LNK;
      e.name = std::move(n.name);
      if (S_ISDIR(e.st.st_mode)) {
        if (n.type == DT_DIR) continue;  // replaced twice since the listing: passed over
        e.kind = WalkKind::Directory;
        if (rules_.enter && !rules_.enter(e)) continue;
        if (tooLong(e)) continue;
        UniqueFd sub(::openat(fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.valid()) return osError("open", joinPath(path, e.name), errno);
        if (auto st = subdirectory(std::move(e), sub); !st.ok()) return st;
      } else if (S_ISREG(e.st.st_mode)) {
        e.kind = WalkKind::File;
        if (!asked && !wanted(e)) continue;
        e.dir = held;
        file(std::move(e));
      } else if (S_ISLNK(e.st.st_mode)) {
        e.kind = WalkKind::Other;
        if (!asked && !wanted(e)) continue;
        auto target = root_.resolve(e.rel);
        if (!target.ok()) {
          if (target.error().code == ErrorCode::OutsideRoot)
            listing().skipped.push_back({e.rel, target.error().message});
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

  // A directory whose path is too long for the system to open is skipped and reported.
  bool tooLong(const WalkEntry& e) {
    if (absRoot_.size() + 1 + e.rel.size() < PATH_MAX) return false;
    listing().skipped.push_back(
        {e.rel, "path " + goQuote(e.rel) + " is longer than the system's limit of " + std::to_string(PATH_MAX) + " bytes"});
    return true;
  }

  // Walks the opened subdirectory `sub`, or queues it for another thread; its listing comes in here.
  Status subdirectory(WalkEntry&& e, UniqueFd& sub) {
    const size_t files = listing().files.size(), skipped = listing().skipped.size();
    if (auto t = task_ != nullptr ? shared_.queue(e.rel, sub) : std::nullopt) {
      task_->splices.push_back({files, skipped, *t});
      return {};
    }
    return directory(e.rel, std::move(sub));
  }

  // The names in the open directory `fd`, sorted in byte order, read straight from the system
  // into a buffer the walker keeps (the listing is whole before the walker goes deeper).
  Status readNames(int fd, const std::string& path, std::vector<ListedName>& names) {
    if (buffer_ == nullptr) buffer_ = std::make_unique<char[]>(kBufferSize);
    for (;;) {
      const ssize_t n = ::getdents64(fd, buffer_.get(), kBufferSize);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return osError("readdirent", path, errno);
      if (n == 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* d = reinterpret_cast<const struct dirent64*>(buffer_.get() + at);
        at += d->d_reclen;
        const std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        names.push_back({std::string(name), d->d_type});
      }
    }
    std::sort(names.begin(), names.end(), [](const ListedName& a, const ListedName& b) { return a.name < b.name; });
    return {};
  }

  static constexpr size_t kBufferSize = 32768;
  std::unique_ptr<char[]> buffer_;
  const ProjectRoot& root_;
  const WalkRules& rules_;
  std::string absRoot_;
  WalkShared& shared_;
  WalkShared::Task* task_ = nullptr;  // the directory being walked, with its listing
};

// Directory descriptors the files of one walk may keep: an eighth of what the process may open,
// so that several walks at once leave plenty for everything else.
size_t keepBudget() {
  struct rlimit rl {};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 4096;
  return static_cast<size_t>(rl.rlim_cur / 8);
}

}  // namespace

Result<WalkListing> walkFiles(const ProjectRoot& root, std::string_view start, const WalkRules& rules) {
  if (auto st = checkNoNul(start); !st.ok()) return st.error();
  auto absRoot = root.absRoot();
  if (!absRoot.ok()) return absRoot.error();
  WalkShared shared;
  shared.threads = std::max<size_t>(1, rules.threads);
  shared.budget = keepBudget();
  Walk w(root, rules, *absRoot, shared);
  if (auto st = w.start(start); !st.ok()) return st.error();
  if (shared.tasks.empty()) return std::move(w.out);
  std::vector<std::thread> helpers;
  for (size_t k = 1; k < shared.threads; ++k) {
    try {
      helpers.emplace_back([&] { Walk(root, rules, *absRoot, shared).work(); });
    } catch (const std::system_error&) {
      break;  // the threads there are walk it all
    }
  }
  w.work();
  for (auto& t : helpers) t.join();
  WalkListing listing;
  if (auto st = shared.gather(0, listing); !st.ok()) return st.error();
  return listing;
}

}  // namespace tarnwick::util
