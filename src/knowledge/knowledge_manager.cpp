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

KnowledgeManager::KnowledgeManager(std::string rootDir, std::shared_ptr<StoreIO> io)
    : rootDir_(std::move(rootDir)),
      knowledgeDir_(util::joinPath(rootDir_, kStoreDirName)),
      io_(io ? std::move(io) : systemStoreIO()),
      sources_(rootDir_) {}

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

// An error with the message `context: cause`, without the cause's code: a missing index is a
// failed write, not a missing topic.
util::Error failure(std::string_view context, const util::Error& cause) {
  return util::Error(std::string(context) + cause.message);
}

constexpr std::string_view kIndexFailed = "failed to update index: ";

}  // namespace

// The steps of one operation that took effect, undone in reverse order when a later step fails,
// so a failed operation leaves the store as it was. A step whose rename or removal happened
// counts as taken even when the directory flush after it failed.
class KnowledgeManager::Undo {
 public:
  Undo(KnowledgeManager& m, const StoreDir& store) : m_(m), store_(store) {}

  // Replaces the file `name` with `data`; `before` is what it held (null: it did not exist),
  // kept by the caller until the operation ends.
  util::Status put(std::string_view name, std::string_view data, const std::string* before) {
    bool replaced = false;
    auto st = writeFileAtomic(*m_.io_, store_, name, data, &replaced);
    if (replaced) steps_.push_back({std::string(name), before});
    return st;
  }
  // Removes the file `name`, which held `before`.
  util::Status drop(std::string_view name, const std::string& before) {
    bool removed = false;
    auto st = removeFile(*m_.io_, store_, name, &removed);
    if (removed) steps_.push_back({std::string(name), &before});
    return st;
  }
  // Undoes the steps taken and returns `cause`. What cannot be undone is logged (the next start
  // reconciles the index with the topic files).
  util::Error rollback(util::Error cause) {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
      auto st = it->before ? writeFileAtomic(*m_.io_, store_, it->name, *it->before)
                           : removeFile(*m_.io_, store_, it->name);
      if (!st.ok()) m_.log("could not undo the change of " + displayTopic(it->name) + " after a failed write: " + st.message());
    }
    steps_.clear();
    return cause;
  }

 private:
  struct Step {
    std::string name;
    const std::string* before;
  };
  KnowledgeManager& m_;
  const StoreDir& store_;
  std::vector<Step> steps_;
};

KnowledgeManager::StoreLock::StoreLock(KnowledgeManager& m) : m_(m) {
  m_.mu_.lock();
  StoreIO& io = *m_.io_;
  // The store is made by the first write. Its directory is then opened and checked once; the
  // lock file and every write of this lock's holder are relative to it.
  const bool fresh = m_.storeMissing();
  if (auto st = io.makeDirectories(m_.knowledgeDir_); !st.ok()) {
    error_ = st.error().wrap("failed to create knowledge directory");
    m_.mu_.unlock();
    return;
  }
  auto store = io.openStore(m_.knowledgeDir_);
  auto lock = store.ok() ? io.lock(*store, kLockFileName) : util::Result<std::unique_ptr<FileLock>>(store.error());
  if (!lock.ok()) {
    error_ = lock.error().wrap("cannot lock the knowledge store");
    m_.mu_.unlock();
    return;
  }
  fileLock_ = std::move(*lock);
  store_ = std::make_unique<StoreDir>(std::move(*store));
  // Every writer holds the lock while its temporary file exists, so any left now is from a
  // writer that died.
  for (const auto& name : removeTemporaries(io, *store_)) m_.log("removed the stale temporary file " + name);
  // A store made just now gets the index it would have got at start (unless another server
  // wrote one meanwhile).
  if (fresh && io.lookup(*store_, fileName(kIndexTopic)).kind == EntryKind::Missing) {
    KnowledgeFile index = initialIndex();
    index.Frontmatter.LastUpdated = util::nowLocal();
    if (auto st = m_.writeIn(*store_, kIndexTopic, index); !st.ok()) m_.log("the new store's index was not written: " + st.message());
  }
}

KnowledgeManager::StoreLock::~StoreLock() {
  if (error_) return;
  fileLock_.reset();
  store_.reset();
  m_.mu_.unlock();
}

std::string KnowledgeManager::topicPath(std::string_view topic) const { return knowledgeDir_ + "/" + fileName(topic); }

