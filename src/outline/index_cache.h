#pragma once
// The warm project index: for one project and one choice of extractors, each file's extraction
// kept between queries, keyed by the file's path and what the walk saw of it (device, inode,
// size, modification and change times, whether it was reached through a link). A query hands
// in the files of its walk; only the new and changed ones are read and analysed again, the gone
// ones are dropped, and the merged index is rebuilt only when some file's records changed, so an
// unchanged project costs one walk. Files that failed are kept as failures and tried again only
// once they change.
//
// A file modified within two seconds of being read may have been written again in the same
// clock tick after the read: it counts as changed at the next query ("racily clean").
#include <sys/stat.h>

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

namespace tarnwick::outline {

// What the walk saw of a file: enough to tell that it changed.
struct FileStamp {
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  uint32_t mode = 0;
  bool link = false;  // reached through a link; the other fields are its target's

  bool operator==(const FileStamp&) const = default;
};
FileStamp stampOf(const struct stat& st, bool link);

// A file the walk found for an extractor.
struct FoundFile {
  std::string path;  // as the walk formed it, for reading
  std::string rel;   // root-relative, "/"-separated
  const SymbolExtractor* extractor = nullptr;
  FileStamp stamp;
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
  int queriesSinceTrim_ = 0;
};

}  // namespace tarnwick::outline
