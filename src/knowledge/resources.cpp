/*
 * Serves the knowledge store as MCP resources and watches its directory for changes.
 * MemoryResources answers list, stamps and completion by taking topic names from the
 * KnowledgeManager and then looking at each file through the store directory opened by StoreIO, so
 * a topic removed between the listing and the look is passed over. When the store directory does
 * not exist, list, stamps and completion answer empty and read answers NotFound. watch starts a
 * StoreWatch, an inotify descriptor and a wake-up pipe polled by one thread that batches events
 * and calls back once per quiet spell; its destructor writes to the pipe and joins that thread.
 * memoryUri and topicOfUri convert between topic names and percent-encoded uris.
 */
#include "knowledge/resources.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <thread>

#include "knowledge/index_text.h"
#include "knowledge/store_io.h"
#include "knowledge/topic_names.h"
#include "util/file.h"
#include "util/text.h"

namespace tarnwick::knowledge {

namespace {

constexpr std::string_view kTopicExtension = ".mdk";
constexpr std::string_view kMarkdown = "text/markdown";
constexpr std::string_view kIndexDescription = "The project summary and one entry for every topic.";

// The unreserved characters of RFC 3986; every other byte, each byte of a multibyte UTF-8
// character included, is percent-encoded by memoryUri.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// -1 marks a character that is not a hex digit, which makes topicOfUri reject the escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A file's stamp: any write of the store (a new file renamed into place) changes the inode, and
// an edit in place changes the size or the times.
std::string stampOf(const struct stat& st) {
  // Modification and change times are taken with nanoseconds, so two edits in one second that keep
  // the size still give different stamps.
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
         std::to_string(st.st_ctim.tv_nsec);
}

// Calls `changed` after topic files in the store directory came, went or were written. Events
// are gathered until the directory has been quiet for a moment, so one write (a temporary file
// renamed into place) makes one call. A store directory moved away or removed ends the watch
// (alive() turns false), and the server goes back to looking at every message.
class StoreWatch : public mcp::ResourceWatch {
 public:
  static std::unique_ptr<StoreWatch> start(const std::string& dir, std::function<void()> changed) {
    std::unique_ptr<StoreWatch> w(new StoreWatch());
    // IN_NONBLOCK lets drain read until the queue is empty, where read fails with EAGAIN, instead
    // of blocking the thread.
    w->fd_ = util::UniqueFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!w->fd_.valid()) return nullptr;
    // IN_ONLYDIR and IN_DONT_FOLLOW refuse a path that is not a directory or is a symbolic link;
    // IN_DELETE_SELF and IN_MOVE_SELF report the directory itself going away.
    const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_DELETE_SELF |
                          IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
    int wake[2];
    // On failure the descriptors already opened close with w, and no thread has been started, so
    // the destructor has nothing to join.
    if (inotify_add_watch(w->fd_.get(), dir.c_str(), mask) < 0 || ::pipe2(wake, O_CLOEXEC) != 0) return nullptr;
    w->wakeRead_ = util::UniqueFd(wake[0]);
    w->wakeWrite_ = util::UniqueFd(wake[1]);
    // The thread holds a raw pointer; it stays valid because the destructor joins the thread
    // before the members are destroyed.
    w->thread_ = std::thread([raw = w.get(), changed = std::move(changed)] { raw->loop(changed); });
    return w;
  }

  bool alive() const override { return alive_.load(); }

  ~StoreWatch() override {
    if (thread_.joinable()) {
      // One byte on the pipe wakes poll in wait, which returns false, ends loop and lets join
      // return.
      char b = 1;
      (void)!::write(wakeWrite_.get(), &b, 1);
      thread_.join();
    }
  }

 private:
  StoreWatch() = default;

