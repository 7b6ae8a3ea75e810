/*
 * Reads and writes topic files whose YAML header sits between two "---" lines. parseKnowledgeFile
 * finds the first two delimiter lines, passes the text between them to decodeFrontmatter along
 * with the file line it starts on, and keeps the text before and after as preamble and content.
 * decodeFrontmatter loads the YAML with yaml-cpp. It reads topic, tags and last_updated strictly
 * and sources leniently through readSources and sourceEntry, and on a load error it retries once
 * with the sources block blanked. encodeFrontmatter and renderKnowledgeFile go the other way,
 * passing every text through yamlScalar, which double-quotes whenever needsQuotes finds the plain
 * form could read back differently.
 */
#include "knowledge/frontmatter.h"

#include <re2/re2.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <variant>

#include "util/blob_id.h"
#include "util/paths.h"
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

// yaml-cpp tags a plain untagged scalar "?" and a quoted one "!"; these three tell apart how
// last_updated was written.
bool isPlain(const YAML::Node& n) { return n.Tag() == "?"; }
bool isTaggedTimestamp(const YAML::Node& n) { return n.Tag() == "tag:yaml.org,2002:timestamp"; }
bool isQuotedOrString(const YAML::Node& n) { return n.Tag() == "!" || n.Tag() == "tag:yaml.org,2002:str"; }

// Plain scalars that some YAML 1.1 or 1.2 reader (or a Go-style integer parser) takes for a null,
// a boolean, a number, a merge or value key, or a date or timestamp. Wider than strictly needed:
// quoting a text that could stay plain costs nothing, leaving one plain that reads back differently
// changes the value.
const RE2& reSpecialPlain() {
  // Compiled once and kept in a function-local static; needsQuotes matches it against the whole
  // value.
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

// An empty value is always quoted, since a bare empty scalar reads as null. After that, the checks
// are a leading indicator character, surrounding white space, any character that needsEscape
// flags, ": " or " #", and finally the special-plain pattern.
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
    // "C#" stays plain because its '#' has no space before it; "12:30" gets past this loop but
    // matches the sexagesimal branch of the pattern, so it is quoted too.
    if (v[i] == ':' && (i + 1 == v.size() || v[i + 1] == ' ')) return true;
    if (v[i] == '#' && i > 0 && v[i - 1] == ' ') return true;
  }
  // Only values that passed every character check reach the pattern: "yes", "0x1F" and
  // "2026-03-01" come back quoted, and so does a sha made only of digits.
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
      // needsEscape never passes a code point above 0xFFFF, so four hex digits and the 16-byte
      // buffer are enough.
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

// A null value gives an empty text, so "topic:" with nothing after it decodes to an empty topic. A
// mapping or list fails with the key's name and the node's file line.
util::Result<std::string> scalarText(const YAML::Node& n, std::string_view key, int firstLine) {
  if (n.IsNull()) return std::string();
  if (!n.IsScalar()) {
    return yamlError(lineOfNode(n, firstLine), "\"" + std::string(key) + "\" must be a text");
  }
  return n.Scalar();
}

// Does nothing when notes is null, so callers never need to check.
void note(std::vector<std::string>* notes, int line, const std::string& what) {
  if (notes != nullptr) notes->push_back("line " + std::to_string(line) + ": " + what);
}

// A path as a person may write it in "sources", checked and cleaned: relative, inside the
// project, not the project itself.
std::optional<std::string> sourcePath(std::string_view written) {
  // Empty, NUL-holding and absolute paths are refused before cleaning. After cleaning, the project
  // itself (".") and anything that climbs out of it are refused.
  if (written.empty() || written.find('\0') != std::string_view::npos || util::isAbsPath(written)) return std::nullopt;
  std::string clean = util::cleanPath(written);
  if (clean == "." || clean == ".." || util::startsWith(clean, "../")) return std::nullopt;
  return clean;
}

