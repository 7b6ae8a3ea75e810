#pragma once
// Keeps a manager's warm indexes between sessions: a new warm index is filled from the cache file
// of its choice of extractors (outline/index_file.h) when that file can be trusted, and a changed
// one is written back by a thread of its own, so no answer waits for the disk.
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "outline/extractor.h"
#include "outline/index_cache.h"
#include "outline/index_file.h"

namespace tarnwick::outline {

class SessionCache {
 public:
  // `registry`: the registered extractors in order; a file names its extractor by its place.
  // `threads`: how many threads make the records of a loaded file.
  // `reading`: how the extractors read files when that depends on the resolve mode ("" when it
  // does not); a cache file written for another reading is not used.
  SessionCache(std::string absRoot, std::vector<const SymbolExtractor*> registry, size_t threads,
               std::string_view reading = {});
  // Finishes the saves asked for, then stops.
  ~SessionCache();
  SessionCache(const SessionCache&) = delete;
  SessionCache& operator=(const SessionCache&) = delete;

  // Fills the new warm index `cache` of choice `key` from its cache file, when it can be trusted.
  void load(const std::string& key, IndexCache& cache);
  // Asks for `cache` to be saved when it changed since it was loaded or last saved and the project
  // has its store now (without one, nothing is saved). `cache` must outlive this object.
  void changed(const std::string& key, const IndexCache& cache);
  // Waits until every save asked for is written (or failed).
  void flush();

  // The cache file of choice `key`: "outline-<hash of key>.idx".
  static std::string fileName(const std::string& key);

 private:
  void run();
  void save(const std::string& key, const IndexCache& cache);

  IndexStore store_;
  std::string absRoot_;
  std::vector<const SymbolExtractor*> registry_;
  std::string registryText_;
  size_t threads_ = 1;

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, const IndexCache*> pending_;
  std::unordered_map<std::string, uint64_t> saved_;  // by key: the generation on disk
  bool busy_ = false;
  bool stop_ = false;
  std::thread writer_;
};

}  // namespace tarnwick::outline
