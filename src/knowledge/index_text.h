#pragma once
// The index content as text: a title, "## General Project Knowledge" with the project summary,
// and "## Specialized Knowledge" with one entry per topic — the heading line "### <topic>", an
// empty line and the topic's summary on one line. Every edit here is plain text surgery on the
// content; the manager reads and writes the file around it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tarnwick::knowledge {

inline constexpr std::string_view kSpecializedHeading = "## Specialized Knowledge";
inline constexpr std::string_view kGeneralHeading = "## General Project Knowledge";

// The summary as the index holds it: one line that cannot be read as a heading. Lines are
// trimmed and joined by single spaces (blank lines dropped), and a leading "#" is written "\#",
// which Markdown shows as "#".
std::string indexSummaryLine(std::string_view summary);
// The summary an entry line stands for: a leading "\#" read back as "#".
std::string summaryFromIndexLine(std::string_view line);

// The content with the topic's entry added at the end, or replaced in place.
std::string withEntry(std::string_view content, std::string_view topic, std::string_view summary);
// The content without the topic's entry; nullopt when it has none (or no specialized heading).
std::optional<std::string> withoutEntry(std::string_view content, std::string_view topic);
// The content with the general section replaced by `general`.
util::Result<std::string> withGeneral(std::string_view content, std::string_view general);

struct IndexEntry {
  std::string topic;
  std::string summary;  // as given to withEntry (one line)
};
// The entries under the specialized heading, in index order.
std::vector<IndexEntry> indexEntries(std::string_view content);

// Every run of three or more line breaks becomes exactly two.
std::string collapseBlankLines(std::string_view text);

}  // namespace tarnwick::knowledge