bool KnowledgeManager::storeMissing() const { return io_->lookupPath(knowledgeDir_).kind == EntryKind::Missing; }

util::Status KnowledgeManager::OpenAtStart() {
  if (storeMissing()) return {};
  return EnsureInitialized();
}

util::Status KnowledgeManager::EnsureInitialized() {
  if (auto st = io_->makeDirectories(knowledgeDir_); !st.ok()) {
    return st.error().wrap("failed to create knowledge directory");
  }
  // Under the lock, so a second server starting at the same moment cannot overwrite an index
  // that the first one has already written and extended.
  auto lock = LockStore();
  if (!lock.ok()) return lock.error();
  if (io_->lookup(lock.store(), fileName(kIndexTopic)).kind == EntryKind::Missing) {
    KnowledgeFile index = initialIndex();
    index.Frontmatter.LastUpdated = util::nowLocal();
    if (auto st = writeIn(lock.store(), kIndexTopic, index); !st.ok()) return st;
  }
  reconcileIndex(lock.store());
  return {};
}

void KnowledgeManager::reconcileIndex(const StoreDir& store) {
  auto index = readIn(store, kIndexTopic);
  if (!index.ok()) {
    log("the index was not checked against the topic files: " + index.error().message);
    return;
  }
  auto topics = listIn(store);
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
                         io_->lookup(store, fileName(entry.topic)).kind == EntryKind::Missing;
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
    text = withEntry(text, topic, recoveredSummary(readIn(store, topic)));
    changed = true;
    log("added an index entry for the topic file " + displayTopic(fileName(topic)) + " " + std::string(kRecovered));
  }
  if (!changed) return;
  KnowledgeFile file = std::move(*index);
  file.Content = std::move(text);
  file.Frontmatter.LastUpdated = util::nowLocal();
  if (auto st = writeIn(store, kIndexTopic, file); !st.ok()) log("the repaired index was not written: " + st.message());
}

util::Error KnowledgeManager::readError(std::string_view topic, const util::Error& cause) const {
  return cause.wrap("failed to read knowledge file " + fileName(topic));
}

util::Result<KnowledgeFile> KnowledgeManager::ReadKnowledge(std::string_view topic) const {
  if (auto st = checkTopicFileName(topic); !st.ok()) return st.error();
  auto store = io_->openStore(knowledgeDir_);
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
  return readIn(*store, topic);
}

util::Result<KnowledgeFile> KnowledgeManager::readIn(const StoreDir& store, std::string_view topic, std::string* raw) const {
  if (auto st = checkTopicFileName(topic); !st.ok()) return st.error();
  FileRead read = io_->readFile(store, fileName(topic));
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
  if (raw != nullptr) raw->assign(read.data);  // into the caller's buffer, which may be reused
  return file;
}

util::Status KnowledgeManager::writeIn(const StoreDir& store, std::string_view topic, const KnowledgeFile& file) {
  if (auto st = checkTopicFileName(topic); !st.ok()) return st;
  auto text = renderKnowledgeFile(file);
  if (!text.ok()) return text.error().wrap("failed to encode frontmatter");
  return writeFileAtomic(*io_, store, fileName(topic), *text);
}

util::Status KnowledgeManager::WriteKnowledge(std::string_view topic, const KnowledgeFile& file) {
  if (auto st = checkTopicFileName(topic); !st.ok()) return st;
  auto text = renderKnowledgeFile(file);
  if (!text.ok()) return text.error().wrap("failed to encode frontmatter");
  auto lock = LockStore();
  if (!lock.ok()) return lock.error();
  return writeFileAtomic(*io_, lock.store(), fileName(topic), *text);
}

util::Status KnowledgeManager::DeleteKnowledge(std::string_view topic) {
  if (auto st = checkTopicFileName(topic); !st.ok()) return st;
  auto lock = LockStore();
  if (!lock.ok()) return lock.error();
  EntryInfo info = io_->lookup(lock.store(), fileName(topic));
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
  return removeFile(*io_, lock.store(), fileName(topic));
}

util::Result<bool> KnowledgeManager::TopicFileExists(std::string_view topic) const {
  if (auto st = checkTopicFileName(topic); !st.ok()) return st.error();
  auto store = io_->openStore(knowledgeDir_);
  if (!store.ok()) {
    if (storeMissing()) return false;  // a store not made yet holds nothing
    return store.error();
  }
  EntryInfo info = io_->lookup(*store, fileName(topic));
  if (info.kind == EntryKind::Failed) return util::osError("lstat", topicPath(topic), info.err);
  return info.kind != EntryKind::Missing;
}

