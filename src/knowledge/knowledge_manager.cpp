#include "knowledge/knowledge_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <ctime>
#include <iostream>
#include <set>

#include "knowledge/index_text.h"
#include "knowledge/store_io.h"
#include "util/file.h"
#include "util/paths.h"
#include "util/text.h"

namespace tarnwick::knowledge {

namespace {

constexpr std::string_view kStoreDirName = ".ai-knowledge";
constexpr std::string_view kLockFileName = ".lock";
constexpr std::string_view kExtension = ".mdk";
constexpr std::string_view kRecovered = "(recovered)";
constexpr long kRacyWindowSeconds = 2;

std::string fileName(std::string_view topic) { return std::string(topic) + std::string(kExtension); }

util::Error notRegular(std::string_view topic) {
  return util::Error("topic file " + displayTopic(fileName(topic)) + " is not a regular file");
}

// The summary of a recovered entry: the first line of the content, without heading marks.
std::string recoveredSummary(const util::Result<KnowledgeFile>& file) {
  std::string first;
  if (file.ok()) {
    std::string_view content = util::trimSpace(file->Content);
    std::string_view line = content.substr(0, content.find('\n'));
    while (!line.empty() && line.front() == '#') line.remove_prefix(1);
    first = util::trimSpaceCopy(line);
  }
  return first.empty() ? std::string(kRecovered) : first + " " + std::string(kRecovered);
}

}  // namespace

namespace {

// What tells one version of a file from another without reading it.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};

  explicit FileIdentity(const struct stat& st)
      : dev(st.st_dev), ino(st.st_ino), size(st.st_size), mtime(st.st_mtim), ctime(st.st_ctim) {}
  bool sameFile(const struct stat& st) const {
    return dev == st.st_dev && ino == st.st_ino && size == st.st_size && mtime.tv_sec == st.st_mtim.tv_sec &&
           mtime.tv_nsec == st.st_mtim.tv_nsec && ctime.tv_sec == st.st_ctim.tv_sec &&
           ctime.tv_nsec == st.st_ctim.tv_nsec;
  }
  // A file changed this recently may change again within the file system's time granularity
  // without its identity changing, so what was read from it is not kept.
  bool settled() const {
    const std::time_t now = std::time(nullptr);
    return mtime.tv_sec + kRacyWindowSeconds < now && ctime.tv_sec + kRacyWindowSeconds < now;
  }
};

}  // namespace

// The parsed form of one topic file and the identity of the file it was read from.
struct KnowledgeManager::CachedTopic {
  FileIdentity id;
  std::string foldedName;
  std::vector<std::string> foldedTags;  // trimmed, then folded
  std::string content;
  std::string foldedContent;
  TrigramFilter filter;  // of foldedName, foldedTags and foldedContent
  std::vector<SourceRecord> sources;
};

// The index entries' summaries, plain and folded, and the identity of the index they came from.
struct KnowledgeManager::CachedIndex {
  FileIdentity id;
  std::unordered_map<std::string, std::pair<std::string, std::string>> summaries;
};

const std::string_view kInitialIndexContent =
    "# Project Index\n\nThis is the index of the project's knowledge base.\n\n## General Project Knowledge\n\n"
    "No general knowledge added yet.\n\n## Specialized Knowledge\n\n";

KnowledgeManager::KnowledgeManager(std::string rootDir)
    : rootDir_(std::move(rootDir)), knowledgeDir_(util::joinPath(rootDir_, kStoreDirName)), sources_(rootDir_) {}

KnowledgeManager::~KnowledgeManager() = default;

std::shared_ptr<KnowledgeManager> NewKnowledgeManager(std::string rootDir) {
  return std::make_shared<KnowledgeManager>(std::move(rootDir));
}

void KnowledgeManager::log(const std::string& line) const {
  if (log_) {
    log_(line);
  } else {
    std::cerr << "knowledge store: " << line << "\n" << std::flush;
  }
}

