#include "knowledge/frontmatter.h"

#include <re2/re2.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "util/regex.h"
#include "util/text.h"

namespace tarnwick::knowledge {

namespace {

constexpr std::string_view kDelimiter = "---";

util::Error yamlError(int line, const std::string& message) {
  return util::Error("yaml: line " + std::to_string(line) + ": " + message);
}

int lineOfNode(const YAML::Node& node, int firstLine) {
  const YAML::Mark m = node.Mark();
  return m.line < 0 ? firstLine : firstLine + m.line;
}

bool isPlain(const YAML::Node& n) { return n.Tag() == "?"; }
bool isTaggedTimestamp(const YAML::Node& n) { return n.Tag() == "tag:yaml.org,2002:timestamp"; }
bool isQuotedOrString(const YAML::Node& n) { return n.Tag() == "!" || n.Tag() == "tag:yaml.org,2002:str"; }

// Plain scalars that some YAML 1.1 or 1.2 reader (or a Go-style integer parser) takes for a null,
// a boolean, a number, a merge or value key, or a date or timestamp. Wider than strictly needed:
// quoting a text that could stay plain costs nothing, leaving one plain that reads back differently
// changes the value.
const RE2& reSpecialPlain() {
  static const auto re = util::compileRegex(
      R"(~|null|Null|NULL|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF|<<|=)"
      R"(|[-+]?(?:0[bB][01_]*|0[oO][0-7_]*|0[xX][0-9a-fA-F_]*))"
      R"(|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])*(?:\.[0-9_]*)?(?:[eE][-+]?[0-9]+)?)"
      R"(|[-+]?\.[0-9_]+(?:[eE][-+]?[0-9]+)?)"
      R"(|[-+]?(?:[0-9][0-9_]*)?\.[0-9.]*(?:[eE][-+][0-9]+)?)"
      R"(|[-+]?\.(?:inf|Inf|INF|nan|NaN|NAN))"
      R"(|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(?:(?:[Tt]|[ \t]+).*)?)");
  return *re;
}

// Characters that cannot stand in a plain scalar and are written as escapes: C0 controls
// (tab and line breaks included), DEL, C1 controls, the byte-order mark, the non-characters
// U+FFFE/U+FFFF, and the line and paragraph separators (line breaks to a YAML 1.1 reader).
bool needsEscape(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF ||
         cp == 0xFFFE || cp == 0xFFFF;
}

bool needsQuotes(std::string_view v) {
  if (v.empty()) return true;
  static constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  if (kIndicators.find(v[0]) != std::string_view::npos) return true;
  if (util::trimSpace(v).size() != v.size()) return true;
  for (size_t i = 0; i < v.size();) {
    util::Rune r = util::decodeRune(v, i);
    if (needsEscape(r.cp)) return true;
    i += r.width;
  }
  // ": " and " #" (or at the end, ":") would start a mapping value or a comment.
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == ':' && (i + 1 == v.size() || v[i + 1] == ' ')) return true;
    if (v[i] == '#' && i > 0 && v[i - 1] == ' ') return true;
  }
  return RE2::FullMatch(re2::StringPiece(v.data(), v.size()), reSpecialPlain());
}

std::string doubleQuoted(std::string_view v) {
  std::string out = "\"";
  for (size_t i = 0; i < v.size();) {
    util::Rune r = util::decodeRune(v, i);
    char buf[16];
    if (r.cp == '"') {
      out += "\\\"";
    } else if (r.cp == '\\') {
      out += "\\\\";
    } else if (r.cp == '\n') {
      out += "\\n";
    } else if (r.cp == '\t') {
      out += "\\t";
    } else if (r.cp == '\r') {
      out += "\\r";
    } else if (needsEscape(r.cp)) {
      std::snprintf(buf, sizeof buf, r.cp < 0x100 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(r.cp));
      out += buf;
    } else {
      out.append(v.substr(i, r.width));
    }
    i += r.width;
  }
  out += '"';
  return out;
}

util::Result<std::string> scalarText(const YAML::Node& n, std::string_view key, int firstLine) {
  if (n.IsNull()) return std::string();
  if (!n.IsScalar()) {
    return yamlError(lineOfNode(n, firstLine), "\"" + std::string(key) + "\" must be a text");
  }
  return n.Scalar();
}

}  // namespace

std::string yamlScalar(std::string_view value) {
  return needsQuotes(value) ? doubleQuoted(value) : std::string(value);
}