util::Result<std::vector<std::string>> KnowledgeManager::ListTopics() const {
  auto store = io_->openStore(knowledgeDir_);
  if (!store.ok()) {
    if (storeMissing()) return std::vector<std::string>{std::string(kIndexTopic)};  // as an empty store
    return store.error();
  }
  return listIn(*store);
}

util::Result<std::vector<std::string>> KnowledgeManager::listIn(const StoreDir& store) const {
  auto entries = io_->list(store);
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
  auto index = readIn(lock.store(), kIndexTopic, &indexBefore_);
  if (!index.ok()) return index.error();
  KnowledgeFile file = std::move(*index);
  file.Frontmatter.LastUpdated = util::nowLocal();
  file.Content = withEntry(file.Content, topic, summary);
  return putIndex(lock.store(), file);
}

util::Status KnowledgeManager::RemoveFromIndex(std::string_view topic) {
  if (!fitsIndexHeading(topic)) return {};  // such a name never gets an entry
  auto lock = LockStore();
  if (!lock.ok()) return lock.error();
  auto index = readIn(lock.store(), kIndexTopic, &indexBefore_);
  if (!index.ok()) return index.error();
  KnowledgeFile file = std::move(*index);
  auto edited = withoutEntry(file.Content, topic);
  if (!edited) return {};
  file.Content = std::move(*edited);
  file.Frontmatter.LastUpdated = util::nowLocal();
  return putIndex(lock.store(), file);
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
  auto index = readIn(lock.store(), kIndexTopic, &indexBefore_);
  if (!index.ok()) return index.error();
  KnowledgeFile file = std::move(*index);
  auto edited = withGeneral(file.Content, content);
  if (!edited.ok()) return edited.error();
  file.Content = std::move(*edited);
  file.Frontmatter.LastUpdated = util::nowLocal();
  return putIndex(lock.store(), file);
}

util::Status KnowledgeManager::putIndex(const StoreDir& store, const KnowledgeFile& index) {
  auto text = renderKnowledgeFile(index);
  if (!text.ok()) return text.error().wrap("failed to encode frontmatter");
  Undo undo(*this, store);
  if (auto st = undo.put(fileName(kIndexTopic), *text, &indexBefore_); !st.ok()) return undo.rollback(st.error());
  return {};
}

util::Result<std::string> KnowledgeManager::indexWithEntry(const StoreDir& store, std::string_view topic,
                                                           std::string_view summary, const util::Timestamp& when) {
  if (!fitsIndexHeading(topic)) return util::Error(std::string(kIndexFailed) + "invalid topic name: " + displayTopic(topic));
  auto index = readIn(store, kIndexTopic, &indexBefore_);
  if (!index.ok()) return failure(kIndexFailed, index.error());
  index->Frontmatter.LastUpdated = when;
  index->Content = withEntry(index->Content, topic, summary);
  auto text = renderKnowledgeFile(*index);
  if (!text.ok()) return failure(kIndexFailed, text.error().wrap("failed to encode frontmatter"));
  return std::move(*text);
}

util::Status KnowledgeManager::CreateTopic(const NewTopic& in) {
  constexpr std::string_view kFailed = "failed to create knowledge file: ";
  if (auto st = validateTopic(in.topic); !st.ok()) return failure(kFailed, st.error());
  // Read before the lock: it may take the code index a while.
  std::vector<SourceRecord> sources = RecordSources(in.content);
  // The existence check, the write and the index entry form one step for every other writer.
  auto lock = LockStore();
  if (!lock.ok()) return failure(kFailed, lock.error());
  const StoreDir& store = lock.store();
  // Anything carrying the name counts, parsable or not: a new topic never replaces a file.
  EntryInfo info = io_->lookup(store, fileName(in.topic));
  if (info.kind == EntryKind::Failed) return failure(kFailed, util::osError("lstat", topicPath(in.topic), info.err));
  if (info.kind != EntryKind::Missing || in.topic == kIndexTopic) {
    return util::Error("knowledge for topic '" + in.topic + "' already exists");
  }
  KnowledgeFile file;
  file.Frontmatter.Topic = in.topic;
  file.Frontmatter.Tags = in.tags;
  file.Frontmatter.LastUpdated = util::nowLocal();
  file.Frontmatter.Sources = std::move(sources);
  file.Content = in.content;
  auto text = renderKnowledgeFile(file);
  if (!text.ok()) return failure(kFailed, text.error().wrap("failed to encode frontmatter"));

  auto indexText = indexWithEntry(store, in.topic, in.summary, file.Frontmatter.LastUpdated);
  if (!indexText.ok()) return indexText.error();

  Undo undo(*this, store);
  if (auto st = undo.put(fileName(in.topic), *text, nullptr); !st.ok()) return undo.rollback(failure(kFailed, st.error()));
  if (auto st = undo.put(fileName(kIndexTopic), *indexText, &indexBefore_); !st.ok()) {
    return undo.rollback(failure(kIndexFailed, st.error()));
  }
  return {};
}