namespace {

// The index of a store that has none yet, as it would first be written.
KnowledgeFile initialIndex() {
  KnowledgeFile index;
  index.Frontmatter.Topic = "Project Index";
  index.Frontmatter.Tags = {"index"};
  index.Content = std::string(kInitialIndexContent);
  return index;
}

}  // namespace

KnowledgeManager::StoreLock::StoreLock(KnowledgeManager& m) : m_(m) {
  bool fresh = false;
  m_.mu_.lock();
  if (m_.lockDepth_ == 0) {
    // The store is made by the first write. Its directory is then opened and checked once; the
    // lock file and every write of this lock's holder are relative to it.
    fresh = m_.storeMissing();
    if (auto st = makeDirectories(m_.knowledgeDir_); !st.ok()) {
      error_ = st.error().wrap("failed to create knowledge directory");
      m_.mu_.unlock();
      return;
    }
    auto store = openStoreDirectory(m_.knowledgeDir_);
    auto lock = store.ok() ? FileLock::acquire(*store, kLockFileName) : util::Result<std::unique_ptr<FileLock>>(store.error());
    if (!lock.ok()) {
      error_ = lock.error().wrap("cannot lock the knowledge store");
      m_.mu_.unlock();
      return;
    }
    m_.fileLock_ = std::move(*lock);
    m_.lockedStore_ = std::make_unique<StoreDir>(std::move(*store));
    // Every writer holds the lock while its temporary file exists, so any left now is from a
    // writer that died.
    for (const auto& name : removeTemporaries(*m_.lockedStore_)) m_.log("removed the stale temporary file " + name);
  }
  ++m_.lockDepth_;
  // A store made just now gets the index it would have got at start (unless another server
  // wrote one meanwhile).
  if (fresh && lookupEntry(*m_.lockedStore_, fileName(kIndexTopic)).kind == EntryKind::Missing) {
    KnowledgeFile index = initialIndex();
    index.Frontmatter.LastUpdated = util::nowLocal();
    if (auto st = m_.WriteKnowledge(kIndexTopic, index); !st.ok()) m_.log("the new store's index was not written: " + st.message());
  }
}

KnowledgeManager::StoreLock::~StoreLock() {
  if (error_) return;
  if (--m_.lockDepth_ == 0) {
    m_.fileLock_.reset();
    m_.lockedStore_.reset();
  }
  m_.mu_.unlock();
}

std::string KnowledgeManager::topicPath(std::string_view topic) const { return knowledgeDir_ + "/" + fileName(topic); }

util::Result<const StoreDir*> KnowledgeManager::storeDir(std::unique_ptr<StoreDir>& own) const {
  // try_lock succeeds on a mutex this thread holds; while the lock is held, lockDepth_ > 0.
  if (mu_.try_lock()) {
    const StoreDir* held = lockDepth_ > 0 ? lockedStore_.get() : nullptr;
    mu_.unlock();
    if (held != nullptr) return held;
  }
  auto opened = openStoreDirectory(knowledgeDir_);
  if (!opened.ok()) return opened.error();
  own = std::make_unique<StoreDir>(std::move(*opened));
  return static_cast<const StoreDir*>(own.get());
}

bool KnowledgeManager::storeMissing() const {
  struct stat st {};
  return ::lstat(knowledgeDir_.c_str(), &st) != 0 && errno == ENOENT;
}

util::Status KnowledgeManager::OpenAtStart() {
  if (storeMissing()) return {};
  return EnsureInitialized();
}

util::Status KnowledgeManager::EnsureInitialized() {
  if (auto st = makeDirectories(knowledgeDir_); !st.ok()) {
    return st.error().wrap("failed to create knowledge directory");
  }
  // Under the lock, so a second server starting at the same moment cannot overwrite an index
  // that the first one has already written and extended.
  auto lock = LockStore();
  if (!lock.ok()) return lock.error();
  if (lookupEntry(*lockedStore_, fileName(kIndexTopic)).kind == EntryKind::Missing) {
    KnowledgeFile index = initialIndex();
    index.Frontmatter.LastUpdated = util::nowLocal();
    if (auto st = WriteKnowledge(kIndexTopic, index); !st.ok()) return st;
  }
  reconcileIndex();
  return {};
}

