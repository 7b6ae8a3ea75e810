#pragma once
// The warm project index: for one project and one choice of extractors, each file's extraction
// kept between queries, keyed by the file's path and what the walk saw of it (its stamp,
// util/file_stamp.h). A query hands
// in the files of its walk; only the new and changed ones are read and analysed again, the gone
// ones are dropped, and the merged index is rebuilt only when some file's records changed, so an
// unchanged project costs one walk. Files that failed are kept as failures and tried again only
// once they change. A file read while racily clean counts as changed at the next query.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "outline/extractor.h"
#include "outline/index.h"
#include "util/error.h"
#include "util/file_stamp.h"

namespace tarnwick::outline {

// What the walk saw of a file: enough to tell that it changed.
using FileStamp = util::FileStamp;

// A file the walk found for an extractor.
struct FoundFile {
  std::string path;  // as the walk formed it, for reading
  std::string rel;   // root-relative, "/"-separated
  const SymbolExtractor* extractor = nullptr;
  FileStamp stamp;
  std::shared_ptr<const util::UniqueFd> dir;  // the directory the walk found it in, when it kept it
  std::string name;                           // its name there
};

// Reads a file and runs its extractor: the file's records (filed under its path), or why it
// could not be analysed.
using FileAnalyser = std::function<util::Result<FileExtraction>(const FoundFile&)>;

// A file that could not be read or analysed, and why.
struct FailedFile {
  std::string rel;
  util::Error error;
};

// The index of the files that could be analysed, and those that could not, in walk order.
struct IndexedFiles {
  std::shared_ptr<const projectIndex> index;
  std::vector<FailedFile> failed;
};

struct IndexControl {
  std::function<bool()> cancelled;                        // asked at every file analysed
  std::function<void(size_t done, size_t total)> progress;  // files ready of files found
  size_t jobs = 0;  // threads that analyse files; 0: one per core the process may run on
};

// The cores this process may run on (its CPU affinity), at least 1.
size_t usableCores();

// One file's entry as the cache holds it, for keeping it between sessions.
struct KeptFile {
  std::string rel;
  const SymbolExtractor* extractor = nullptr;
  FileStamp stamp;
  std::shared_ptr<const FileExtraction> data;  // null when it failed
  std::optional<util::Error> failure;
};

// The resolution of an index kept with the entries it was built from: their places among the
// kept files, in the index's order, and what binding them made.
struct KeptResolution {
  std::vector<uint32_t> files;
  projectIndex::SavedResolution resolution;
};

class IndexCache {
 public:
  // `mode` is how the indexes it builds bind their relations.
  explicit IndexCache(ResolveMode mode = ResolveMode::Name) : mode_(mode) {}

  // The index of `files` in their order, those that failed left out and listed. Fails only with
  // "context canceled" (the files analysed until then stay cached).
  util::Result<IndexedFiles> index(const std::vector<FoundFile>& files, const FileAnalyser& analyse,
                                   const IndexControl& control);

  // Files with a cached extraction or failure.
  size_t size() const;

  // Counts the changes of the cached entries; equal values mean equal entries.
  uint64_t generation() const;
  // The entries whose stamps can be trusted later (those not racily clean), in walk order, and
  // the generation they are of.
  // With `index`, also the index of the last query when it is scoped (null when not).
  std::pair<std::vector<KeptFile>, uint64_t> kept(std::shared_ptr<const projectIndex>* index = nullptr) const;
  // Takes entries kept earlier in place of the cache's own: each stands until the walk finds its
  // file with another stamp or extractor, as if it had been read then. The index of the entries is
  // built here, for the first query to take when its walk finds them all unchanged; under scoped
  // resolution only with `resolution`, the bindings of exactly the files it names.
  void restore(std::vector<KeptFile> files, std::optional<KeptResolution> resolution = std::nullopt);

 private:
  struct Entry {
    const SymbolExtractor* extractor = nullptr;
    FileStamp stamp;
    bool racy = false;  // modified too close to the read to trust the stamp
    std::shared_ptr<const FileExtraction> data;  // null when it failed
    std::optional<util::Error> failure;
  };

  ResolveMode mode_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;  // by root-relative path
  std::vector<std::shared_ptr<const FileExtraction>> indexed_;  // what index_ was built from
  std::shared_ptr<const projectIndex> index_;
  // index_ was built from restored entries and no walk has confirmed them yet.
  bool speculative_ = false;
  int queriesSinceTrim_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace tarnwick::outline
