#pragma once
// The one directory walk every reader of the project uses (the outline walk, the Twig template
// walk, the knowledge store's listing, the benchmark drivers), so that all of them order entries
// the same way, keep to the project root the same way and report what they cannot read the same way:
//
// - entries in byte order of their names, depth first;
// - every directory is opened beneath the root (util/project_root.h), never through a link;
// - a directory that cannot be listed to its end is an error, never a silently short list;
// - a link is followed only to a regular file inside the root; a link whose target lies outside is
//   skipped and reported, links to directories and dangling links are passed over;
// - a wanted file larger than the size limit, and a directory whose path is too long for the system
//   to open, are skipped and reported with the reason.
//
// Every file carries the status the walk took of it (of the link's target for a followed link),
// so a caller never needs to ask again. A directory the listing names as one is opened without
// reading its status: `enter` sees its name and path only.
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/project_root.h"

namespace tarnwick::util {

// One entry of a directory as it lists it.
struct ListedName {
  std::string name;
  unsigned char type = 0;  // the directory's d_type (DT_UNKNOWN when it does not say)
};

// The entries of the open directory `dir` (taken over and closed), without "." and "..", sorted by
// name in byte order. `path` names the directory in messages ("readdirent <path>: ...").
Result<std::vector<ListedName>> listDirectory(UniqueFd dir, const std::string& path);

enum class WalkKind { Directory, File, Other };

struct WalkEntry {
  std::string rel;   // root-relative, "/"-separated, through the names walked; "." for the root
  std::string name;  // the last element (the root's own name for the root)
  WalkKind kind = WalkKind::Other;
  bool link = false;  // a link to a regular file inside the root; `st` is then its target's
  struct stat st {};  // the entry's own status (lstat), or its target's for a followed link; not
                      // read for a directory the listing names as one
  // With WalkRules::keepDirectories, for a file that is no link: the directory holding it, opened
  // beneath the root as the walk opened it, to read the file with ProjectRoot::readFileIn. Left
  // empty when the process runs short of descriptors.
  std::shared_ptr<const UniqueFd> dir;
};

// A file or directory the walk left out, and why.
struct SkippedPath {
  std::string rel;
  std::string reason;  // the whole message: "file a.js is larger than 8388608 bytes"
};

struct WalkRules {
  // Files larger than this many bytes are skipped and reported; 0 means no limit.
  long long maxFileSize = 0;
  // Whether to walk into a directory (the start included); a skipped directory is not reported.
  std::function<bool(const WalkEntry&)> enter;
  // Whether a file or link concerns the caller, asked before its target is looked at (only `rel`
  // and `name` are set); others are passed over without a word.
  std::function<bool(const WalkEntry&)> want;
  // Asked at every directory; true stops the walk with the error "context canceled".
  std::function<bool()> cancelled;
  // Whether each file keeps the descriptor of its directory (WalkEntry::dir).
  bool keepDirectories = false;
  // Threads that walk directories at once (the listing and any failure are those of one thread,
  // and `enter`, `want` and `cancelled` must then be safe to call from several threads at once).
  size_t threads = 1;
};

struct WalkListing {
  std::vector<WalkEntry> files;  // wanted regular files (or links to them), in walk order
  std::vector<SkippedPath> skipped;
};

// Walks the directory `start` (relative to the root, "." for the root itself). A start that is a
// file is listed alone when wanted.
Result<WalkListing> walkFiles(const ProjectRoot& root, std::string_view start, const WalkRules& rules);

// Whether root-relative path a comes before b in walk order (element by element, names in byte
// order, a directory's entries right after it).
bool walkOrderLess(std::string_view a, std::string_view b);

// Directories that no project walk enters: hidden ones (a name starting with "." other than "."
// itself), vendor, node_modules and dist.
bool ignoredDirectory(std::string_view name);

}  // namespace tarnwick::util