void KnowledgeManager::reconcileIndex() {
  auto index = ReadKnowledge(kIndexTopic);
  if (!index.ok()) {
    log("the index was not checked against the topic files: " + index.error().message);
    return;
  }
  auto topics = ListTopics();
  if (!topics.ok()) {
    log("the index was not checked against the topic files: " + topics.error().message);
    return;
  }
  std::string text = index->Content;
  bool changed = false;
  std::set<std::string> listed;
  for (const auto& entry : indexEntries(index->Content)) {
    listed.insert(entry.topic);
    if (entry.topic == kIndexTopic) continue;
    const bool missing = !checkTopicFileName(entry.topic).ok() ||
                         lookupEntry(*lockedStore_, fileName(entry.topic)).kind == EntryKind::Missing;
    if (!missing) continue;
    if (auto edited = withoutEntry(text, entry.topic)) {
      text = std::move(*edited);
      changed = true;
      log("dropped the index entry of '" + displayTopic(entry.topic) + "': its topic file is missing");
    }
  }
  for (const auto& topic : *topics) {
    if (topic == kIndexTopic || listed.count(topic) != 0) continue;
    if (!fitsIndexHeading(topic)) {
      log("the topic file " + displayTopic(fileName(topic)) + " has no index entry and its name cannot have one");
      continue;
    }
    text = withEntry(text, topic, recoveredSummary(ReadKnowledge(topic)));
    changed = true;
    log("added an index entry for the topic file " + displayTopic(fileName(topic)) + " " + std::string(kRecovered));
  }
  if (!changed) return;
  KnowledgeFile file = std::move(*index);
  file.Content = std::move(text);
  file.Frontmatter.LastUpdated = util::nowLocal();
  if (auto st = WriteKnowledge(kIndexTopic, file); !st.ok()) log("the repaired index was not written: " + st.message());
}

util::Error KnowledgeManager::readError(std::string_view topic, const util::Error& cause) const {
  return cause.wrap("failed to read knowledge file " + fileName(topic));
}

util::Result<KnowledgeFile> KnowledgeManager::ReadKnowledge(std::string_view topic) const {
  if (auto st = checkTopicFileName(topic); !st.ok()) return st.error();
  std::unique_ptr<StoreDir> own;
  auto store = storeDir(own);
  if (!store.ok()) {
    // A store not made yet reads as an empty one, its index as it will be written.
    if (storeMissing()) {
      if (topic != kIndexTopic) return util::Error(topicNotFound(topic, {}), util::ErrorCode::NotFound);
      KnowledgeFile index = initialIndex();
      index.Content = util::trimSpaceCopy(index.Content);  // as a read of the written file gives it
      return index;
    }
    return readError(topic, store.error());
  }
  FileRead read = readRegularFile(**store, fileName(topic));
  switch (read.kind) {
    case EntryKind::Missing:
      return util::Error(topicNotFound(topic, {}), util::ErrorCode::NotFound);
    case EntryKind::NotRegular:
      return notRegular(topic);
    case EntryKind::Failed:
      return readError(topic, read.error);
    case EntryKind::Regular:
      break;
  }
  std::vector<std::string> notes;
  auto file = parseKnowledgeFile(read.data, &notes);
  if (!file.ok()) return file.error().wrap("failed to parse frontmatter for " + std::string(topic));
  for (const auto& n : notes) log("topic file " + displayTopic(fileName(topic)) + ", " + n);
  if (file->Frontmatter.Topic.empty()) file->Frontmatter.Topic = std::string(topic);
  return file;
}

util::Status KnowledgeManager::WriteKnowledge(std::string_view topic, const KnowledgeFile& file) {
  if (auto st = checkTopicFileName(topic); !st.ok()) return st;
  auto text = renderKnowledgeFile(file);
  if (!text.ok()) return text.error().wrap("failed to encode frontmatter");
  auto lock = LockStore();
  if (!lock.ok()) return lock.error();
  return writeFileAtomic(*lockedStore_, fileName(topic), *text);
}