namespace {

// The file's tags without those removed, then the added ones; each distinct tag once, in the
// order first seen. A tag both removed and added stays.
std::vector<std::string> refineTags(const std::vector<std::string>& current, const std::vector<std::string>& remove,
                                    const std::vector<std::string>& add) {
  std::vector<std::string> out;
  auto has = [](const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); };
  for (const auto& t : current) {
    if (!has(remove, t) && !has(out, t)) out.push_back(t);
  }
  for (const auto& t : add) {
    if (!has(out, t)) out.push_back(t);
  }
  return out;
}

}  // namespace

util::Result<KnowledgeFile> KnowledgeManager::RefineTopic(const TopicRefinement& in) {
  constexpr std::string_view kFailed = "failed to update knowledge file: ";
  if (in.topic == kIndexTopic) return util::Error("the index cannot be refined");
  // The sources are read from the content the topic will have, before the lock when that content
  // is known (it may take the code index a while), and again under it if the topic changed meanwhile.
  std::optional<std::string> recordedFrom;
  std::vector<SourceRecord> sources;
  if (!in.newContent.empty()) {
    recordedFrom = in.newContent;
  } else if (auto before = ReadKnowledge(in.topic); before.ok()) {
    recordedFrom = std::move(before->Content);
  }
  if (recordedFrom) sources = RecordSources(*recordedFrom);

  auto lock = LockStore();
  if (!lock.ok()) return failure(kFailed, lock.error());
  const StoreDir& store = lock.store();
  std::string fileBefore;
  auto read = readIn(store, in.topic, &fileBefore);
  if (!read.ok()) {
    if (read.error().isNotFound()) return read.error();
    return failure("knowledge for topic '" + in.topic + "' not found: ", read.error());
  }
  KnowledgeFile file = std::move(*read);
  file.Frontmatter.Tags = refineTags(file.Frontmatter.Tags, in.tagsToRemove, in.tagsToAdd);
  file.Frontmatter.LastUpdated = util::nowLocal();
  if (!in.newContent.empty()) file.Content = in.newContent;
  if (!recordedFrom || *recordedFrom != file.Content) sources = RecordSources(file.Content);
  file.Frontmatter.Sources = std::move(sources);
  auto text = renderKnowledgeFile(file);
  if (!text.ok()) return failure(kFailed, text.error().wrap("failed to encode frontmatter"));

  std::optional<std::string> indexText;
  if (!in.newSummary.empty()) {
    auto rendered = indexWithEntry(store, in.topic, in.newSummary, file.Frontmatter.LastUpdated);
    if (!rendered.ok()) return rendered.error();
    indexText = std::move(*rendered);
  }

  Undo undo(*this, store);
  if (auto st = undo.put(fileName(in.topic), *text, &fileBefore); !st.ok()) {
    return undo.rollback(failure(kFailed, st.error()));
  }
  if (indexText) {
    if (auto st = undo.put(fileName(kIndexTopic), *indexText, &indexBefore_); !st.ok()) {
      return undo.rollback(failure(kIndexFailed, st.error()));
    }
  }
  return file;
}

