#pragma once
// The knowledge store: a directory ".ai-knowledge" under the project root holding one Markdown
// topic file "<topic>.mdk" per topic, and the topic "index" (index.mdk) with the project summary
// and one short entry per topic. Nothing is kept in memory between calls: every operation goes
// to the files, so edits made by hand are seen by the next call.
//
// No memory is lost to concurrency or crashes:
//   - every file is replaced atomically (temporary file + rename), so readers need no lock;
//   - every read-modify-write of the store runs under LockStore(): a mutex inside the process
//     and an advisory lock on the file ".lock" in the store across processes (two editor windows
//     may run two servers on one project). The lock is reentrant within one thread, so a caller
//     may hold it around several operations that take it themselves.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/frontmatter.h"
#include "util/error.h"

namespace tarnwick::knowledge {

class FileLock;

// Rejects a topic name that holds a slash, a backslash or a NUL byte, or is "." or "..":
// "invalid topic name: %s".
util::Status validateTopic(std::string_view topic);

class KnowledgeManager {
 public:
  explicit KnowledgeManager(std::string rootDir);
  ~KnowledgeManager();
  KnowledgeManager(const KnowledgeManager&) = delete;
  KnowledgeManager& operator=(const KnowledgeManager&) = delete;

  const std::string& rootDir() const { return rootDir_; }
  const std::string& knowledgeDir() const { return knowledgeDir_; }

  // Creates the store directory and the initial index when they are missing.
  util::Status EnsureInitialized();

  util::Result<KnowledgeFile> ReadKnowledge(std::string_view topic) const;
  // Writes the whole file; sets no field itself (callers set LastUpdated).
  util::Status WriteKnowledge(std::string_view topic, const KnowledgeFile& file);
  util::Status DeleteKnowledge(std::string_view topic);
  // Topic names (file names without ".mdk") in byte order; "index" among them.
  util::Result<std::vector<std::string>> ListTopics() const;

  // Index maintenance. Each reads the index, edits its text and writes it back under the store lock.
  util::Status UpdateIndex(std::string_view topic, std::string_view summary);
  util::Status RemoveFromIndex(std::string_view topic);
  util::Status SetGeneralKnowledge(std::string_view content);
  // Topics (never "index") whose tags include every query tag, trimmed and ignoring case.
  util::Result<std::vector<std::string>> SearchTopics(const std::vector<std::string>& queryTags) const;

  // Holds the store lock for its lifetime.
  class StoreLock {
   public:
    explicit StoreLock(KnowledgeManager& m);
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

   private:
    KnowledgeManager& m_;
  };
  StoreLock LockStore() { return StoreLock(*this); }

 private:
  std::string topicPath(std::string_view topic) const;

  std::string rootDir_;
  std::string knowledgeDir_;
  std::recursive_mutex mu_;
  int lockDepth_ = 0;                  // guarded by mu_
  std::unique_ptr<FileLock> fileLock_;  // held while lockDepth_ > 0
};

std::shared_ptr<KnowledgeManager> NewKnowledgeManager(std::string rootDir);

// The index as first created: title, description, the general and the specialized heading.
extern const std::string_view kInitialIndexContent;

}  // namespace tarnwick::knowledge
