/*
 * Matches query words against topics and cuts content snippets around the matches. queryWords
 * splits a query on white space into distinct case-folded words; scoreDocument keeps a topic only
 * when every word occurs in its name, tags, summary or content, using a trigram bit filter to turn
 * most topics away before any substring scan, and scores it for ranking by
 * SearchScore::ranksBefore. contentSnippets folds the content while recording, for each folded
 * byte, where its character starts in the content, so matches found in folded text are cut from
 * the unfolded content as one-line excerpts.
 */
#include "knowledge/search.h"

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <unordered_set>

#include "util/text.h"

namespace tarnwick::knowledge {

namespace {

// Bytes of context kept before and after a match in an excerpt.
constexpr size_t kContextBefore = 40;
constexpr size_t kContextAfter = 60;
// A rest shorter than this at either end is shown rather than cut.
constexpr size_t kShortRest = 20;
constexpr std::string_view kEllipsis = "…";

// memmem is much faster than a naive scan on long texts.
const char* findIn(std::string_view text, size_t from, std::string_view word) {
  // A start past the end gives no match rather than a wrapped length.
  if (from > text.size()) return nullptr;
  return static_cast<const char*>(::memmem(text.data() + from, text.size() - from, word.data(), word.size()));
}

bool contains(std::string_view text, std::string_view word) { return findIn(text, 0, word) != nullptr; }

// Non-overlapping count: the search resumes past each match, so "aa" occurs twice in "aaaa".
size_t countOccurrences(std::string_view text, std::string_view word) {
  size_t n = 0;
  for (const char* at = findIn(text, 0, word); at != nullptr;
       at = findIn(text, static_cast<size_t>(at - text.data()) + word.size(), word)) {
    ++n;
  }
  return n;
}

// UTF-8 continuation bytes have the bit pattern 10xxxxxx.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The content case-folded, with the offset in the content of the character behind every byte.
struct FoldedText {
  std::string text;
  std::vector<uint32_t> origin;
};

// Folding can change a character's byte length, so origin has one entry per folded byte, each the
// content offset of the character it came from; "Ab" gives text "ab" and origin {0, 1}.
FoldedText foldWithOrigins(std::string_view content) {
  FoldedText out;
  out.text.reserve(content.size());
  out.origin.reserve(content.size());
  for (size_t i = 0; i < content.size();) {
    util::Rune r = util::decodeRune(content, i);
    const std::string folded = util::foldCase(content.substr(i, r.width));
    out.text += folded;
    out.origin.insert(out.origin.end(), folded.size(), static_cast<uint32_t>(i));
    i += r.width;
  }
  return out;
}

struct Occurrence {
  size_t start;  // byte offsets in the content
  size_t end;
  size_t word;
};

// One line of the content around [start, end), cut at white space where it can be.
std::string excerpt(std::string_view content, size_t start, size_t end, size_t* cutEnd) {
  // The start moves back only when more than kContextBefore + kShortRest bytes precede the match:
  // start 50 gives 0, start 100 gives 60, then past any continuation bytes so a whole character
  // leads.
  size_t from = start > kContextBefore + kShortRest ? start - kContextBefore : 0;
  while (from < start && isContinuation(content[from])) ++from;
  if (from > 0) {
    // Cuts just after the first white space before the match, so no partial word leads; without
    // one the cut stays inside a word.
    for (size_t i = from; i < start; ++i) {
      if (isAsciiSpace(content[i])) {
        from = i + 1;
        break;
      }
    }
  }
  // The end likewise extends kContextAfter bytes only when more than 80 follow, then steps back
  // off continuation bytes; `to` is exclusive, so the last character stays whole.
  size_t to = end + kContextAfter + kShortRest < content.size() ? end + kContextAfter : content.size();
  while (to > end && to < content.size() && isContinuation(content[to])) --to;
  if (to < content.size()) {
    // Backs up to the last white space after the match and cuts before it.
    for (size_t i = to; i > end; --i) {
      if (isAsciiSpace(content[i - 1])) {
        to = i - 1;
        break;
      }
    }
  }
  *cutEnd = to;
  std::string line;
  if (from > 0) line += kEllipsis;
  // Runs of white space, line breaks included, become one space, keeping the snippet on one line;
  // none is put at the start or right after the leading ellipsis.
  bool space = false;
  for (size_t i = from; i < to; ++i) {
    if (isAsciiSpace(content[i])) {
      space = true;
      continue;
    }
    if (space && !line.empty() && line != kEllipsis) line += ' ';
    space = false;
    line += content[i];
  }
  if (to < content.size()) line += kEllipsis;
  return line;
}

// 2^13 bits held in 128 64-bit words.
constexpr unsigned kFilterBitsLog2 = 13;  // 8192 bits: 1 KiB per topic

unsigned trigramBit(const char* p) {
  const uint32_t t = static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8) |
                     (static_cast<uint32_t>(static_cast<unsigned char>(p[2])) << 16);
  // Multiplicative hashing of the three bytes: the top 13 bits of the product pick the bit.
  return (t * 2654435761u) >> (32 - kFilterBitsLog2);
}

}  // namespace

