#pragma once
// Topic files: a YAML header (the frontmatter) between two "---" lines, then the Markdown body.
//
//   ---
//   topic: Auth flow
//   tags:
//     - auth
//   last_updated: 2026-03-01T10:15:00.5+01:00
//   sources:
//     - path: src/auth/service.ts
//       sha: 3b18e512dba79e4c8300dd08aeb37f8e728b8dad
//       symbols:
//         - AuthService.login
//   ---
//
//   <content>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/time.h"

namespace tarnwick::knowledge {

// A project file the content named when the topic was written, so that a later reader can tell
// whether the code has moved on since.
struct SourceRecord {
  std::string Path;                  // root-relative, "/"-separated, cleaned
  std::string Sha;                   // the file's git blob id then (40 lower-case hex digits)
  std::vector<std::string> Symbols;  // code names in the content that the file declared then

  bool operator==(const SourceRecord&) const = default;
};

struct Frontmatter {
  std::string Topic;
  std::vector<std::string> Tags;  // the "tags" key is left out of the file when empty
  util::Timestamp LastUpdated;
  std::vector<SourceRecord> Sources = {};  // the "sources" key, after the others; left out when empty

  bool operator==(const Frontmatter&) const = default;
};

struct KnowledgeFile {
  knowledge::Frontmatter Frontmatter;
  std::string Content;
  // Text before the header (a hand edit), exactly as written; it is written back before the
  // header, so rewriting a file never drops it.
  std::string Preamble;
};

// Splits a topic file into the text before the header, the frontmatter and the content. A file
// without two "---" lines is all content, untouched. The error is the bare cause; the caller
// adds the topic. What decodeFrontmatter notes is appended to `notes` when given.
util::Result<KnowledgeFile> parseKnowledgeFile(std::string_view text, std::vector<std::string>* notes = nullptr);

// Decodes the YAML between the "---" lines. `firstLine` is the file line the YAML starts on,
// for messages. Keys other than topic, tags, last_updated and sources are ignored. A "tags"
// value written as one text is read as a comma-separated list.
//
// "sources" is read leniently, since people edit it by hand: an entry that is not a mapping with
// a relative "path" inside the project and a 40-digit "sha" (and, when present, a list of
// "symbols") is left out, a second "sources" key is left out, and a "sources" block that is not
// YAML at all is left out while the rest is read; each such case adds one line to `notes`
// ("line %d: ...") and never fails the decoding.
util::Result<Frontmatter> decodeFrontmatter(std::string_view yaml, int firstLine = 1,
                                            std::vector<std::string>* notes = nullptr);

// The YAML block as written, one key per line, lines never wrapped: topic, tags and last_updated,
// then sources when there are any. Fails only on a value that YAML cannot hold (text that is not
// UTF-8).
util::Result<std::string> encodeFrontmatter(const Frontmatter& fm);

// The whole file: the preamble, "---\n", the YAML block, "---\n\n", the content.
util::Result<std::string> renderKnowledgeFile(const KnowledgeFile& file);

// A YAML scalar that reads back as exactly `value` with any YAML 1.1 or 1.2 reader: plain when
// that is safe, else double-quoted with escapes. `value` must be valid UTF-8.
std::string yamlScalar(std::string_view value);

}  // namespace tarnwick::knowledge