util::Status KnowledgeManager::ForgetTopic(std::string_view topic) {
  if (topic == kIndexTopic) return util::Error("the index cannot be forgotten");
  const std::string failed = "failed to forget knowledge for topic '" + std::string(topic) + "': ";
  auto lock = LockStore();
  if (!lock.ok()) return failure(failed, lock.error());
  const StoreDir& store = lock.store();
  if (auto st = checkTopicFileName(topic); !st.ok()) return failure(failed, st.error());
  // The file's bytes are kept until the index is written, to put it back if that fails.
  std::optional<std::string> fileBefore;
  EntryInfo info = io_->lookup(store, fileName(topic));
  switch (info.kind) {
    case EntryKind::Missing:
      break;
    case EntryKind::NotRegular:
      return failure(failed, notRegular(topic));
    case EntryKind::Failed:
      return failure(failed, util::osError("remove", topicPath(topic), info.err));
    case EntryKind::Regular: {
      FileRead read = io_->readFile(store, fileName(topic));
      if (read.kind == EntryKind::NotRegular) return failure(failed, notRegular(topic));
      if (read.kind == EntryKind::Failed) return failure(failed, read.error);
      if (read.kind == EntryKind::Regular) fileBefore = std::move(read.data);
      break;
    }
  }

  auto index = readIn(store, kIndexTopic, &indexBefore_);
  // No file: a topic that exists only as an index entry (its file removed by hand) is still
  // forgotten; anything else is a miss that changes nothing.
  std::optional<std::string> edited;
  if (index.ok() && fitsIndexHeading(topic)) edited = withoutEntry(index->Content, topic);
  // An index that cannot be read is an error, unless there is none and nothing to forget.
  if (!index.ok() && (fileBefore || !index.error().isNotFound())) return failure(kIndexFailed, index.error());
  if (!fileBefore && !edited) return util::Error(topicNotFound(topic, {}), util::ErrorCode::NotFound);
  std::optional<std::string> indexText;
  if (edited) {
    index->Content = std::move(*edited);
    index->Frontmatter.LastUpdated = util::nowLocal();
    auto rendered = renderKnowledgeFile(*index);
    if (!rendered.ok()) return failure(kIndexFailed, rendered.error().wrap("failed to encode frontmatter"));
    indexText = std::move(*rendered);
  }

  Undo undo(*this, store);
  if (fileBefore) {
    if (auto st = undo.drop(fileName(topic), *fileBefore); !st.ok()) return undo.rollback(failure(failed, st.error()));
  }
  if (indexText) {
    if (auto st = undo.put(fileName(kIndexTopic), *indexText, &indexBefore_); !st.ok()) {
      return undo.rollback(failure(kIndexFailed, st.error()));
    }
  }
  return {};
}

std::shared_ptr<const KnowledgeManager::CachedTopic> KnowledgeManager::loadTopic(const std::string& topic,
                                                                                 const StoreDir& store) const {
  const EntryInfo info = io_->lookup(store, fileName(topic));
  if (info.kind != EntryKind::Regular) return nullptr;
  const struct stat& st = info.st;
  {
    std::lock_guard<std::mutex> g(cacheMu_);
    auto it = cache_.find(topic);
    if (it != cache_.end() && it->second->id.sameFile(st)) return it->second;
  }
  // The identity is taken before reading: if the file changes in between, the next call sees
  // another identity and reads it again.
  auto file = readIn(store, topic);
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
  const EntryInfo info = io_->lookup(store, fileName(kIndexTopic));
  if (info.kind != EntryKind::Regular) return nullptr;
  const struct stat& st = info.st;
  {
    std::lock_guard<std::mutex> g(cacheMu_);
    if (indexCache_ && indexCache_->id.sameFile(st)) return indexCache_;
  }
  auto file = readIn(store, kIndexTopic);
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
  auto opened = io_->openStore(knowledgeDir_);
  if (!opened.ok()) {
    if (storeMissing()) return std::vector<std::string>{};  // a store not made yet holds nothing
    return opened.error();
  }
  auto topics = listIn(*opened);
  if (!topics.ok()) return topics.error();
  std::vector<std::string> named;  // the topics that record sources, beside their entries
  std::vector<std::shared_ptr<const CachedTopic>> entries;
  for (const auto& topic : *topics) {
    if (topic == kIndexTopic) continue;
    auto entry = loadTopic(topic, *opened);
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
  auto opened = io_->openStore(knowledgeDir_);
  if (!opened.ok()) {
    if (storeMissing()) return std::vector<SearchHit>{};  // a store not made yet holds nothing
    return opened.error();
  }
  const StoreDir& store = *opened;
  auto topics = listIn(store);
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
      return util::canceledError();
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
