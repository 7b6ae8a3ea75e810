#include "knowledge/sources.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <re2/re2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "util/blob_id.h"
#include "util/paths.h"
#include "util/regex.h"
#include "util/text.h"

namespace tarnwick::knowledge {

namespace {

constexpr std::string_view kStoreDir = ".ai-knowledge";

// A code span: text between single backticks on one line.
const RE2& reCodeSpan() {
  static const auto re = util::compileRegex(R"(`([^`\n]+)`)");
  return *re;
}

// A run of characters that may make up a path, as it stands in prose, a list or a link.
const RE2& reBareToken() {
  static const auto re = util::compileRegex(R"([^\s()\[\]<>"'`,;|{}*!?=]+)");
  return *re;
}

// A location after a path: ":120", ":120:7", ":120-140", "#L12", "#L12-L20".
const RE2& reLocation() {
  static const auto re = util::compileRegex(R"((.+?)(?::\d+(?:[:-]\d+)?|#L\d+(?:-L?\d+)?))");
  return *re;
}

// A name as code writes it: identifiers joined by ".", "::", "->" or "#", perhaps with "()".
const RE2& reCodeName() {
  static const auto re = util::compileRegex(R"([A-Za-z_$\\][\w$\\]*(?:(?:\.|::|->|#)[A-Za-z_$][\w$]*)*)");
  return *re;
}

// A file name's extension: a dot and letters or digits at the end of the last element.
bool hasExtension(std::string_view p) {
  const size_t slash = p.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size()) return false;
  return std::all_of(last.begin() + static_cast<long>(dot) + 1, last.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// The path a token may stand for: trailing punctuation and a line or anchor dropped. A bare
// token counts only when it has a "/" or an extension; a code span counts as a whole.
std::optional<std::string> pathCandidate(std::string_view token, bool inCodeSpan) {
  token = util::trimSpace(token);
  while (!token.empty() && std::string_view(".,:;").find(token.back()) != std::string_view::npos) token.remove_suffix(1);
  re2::StringPiece loc;
  if (RE2::FullMatch(re2::StringPiece(token.data(), token.size()), reLocation(), &loc)) {
    token = std::string_view(loc.data(), loc.size());
  }
  if (token.empty() || token.find("://") != std::string_view::npos) return std::nullopt;
  if (token.front() == '/' || token.front() == '~' || token.front() == '-') return std::nullopt;
  for (char c : token) {
    if (std::isspace(static_cast<unsigned char>(c)) != 0) return std::nullopt;
  }
  if (!inCodeSpan && token.find('/') == std::string_view::npos && !hasExtension(token)) return std::nullopt;
  return std::string(token);
}

std::string_view firstElement(std::string_view p) { return p.substr(0, p.find('/')); }

// The cleaned path when `candidate` names a regular file inside the root that may be a source.
std::optional<std::string> acceptFile(const util::ProjectRoot& root, std::string_view candidate, long long maxFileSize) {
  if (candidate.empty() || !util::checkNoNul(candidate).ok() || util::isAbsPath(candidate)) return std::nullopt;
  std::string clean = util::cleanPath(candidate);
  if (clean == "." || clean == ".." || util::startsWith(clean, "../")) return std::nullopt;
  if (firstElement(clean) == kStoreDir) return std::nullopt;
  auto resolved = root.resolve(clean);
  if (!resolved.ok() || !S_ISREG(resolved->st.st_mode)) return std::nullopt;
  if (maxFileSize > 0 && resolved->st.st_size > maxFileSize) return std::nullopt;
  if (firstElement(resolved->rel) == kStoreDir) return std::nullopt;  // reached through a link
  return clean;
}

}  // namespace

std::vector<SourceReference> findSourceReferences(std::string_view content, const util::ProjectRoot& root,
                                                  const SourceRules& rules) {
  struct Found {
    SourceReference ref;
    long firstAt = 0;  // where the content first names the file or one of its names
  };
  std::map<std::string, Found> found;  // by path
  std::set<std::string> tried;         // candidates looked up, files and names
  auto addFile = [&](const std::string& path, long at) -> SourceReference& {
    auto [it, fresh] = found.try_emplace(path);
    if (fresh) {
      it->second.ref.path = path;
      it->second.firstAt = at;
    }
    it->second.firstAt = std::min(it->second.firstAt, at);
    return it->second.ref;
  };
  auto tryPath = [&](std::string_view token, bool inCodeSpan, long at) -> bool {
    auto candidate = pathCandidate(token, inCodeSpan);
    if (!candidate) return false;
    if (auto path = acceptFile(root, *candidate, rules.maxFileSize)) {
      addFile(*path, at);
      return true;
    }
    return false;
  };

  util::PreparedText text(content);
  std::vector<std::pair<std::string, long>> names;  // code names in code spans that are not files
  for (const auto& m : util::findAll(reCodeSpan(), text)) {
    const std::string span = util::trimSpaceCopy(m.str(text.original(), 1));
    if (!tried.insert("`" + span).second) continue;
    if (tryPath(span, true, m.start())) continue;
    std::string name = span;
    if (util::endsWith(name, "()")) name.resize(name.size() - 2);
    if (rules.symbols && RE2::FullMatch(name, reCodeName()) &&
        std::none_of(names.begin(), names.end(), [&](const auto& n) { return n.first == name; })) {
      names.emplace_back(std::move(name), m.start());
    }
  }
  for (const auto& m : util::findAll(reBareToken(), text)) {
    const std::string token(m.str(text.original()));
    if (!tried.insert(token).second) continue;
    tryPath(token, false, m.start());
  }
  if (rules.symbols && rules.symbols->filesDeclaring && !names.empty()) {
    std::vector<std::string> asked;
    for (const auto& n : names) asked.push_back(n.first);
    const auto declaring = rules.symbols->filesDeclaring(asked);
    for (size_t i = 0; i < names.size() && i < declaring.size(); ++i) {
      const auto& files = declaring[i];
      // A name declared in several files does not say which one the topic means.
      if (files.size() != 1) continue;
      auto path = acceptFile(root, files.front(), rules.maxFileSize);
      if (!path) continue;
      addFile(*path, names[i].second).symbols.push_back(names[i].first);
    }
  }
  std::vector<Found*> order;
  for (auto& [path, f] : found) order.push_back(&f);
  std::stable_sort(order.begin(), order.end(), [](const Found* a, const Found* b) { return a->firstAt < b->firstAt; });
  std::vector<SourceReference> out;
  out.reserve(order.size());
  for (Found* f : order) out.push_back(std::move(f->ref));
  return out;
}

std::string describeSourceChanges(const SourceChanges& changes) {
  if (changes.empty()) return {};
  std::string out = "Sources changed since this topic was written: ";
  for (size_t i = 0; i < changes.files.size(); ++i) {
    if (i > 0) out += ", ";
    out += changes.files[i].path + " (" + changes.files[i].how + ")";
  }
  if (!changes.goneSymbols.empty()) {
    out += changes.goneSymbols.size() == 1 ? "; symbol " : "; symbols ";
    out += util::joinStrings(changes.goneSymbols, ", ") + " no longer declared";
  }
  out += ".";
  return out;
}

// The status of a root-relative file when no element of its path is a link, looked up from the
// directories opened for this probe (each opened once, refusing links and anything leading out of
// the root, with openat2); nothing when an element is a link, when it is missing, or when the
// system has no openat2. The quick look at a file already known to be reached without links;
// anything else is resolved element by element.
class SourceTracker::Probe {
 public:
  explicit Probe(const util::ProjectRoot& root) {
    if (auto abs = root.absRoot(); abs.ok()) rootFd_ = util::UniqueFd(::open(abs->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }

  std::optional<struct stat> statDirect(const std::string& rel) {
    if (!rootFd_.valid()) return std::nullopt;
    const size_t slash = rel.rfind('/');
    int dirFd = rootFd_.get();
    if (slash != std::string::npos) {
      const std::string dir = rel.substr(0, slash);
      auto it = dirs_.find(dir);
      if (it == dirs_.end()) {
        struct open_how how {};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, rootFd_.get(), dir.c_str(), &how, sizeof how);
        it = dirs_.emplace(dir, util::UniqueFd(fd < 0 ? -1 : static_cast<int>(fd))).first;
      }
      if (!it->second.valid()) return std::nullopt;
      dirFd = it->second.get();
    }
    struct stat st {};
    const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) return std::nullopt;
    return st;
  }

  std::unordered_map<std::string, Current> seen;  // each file looked at once

 private:
  util::UniqueFd rootFd_;
  std::unordered_map<std::string, util::UniqueFd> dirs_;
};

SourceTracker::Current SourceTracker::current(const std::string& path, Probe* probe) const {
  Current out;
  std::optional<Hashed> known;
  {
    std::lock_guard<std::mutex> g(mu_);
    auto it = hashes_.find(path);
    if (it != hashes_.end() && !it->second.racy && it->second.direct) known = it->second;
  }
  if (known && probe != nullptr) {
    if (auto st = probe->statDirect(path); st && S_ISREG(st->st_mode) && util::fileStampOf(*st) == known->stamp) {
      out.state = State::Present;
      out.sha = std::move(known->sha);
      return out;
    }
  }
  auto resolved = root_.resolve(path);
  if (!resolved.ok()) {
    const auto code = resolved.error().code;
    out.state = code == util::ErrorCode::NotFound || code == util::ErrorCode::OutsideRoot ? State::Deleted
                                                                                          : State::Unreadable;
    return out;
  }
  if (!S_ISREG(resolved->st.st_mode) || firstElement(resolved->rel) == kStoreDir) return out;  // deleted
  const bool direct = resolved->rel == path;
  const util::FileStamp seen = util::fileStampOf(resolved->st);
  {
    std::lock_guard<std::mutex> g(mu_);
    auto it = hashes_.find(path);
    if (it != hashes_.end() && !it->second.racy && it->second.stamp == seen) {
      it->second.direct = direct;
      out.state = State::Present;
      out.sha = it->second.sha;
      return out;
    }
  }
  if (rules_.maxFileSize > 0 && resolved->st.st_size > rules_.maxFileSize) {
    out.state = State::TooLarge;
    return out;
  }
  const int64_t readAt = util::wallClockNs();
  auto read = root_.readFile(path, rules_.maxFileSize);
  if (!read.ok()) {
    if (read.error().code == util::ErrorCode::NotFound || read.error().code == util::ErrorCode::OutsideRoot) {
      out.state = State::Deleted;
    } else {
      // Grown over the limit since the look-up, or not readable at all.
      const bool tooLarge = util::startsWith(read.error().message, "file ") &&
                            read.error().message.find(" is larger than ") != std::string::npos;
      out.state = tooLarge ? State::TooLarge : State::Unreadable;
    }
    return out;
  }
  auto sha = util::gitBlobId(read->data);
  if (!sha.ok()) {
    out.state = State::Unreadable;
    return out;
  }
  const util::FileStamp stamp = util::fileStampOf(read->st);
  out.state = State::Present;
  out.sha = *sha;
  std::lock_guard<std::mutex> g(mu_);
  hashes_[path] = Hashed{stamp, util::racilyClean(stamp, readAt), direct, std::move(*sha)};
  return out;
}

std::vector<SourceRecord> SourceTracker::record(std::string_view content) const {
  std::vector<SourceRecord> out;
  for (auto& ref : findSourceReferences(content, root_, rules_)) {
    Current now = current(ref.path, nullptr);
    if (now.state != State::Present) continue;
    out.push_back(SourceRecord{std::move(ref.path), std::move(now.sha), std::move(ref.symbols)});
  }
  return out;
}

SourceChanges SourceTracker::check(const std::vector<SourceRecord>& sources) const {
  return checkAll({&sources}).front();
}

std::vector<SourceChanges> SourceTracker::checkAll(const std::vector<const std::vector<SourceRecord>*>& topics) const {
  std::vector<SourceChanges> out;
  out.reserve(topics.size());
  Probe probe(root_);
  for (const auto* sources : topics) out.push_back(compare(*sources, probe));
  return out;
}

SourceChanges SourceTracker::compare(const std::vector<SourceRecord>& sources, Probe& probe) const {
  SourceChanges out;
  for (const auto& src : sources) {
    auto known = probe.seen.find(src.Path);
    if (known == probe.seen.end()) known = probe.seen.emplace(src.Path, current(src.Path, &probe)).first;
    const Current& now = known->second;
    switch (now.state) {
      case State::Deleted:
        out.files.push_back({src.Path, "deleted"});
        continue;
      case State::Unreadable:
        out.files.push_back({src.Path, "unreadable"});
        continue;
      case State::TooLarge:  // it was small enough when recorded
        out.files.push_back({src.Path, "modified"});
        continue;
      case State::Present:
        break;
    }
    if (now.sha == src.Sha) continue;  // both lower-case
    out.files.push_back({src.Path, "modified"});
    if (src.Symbols.empty() || !rules_.symbols || !rules_.symbols->notDeclaredIn) continue;
    const std::string key = src.Path + '\0' + now.sha + '\0' + util::joinStrings(src.Symbols, "\n");
    std::optional<std::vector<std::string>> gone;
    {
      std::lock_guard<std::mutex> g(mu_);
      if (auto it = missing_.find(key); it != missing_.end()) gone = it->second;
    }
    if (!gone) {
      gone = rules_.symbols->notDeclaredIn(src.Path, src.Symbols);
      if (!gone) continue;  // the file cannot be analysed now: its names are not judged
      std::lock_guard<std::mutex> g(mu_);
      missing_[key] = *gone;
    }
    for (auto& name : *gone) out.goneSymbols.push_back(std::move(name));
  }
  return out;
}

}  // namespace tarnwick::knowledge