void TrigramFilter::add(std::string_view text) {
  // Bits are allocated on the first add; a filter never added to stays empty.
  if (bits_.empty()) bits_.assign((1u << kFilterBitsLog2) / 64, 0);
  for (size_t i = 0; i + 3 <= text.size(); ++i) {
    const unsigned b = trigramBit(text.data() + i);
    bits_[b / 64] |= 1ULL << (b % 64);
  }
}

bool TrigramFilter::mayContain(std::string_view word) const {
  // Words under three bytes have no trigram and always pass; an empty filter rejects every longer
  // word. A set bit may be shared by other trigrams, so true means only "possibly".
  if (word.size() < 3) return true;
  if (bits_.empty()) return false;
  for (size_t i = 0; i + 3 <= word.size(); ++i) {
    const unsigned b = trigramBit(word.data() + i);
    if ((bits_[b / 64] & (1ULL << (b % 64))) == 0) return false;
  }
  return true;
}

// Splits on Unicode white space and drops words repeated after folding, keeping first-seen order:
// "Cache cache LOCK" gives {"cache", "lock"}.
std::vector<std::string> queryWords(std::string_view query) {
  std::vector<std::string> words;
  std::unordered_set<std::string> seen;
  size_t i = 0;
  while (i < query.size()) {
    util::Rune r = util::decodeRune(query, i);
    if (util::isSpaceRune(r.cp)) {
      i += r.width;
      continue;
    }
    size_t start = i;
    while (i < query.size()) {
      util::Rune w = util::decodeRune(query, i);
      if (util::isSpaceRune(w.cp)) break;
      i += w.width;
    }
    std::string word = util::foldCase(query.substr(start, i - start));
    if (seen.insert(word).second) words.push_back(std::move(word));
  }
  return words;
}

util::Result<std::vector<std::string>> boundedQueryWords(std::string_view query) {
  // The byte limit is checked before splitting, so an overlong query is never scanned.
  if (query.size() > kMaxQueryBytes) {
    return util::Error("query too long: " + std::to_string(query.size()) + " bytes (at most " +
                       std::to_string(kMaxQueryBytes) + ")");
  }
  std::vector<std::string> words = queryWords(query);
  if (words.size() > kMaxQueryWords) {
    return util::Error("query too long: more than " + std::to_string(kMaxQueryWords) + " distinct words");
  }
  return words;
}

bool SearchScore::ranksBefore(const SearchScore& o) const {
  // Lexicographic, higher first: name matches decide, then tag or summary matches, then content
  // counts; (1, 0, 0) ranks before (0, 2, 50).
  return std::tie(nameWords, tagSummaryWords, contentHits) > std::tie(o.nameWords, o.tagSummaryWords, o.contentHits);
}

