#pragma once
// The one way this program runs a regular expression over a text: RE2 syntax and semantics,
// all non-overlapping matches left to right, byte offsets of the match and every group.
//
// Texts are matched as raw bytes. Each byte that is not part of valid UTF-8 counts as one
// character that is no letter, digit, white space or punctuation (as Go reads it: U+FFFD),
// so `.` and negated classes such as `[^'"]` match it and results never depend on a file's
// encoding. Offsets always refer to the original text.
#include <re2/re2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::util {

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

// Compiles a fixed pattern with the options every caller uses. Check ok() in a test.
std::unique_ptr<RE2> compileRegex(std::string_view pattern);

// All non-overlapping matches, left to right, with Go's empty-match rule: after an empty
// match the search moves on by one character, and an empty match right after the previous
// match is dropped.
std::vector<Match> findAll(const RE2& re, std::string_view text);

// The first match at or after byte 0, if any.
bool findFirst(const RE2& re, std::string_view text, Match& out);

// Whether the pattern matches anywhere in the text.
bool matchesAnywhere(const RE2& re, std::string_view text);

// A pattern that matches the literal text.
std::string quoteMeta(std::string_view literal);

}  // namespace tarnwick::util
