#include "outline/languages/arrow_components.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace tarnwick::outline::scriptcommon {

namespace {

// A capitalised const or let at a line start; group 1 is its name. The rest of the header is
// read by hand from the match's end.
const auto reComponentHead =
    util::lazyRegex(R"re((?m)^[ \t]*(?:export\s+)?(?:const|let)\s+([A-Z][A-Za-z0-9_$]*))re");

constexpr size_t npos = std::string_view::npos;
// How far one header is read before it is given up: no component header is this long, and the
// bound keeps a file of many candidates linear.
constexpr size_t kMaxHeader = 8192;

bool isIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Reads a header over [i, stop): white space and comments skipped.
struct HeaderReader {
  std::string_view t;
  size_t stop;

  size_t skipSpace(size_t i) const {
    while (i < stop) {
      if (isSpace(t[i])) {
        ++i;
      } else if (t[i] == '/' && at(i + 1) == '/') {
        while (i < stop && t[i] != '\n') ++i;
      } else if (t[i] == '/' && at(i + 1) == '*') {
        const size_t close = t.find("*/", i + 2);
        i = close == npos || close + 2 > stop ? stop : close + 2;
      } else {
        break;
      }
    }
    return std::min(i, stop);
  }

  // Past a quoted literal opened at i; npos when it does not close in reach.
  size_t skipQuoted(size_t i) const {
    const char q = t[i];
    for (++i; i < stop; ++i) {
      if (t[i] == '\\') {
        ++i;  // the escaped character
      } else if (t[i] == q) {
        return i + 1;
      } else if (t[i] == '\n' && q != '`') {
        return npos;
      }
    }
    return npos;
  }

  // Scans from i with brackets tracked until `done` says the text at a position with no bracket
  // open ends the scan (its result is returned), or a bracket crosses (npos). "<" and ">" count
  // as brackets only where no other bracket is open or the innermost is "<" (inside parentheses
  // or braces they may be comparisons); the ">" of "=>" closes nothing. `open` starts as given.
  // The character at i, or 0 past the end of the reach.
  char at(size_t i) const { return i < stop ? t[i] : '\0'; }

  // Scans from i with brackets tracked. Wherever no bracket is open, `done(i)` may end the scan
  // with its result (kGoOn: go on); a bracket that crosses another, or the end of the reach,
  // ends it with npos. "<" and ">" count as brackets only where no other bracket is open or the
  // innermost is "<" (inside parentheses or braces they may be comparisons); the ">" of "=>"
  // closes nothing. `open` holds the brackets open at the start.
  static constexpr size_t kGoOn = npos - 1;
  template <typename Done>
  size_t scan(size_t i, std::string open, Done&& done) const {
    for (;;) {
      if (open.empty()) {
        const size_t r = done(i);
        if (r != kGoOn) return r;
      }
      if (i >= stop) return npos;
      const char c = t[i];
      const bool angles = open.empty() || open.back() == '<';
      if (c == '\'' || c == '"' || c == '`') {
        i = skipQuoted(i);
        if (i == npos) return npos;
        continue;
      }
      if (c == '/' && (at(i + 1) == '/' || at(i + 1) == '*')) {
        i = skipSpace(i);
        continue;
      }
      switch (c) {
        case '(': case '[': case '{': open.push_back(c); break;
        case '<':
          if (angles) open.push_back(c);
          break;
        case '>':
          if (i > 0 && t[i - 1] == '=') break;
          if (!angles) break;
          if (open.empty()) return npos;
          open.pop_back();
          break;
        case ')': case ']': case '}': {
          const char want = c == ')' ? '(' : c == ']' ? '[' : '{';
          if (open.empty() || open.back() != want) return npos;
          open.pop_back();
          break;
        }
        case ';':
          if (open.empty() || open.back() == '<') return npos;
          break;
        default: break;
      }
      ++i;
    }
  }

  // From a bracket at i to just after its match.
  size_t skipGroup(size_t i) const {
    return scan(i + 1, std::string(1, t[i]), [](size_t end) { return end; });
  }

