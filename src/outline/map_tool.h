#pragma once
// outline_map: the declarations the rest of the project refers to most (ranked by outline/map.h),
// grouped by file, each with its declaration's first line from the source, cut to a budget of
// tokens. The answer an assistant asks for first on a project it does not know.
#include <memory>
#include <mutex>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/tool.h"
#include "outline/index_cache.h"
#include "outline/manager.h"
#include "outline/map.h"
#include "util/error.h"
#include "util/project_root.h"

namespace tarnwick::outline {

// What one map answer shows.
struct MapRequest {
  std::string scope;        // root-relative, "/"-separated directory or file; empty: the whole project
  size_t maxBytes = 16000;  // the whole answer, notice included
  bool json = false;
  size_t leftOut = 0;       // files the index left out, for the notice
  long long maxFileSize = 0;  // larger source files are not read for their declaration lines
};

struct MapAnswer {
  std::vector<std::string> texts;  // text: one; JSON: the map, then the notice
  size_t shown = 0;
  size_t total = 0;  // declarations in scope
};

// The declaration lines of the files maps have shown, by path: read through the project root's
// confined open, kept while the file's stamp (device, inode, size, modification and change times)
// stays, and read again when it changes or was modified within two seconds of being read. Only
// the lines an answer shows are made: a file of thousands of declarations costs the few shown.
class DeclarationCache {
 public:
  explicit DeclarationCache(const util::ProjectRoot& root) : root_(root) {}

  // One answer's view of a file: the lines kept for it, and the file read when a line is asked
  // that is not kept (once per answer). What it made is kept when the view ends.
  class File {
   public:
    File(DeclarationCache& cache, std::string file, long long maxFileSize);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // declarationText of the line (empty for a line that cannot be read).
    const std::string& text(long long line);

   private:
    // Kept: texts_ holds the lines kept for the file as it is; Read: the file was read for this
    // answer (texts_ are of data_, and are kept when the view ends).
    enum class State { Unread, Kept, Read, Unreadable };
    DeclarationCache* cache_;
    std::string file_;
    long long maxFileSize_;
    State state_ = State::Unread;
    FileStamp stamp_;
    bool racy_ = false;
    std::unordered_map<long long, std::string> texts_;
    std::string data_;
    std::vector<size_t> starts_;
  };

 private:
  struct Entry {
    FileStamp stamp;
    bool racy = false;
    std::unordered_map<long long, std::string> texts;
  };
  static constexpr size_t kFilesKept = 512;
  const util::ProjectRoot& root_;
  std::mutex mu_;
  std::unordered_map<std::string, Entry> files_;
};

// Renders the declarations of `idx` in scope, best first by `ranking`, within req.maxBytes, with
// the declaration lines of the files shown.
MapAnswer renderMap(const projectIndex& idx, const MapRanking& ranking, const MapRequest& req, DeclarationCache& decls);

// The focus the entries name: each is a file or directory of the index (all declarations of the
// files at or below it) or a symbol name as outline_symbol finds it. Fails naming an entry that
// matches nothing, with close names.
util::Result<MapFocus> resolveFocus(const projectIndex& idx, const std::vector<std::string>& entries);

// A declaration's source line as the map shows it: trimmed, cut before the body's opening brace
// (the first "{" outside brackets and quotes), control characters as spaces, at most 120
// characters (a longer one ends in "…").
std::string declarationText(std::string_view line);

// The extractors the map reads the project with: `languages` as the tree tools take them (one
// name, several, or none or "auto" for the project's detected languages).
util::Result<LanguageSelection> mapLanguage(const OutlineManager& m, const std::vector<std::string>& languages);

// The outline_map tool over `manager`, with its own cache of ranked indexes.
mcp::Tool OutlineMapTool(std::shared_ptr<const OutlineManager> manager);

}  // namespace tarnwick::outline
