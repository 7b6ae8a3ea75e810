/*
 * Edits and reads an index text that kSpecializedHeading splits into a general part and a
 * specialized part of "### topic" entries, each followed by a one-line summary. withEntry and
 * withoutEntry add, replace or drop one entry; withGeneral replaces the general part; indexEntries
 * reads the entries back. indexSummaryLine and summaryFromIndexLine let a summary survive that
 * trip as one line. Every edit ends with collapseBlankLines, so repeated edits do not pile up
 * blank lines.
 */
#include "knowledge/index_text.h"

#include <re2/re2.h>

#include "util/regex.h"
#include "util/text.h"

namespace tarnwick::knowledge {

namespace {

constexpr std::string_view kSpecializedHeadingLine = "\n## Specialized Knowledge\n";
constexpr std::string_view kDefaultTitle = "# Project Index\n\nThis is the index of the project's knowledge base.";

std::string trimmed(std::string_view s) { return util::trimSpaceCopy(s); }

// Byte offset of the first match of `pattern` in `text`, or npos.
size_t firstMatch(const std::string& pattern, std::string_view text) {
  // Compiled on each call; a pattern that fails to compile counts as no match.
  auto re = util::compileRegex(pattern);
  util::Match m;
  if (!re->ok() || !util::findFirst(*re, text, m)) return std::string_view::npos;
  return static_cast<size_t>(m.start());
}

// Where the topic's heading line starts in the specialized part: a line holding "### " and the
// topic and nothing after it but white space.
size_t entryStart(std::string_view specialized, std::string_view topic) {
  // quoteMeta makes the topic literal, and the required line break or end of text after optional
  // spaces keeps "### Auth" from matching "### Auth flow".
  return firstMatch("(?m)^" + util::quoteMeta("### " + std::string(topic)) + R"([ \t\r]*(?:\n|\z))", specialized);
}

}  // namespace

// Runs of three or more line breaks become two: "a\n\n\n\nb" gives "a\n\nb". A line holding spaces
// is not blank to this.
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

std::string indexSummaryLine(std::string_view summary) {
  std::string line;
  size_t pos = 0;
  while (pos <= summary.size()) {
    size_t end = summary.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = summary.size();
    std::string_view part = util::trimSpace(summary.substr(pos, end - pos));
    if (!part.empty()) {
      if (!line.empty()) line += ' ';
      line += part;
    }
    pos = end + 1;
  }
  if (line.empty() || line[0] != '#') return line;
  std::string escaped = "\\";
  escaped += line;
  return escaped;
}

std::string summaryFromIndexLine(std::string_view line) {
  // Strips only the one backslash that indexSummaryLine adds before a '#'.
  if (util::startsWith(line, "\\#")) line.remove_prefix(1);
  return std::string(line);
}

std::string withEntry(std::string_view content, std::string_view topic, std::string_view summary) {
  std::string text(content);
  // The specialized heading: with a line break on both sides if there is one, else bare, else
  // appended at the end.
  std::string_view heading;
  // The heading with line breaks on both sides is preferred. Otherwise the bare heading is used,
  // and if that is missing too it is appended after two breaks.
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

  const std::string headingLine = "### " + std::string(topic);
  const std::string entry = headingLine + "\n\n" + indexSummaryLine(summary) + "\n\n";
  size_t old = entryStart(specialized, topic);
  if (old != std::string::npos) {
    // The search begins after the entry's own heading line. The old entry is replaced up to the
    // next "\n### ", or to the end of the text when none follows.
    size_t next = specialized.find("\n### ", old + headingLine.size());
    std::string rebuilt = specialized.substr(0, old) + "\n" + entry;
    if (next != std::string::npos) rebuilt += specialized.substr(next);
    specialized = std::move(rebuilt);
  } else {
    // A new topic goes after the existing entries.
    specialized = trimmed(specialized) + "\n\n" + entry;
  }
  return collapseBlankLines(general + "\n\n" + std::string(heading) + "\n" + trimmed(specialized));
}

std::optional<std::string> withoutEntry(std::string_view content, std::string_view topic) {
  size_t at = content.find(kSpecializedHeading);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string general(content.substr(0, at));
  std::string specialized(content.substr(at + kSpecializedHeading.size()));

  const std::string headingLine = "### " + std::string(topic);
  size_t start = entryStart(specialized, topic);
  // nullopt, both here and when the heading is missing, tells the caller nothing was removed.
  if (start == std::string::npos) return std::nullopt;
  size_t next = specialized.find("\n### ", start + headingLine.size());
  // The erase stops just before "\n### ", so the next entry keeps its leading break.
  specialized.erase(start, next == std::string::npos ? std::string::npos : next - start);
  return collapseBlankLines(general + std::string(kSpecializedHeading) + "\n" + trimmed(specialized));
}

util::Result<std::string> withGeneral(std::string_view content, std::string_view general) {
  const std::string text(content);
  // The specialized part is kept as it stands, heading included.
  size_t spec = text.find(kSpecializedHeading);
  // Without a specialized heading, an empty one is supplied so that the result always has it.
  const std::string tail = spec != std::string::npos ? text.substr(spec) : "\n\n" + std::string(kSpecializedHeading) + "\n";

  const std::string body = trimmed(general);
  // A general part holding the heading would split the index in the wrong place when it is read
  // back, so it is refused.
  if (body.find(kSpecializedHeading) != std::string::npos) {
    return util::Error("content cannot contain '" + std::string(kSpecializedHeading) + "'");
  }
  std::string rebuilt;
  size_t at = text.find(kGeneralHeading);
  if (at != std::string::npos) {
    rebuilt = text.substr(0, at + kGeneralHeading.size()) + "\n\n" + body + "\n\n" + tail;
  } else {
    std::string title(kDefaultTitle);
    // With no general heading, a first line starting "# " is kept as the title, and any other text
    // gets the default title.
    if (text.size() >= 2 && util::startsWith(text, "# ")) title = text.substr(0, text.find('\n'));
    rebuilt = title + "\n\n" + std::string(kGeneralHeading) + "\n\n" + body + "\n\n" + tail;
  }
  return collapseBlankLines(rebuilt);
}

std::vector<IndexEntry> indexEntries(std::string_view content) {
  std::vector<IndexEntry> entries;
  size_t at = content.find(kSpecializedHeading);
  if (at == std::string_view::npos) return entries;
  std::string_view rest = content.substr(at + kSpecializedHeading.size());
  bool inEntry = false;  // the lines read belong to entries.back()
  std::string body;
  auto finish = [&] {
    if (inEntry) entries.back().summary = summaryFromIndexLine(util::trimSpace(body));
    body.clear();
  };
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t nl = rest.find('\n', pos);
    if (nl == std::string_view::npos) nl = rest.size();
    std::string_view line = rest.substr(pos, nl - pos);
    // Lines before the first "### " are ignored. A "## " line ends the current entry, and other
    // lines join its summary with spaces: "### A\n\nfirst\nsecond\n" gives A with "first second".
    if (util::startsWith(line, "### ")) {
      finish();
      std::string_view name = line.substr(4);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r')) name.remove_suffix(1);
      entries.push_back({std::string(name), {}});
      inEntry = true;
    } else if (util::startsWith(line, "## ")) {
      finish();
      inEntry = false;
    } else if (inEntry) {
      if (!body.empty()) body += ' ';
      body += line;
    }
    pos = nl + 1;
  }
  finish();
  return entries;
}

}  // namespace tarnwick::knowledge