util::Result<Frontmatter> decodeFrontmatter(std::string_view yaml, int firstLine) {
  Frontmatter fm;
  if (!util::validUtf8(yaml)) return util::Error("yaml: invalid UTF-8");
  // yaml-cpp accepts a quoted scalar left open at the end of its input when a line break follows
  // it; an explicit document end marker after the block makes it report the error.
  std::string input(yaml);
  if (!input.empty() && input.back() != '\n') input += '\n';
  const int endMarkerLine = static_cast<int>(std::count(input.begin(), input.end(), '\n'));
  input += "...\n";
  std::vector<YAML::Node> docs;
  try {
    docs = YAML::LoadAll(input);
  } catch (const YAML::Exception& e) {
    if (e.mark.is_null()) return util::Error("yaml: " + e.msg);
    if (e.mark.line >= endMarkerLine) return util::Error("yaml: the frontmatter ends inside a quoted text or a bracket");
    return yamlError(firstLine + e.mark.line, e.msg);
  }
  if (docs.empty()) return fm;
  if (docs.size() > 1) return util::Error("yaml: more than one document");
  const YAML::Node& doc = docs[0];
  if (doc.IsNull()) return fm;
  if (!doc.IsMap()) return yamlError(lineOfNode(doc, firstLine), "the frontmatter must be a mapping of keys to values");

  std::set<std::string> seen;
  for (const auto& pair : doc) {
    const YAML::Node key = pair.first;
    const YAML::Node value = pair.second;
    if (!key.IsScalar()) continue;
    const std::string& name = key.Scalar();
    if (name != "topic" && name != "tags" && name != "last_updated") continue;
    if (!seen.insert(name).second) {
      return yamlError(lineOfNode(key, firstLine), "key \"" + name + "\" appears more than once");
    }
    if (name == "topic") {
      auto text = scalarText(value, name, firstLine);
      if (!text.ok()) return text.error();
      fm.Topic = std::move(*text);
    } else if (name == "tags") {
      if (value.IsNull()) continue;
      if (value.IsScalar()) {
        // A hand edit "tags: php, laravel": one text read as a comma-separated list.
        for (const auto& part : util::splitString(value.Scalar(), ",")) {
          std::string tag = util::trimSpaceCopy(part);
          if (!tag.empty()) fm.Tags.push_back(std::move(tag));
        }
        continue;
      }
      if (!value.IsSequence()) {
        return yamlError(lineOfNode(value, firstLine), "\"tags\" must be a list of texts");
      }
      for (auto it = value.begin(); it != value.end(); ++it) {
        const YAML::Node item = *it;
        if (!item.IsNull() && !item.IsScalar()) {
          return yamlError(lineOfNode(item, firstLine), "\"tags\" must be a list of texts");
        }
        fm.Tags.push_back(item.IsNull() ? std::string() : item.Scalar());
      }
    } else {
      if (value.IsNull()) continue;
      std::optional<util::Timestamp> t;
      if (value.IsScalar()) {
        if (isPlain(value) || isTaggedTimestamp(value)) {
          t = util::parseYamlTimestamp(value.Scalar());
          if (!t) t = util::parseRfc3339(value.Scalar());
        } else if (isQuotedOrString(value)) {
          t = util::parseRfc3339(value.Scalar());
        }
      }
      if (!t) {
        std::string shown = value.IsScalar() ? " " + util::goQuote(value.Scalar()) : "";
        return yamlError(lineOfNode(value, firstLine),
                         "\"last_updated\" must be a timestamp (RFC 3339), got" + (shown.empty() ? " a collection" : shown));
      }
      fm.LastUpdated = *t;
    }
  }
  return fm;
}

util::Result<KnowledgeFile> parseKnowledgeFile(std::string_view text) {
  // The first line that is "---" alone opens the frontmatter, the next one closes it.
  size_t openStart = 0, openEnd = std::string_view::npos, closeStart = 0, closeEnd = 0;
  int openLine = 0;
  bool closed = false;
  int lineNo = 1;
  for (size_t pos = 0; pos <= text.size();) {
    size_t nl = text.find('\n', pos);
    size_t lineEnd = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(pos, lineEnd - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == kDelimiter) {
      size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
      if (openEnd == std::string_view::npos) {
        openStart = pos;
        openEnd = next;
        openLine = lineNo;
      } else {
        closeStart = pos;
        closeEnd = next;
        closed = true;
        break;
      }
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
    ++lineNo;
  }
  KnowledgeFile file;
  if (!closed) {
    file.Content = std::string(text);
    return file;
  }
  auto fm = decodeFrontmatter(text.substr(openEnd, closeStart - openEnd), openLine + 1);
  if (!fm.ok()) return fm.error();
  file.Frontmatter = std::move(*fm);
  file.Content = util::trimSpaceCopy(text.substr(closeEnd));
  file.Preamble = std::string(text.substr(0, openStart));
  return file;
}

util::Result<std::string> encodeFrontmatter(const Frontmatter& fm) {
  if (!util::validUtf8(fm.Topic)) return util::Error("topic " + util::goQuote(fm.Topic) + " is not valid UTF-8");
  std::string out = "topic: " + yamlScalar(fm.Topic) + "\n";
  if (!fm.Tags.empty()) {
    out += "tags:\n";
    for (const auto& tag : fm.Tags) {
      if (!util::validUtf8(tag)) return util::Error("tag " + util::goQuote(tag) + " is not valid UTF-8");
      out += "  - " + yamlScalar(tag) + "\n";
    }
  }
  out += "last_updated: " + util::formatRfc3339(fm.LastUpdated) + "\n";
  return out;
}

util::Result<std::string> renderKnowledgeFile(const KnowledgeFile& file) {
  auto yaml = encodeFrontmatter(file.Frontmatter);
  if (!yaml.ok()) return yaml.error();
  std::string out;
  out.reserve(file.Preamble.size() + yaml->size() + file.Content.size() + 16);
  out += file.Preamble;
  if (!file.Preamble.empty() && file.Preamble.back() != '\n') out += '\n';
  out += "---\n";
  out += *yaml;
  out += "---\n\n";
  out += file.Content;
  return out;
}

}  // namespace tarnwick::knowledge
