#pragma once
// The knowledge store: a directory ".ai-knowledge" under the project root holding one Markdown
// topic file "<topic>.mdk" per topic, and the topic "index" (index.mdk) with the project summary
// and one short entry per topic. What the tools answer always comes from the files, so edits
// made by hand are seen by the next call; the only thing kept between calls is the parsed form
// of unchanged topic files, for searching.
//
// No memory is lost to concurrency or crashes:
//   - every file is replaced atomically (temporary file + rename), so readers need no lock;
//   - every write of the store runs under LockStore(): a mutex inside the process and an
//     advisory lock on the file ".lock" in the store across processes (two editor windows may
//     run two servers on one project). A write that cannot take the lock fails. The lock is
//     reentrant within one thread, so a caller may hold it around several operations that take
//     it themselves;
//   - taking the lock first removes temporary files left by writers that died, and every start
//     reconciles the index with the topic files (see EnsureInitialized).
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

class KnowledgeManager {
 public:
  explicit KnowledgeManager(std::string rootDir);
  ~KnowledgeManager();
  KnowledgeManager(const KnowledgeManager&) = delete;
  KnowledgeManager& operator=(const KnowledgeManager&) = delete;

  const std::string& rootDir() const { return rootDir_; }
  const std::string& knowledgeDir() const { return knowledgeDir_; }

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
  class StoreLock {
   public:
    explicit StoreLock(KnowledgeManager& m);
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool ok() const { return !error_.has_value(); }
    // "cannot lock the knowledge store: %s"
    const util::Error& error() const { return *error_; }

   private:
    KnowledgeManager& m_;
    std::optional<util::Error> error_;
  };
  StoreLock LockStore() { return StoreLock(*this); }

 private:
  struct CachedTopic;
  struct CachedIndex;
  std::string topicPath(std::string_view topic) const;
  // The store directory for one call: the one the store lock holds when this thread holds the
  // lock, else one opened now into `own`.
  util::Result<const StoreDir*> storeDir(std::unique_ptr<StoreDir>& own) const;
  util::Error readError(std::string_view topic, const util::Error& cause) const;
  // The topic's parsed form, looked up in the opened store directory.
  std::shared_ptr<const CachedTopic> loadTopic(const std::string& topic, const StoreDir& store) const;
  std::shared_ptr<const CachedIndex> loadIndex(const StoreDir& store) const;
  void reconcileIndex();
  // Whether the store directory does not exist (yet).
  bool storeMissing() const;
  void log(const std::string& line) const;

  std::string rootDir_;
  std::string knowledgeDir_;
  std::function<void(const std::string&)> log_;
  SourceTracker sources_;
  mutable std::recursive_mutex mu_;
  int lockDepth_ = 0;                    // guarded by mu_
  std::unique_ptr<StoreDir> lockedStore_;  // held while lockDepth_ > 0: every write goes through it
  std::unique_ptr<FileLock> fileLock_;     // held while lockDepth_ > 0

  // Parsed topic files for searching, each valid while its file's identity is unchanged.
  mutable std::mutex cacheMu_;
  mutable std::unordered_map<std::string, std::shared_ptr<const CachedTopic>> cache_;
  mutable std::shared_ptr<const CachedIndex> indexCache_;
};

std::shared_ptr<KnowledgeManager> NewKnowledgeManager(std::string rootDir);

// The index as first created: title, description, the general and the specialized heading.
extern const std::string_view kInitialIndexContent;

}  // namespace tarnwick::knowledge
