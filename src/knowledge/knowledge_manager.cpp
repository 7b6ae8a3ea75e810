#include "knowledge/knowledge_manager.h"

#include <re2/re2.h>

#include <algorithm>

#include "knowledge/store_io.h"
#include "util/file.h"
#include "util/paths.h"
#include "util/regex.h"
#include "util/text.h"

namespace tarnwick::knowledge {

namespace {

constexpr std::string_view kStoreDirName = ".ai-knowledge";
constexpr std::string_view kLockFileName = ".lock";
constexpr std::string_view kExtension = ".mdk";
constexpr std::string_view kIndexTopic = "index";

constexpr std::string_view kSpecializedHeading = "## Specialized Knowledge";
constexpr std::string_view kSpecializedHeadingLine = "\n## Specialized Knowledge\n";
constexpr std::string_view kGeneralHeading = "## General Project Knowledge";
constexpr std::string_view kDefaultTitle = "# Project Index\n\nThis is the index of the project's knowledge base.";

std::string trimmed(std::string_view s) { return util::trimSpaceCopy(s); }

// Every run of three or more line breaks becomes exactly two.
std::string collapseBlankLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '\n') {
      out += text[i++];
      continue;
    }
    size_t j = i;
    while (j < text.size() && text[j] == '\n') ++j;
    out.append(j - i >= 3 ? 2 : j - i, '\n');
    i = j;
  }
  return out;
}

// Byte offset of the first match of `pattern` in `text`, or npos.
size_t firstMatch(const std::string& pattern, std::string_view text) {
  auto re = util::compileRegex(pattern);
  util::Match m;
  if (!re->ok() || !util::findFirst(*re, text, m)) return std::string_view::npos;
  return static_cast<size_t>(m.start());
}

}  // namespace

const std::string_view kInitialIndexContent =
    "# Project Index\n\nThis is the index of the project's knowledge base.\n\n## General Project Knowledge\n\n"
    "No general knowledge added yet.\n\n## Specialized Knowledge\n\n";

util::Status validateTopic(std::string_view topic) {
  if (topic.find('/') != std::string_view::npos || topic.find('\\') != std::string_view::npos ||
      topic.find('\0') != std::string_view::npos || topic == "." || topic == "..") {
    return util::Error("invalid topic name: " + std::string(topic));
  }
  return {};
}

KnowledgeManager::KnowledgeManager(std::string rootDir)
    : rootDir_(std::move(rootDir)), knowledgeDir_(util::joinPath(rootDir_, kStoreDirName)) {}

KnowledgeManager::~KnowledgeManager() = default;

std::shared_ptr<KnowledgeManager> NewKnowledgeManager(std::string rootDir) {
  return std::make_shared<KnowledgeManager>(std::move(rootDir));
}

KnowledgeManager::StoreLock::StoreLock(KnowledgeManager& m) : m_(m) {
  m_.mu_.lock();
  if (m_.lockDepth_++ == 0) m_.fileLock_ = std::make_unique<FileLock>(util::joinPath(m_.knowledgeDir_, kLockFileName));
}

KnowledgeManager::StoreLock::~StoreLock() {
  if (--m_.lockDepth_ == 0) m_.fileLock_.reset();
  m_.mu_.unlock();
}

std::string KnowledgeManager::topicPath(std::string_view topic) const {
  std::string name(topic);
  name += kExtension;
  return knowledgeDir_ + "/" + name;
}

util::Status KnowledgeManager::EnsureInitialized() {
  if (auto st = makeDirectories(knowledgeDir_); !st.ok()) {
    return st.error().wrap("failed to create knowledge directory");
  }
  // Under the lock, so a second server starting at the same moment cannot overwrite an index
  // that the first one has already written and extended.
  auto lock = LockStore();
  if (lookupPath(topicPath(kIndexTopic)) != Lookup::Missing) return {};
  KnowledgeFile index;
  index.Frontmatter.Topic = "Project Index";
  index.Frontmatter.Tags = {"index"};
  index.Frontmatter.LastUpdated = util::nowLocal();
  index.Content = std::string(kInitialIndexContent);
  return WriteKnowledge(kIndexTopic, index);
}

util::Result<KnowledgeFile> KnowledgeManager::ReadKnowledge(std::string_view topic) const {
  if (auto st = validateTopic(topic); !st.ok()) return st.error();
  auto text = util::readFile(topicPath(topic));
  if (!text.ok()) return text.error().wrap("failed to read knowledge file " + std::string(topic) + std::string(kExtension));
  auto file = parseKnowledgeFile(*text);
  if (!file.ok()) return file.error().wrap("failed to parse frontmatter for " + std::string(topic));
  return file;
}

util::Status KnowledgeManager::WriteKnowledge(std::string_view topic, const KnowledgeFile& file) {
  if (auto st = validateTopic(topic); !st.ok()) return st;
  auto text = renderKnowledgeFile(file);
  if (!text.ok()) return text.error().wrap("failed to encode frontmatter");
  return writeFileAtomic(knowledgeDir_, topicPath(topic), *text);
}

util::Status KnowledgeManager::DeleteKnowledge(std::string_view topic) {
  if (auto st = validateTopic(topic); !st.ok()) return st;
  return removeFile(topicPath(topic));
}

util::Result<std::vector<std::string>> KnowledgeManager::ListTopics() const {
  auto entries = readDirectory(knowledgeDir_);
  if (!entries.ok()) return entries.error();
  std::vector<std::string> topics;
  for (const auto& e : *entries) {
    if (e.isDir || !util::endsWith(e.name, kExtension)) continue;
    topics.push_back(e.name.substr(0, e.name.size() - kExtension.size()));
  }
  return topics;
}