  // Reads the events waiting; true when one concerns a topic file.
  bool drain() {
    bool topic = false;
    // Each record is an inotify_event followed by ev->len bytes of name, which is why off advances
    // by sizeof(inotify_event) + len.
    alignas(inotify_event) char buf[8192];
    for (;;) {
      ssize_t n = ::read(fd_.get(), buf, sizeof buf);
      // n <= 0 includes the EAGAIN of the non-blocking descriptor once the queue is empty.
      if (n <= 0) return topic;
      for (ssize_t off = 0; off < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        // Temporary files without the extension are ignored, so a write counts through the rename
        // onto its topic file name.
        if (ev->len > 0 && util::endsWith(std::string_view(ev->name), kTopicExtension)) topic = true;
        if ((ev->mask & IN_Q_OVERFLOW) != 0) topic = true;  // events were lost: anything may have changed
        // IN_IGNORED arrives when the kernel drops the watch, as it does after the directory is
        // deleted.
        if ((ev->mask & (IN_IGNORED | IN_MOVE_SELF)) != 0) {  // the directory went: the watch with it
          alive_.store(false);
          topic = true;
        }
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
  }

  // Waits up to `ms` for an event or the wake-up; false when woken (the watch ends).
  bool wait(int ms, bool& event) {
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
    int r;
    // A signal interrupting poll is retried with the same timeout.
    while ((r = ::poll(fds, 2, ms)) < 0 && errno == EINTR) {
    }
    // A poll failure, or the wake pipe readable or hung up, ends the watch.
    if (r < 0 || (fds[1].revents & (POLLIN | POLLHUP)) != 0) return false;
    event = (fds[0].revents & POLLIN) != 0;
    return true;
  }

  void loop(const std::function<void()>& changed) {
    // A batch ends after a 30 ms round with no event, or after 20 rounds of events; a writer busy
    // without pause is reported about every 600 ms.
    constexpr int kQuietMs = 30;
    for (;;) {
      bool event = false;
      // -1 waits without timeout for the first event of a batch.
      if (!wait(-1, event)) return;
      bool topic = drain();
      for (int rounds = 0; rounds < 20; ++rounds) {  // a steady stream of writes still gets told
        if (!wait(kQuietMs, event)) return;
        if (!event) break;
        topic = drain() || topic;
      }
      // A batch holding only non-topic events makes no call.
      if (topic) changed();
    }
  }

  util::UniqueFd fd_;
  util::UniqueFd wakeRead_, wakeWrite_;
  std::atomic<bool> alive_{true};
  std::thread thread_;
};

class MemoryResources : public mcp::ResourceProvider {
 public:
  explicit MemoryResources(std::shared_ptr<KnowledgeManager> manager) : manager_(std::move(manager)) {}

  util::Result<std::vector<mcp::Resource>> list() const override {
    auto topics = manager_->ListTopics();
    if (!topics.ok()) return topics.error();
    std::map<std::string, std::string> summaries;
    // A failed index read is not an error: the topics are listed without their summaries.
    if (auto index = manager_->ReadKnowledge(kIndexTopic); index.ok()) {
      for (auto& e : indexEntries(index->Content)) summaries.emplace(e.topic, summaryFromIndexLine(e.summary));
    }
    std::vector<mcp::Resource> out;
    if (storeMissing()) return out;  // a store not made yet has no resources
    auto dir = manager_->io().openStore(manager_->knowledgeDir());
    if (!dir.ok()) return dir.error();
    for (const auto& topic : *topics) {
      struct stat st {};
      // AT_SYMLINK_NOFOLLOW with S_ISREG keeps links, directories and other entries out, matching
      // read, which takes regular files only; the same stat gives the size.
      if (::fstatat(dir->fd.get(), (topic + std::string(kTopicExtension)).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(st.st_mode))
        continue;  // gone since it was listed
      mcp::Resource r;
      r.uri = memoryUri(topic);
      r.name = topic;
      r.title = topic;
      if (topic == kIndexTopic) {
        r.description = std::string(kIndexDescription);
      } else if (auto it = summaries.find(topic); it != summaries.end()) {
        r.description = it->second;
      }
      r.mimeType = std::string(kMarkdown);
      r.size = static_cast<uint64_t>(st.st_size);
      out.push_back(std::move(r));
    }
    // Sorted by uri rather than name because encoding can change the order: "a{" encodes to
    // "a%7B", which sorts before "ab" though "a{" sorts after it.
    std::sort(out.begin(), out.end(), [](const mcp::Resource& a, const mcp::Resource& b) { return a.uri < b.uri; });
    return out;
  }

  std::vector<mcp::ResourceTemplate> templates() const override {
    return {{std::string(kMemoryTemplate), "topic", "Memory topic",
             "A topic of the project memory by name; \"index\" is the project summary and the list of topics.",
             std::string(kMarkdown)}};
  }

  util::Result<mcp::ResourceText> read(std::string_view uri) const override {
    auto topic = topicOfUri(uri);
    // A uri whose topic is not a valid file name answers as a missing topic, not with the name
    // check's error.
    if (!topic || !checkTopicFileName(*topic).ok()) {
      return util::Error("resource " + std::string(uri) + " not found", util::ErrorCode::NotFound);
    }
    if (storeMissing()) return util::Error("resource " + std::string(uri) + " not found", util::ErrorCode::NotFound);
    auto dir = manager_->io().openStore(manager_->knowledgeDir());
    if (!dir.ok()) return dir.error();
    // The Failed case leaves the switch and is reported by the wrapped error below.
    FileRead file = manager_->io().readFile(*dir, *topic + std::string(kTopicExtension));
    switch (file.kind) {
      case EntryKind::Regular: return mcp::ResourceText{std::string(uri), std::string(kMarkdown), std::move(file.data)};
      case EntryKind::Missing: return util::Error("resource " + std::string(uri) + " not found", util::ErrorCode::NotFound);
      case EntryKind::NotRegular:
        return util::Error("topic file " + displayTopic(*topic + std::string(kTopicExtension)) + " is not a regular file");
      case EntryKind::Failed: break;
    }
    return file.error.wrap("failed to read knowledge file " + *topic + std::string(kTopicExtension));
  }

  util::Result<mcp::ResourceStamps> stamps() const override {
    auto topics = manager_->ListTopics();
    if (!topics.ok()) return topics.error();
    mcp::ResourceStamps out;
    if (storeMissing()) return out;  // a store not made yet has no resources
    auto dir = manager_->io().openStore(manager_->knowledgeDir());
    if (!dir.ok()) return dir.error();
    for (const auto& topic : *topics) {
      struct stat st {};
      // Only regular topic files get a stamp, so a topic replaced by a link or directory compares
      // as removed.
      if (::fstatat(dir->fd.get(), (topic + std::string(kTopicExtension)).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(st.st_mode))
        continue;
      out.emplace(memoryUri(topic), stampOf(st));
    }
    return out;
  }

  std::vector<std::string> complete(std::string_view uriTemplate, std::string_view argument,
                                    std::string_view value) const override {
    if (uriTemplate != kMemoryTemplate || argument != "topic" || storeMissing()) return {};
    auto topics = manager_->ListTopics();
    if (!topics.ok()) return {};
    // Both sides are case-folded, so the prefix match ignores case; an empty value matches every
    // topic, "index" included, in ListTopics's order.
    const std::string prefix = util::foldCase(value);
    std::vector<std::string> out;
    for (auto& t : *topics) {
      if (util::startsWith(util::foldCase(t), prefix)) out.push_back(std::move(t));
    }
    return out;
  }

  std::unique_ptr<mcp::ResourceWatch> watch(std::function<void()> changed) const override {
    return StoreWatch::start(manager_->knowledgeDir(), std::move(changed));
  }

 private:
  // The store is made by the first write; until then there is nothing to offer.
  bool storeMissing() const {
    struct stat st {};
    // Only ENOENT counts as missing; any other lstat failure leaves this false, so the following
    // openStore reports the error.
    return ::lstat(manager_->knowledgeDir().c_str(), &st) != 0 && errno == ENOENT;
  }

  std::shared_ptr<KnowledgeManager> manager_;
};

}  // namespace

std::string memoryUri(std::string_view topic) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out(kMemoryScheme);
  for (unsigned char c : topic) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> topicOfUri(std::string_view uri) {
  if (!util::startsWith(uri, kMemoryScheme)) return std::nullopt;
  uri.remove_prefix(kMemoryScheme.size());
  std::string out;
  for (size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] != '%') {
      out += uri[i];
      continue;
    }
    // Two characters must follow '%': "a%2" is refused, "a%20" decodes to "a ".
    if (i + 2 >= uri.size()) return std::nullopt;
    const int hi = hexValue(uri[i + 1]), lo = hexValue(uri[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::shared_ptr<mcp::ResourceProvider> KnowledgeResources(std::shared_ptr<KnowledgeManager> manager) {
  return std::make_shared<MemoryResources>(std::move(manager));
}

}  // namespace tarnwick::knowledge