  // Whether the word at i is `w` followed by no identifier character.
  bool word(size_t i, std::string_view w) const {
    return t.substr(i, w.size()) == w && (i + w.size() >= stop || !isIdentChar(t[i + w.size()]));
  }

  size_t identEnd(size_t i) const {
    if (i >= stop || !isIdentStart(t[i])) return i;
    while (i < stop && isIdentChar(t[i])) ++i;
    return i;
  }

  // A type annotation from i up to the first top-level occurrence that `isEnd` accepts: the
  // position of that occurrence, or npos.
  template <typename IsEnd>
  size_t typeUntil(size_t i, IsEnd&& isEnd) const {
    return scan(i, std::string(), [&](size_t k) -> size_t {
      if (isEnd(k)) return k;
      const char c = at(k);
      if (c == ';' || c == ',' || (c == '=' && at(k + 1) != '>')) return npos;
      return kGoOn;
    });
  }

  // The end of the header of a component bound at i (just after "="), or npos.
  size_t componentValue(size_t i) const {
    i = skipSpace(i);
    if (word(i, "async")) i = skipSpace(i + 5);
    // A wrapper: whatever it wraps is the component.
    size_t w = i;
    if (word(w, "React") && w + 5 < stop && t[w + 5] == '.') w = skipSpace(w + 6);
    for (std::string_view name : {"memo", "forwardRef"}) {
      if (!word(w, name)) continue;
      size_t k = skipSpace(w + name.size());
      if (k < stop && t[k] == '<') {
        k = skipGroup(k);
        if (k == npos) return npos;
        k = skipSpace(k);
      }
      return k < stop && t[k] == '(' ? k + 1 : npos;
    }
    // An arrow function: generic parameters, then parameters in parentheses or one name.
    if (i < stop && t[i] == '<') {
      i = skipGroup(i);
      if (i == npos) return npos;
      i = skipSpace(i);
    }
    if (i < stop && t[i] == '(') {
      i = skipGroup(i);
      if (i == npos) return npos;
    } else {
      const size_t e = identEnd(i);
      if (e == i) return npos;
      i = e;
    }
    i = skipSpace(i);
    if (i < stop && t[i] == ':') {
      i = typeUntil(i + 1, [&](size_t k) { return at(k) == '=' && at(k + 1) == '>'; });
      if (i == npos) return npos;
    }
    return at(i) == '=' && at(i + 1) == '>' ? i + 2 : npos;
  }

  // The end of a component declaration whose name ends at i, or npos.
  size_t declaration(size_t i) const {
    i = skipSpace(i);
    if (i < stop && t[i] == ':') {
      i = typeUntil(i + 1, [&](size_t k) { return at(k) == '=' && at(k + 1) != '>' && at(k + 1) != '='; });
      if (i == npos) return npos;
    }
    if (at(i) != '=' || at(i + 1) == '>' || at(i + 1) == '=') return npos;
    return componentValue(i + 1);
  }
};

}  // namespace

std::vector<util::Match> typedArrowComponents(const ScriptFile& file) {
  std::vector<util::Match> out;
  const std::string_view t = file.text.text();
  for (auto& m : file.atLineStarts(*reComponentHead, "ecl")) {  // export, const, let
    const HeaderReader r{t, std::min(t.size(), static_cast<size_t>(m.end()) + kMaxHeader)};
    const size_t end = r.declaration(static_cast<size_t>(m.end()));
    if (end == npos) continue;
    m.groups[0].second = static_cast<long>(end);
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<util::Match> mergeByStart(const std::vector<util::Match>& base, const std::vector<util::Match>& extra) {
  std::vector<util::Match> out;
  out.reserve(base.size() + extra.size());
  size_t b = 0, e = 0;
  while (b < base.size() || e < extra.size()) {
    if (e == extra.size() || (b < base.size() && base[b].start() <= extra[e].start())) {
      if (e < extra.size() && extra[e].start() == base[b].start()) ++e;
      out.push_back(base[b++]);
    } else {
      out.push_back(extra[e++]);
    }
  }
  return out;
}

std::string arrowComponentPatternError() { return util::patternError({{"reComponentHead", reComponentHead.get()}}); }

}  // namespace tarnwick::outline::scriptcommon