util::Status KnowledgeManager::UpdateIndex(std::string_view topic, std::string_view summary) {
  auto lock = LockStore();
  auto index = ReadKnowledge(kIndexTopic);
  if (!index.ok()) return index.error();
  KnowledgeFile file = std::move(*index);
  file.Frontmatter.LastUpdated = util::nowLocal();
  std::string text = std::move(file.Content);

  // The specialized heading: with a line break on both sides if there is one, else bare, else
  // appended at the end.
  std::string_view heading;
  size_t at = text.find(kSpecializedHeadingLine);
  if (at != std::string::npos) {
    heading = kSpecializedHeadingLine;
  } else {
    heading = kSpecializedHeading;
    at = text.find(kSpecializedHeading);
    if (at == std::string::npos) {
      text += "\n\n";
      at = text.size();
      text += kSpecializedHeading;
      text += "\n";
    }
  }
  const std::string general = text.substr(0, at);
  std::string specialized = text.substr(at + heading.size());

  const std::string entry = "### " + std::string(topic) + "\n\n" + trimmed(summary) + "\n\n";
  const std::string headingLine = "### " + std::string(topic);
  // The topic's entry: its heading line alone, up to a line break or the end of the text (an entry
  // with an empty summary may stand last, as a bare heading, and must still be found, or the topic
  // would get a second entry).
  size_t old = firstMatch("(?m)^" + util::quoteMeta(headingLine) + R"(\s*(?:\n|\z))", specialized);
  if (old != std::string::npos) {
    size_t next = specialized.find("\n### ", old + headingLine.size());
    std::string rebuilt = specialized.substr(0, old) + "\n" + entry;
    if (next != std::string::npos) rebuilt += specialized.substr(next);
    specialized = std::move(rebuilt);
  } else {
    specialized = trimmed(specialized) + "\n\n" + entry;
  }
  file.Content = collapseBlankLines(general + "\n\n" + std::string(heading) + "\n" + trimmed(specialized));
  return WriteKnowledge(kIndexTopic, file);
}

util::Status KnowledgeManager::RemoveFromIndex(std::string_view topic) {
  auto lock = LockStore();
  auto index = ReadKnowledge(kIndexTopic);
  if (!index.ok()) return index.error();
  KnowledgeFile file = std::move(*index);
  const std::string& text = file.Content;

  size_t at = text.find(kSpecializedHeading);
  if (at == std::string::npos) return {};
  const std::string general = text.substr(0, at);
  std::string specialized = text.substr(at + kSpecializedHeading.size());

  const std::string headingLine = "### " + std::string(topic);
  size_t start = firstMatch("(?m)^" + util::quoteMeta(headingLine) + R"(\s*$)", specialized);
  if (start == std::string::npos) return {};
  size_t next = specialized.find("\n### ", start + headingLine.size());
  specialized.erase(start, next == std::string::npos ? std::string::npos : next - start);

  file.Content = collapseBlankLines(general + std::string(kSpecializedHeading) + "\n" + trimmed(specialized));
  file.Frontmatter.LastUpdated = util::nowLocal();
  return WriteKnowledge(kIndexTopic, file);
}

util::Status KnowledgeManager::SetGeneralKnowledge(std::string_view content) {
  auto lock = LockStore();
  auto index = ReadKnowledge(kIndexTopic);
  if (!index.ok()) return index.error();
  KnowledgeFile file = std::move(*index);
  const std::string& text = file.Content;

  // The specialized part is kept as it stands, heading included.
  size_t spec = text.find(kSpecializedHeading);
  const std::string tail = spec != std::string::npos ? text.substr(spec) : "\n\n" + std::string(kSpecializedHeading) + "\n";

  const std::string body = trimmed(content);
  if (body.find(kSpecializedHeading) != std::string::npos) {
    return util::Error("content cannot contain '" + std::string(kSpecializedHeading) + "'");
  }

  std::string rebuilt;
  size_t general = text.find(kGeneralHeading);
  if (general != std::string::npos) {
    rebuilt = text.substr(0, general + kGeneralHeading.size()) + "\n\n" + body + "\n\n" + tail;
  } else {
    std::string title(kDefaultTitle);
    if (text.size() >= 2 && util::startsWith(text, "# ")) title = text.substr(0, text.find('\n'));
    rebuilt = title + "\n\n" + std::string(kGeneralHeading) + "\n\n" + body + "\n\n" + tail;
  }
  file.Content = collapseBlankLines(rebuilt);
  file.Frontmatter.LastUpdated = util::nowLocal();
  return WriteKnowledge(kIndexTopic, file);
}

util::Result<std::vector<std::string>> KnowledgeManager::SearchTopics(const std::vector<std::string>& queryTags) const {
  auto topics = ListTopics();
  if (!topics.ok()) return topics.error();
  std::vector<std::string> wanted;
  for (const auto& q : queryTags) wanted.push_back(util::foldCase(util::trimSpace(q)));
  std::vector<std::string> found;
  for (const auto& topic : *topics) {
    if (topic == kIndexTopic) continue;
    auto file = ReadKnowledge(topic);
    if (!file.ok()) continue;
    std::vector<std::string> have;
    for (const auto& t : file->Frontmatter.Tags) have.push_back(util::foldCase(util::trimSpace(t)));
    bool all = true;
    for (const auto& w : wanted) {
      if (std::find(have.begin(), have.end(), w) == have.end()) {
        all = false;
        break;
      }
    }
    if (all) found.push_back(topic);
  }
  return found;
}

}  // namespace tarnwick::knowledge
