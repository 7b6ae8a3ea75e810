#pragma once
// The one way this program runs a regular expression over a text: RE2 syntax and semantics,
// all non-overlapping matches left to right, byte offsets of the match and every group.
//
// Texts are matched as raw bytes. Each byte that is not part of valid UTF-8 counts as one
// character that is no letter, digit, white space or punctuation (as Go reads it: U+FFFD),
// so `.` and negated classes such as `[^'"]` match it and results never depend on a file's
// encoding. Offsets always refer to the original text.
#include <re2/re2.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/lazy_regex.h"

namespace tarnwick::util {

// The one self-check of a module's patterns: empty when every one compiled, else the first
// failing pattern's name and RE2's complaint ("reCall: missing )").
std::string patternError(std::initializer_list<std::pair<const char*, const RE2*>> patterns);

struct Match {
  // groups[0] is the whole match; an absent group is {-1, -1}, an empty one {k, k}.
  std::vector<std::pair<long, long>> groups;

  bool has(size_t g) const { return g < groups.size() && groups[g].first >= 0; }
  long start(size_t g = 0) const { return groups[g].first; }
  long end(size_t g = 0) const { return groups[g].second; }
  // The group's text, empty when absent.
  std::string_view str(std::string_view text, size_t g = 0) const {
    if (!has(g)) return {};
    return text.substr(groups[g].first, groups[g].second - groups[g].first);
  }
};

// A text prepared once for every pattern run over it: the bytes RE2 sees (each invalid UTF-8
// byte replaced as findAll replaces it), so that many passes over one file validate it once.
// It refers to the original text, which must outlive it.
class PreparedText {
 public:
  explicit PreparedText(std::string_view original);
  PreparedText(const PreparedText&) = delete;
  PreparedText& operator=(const PreparedText&) = delete;

  std::string_view original() const { return original_; }
  // What RE2 runs on: the original itself when it is valid UTF-8.
  std::string_view text() const { return text_; }
  size_t size() const { return text_.size(); }

 private:
  std::string_view original_;
  std::string storage_;
  std::string_view text_;
};

// Compiles a fixed pattern with the options every caller uses. Check ok() in a test.
std::unique_ptr<RE2> compileRegex(std::string_view pattern);

// All non-overlapping matches, left to right, with Go's empty-match rule: after an empty
// match the search moves on by one character, and an empty match right after the previous
// match is dropped.
std::vector<Match> findAll(const RE2& re, std::string_view text);

// findAll over the whole prepared text.
std::vector<Match> findAll(const RE2& re, const PreparedText& text);

// findAll over original().substr(begin, end - begin) as a text of its own (offsets relative to
// begin), without validating it again when both ends fall between characters.
std::vector<Match> findAllIn(const RE2& re, const PreparedText& text, size_t begin, size_t end);

// The matches findAll finds, for a pattern that never matches the empty text, found by trying
// the pattern anchored at the given starts only (ascending offsets into the prepared text;
// starts inside an earlier match are passed over). The same answer as findAll whenever every
// offset where a match can start is among the starts: each match of a pattern starts at the
// leftmost offset, at or after the end of the previous match, where the pattern matches.
std::vector<Match> findAllAt(const RE2& re, const PreparedText& text, const std::vector<size_t>& starts);
// The same over the part [begin, end) as a text of its own, as findAllIn reads it; starts and
// results are relative to begin.
std::vector<Match> findAllAt(const RE2& re, const PreparedText& text, size_t begin, size_t end,
                             const std::vector<size_t>& starts);

// A self-check for tests. While it is on, every findAllAt also runs its pattern over the whole
// text (or part) and records each call whose matches differ: the starts it was given missed a
// place where the pattern matches (a first-letter filter that lost a letter), or let through one
// where it does not. Off by default; it costs one flag test per call.
struct StartFilterMismatch {
  std::string pattern;
  std::vector<long> missed;    // match starts findAll gives and the starts did not
  std::vector<long> extra;     // match starts the starts gave and findAll does not
};
void setStartFilterCheck(bool on);
// The mismatches recorded since the last call, which clears them.
std::vector<StartFilterMismatch> takeStartFilterMismatches();

// Byte classes for identifierStarts: an identifier's first character and the ones after it.
struct IdentifierChars {
  bool first[256] = {};
  bool rest[256] = {};
};
// ASCII letters and "_" (and "$" when dollar), digits also after the first.
IdentifierChars identifierChars(bool dollar);

// Every offset of the text where a pattern of the form `\b(I)\s*[T]` can start: an identifier
// I (as the classes tell), white space as RE2's \s reads it, then one of the characters of
// `terminators` (none of them an identifier character or white space). Ascending. The starts
// to give findAllAt for such a pattern; it still decides every match.
std::vector<size_t> identifierStarts(std::string_view text, const IdentifierChars& chars, std::string_view terminators);

// Ascending offsets of every occurrence of the literal in the text.
std::vector<size_t> occurrences(std::string_view text, std::string_view literal);

// Whether the literal occurs in the text.
bool contains(std::string_view text, std::string_view literal);

// The first match at or after byte 0, if any.
bool findFirst(const RE2& re, std::string_view text, Match& out);

// A pattern that matches the literal text.
std::string quoteMeta(std::string_view literal);

}  // namespace tarnwick::util