std::optional<SearchScore> scoreDocument(const SearchDocument& doc, const std::vector<std::string>& words) {
  SearchScore score;
  std::vector<bool> inContent(words.size(), false);
  // Every word must occur somewhere; most topics fail here, before anything is counted.
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    const bool inSummary = contains(doc.foldedSummary, w);
    // A word in the summary skips the filter; otherwise a filter answer of no rejects the topic
    // without scanning name, tags or content.
    if (!inSummary && doc.filter != nullptr && !doc.filter->mayContain(w)) return std::nullopt;
    const bool inName = contains(doc.foldedName, w);
    bool inTagOrSummary = inSummary;
    if (!inTagOrSummary && doc.foldedTags != nullptr) {
      for (const auto& t : *doc.foldedTags) {
        if (contains(t, w)) {
          inTagOrSummary = true;
          break;
        }
      }
    }
    inContent[i] = contains(doc.foldedContent, w);
    if (!inName && !inTagOrSummary && !inContent[i]) return std::nullopt;
    score.nameWords += inName ? 1 : 0;
    score.tagSummaryWords += inTagOrSummary ? 1 : 0;
  }
  // Occurrences are counted only once every word has matched, so the full scans are spent on kept
  // topics.
  for (size_t i = 0; i < words.size(); ++i) {
    if (inContent[i]) score.contentHits += countOccurrences(doc.foldedContent, words[i]);
  }
  return score;
}

std::vector<std::string> contentSnippets(std::string_view content, const std::vector<std::string>& words, size_t max) {
  std::vector<std::string> out;
  if (max == 0 || words.empty()) return out;
  const FoldedText folded = foldWithOrigins(content);
  std::vector<Occurrence> found;
  for (size_t w = 0; w < words.size(); ++w) {
    const std::string& word = words[w];
    if (word.empty()) continue;
    // Each word's matches are searched in the folded text, non-overlapping, and mapped back
    // through origin.
    for (size_t at = folded.text.find(word); at != std::string::npos; at = folded.text.find(word, at + word.size())) {
      const size_t last = at + word.size() - 1;
      // end is the byte after the character that produced the match's last folded byte, so a match
      // ending inside a multibyte character takes all of it.
      size_t end = folded.origin[last];
      end += static_cast<size_t>(util::decodeRune(content, end).width);
      found.push_back({folded.origin[at], end, w});
    }
  }
  if (found.empty()) return out;
  // Position order, ties broken by word index, so picks run through the content front to back.
  std::sort(found.begin(), found.end(), [](const Occurrence& a, const Occurrence& b) {
    return std::tie(a.start, a.word) < std::tie(b.start, b.word);
  });
  size_t shownUpTo = 0;
  std::vector<bool> shown(words.size(), false);
  size_t next = 0;
  while (out.size() < max) {
    // The first occurrence past what is shown, preferring a word not yet shown.
    const Occurrence* pick = nullptr;
    for (size_t i = next; i < found.size(); ++i) {
      // Occurrences starting before shownUpTo lie in an excerpt already shown.
      if (found[i].start < shownUpTo) continue;
      if (pick == nullptr) pick = &found[i];
      if (!shown[found[i].word]) {
        pick = &found[i];
        break;
      }
    }
    if (pick == nullptr) break;
    size_t cutEnd = 0;
    out.push_back(excerpt(content, pick->start, pick->end, &cutEnd));
    // Every occurrence wholly inside this excerpt marks its word shown, so later rounds prefer
    // words not yet seen.
    for (const auto& o : found) {
      if (o.start >= pick->start && o.end <= cutEnd) shown[o.word] = true;
    }
    shownUpTo = std::max(cutEnd, pick->end);
    // The next round resumes after the picked occurrence.
    next = static_cast<size_t>(pick - found.data()) + 1;
  }
  return out;
}

}  // namespace tarnwick::knowledge