util::Status KnowledgeManager::DeleteKnowledge(std::string_view topic) {
  if (auto st = checkTopicFileName(topic); !st.ok()) return st;
  auto lock = LockStore();
  if (!lock.ok()) return lock.error();
  EntryInfo info = lookupEntry(*lockedStore_, fileName(topic));
  switch (info.kind) {
    case EntryKind::Missing:
      return util::Error(topicNotFound(topic, {}), util::ErrorCode::NotFound);
    case EntryKind::NotRegular:
      return notRegular(topic);
    case EntryKind::Failed:
      return util::osError("remove", topicPath(topic), info.err);
    case EntryKind::Regular:
      break;
  }
  return removeFile(*lockedStore_, fileName(topic));
}

util::Result<bool> KnowledgeManager::TopicFileExists(std::string_view topic) const {
  if (auto st = checkTopicFileName(topic); !st.ok()) return st.error();
  std::unique_ptr<StoreDir> own;
  auto store = storeDir(own);
  if (!store.ok()) {
    if (storeMissing()) return false;  // a store not made yet holds nothing
    return store.error();
  }
  EntryInfo info = lookupEntry(**store, fileName(topic));
  if (info.kind == EntryKind::Failed) return util::osError("lstat", topicPath(topic), info.err);
  return info.kind != EntryKind::Missing;
}

util::Result<std::vector<std::string>> KnowledgeManager::ListTopics() const {
  std::unique_ptr<StoreDir> own;
  auto store = storeDir(own);
  if (!store.ok()) {
    if (storeMissing()) return std::vector<std::string>{std::string(kIndexTopic)};  // as an empty store
    return store.error();
  }
  auto entries = readDirectory(**store);
  if (!entries.ok()) return entries.error();
  std::vector<std::string> topics;
  for (const auto& e : *entries) {
    if (!e.isRegular || !util::endsWith(e.name, kExtension)) continue;
    topics.push_back(e.name.substr(0, e.name.size() - kExtension.size()));
  }
  return topics;
}

std::vector<std::string> KnowledgeManager::SuggestTopics(std::string_view topic) const {
  auto topics = ListTopics();
  if (!topics.ok()) return {};
  return suggestTopics(topic, *topics);
}

util::Status KnowledgeManager::UpdateIndex(std::string_view topic, std::string_view summary) {
  if (!fitsIndexHeading(topic)) return util::Error("invalid topic name: " + displayTopic(topic));
  auto lock = LockStore();
  if (!lock.ok()) return lock.error();
  auto index = ReadKnowledge(kIndexTopic);
  if (!index.ok()) return index.error();
  KnowledgeFile file = std::move(*index);
  file.Frontmatter.LastUpdated = util::nowLocal();
  file.Content = withEntry(file.Content, topic, summary);
  return WriteKnowledge(kIndexTopic, file);
}

util::Status KnowledgeManager::RemoveFromIndex(std::string_view topic) {
  if (!fitsIndexHeading(topic)) return {};  // such a name never gets an entry
  auto lock = LockStore();
  if (!lock.ok()) return lock.error();
  auto index = ReadKnowledge(kIndexTopic);
  if (!index.ok()) return index.error();
  KnowledgeFile file = std::move(*index);
  auto edited = withoutEntry(file.Content, topic);
  if (!edited) return {};
  file.Content = std::move(*edited);
  file.Frontmatter.LastUpdated = util::nowLocal();
  return WriteKnowledge(kIndexTopic, file);
}

util::Result<bool> KnowledgeManager::IndexHasEntry(std::string_view topic) const {
  auto index = ReadKnowledge(kIndexTopic);
  if (!index.ok()) return index.error();
  for (const auto& e : indexEntries(index->Content)) {
    if (e.topic == topic) return true;
  }
  return false;
}