// One entry of "sources", or why it is left out.
std::variant<SourceRecord, std::string> sourceEntry(const YAML::Node& item) {
  // Keys that are not scalars, and names other than path, sha and symbols, are skipped. The first
  // bad field ends the entry with its reason.
  if (!item.IsMap()) return std::string("it is not a mapping with \"path\" and \"sha\"");
  SourceRecord rec;
  bool hasPath = false, hasSha = false;
  for (const auto& field : item) {
    if (!field.first.IsScalar()) continue;
    const std::string& key = field.first.Scalar();
    const YAML::Node& v = field.second;
    if (key == "path") {
      std::optional<std::string> p;
      if (v.IsScalar() && util::validUtf8(v.Scalar())) p = sourcePath(v.Scalar());
      if (!p) return std::string("\"path\" must be a relative path inside the project");
      rec.Path = std::move(*p);
      hasPath = true;
    } else if (key == "sha") {
      // The blob id is stored lower-case, so later comparisons do not depend on how it was typed.
      if (!v.IsScalar() || !util::isBlobId(v.Scalar())) return std::string("\"sha\" must be 40 hex digits");
      rec.Sha = util::toLower(v.Scalar());
      hasSha = true;
    } else if (key == "symbols") {
      // A null "symbols" adds nothing, and a single scalar is taken as one name as it stands. List
      // items must be non-empty valid UTF-8; repeats are dropped and first order is kept.
      if (v.IsNull()) continue;
      if (v.IsScalar()) {
        rec.Symbols.push_back(v.Scalar());
        continue;
      }
      if (!v.IsSequence()) return std::string("\"symbols\" must be a list of names");
      for (auto it = v.begin(); it != v.end(); ++it) {
        const YAML::Node name = *it;
        if (!name.IsScalar() || name.Scalar().empty() || !util::validUtf8(name.Scalar())) {
          return std::string("\"symbols\" must be a list of names");
        }
        if (std::find(rec.Symbols.begin(), rec.Symbols.end(), name.Scalar()) == rec.Symbols.end()) {
          rec.Symbols.push_back(name.Scalar());
        }
      }
    }
  }
  // Both are checked only after every field is read, so the order of keys within the entry does
  // not matter.
  if (!hasPath) return std::string("it has no \"path\"");
  if (!hasSha) return std::string("it has no \"sha\"");
  return rec;
}

// A null value adds nothing; any other non-list is noted and skipped. Each rejected entry is noted
// at its own line, and when two entries have the same cleaned path the first wins and the second
// is noted.
void readSources(const YAML::Node& value, int firstLine, std::vector<SourceRecord>& out,
                 std::vector<std::string>* notes) {
  if (value.IsNull()) return;
  if (!value.IsSequence()) {
    note(notes, lineOfNode(value, firstLine), "\"sources\" is not a list; it is ignored");
    return;
  }
  for (auto it = value.begin(); it != value.end(); ++it) {
    const YAML::Node item = *it;
    auto entry = sourceEntry(item);
    if (auto* why = std::get_if<std::string>(&entry)) {
      note(notes, lineOfNode(item, firstLine), "a \"sources\" entry is ignored: " + *why);
      continue;
    }
    auto& rec = std::get<SourceRecord>(entry);
    bool seen = false;
    for (const auto& r : out) seen = seen || r.Path == rec.Path;
    if (seen) {
      note(notes, lineOfNode(item, firstLine), "a second \"sources\" entry for " + rec.Path + " is ignored");
      continue;
    }
    out.push_back(std::move(rec));
  }
}

// The YAML with the top-level "sources" block blanked out (its lines kept, empty, so that line
// numbers stay), or nothing when there is no such block.
std::optional<std::string> withoutSourcesBlock(std::string_view yaml) {
  // Scans line by line, each slice keeping its '\n'. A block starts at a line beginning "sources:"
  // in column 0 and runs over lines that are empty or start with a space, tab, '-' or '#'. The
  // first other line ends the block and is kept. For example, "topic: x\nsources:\n  - path:
  // [\ntags: []\n" becomes "topic: x\n\n\ntags: []\n".
  std::string out;
  bool found = false, inBlock = false;
  for (size_t pos = 0; pos < yaml.size();) {
    size_t nl = yaml.find('\n', pos);
    size_t end = nl == std::string_view::npos ? yaml.size() : nl + 1;
    std::string_view line = yaml.substr(pos, end - pos);
    pos = end;
    if (inBlock && !line.empty() && line[0] != ' ' && line[0] != '\t' && line[0] != '-' && line[0] != '\n' &&
        line[0] != '\r' && line[0] != '#') {
      inBlock = false;
    }
    if (!inBlock && util::startsWith(line, "sources:")) {
      inBlock = found = true;
    }
    if (inBlock) {
      // One '\n' per blanked line keeps the later lines on their original numbers for error
      // messages.
      out += '\n';
    } else {
      out.append(line);
    }
  }
  if (!found) return std::nullopt;
  return out;
}

}  // namespace

std::string yamlScalar(std::string_view value) {
  return needsQuotes(value) ? doubleQuoted(value) : std::string(value);
}

