#pragma once
// The knowledge store: a directory ".ai-knowledge" under the project root holding one Markdown
// topic file "<topic>.mdk" per topic, and the topic "index" (index.mdk) with the project summary
// and one short entry per topic. What the tools answer always comes from the files, so edits
// made by hand are seen by the next call; the only thing kept between calls is the parsed form
// of unchanged topic files, for searching.
//
// No memory is lost to concurrency, crashes or failed writes:
//   - every file is replaced atomically (temporary file + rename), so readers need no lock;
//   - every write of the store runs under one store lock: a mutex inside the process and an
//     advisory lock on the file ".lock" in the store across processes (two editor windows may
//     run two servers on one project). A write that cannot take the lock fails. The lock is
//     taken once per operation; the steps that belong together (a topic file and its index
//     entry) are one operation (CreateTopic, RefineTopic, ForgetTopic);
//   - an operation whose step fails undoes the steps it already made, so a failed call leaves
//     the store as it was: no topic lost, no partial file, no index entry without its file;
//   - taking the lock first removes temporary files left by writers that died, and every start
//     reconciles the index with the topic files (see EnsureInitialized).
// The file operations go through a StoreIO (store_io.h), the system's unless one is given.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "knowledge/frontmatter.h"
#include "knowledge/search.h"
#include "knowledge/sources.h"
#include "knowledge/topic_names.h"
#include "util/error.h"

namespace tarnwick::knowledge {

class FileLock;
class StoreIO;
struct StoreDir;

inline constexpr std::string_view kIndexTopic = "index";

// One topic found by SearchMemories.
struct SearchHit {
  std::string topic;
  std::string summary;  // from its index entry; empty when it has none
  std::vector<std::string> snippets;
  SearchScore score;
};

struct SearchOptions {
  size_t snippetHits = 25;  // the first this many topics found come with content snippets
  const std::atomic<bool>* cancelled = nullptr;  // checked between topics
};

// What memorize_new_topic asks for.
struct NewTopic {
  std::string topic;
  std::vector<std::string> tags;
  std::string summary;
  std::string content;
};

// What refine_memory asks for; an empty newSummary or newContent keeps the current one.
struct TopicRefinement {
  std::string topic;
  std::vector<std::string> tagsToAdd;
  std::vector<std::string> tagsToRemove;
  std::string newSummary;
  std::string newContent;
};

class KnowledgeManager {
 public:
  // `io` null: the system's file operations.
  explicit KnowledgeManager(std::string rootDir, std::shared_ptr<StoreIO> io = nullptr);
  ~KnowledgeManager();
  KnowledgeManager(const KnowledgeManager&) = delete;
  KnowledgeManager& operator=(const KnowledgeManager&) = delete;

  const std::string& rootDir() const { return rootDir_; }
  const std::string& knowledgeDir() const { return knowledgeDir_; }
  StoreIO& io() const { return *io_; }

  // Where repairs are reported (one line each, without line break). Standard error by default;
  // set before serving.
  void setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

  // Creates the store directory and the initial index when they are missing; then, under the
  // lock, reconciles the index with the topic files: an entry whose file is gone is dropped, a
  // topic file without an entry gets one (its summary the first line of its content, marked
  // "(recovered)"). Each repair is logged.
  util::Status EnsureInitialized();
  // What a server does at start: EnsureInitialized when the store exists; a missing store stays
  // missing until the first write makes it (every write takes LockStore, which creates the
  // store directory), and reads answer as an empty store does.
  util::Status OpenAtStart();

  // A missing topic is an error with ErrorCode::NotFound ("topic '%s' not found"); a topic file
  // that is not a regular file is refused ("topic file %s is not a regular file"). A file
  // without a header is all content, with the file's name as topic.
  util::Result<KnowledgeFile> ReadKnowledge(std::string_view topic) const;
  // Writes the whole file under the store lock; sets no field itself (callers set LastUpdated).
  util::Status WriteKnowledge(std::string_view topic, const KnowledgeFile& file);
  // Removes a topic file under the store lock; errors as ReadKnowledge's for a missing file or
  // one that is not a regular file.
  util::Status DeleteKnowledge(std::string_view topic);
  // Whether anything (a file, a link, a directory …) carries the topic's file name.
  util::Result<bool> TopicFileExists(std::string_view topic) const;
  // Topic names (regular ".mdk" files without the extension) in byte order; "index" among them.
  util::Result<std::vector<std::string>> ListTopics() const;
  // Up to three existing topics whose names are close to `topic` (see suggestTopics).
  std::vector<std::string> SuggestTopics(std::string_view topic) const;

  // The writes of the memory tools, each one step under the store lock. Their errors are the
  // tools' messages; a topic that does not exist is an error with ErrorCode::NotFound ("topic
  // '%s' not found"), for the caller to add suggestions.
  //
  // Writes a new topic file and its index entry. Refused when anything carries the name
  // ("knowledge for topic '%s' already exists").
  util::Status CreateTopic(const NewTopic& in);
  // Rewrites the topic's file (tags removed then added, the new content, its sources recorded
  // again) and, with a new summary, its index entry. Returns the file as written.
  util::Result<KnowledgeFile> RefineTopic(const TopicRefinement& in);
  // Removes the topic's file and its index entry; a topic that is only an index entry (its file
  // removed by hand) is forgotten as well.
  util::Status ForgetTopic(std::string_view topic);