util::Status KnowledgeManager::SetGeneralKnowledge(std::string_view content) {
  auto lock = LockStore();
  if (!lock.ok()) return lock.error();
  auto index = ReadKnowledge(kIndexTopic);
  if (!index.ok()) return index.error();
  KnowledgeFile file = std::move(*index);
  auto edited = withGeneral(file.Content, content);
  if (!edited.ok()) return edited.error();
  file.Content = std::move(*edited);
  file.Frontmatter.LastUpdated = util::nowLocal();
  return WriteKnowledge(kIndexTopic, file);
}

std::shared_ptr<const KnowledgeManager::CachedTopic> KnowledgeManager::loadTopic(const std::string& topic,
                                                                                 const StoreDir& store) const {
  struct stat st {};
  if (::fstatat(store.fd.get(), fileName(topic).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> g(cacheMu_);
    auto it = cache_.find(topic);
    if (it != cache_.end() && it->second->id.sameFile(st)) return it->second;
  }
  // The identity is taken before reading: if the file changes in between, the next call sees
  // another identity and reads it again.
  auto file = ReadKnowledge(topic);
  if (!file.ok()) return nullptr;
  auto entry = std::make_shared<CachedTopic>(CachedTopic{FileIdentity(st), {}, {}, {}, {}, {}, {}});
  entry->sources = std::move(file->Frontmatter.Sources);
  entry->foldedName = util::foldCase(topic);
  for (const auto& t : file->Frontmatter.Tags) entry->foldedTags.push_back(util::foldCase(util::trimSpace(t)));
  entry->content = std::move(file->Content);
  entry->foldedContent = util::foldCase(entry->content);
  entry->filter.add(entry->foldedName);
  for (const auto& t : entry->foldedTags) entry->filter.add(t);
  entry->filter.add(entry->foldedContent);
  std::lock_guard<std::mutex> g(cacheMu_);
  if (entry->id.settled()) {
    cache_[topic] = entry;
  } else {
    cache_.erase(topic);
  }
  return entry;
}

std::shared_ptr<const KnowledgeManager::CachedIndex> KnowledgeManager::loadIndex(const StoreDir& store) const {
  struct stat st {};
  if (::fstatat(store.fd.get(), fileName(kIndexTopic).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> g(cacheMu_);
    if (indexCache_ && indexCache_->id.sameFile(st)) return indexCache_;
  }
  auto file = ReadKnowledge(kIndexTopic);
  if (!file.ok()) return nullptr;
  auto index = std::make_shared<CachedIndex>(CachedIndex{FileIdentity(st), {}});
  for (auto& e : indexEntries(file->Content)) {
    std::string folded = util::foldCase(e.summary);
    index->summaries.emplace(std::move(e.topic), std::make_pair(std::move(e.summary), std::move(folded)));
  }
  std::lock_guard<std::mutex> g(cacheMu_);
  indexCache_ = index->id.settled() ? index : nullptr;
  return index;
}

util::Result<std::vector<std::string>> KnowledgeManager::StaleTopics() const {
  auto topics = ListTopics();
  if (!topics.ok()) return topics.error();
  std::unique_ptr<StoreDir> own;
  auto opened = storeDir(own);
  if (!opened.ok()) {
    if (storeMissing()) return std::vector<std::string>{};  // a store not made yet holds nothing
    return opened.error();
  }
  std::vector<std::string> named;  // the topics that record sources, beside their entries
  std::vector<std::shared_ptr<const CachedTopic>> entries;
  for (const auto& topic : *topics) {
    if (topic == kIndexTopic) continue;
    auto entry = loadTopic(topic, **opened);
    if (!entry || entry->sources.empty()) continue;
    named.push_back(topic);
    entries.push_back(std::move(entry));
  }
  std::vector<const std::vector<SourceRecord>*> sources;
  for (const auto& e : entries) sources.push_back(&e->sources);
  const auto changes = sources_.checkAll(sources);
  std::vector<std::string> stale;
  for (size_t i = 0; i < named.size(); ++i) {
    if (!changes[i].empty()) stale.push_back(std::move(named[i]));
  }
  return stale;
}

util::Result<std::vector<std::string>> KnowledgeManager::SearchTopics(const std::vector<std::string>& queryTags) const {
  auto res = SearchMemories("", queryTags, {0, nullptr});
  if (!res.ok()) return res.error();
  std::vector<std::string> names;
  for (auto& h : *res) names.push_back(std::move(h.topic));
  return names;
}

util::Result<std::vector<SearchHit>> KnowledgeManager::SearchMemories(std::string_view query,
                                                                      const std::vector<std::string>& queryTags,
                                                                      const SearchOptions& options) const {
  auto parsed = boundedQueryWords(query);
  if (!parsed.ok()) return parsed.error();
  const std::vector<std::string> words = std::move(*parsed);
  // Every lookup is relative to the one store directory opened here.
  std::unique_ptr<StoreDir> own;
  auto opened = storeDir(own);
  if (!opened.ok()) {
    if (storeMissing()) return std::vector<SearchHit>{};  // a store not made yet holds nothing
    return opened.error();
  }
  const StoreDir& store = **opened;
  auto topics = ListTopics();
  if (!topics.ok()) return topics.error();
  std::vector<std::string> wantedTags;
  for (const auto& q : queryTags) wantedTags.push_back(util::foldCase(util::trimSpace(q)));

  // Summaries come from the index; a topic without an entry has none.
  std::shared_ptr<const CachedIndex> index = words.empty() ? nullptr : loadIndex(store);
  static const std::pair<std::string, std::string> kNoSummary;

  std::vector<SearchHit> hits;
  std::vector<std::shared_ptr<const CachedTopic>> contents;  // beside hits, until they are sorted
  for (const auto& topic : *topics) {
    if (topic == kIndexTopic) continue;
    if (options.cancelled != nullptr && options.cancelled->load(std::memory_order_relaxed)) {
      return util::Error("context canceled", util::ErrorCode::Canceled);
    }
    auto entry = loadTopic(topic, store);
    if (!entry) continue;  // an unreadable topic is skipped, never an error
    bool allTags = true;
    for (const auto& w : wantedTags) {
      if (std::find(entry->foldedTags.begin(), entry->foldedTags.end(), w) == entry->foldedTags.end()) {
        allTags = false;
        break;
      }
    }
    if (!allTags) continue;
    SearchHit hit;
    hit.topic = topic;
    if (!words.empty()) {
      const std::pair<std::string, std::string>* summary = &kNoSummary;
      if (index) {
        auto s = index->summaries.find(topic);
        if (s != index->summaries.end()) summary = &s->second;
      }
      SearchDocument doc{entry->foldedName, summary->second, &entry->foldedTags, entry->foldedContent, &entry->filter};
      auto score = scoreDocument(doc, words);
      if (!score) continue;
      hit.score = *score;
      hit.summary = summary->first;
    }
    hits.push_back(std::move(hit));
    contents.push_back(entry);
  }
  std::vector<size_t> order(hits.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (hits[a].score.ranksBefore(hits[b].score)) return true;
    if (hits[b].score.ranksBefore(hits[a].score)) return false;
    return hits[a].topic < hits[b].topic;
  });
  std::vector<SearchHit> ranked;
  ranked.reserve(hits.size());
  for (size_t i = 0; i < order.size(); ++i) {
    SearchHit& h = hits[order[i]];
    if (i < options.snippetHits && !words.empty()) h.snippets = contentSnippets(contents[order[i]]->content, words);
    ranked.push_back(std::move(h));
  }
  {
    // Forget what was parsed for files that are gone (topics are in byte order).
    std::lock_guard<std::mutex> g(cacheMu_);
    if (cache_.size() > topics->size()) {
      for (auto it = cache_.begin(); it != cache_.end();) {
        it = std::binary_search(topics->begin(), topics->end(), it->first) ? std::next(it) : cache_.erase(it);
      }
    }
  }
  return ranked;
}

}  // namespace tarnwick::knowledge
