#pragma once
// The project files a topic names, and whether they changed since the topic was written.
//
// When a topic is written, its content is read for references to project files: a relative path
// in backticks or on its own ("src/auth/service.ts", "server.go:120", "[x](lib/a.php#L4)") that
// names a regular file inside the root (resolved with the root's confinement rules, nothing under
// ".ai-knowledge", nothing over the size limit), and, when a symbol lookup is given, code names in
// backticks ("Server.Serve", "UserController") that exactly one file declares. Each file is
// recorded with its git blob id and the names it declares.
//
// A later check compares each recorded file's content (not its times) with what was recorded:
// a file that is gone is "deleted", one whose content differs is "modified", and for a modified
// file the recorded names it no longer declares are named. Blob ids are kept per file by its
// stamp, so an unchanged file is not read again (a file modified within two seconds of being
// read is read again next time: util/file_stamp.h).
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "knowledge/frontmatter.h"
#include "util/file_stamp.h"
#include "util/project_root.h"

namespace tarnwick::knowledge {

// What the memory asks of a code index. The entry point fills it in from the outline index
// when the outline tools are on; the memory never depends on how it is answered.
struct SymbolLookup {
  // For each name (a plain or qualified name as a person writes it in backticks), the
  // root-relative files that declare it, each once.
  std::function<std::vector<std::vector<std::string>>(const std::vector<std::string>& names)> filesDeclaring;
  // The names among `names` that the root-relative file does not declare now; nothing when the
  // file cannot be analysed.
  std::function<std::optional<std::vector<std::string>>(std::string_view file, const std::vector<std::string>& names)>
      notDeclaredIn;
};

struct SourceRules {
  long long maxFileSize = 0;  // files larger than this are not sources; 0: no limit
  std::shared_ptr<const SymbolLookup> symbols;  // null: files only
};

// A file the content names, with the code names it declares, before hashing.
struct SourceReference {
  std::string path;  // root-relative, cleaned, as the content names it
  std::vector<std::string> symbols;  // in the order the content names them

  bool operator==(const SourceReference&) const = default;
};

// The files `content` names, in the order it first names each (by path or by one of its names).
std::vector<SourceReference> findSourceReferences(std::string_view content, const util::ProjectRoot& root,
                                                  const SourceRules& rules);

// How a recorded file differs now.
struct SourceChange {
  std::string path;
  std::string how;  // "modified", "deleted" or "unreadable"

  bool operator==(const SourceChange&) const = default;
};

struct SourceChanges {
  std::vector<SourceChange> files;        // in the order recorded
  std::vector<std::string> goneSymbols;   // recorded names a modified file no longer declares

  bool empty() const { return files.empty(); }
};

// "Sources changed since this topic was written: a (modified), b (deleted); symbol X no longer
// declared." Empty when nothing changed.
std::string describeSourceChanges(const SourceChanges& changes);

class SourceTracker {
 public:
  explicit SourceTracker(std::string rootDir) : root_(std::move(rootDir)) {}

  // Set before serving.
  void setRules(SourceRules rules) { rules_ = std::move(rules); }
  const SourceRules& rules() const { return rules_; }

  // The sources of `content` as they are now: each named file with its blob id.
  std::vector<SourceRecord> record(std::string_view content) const;
  // What changed in the recorded files since.
  SourceChanges check(const std::vector<SourceRecord>& sources) const;
  // The same for several topics at once: each file is looked at once.
  std::vector<SourceChanges> checkAll(const std::vector<const std::vector<SourceRecord>*>& topics) const;

 private:
  enum class State { Present, Deleted, Unreadable, TooLarge };
  struct Current {
    State state = State::Deleted;
    std::string sha;  // when Present
  };
  // One look at the project for many files: the directories opened so far, the files seen.
  class Probe;
  // `probe` may be null: then every file is resolved element by element.
  Current current(const std::string& path, Probe* probe) const;
  SourceChanges compare(const std::vector<SourceRecord>& sources, Probe& probe) const;

  struct Hashed {
    util::FileStamp stamp;
    bool racy = false;
    bool direct = false;  // no link along the path: it may be looked up again without resolving
    std::string sha;
  };

  util::ProjectRoot root_;
  SourceRules rules_;
  mutable std::mutex mu_;
  mutable std::unordered_map<std::string, Hashed> hashes_;  // by recorded path
  // The names a file at a blob id does not declare, by path, blob id and the names asked.
  mutable std::map<std::string, std::vector<std::string>> missing_;
};

}  // namespace tarnwick::knowledge