util::Result<Frontmatter> decodeFrontmatter(std::string_view yaml, int firstLine, std::vector<std::string>* notes) {
  Frontmatter fm;
  // Checked first, so yaml-cpp never sees bytes that are not UTF-8.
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
    // A hand-edited "sources" block that is not YAML loses only itself.
    if (auto rest = withoutSourcesBlock(yaml)) {
      auto fm = decodeFrontmatter(*rest, firstLine, notes);
      if (fm.ok()) {
        note(notes, e.mark.is_null() ? firstLine : firstLine + e.mark.line,
             "the \"sources\" block is not valid YAML (" + e.msg + "); it is ignored");
        return fm;
      }
    }
    if (e.mark.is_null()) return util::Error("yaml: " + e.msg);
    if (e.mark.line >= endMarkerLine) return util::Error("yaml: the frontmatter ends inside a quoted text or a bracket");
    return yamlError(firstLine + e.mark.line, e.msg);
  }
  // Empty or null YAML gives a default Frontmatter rather than an error.
  if (docs.empty()) return fm;
  if (docs.size() > 1) return util::Error("yaml: more than one document");
  const YAML::Node& doc = docs[0];
  if (doc.IsNull()) return fm;
  if (!doc.IsMap()) return yamlError(lineOfNode(doc, firstLine), "the frontmatter must be a mapping of keys to values");

  // A repeated "sources" is only noted, while a repeated topic, tags or last_updated fails. Other
  // keys are skipped before this check, so they may repeat freely.
  std::set<std::string> seen;
  for (const auto& pair : doc) {
    const YAML::Node key = pair.first;
    const YAML::Node value = pair.second;
    if (!key.IsScalar()) continue;
    const std::string& name = key.Scalar();
    if (name == "sources") {
      if (seen.insert(name).second) {
        readSources(value, firstLine, fm.Sources, notes);
      } else {
        note(notes, lineOfNode(key, firstLine), "a second \"sources\" key is ignored");
      }
      continue;
    }
    if (name != "topic" && name != "tags" && name != "last_updated") continue;
    if (!seen.insert(name).second) {
      return yamlError(lineOfNode(key, firstLine), "key \"" + name + "\" appears more than once");
    }
    if (name == "topic") {
      auto text = scalarText(value, name, firstLine);
      if (!text.ok()) return text.error();
      fm.Topic = std::move(*text);
    } else if (name == "tags") {
      // A text is split on commas, trimmed, and empty pieces dropped: "php, laravel," gives two
      // tags. In a list, though, a null item becomes an empty tag.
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
      // Plain or !!timestamp scalars are tried as a YAML timestamp and then as RFC 3339. Quoted or
      // !!str scalars are tried only as RFC 3339. Any other tag, or a collection, fails. A null
      // value leaves the default timestamp.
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

// The loop runs while pos <= size so that a last line without a break is still examined. A
// trailing '\r' is dropped so that CRLF delimiters count, but "--- " with a trailing space does
// not.
util::Result<KnowledgeFile> parseKnowledgeFile(std::string_view text, std::vector<std::string>* notes) {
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
  // Without a closing line, the file is all content: the frontmatter stays default and the
  // preamble empty.
  if (!closed) {
    file.Content = std::string(text);
    return file;
  }
  // For "---\ntopic: a\n---\nbody\n", openEnd is 4, closeStart is 13, and the YAML "topic: a\n" is
  // decoded with firstLine 2; the content becomes "body".
  auto fm = decodeFrontmatter(text.substr(openEnd, closeStart - openEnd), openLine + 1, notes);
  if (!fm.ok()) return fm.error();
  file.Frontmatter = std::move(*fm);
  file.Content = util::trimSpaceCopy(text.substr(closeEnd));
  file.Preamble = std::string(text.substr(0, openStart));
  return file;
}

// Keys always come out in the same order. tags and sources are left out when empty, but
// last_updated is always written. Each text is checked for UTF-8 before yamlScalar, which requires
// it, and the first bad text fails the whole block.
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
  if (!fm.Sources.empty()) {
    out += "sources:\n";
    for (const auto& src : fm.Sources) {
      if (!util::validUtf8(src.Path)) return util::Error("source path " + util::goQuote(src.Path) + " is not valid UTF-8");
      out += "  - path: " + yamlScalar(src.Path) + "\n";
      out += "    sha: " + yamlScalar(src.Sha) + "\n";
      if (src.Symbols.empty()) continue;
      out += "    symbols:\n";
      for (const auto& name : src.Symbols) {
        if (!util::validUtf8(name)) return util::Error("symbol " + util::goQuote(name) + " is not valid UTF-8");
        out += "      - " + yamlScalar(name) + "\n";
      }
    }
  }
  return out;
}

util::Result<std::string> renderKnowledgeFile(const KnowledgeFile& file) {
  auto yaml = encodeFrontmatter(file.Frontmatter);
  if (!yaml.ok()) return yaml.error();
  std::string out;
  out.reserve(file.Preamble.size() + yaml->size() + file.Content.size() + 16);
  out += file.Preamble;
  // A preamble lacking a final break gets one so that the opening "---" is a line of its own.
  if (!file.Preamble.empty() && file.Preamble.back() != '\n') out += '\n';
  out += "---\n";
  out += *yaml;
  // The blank line after the closing delimiter is trimmed away again by parseKnowledgeFile, so
  // already-trimmed content survives a round trip unchanged.
  out += "---\n\n";
  out += file.Content;
  return out;
}

}  // namespace tarnwick::knowledge
