#pragma once
// The warm index kept on disk between sessions, so that a new server's first outline call reads
// only the files that changed since. One file per choice of extractors, under
// <root>/.ai-knowledge/cache/ (beside a ".gitignore" of "*", so a committed store never carries
// it).
//
// A file is a fixed header (magic, format version, payload size, checksum of the payload) and a
// FlatBuffers payload (outline/index_file.fbs) that is checked and read in place, never parsed
// as text. A file of another format version or build, of another root, choice of extractors or
// registry, or one that is truncated or fails its checksum or its structural check, is refused
// with the reason and never trusted; the caller then indexes afresh and writes it anew.
//
// The cache is written atomically (a temporary file renamed over it) relative to the checked
// descriptors of ".ai-knowledge" and "cache", which are opened beneath the root without following
// a link, so nothing outside the project is ever written or read through one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "outline/extractor.h"
#include "outline/index_cache.h"
#include "util/error.h"

namespace tarnwick::outline {

// The layout's version: raised with every change of the schema or of what a record means.
inline constexpr uint32_t kIndexFileVersion = 7;

// One file's entry as kept on disk.
struct SavedFile {
  std::string rel;
  uint32_t extractor = 0;  // the extractor's place in the registry
  FileStamp stamp;
  std::shared_ptr<const FileExtraction> data;  // null when it failed
  std::optional<util::Error> failure;
};

// The resolution of the index of some of the saved files: their places in SavedIndex::files, in
// the index's order, and what binding them made.
struct SavedBinding {
  std::vector<uint32_t> files;
  projectIndex::SavedResolution resolution;
};

// What a cache file says, and what it must match to be trusted.
struct SavedIndex {
  std::string root;      // the absolute project root
  std::string key;       // LanguageSelection::key
  std::string registry;  // the registered extractors, in order
  std::vector<SavedFile> files;
  std::optional<SavedBinding> binding;
};

// The identity of the running build (its GNU build id), so that a cache written by another build,
// whose extractors may read files differently, is not trusted.
const std::string& buildIdentity();

// The whole cache file for `index`.
std::string encodeIndexFile(const SavedIndex& index);

// The index a cache file holds, when it is whole, of this format and build, and of the root, key
// and registry `expect` names (its files are ignored); else an error saying why it is refused.
// `times`, when given, receives how long the checks (checksum, structure) and the records took.
struct DecodeTimes {
  double checkMs = 0;
  double recordsMs = 0;
};
// The records are made on up to `threads` threads.
util::Result<SavedIndex> decodeIndexFile(std::string_view bytes, const SavedIndex& expect, DecodeTimes* times = nullptr,
                                         size_t threads = 1);

// The bytes of a cache file as read (not zeroed first: an index file can be tens of megabytes).
class FileBytes {
 public:
  FileBytes(std::unique_ptr<char[]> data, size_t size) : data_(std::move(data)), size_(size) {}
  std::string_view bytes() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
};

// The cache directory of one project.
class IndexStore {
 public:
  explicit IndexStore(std::string absRoot) : absRoot_(std::move(absRoot)) {}

  // The content of cache file `name`; ErrorCode::NotFound when it (or the directory) is missing.
  util::Result<FileBytes> read(const std::string& name) const;
  // Replaces cache file `name` with `data`, creating "cache/" and its ".gitignore" when missing.
  // Fails with ErrorCode::NotFound when the project has no ".ai-knowledge/": the store is made by
  // its first memory, never by the cache.
  util::Status write(const std::string& name, std::string_view data) const;
  // Whether the project has its store (".ai-knowledge/", a directory, not a link) now.
  bool hasStore() const;

 private:
  std::string absRoot_;
};

// Where the cache directory lies below the root.
inline constexpr std::string_view kStoreDirName = ".ai-knowledge";
inline constexpr std::string_view kCacheDirName = "cache";

}  // namespace tarnwick::outline
