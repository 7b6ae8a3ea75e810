#pragma once
// Topic files: a YAML header (the frontmatter) between two "---" lines, then the Markdown body.
//
//   ---
//   topic: Auth flow
//   tags:
//     - auth
//   last_updated: 2026-03-01T10:15:00.5+01:00
//   ---
//
//   <content>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/time.h"

namespace tarnwick::knowledge {

struct Frontmatter {
  std::string Topic;
  std::vector<std::string> Tags;  // the "tags" key is left out of the file when empty
  util::Timestamp LastUpdated;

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
// adds the topic.
util::Result<KnowledgeFile> parseKnowledgeFile(std::string_view text);

// Decodes the YAML between the "---" lines. `firstLine` is the file line the YAML starts on,
// for messages. Keys other than topic, tags and last_updated are ignored. A "tags" value written
// as one text is read as a comma-separated list.
util::Result<Frontmatter> decodeFrontmatter(std::string_view yaml, int firstLine = 1);

// The YAML block as written, one key per line, lines never wrapped. Fails only on a value that
// YAML cannot hold (text that is not UTF-8).
util::Result<std::string> encodeFrontmatter(const Frontmatter& fm);

// The whole file: the preamble, "---\n", the YAML block, "---\n\n", the content.
util::Result<std::string> renderKnowledgeFile(const KnowledgeFile& file);

// A YAML scalar that reads back as exactly `value` with any YAML 1.1 or 1.2 reader: plain when
// that is safe, else double-quoted with escapes. `value` must be valid UTF-8.
std::string yamlScalar(std::string_view value);

}  // namespace tarnwick::knowledge
