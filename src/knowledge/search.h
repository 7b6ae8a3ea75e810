#pragma once
// Finding topics by words. A query is split at white space into words; a word matches a topic
// when its case-folded text (Unicode simple case folding) occurs in the topic's name, index
// summary, tags or content. A topic matches when it holds every word. Matches rank by the words
// found in the name, then by those found in tags or summary, then by how often the words occur
// in the content, and then by name.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tarnwick::knowledge {

// The query's words, case-folded, each once, in query order.
std::vector<std::string> queryWords(std::string_view query);

// A search's query is bounded, so that no call can occupy a worker for long.
inline constexpr size_t kMaxQueryBytes = 4096;
inline constexpr size_t kMaxQueryWords = 64;  // distinct words
// queryWords of a query within the bounds; else "query too long: %d bytes (at most 4096)" or
// "query too long: more than 64 distinct words".
util::Result<std::vector<std::string>> boundedQueryWords(std::string_view query);

// A compact record of the three-byte sequences of some texts: a word of three bytes or more that
// has a sequence not in it occurs in none of the texts. Lets a search skip most topics without
// reading their content.
class TrigramFilter {
 public:
  void add(std::string_view text);
  // False only when `word` occurs in none of the texts added.
  bool mayContain(std::string_view word) const;

 private:
  std::vector<unsigned long long> bits_;
};

// One topic as the search sees it; every "folded" field is util::foldCase of its plain form.
struct SearchDocument {
  std::string_view foldedName;
  std::string_view foldedSummary;
  const std::vector<std::string>* foldedTags = nullptr;
  std::string_view foldedContent;
  const TrigramFilter* filter = nullptr;  // of the folded name, tags and content, when there is one
};

struct SearchScore {
  size_t nameWords = 0;        // words found in the name
  size_t tagSummaryWords = 0;  // words found in a tag or the summary
  size_t contentHits = 0;      // occurrences of all words in the content

  // True when this score ranks before `o` (more is better, field by field).
  bool ranksBefore(const SearchScore& o) const;
  bool operator==(const SearchScore&) const = default;
};

// The score of a document that holds every word, or nullopt.
std::optional<SearchScore> scoreDocument(const SearchDocument& doc, const std::vector<std::string>& words);

// Up to `max` short one-line excerpts of `content` around occurrences of the words (compared
// case-folded), the first around the earliest occurrence, the next around a later one that
// preferably shows another word. A cut end is marked with "…".
std::vector<std::string> contentSnippets(std::string_view content, const std::vector<std::string>& words,
                                         size_t max = 2);

}  // namespace tarnwick::knowledge