  // Index maintenance. Each reads the index, edits its text and writes it back under the store lock.
  util::Status UpdateIndex(std::string_view topic, std::string_view summary);
  util::Status RemoveFromIndex(std::string_view topic);
  util::Result<bool> IndexHasEntry(std::string_view topic) const;
  util::Status SetGeneralKnowledge(std::string_view content);
  // Topics (never "index") whose tags include every query tag, trimmed and ignoring case.
  util::Result<std::vector<std::string>> SearchTopics(const std::vector<std::string>& queryTags) const;
  // Topics (never "index") holding every word of `query` (see search.h) and every tag of
  // `queryTags`, best first. A query over the bounds of queryWords is refused; a cancelled
  // search ends with ErrorCode::Canceled.
  util::Result<std::vector<SearchHit>> SearchMemories(std::string_view query,
                                                      const std::vector<std::string>& queryTags,
                                                      const SearchOptions& options = {}) const;

  // Source tracking (knowledge/sources.h). The rules are set before serving.
  void setSourceRules(SourceRules rules) { sources_.setRules(std::move(rules)); }
  // The project files `content` names, with their blob ids now.
  std::vector<SourceRecord> RecordSources(std::string_view content) const { return sources_.record(content); }
  // What changed in `sources` since they were recorded.
  SourceChanges CheckSources(const std::vector<SourceRecord>& sources) const { return sources_.check(sources); }
  // Topics (never "index"), in byte order, whose recorded sources changed. Unreadable topics are
  // passed over.
  util::Result<std::vector<std::string>> StaleTopics() const;

  // Holds the store lock for its lifetime, when it could be taken: check ok() before writing.
  // The lock is not reentrant: a thread holding it calls none of the manager's writes.
  class StoreLock {
   public:
    explicit StoreLock(KnowledgeManager& m);
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool ok() const { return !error_.has_value(); }
    // "cannot lock the knowledge store: %s"
    const util::Error& error() const { return *error_; }
    // The store directory every write under this lock goes through (only when ok()).
    const StoreDir& store() const { return *store_; }

   private:
    KnowledgeManager& m_;
    std::optional<util::Error> error_;
    std::unique_ptr<StoreDir> store_;
    std::unique_ptr<FileLock> fileLock_;
  };
  StoreLock LockStore() { return StoreLock(*this); }

 private:
  struct CachedTopic;
  struct CachedIndex;
  class Undo;
  std::string topicPath(std::string_view topic) const;
  util::Error readError(std::string_view topic, const util::Error& cause) const;
  // The topic read from the opened store directory; its bytes in `raw` when given.
  util::Result<KnowledgeFile> readIn(const StoreDir& store, std::string_view topic, std::string* raw = nullptr) const;
  util::Result<std::vector<std::string>> listIn(const StoreDir& store) const;
  // The steps under a held lock.
  util::Status writeIn(const StoreDir& store, std::string_view topic, const KnowledgeFile& file);
  // The index as text with the topic's entry set to `summary` and its time to `when`; the
  // index's bytes now in indexBefore_. Errors read "failed to update index: %s".
  util::Result<std::string> indexWithEntry(const StoreDir& store, std::string_view topic, std::string_view summary,
                                           const util::Timestamp& when);
  // Replaces the index, which held indexBefore_; a failure puts indexBefore_ back.
  util::Status putIndex(const StoreDir& store, const KnowledgeFile& index);
  // The topic's parsed form, looked up in the opened store directory.
  std::shared_ptr<const CachedTopic> loadTopic(const std::string& topic, const StoreDir& store) const;
  std::shared_ptr<const CachedIndex> loadIndex(const StoreDir& store) const;
  void reconcileIndex(const StoreDir& store);
  // Whether the store directory does not exist (yet).
  bool storeMissing() const;
  void log(const std::string& line) const;

  std::string rootDir_;
  std::string knowledgeDir_;
  std::shared_ptr<StoreIO> io_;
  std::function<void(const std::string&)> log_;
  SourceTracker sources_;
  std::mutex mu_;  // held with the lock file by StoreLock
  // The index's bytes before the change under way, to put back if it fails; guarded by mu_. One
  // buffer kept for the manager's life: a fresh one per change costs page faults on every write.
  std::string indexBefore_;

  // Parsed topic files for searching, each valid while its file's identity is unchanged.
  mutable std::mutex cacheMu_;
  mutable std::unordered_map<std::string, std::shared_ptr<const CachedTopic>> cache_;
  mutable std::shared_ptr<const CachedIndex> indexCache_;
};

std::shared_ptr<KnowledgeManager> NewKnowledgeManager(std::string rootDir);

// The index as first created: title, description, the general and the specialized heading.
extern const std::string_view kInitialIndexContent;

}  // namespace tarnwick::knowledge
