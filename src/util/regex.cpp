#include "util/regex.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/text.h"

namespace tarnwick::util {

namespace {

// Invalid UTF-8 bytes are replaced, one for one, by this ASCII control byte before matching:
// like U+FFFD it is a single character outside every class the patterns name, so offsets stay
// the same and `.` or `[^x]` match it.
constexpr char kInvalidStandIn = '\x1A';

// Returns the text to run RE2 on: the text itself when it is valid UTF-8, else a same-length
// copy with every invalid byte replaced.
std::string_view matchable(std::string_view text, std::string& storage) {
  // RE2 reports a group by a null pointer when it took no part: an empty text must not have one.
  if (text.data() == nullptr) return std::string_view("", 0);
  if (validUtf8(text)) return text;
  storage.assign(text);
  for (size_t i = 0; i < storage.size();) {
    auto b = static_cast<unsigned char>(storage[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    Rune r = decodeRune(text, i);
    if (r.cp == 0xFFFD && r.width == 1) storage[i] = kInvalidStandIn;
    i += r.width;
  }
  return storage;
}

// The match and its groups as offsets into text.
Match toMatch(const std::vector<re2::StringPiece>& sub, std::string_view text) {
  Match m;
  m.groups.resize(sub.size());
  for (size_t g = 0; g < sub.size(); ++g) {
    if (sub[g].data() == nullptr) {
      m.groups[g] = {-1, -1};
    } else {
      long s = sub[g].data() - text.data();
      m.groups[g] = {s, s + static_cast<long>(sub[g].size())};
    }
  }
  return m;
}

// The match loop over a text RE2 can run on as it is.
std::vector<Match> findAllMatchable(const RE2& re, std::string_view text) {
  std::vector<Match> out;
  const int ngroups = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> sub(ngroups);
  const re2::StringPiece whole(text.data(), text.size());
  size_t pos = 0;
  long prevEnd = -1;
  while (pos <= text.size()) {
    if (!re.Match(whole, pos, text.size(), RE2::UNANCHORED, sub.data(), ngroups)) break;
    long ms = sub[0].data() - text.data();
    long me = ms + static_cast<long>(sub[0].size());
    bool accept = true;
    if (me == static_cast<long>(pos) && ms == me) {
      if (ms == prevEnd) accept = false;
      // Move on by one character.
      pos += pos < text.size() ? decodeRune(text, pos).width : 1;
    } else {
      pos = static_cast<size_t>(me);
    }
    prevEnd = me;
    if (accept) out.push_back(toMatch(sub, text));
  }
  return out;
}

// Whether an offset of a valid UTF-8 text falls between two characters.
bool atCharBoundary(std::string_view text, size_t i) {
  return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

}  // namespace

PreparedText::PreparedText(std::string_view original) : original_(original) {
  text_ = matchable(original, storage_);
}

std::unique_ptr<RE2> compileRegex(std::string_view pattern) {
  RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_encoding(RE2::Options::EncodingUTF8);
  return std::make_unique<RE2>(re2::StringPiece(pattern.data(), pattern.size()), opts);
}

std::vector<Match> findAll(const RE2& re, std::string_view original) {
  std::string storage;
  return findAllMatchable(re, matchable(original, storage));
}

std::vector<Match> findAll(const RE2& re, const PreparedText& text) { return findAllMatchable(re, text.text()); }

std::vector<Match> findAllIn(const RE2& re, const PreparedText& text, size_t begin, size_t end) {
  const std::string_view t = text.text();
  if (atCharBoundary(t, begin) && atCharBoundary(t, end)) return findAllMatchable(re, t.substr(begin, end - begin));
  return findAll(re, text.original().substr(begin, end - begin));
}

namespace {

std::atomic<bool> startFilterCheck{false};
std::mutex mismatchMu;
std::vector<StartFilterMismatch> mismatches;  // guarded by mismatchMu

// Records where the matches found at the starts differ from those over the whole text.
void checkStarts(const RE2& re, std::string_view text, const std::vector<Match>& found) {
  std::vector<long> want, got;
  for (const auto& m : findAllMatchable(re, text)) want.push_back(m.start());
  for (const auto& m : found) got.push_back(m.start());
  if (want == got) return;
  StartFilterMismatch mm{re.pattern(), {}, {}};
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(mm.missed));
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(mm.extra));
  std::lock_guard<std::mutex> g(mismatchMu);
  mismatches.push_back(std::move(mm));
}

std::vector<Match> findAllAtMatchable(const RE2& re, std::string_view text, const std::vector<size_t>& starts) {
  std::vector<Match> out;
  const int ngroups = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> sub(ngroups);
  const re2::StringPiece whole(text.data(), text.size());
  size_t pos = 0;
  for (size_t s : starts) {
    if (s < pos || s >= text.size()) continue;
    if (!re.Match(whole, s, text.size(), RE2::ANCHOR_START, sub.data(), ngroups)) continue;
    out.push_back(toMatch(sub, text));
    pos = static_cast<size_t>(out.back().end());
  }
  if (startFilterCheck.load(std::memory_order_relaxed)) checkStarts(re, text, out);
  return out;
}

// RE2's \s: tab, line feed, form feed, carriage return, space.
bool isRegexSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
// RE2's \w, which decides \b.
bool isWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

void setStartFilterCheck(bool on) { startFilterCheck.store(on); }

std::vector<StartFilterMismatch> takeStartFilterMismatches() {
  std::lock_guard<std::mutex> g(mismatchMu);
  return std::exchange(mismatches, {});
}

std::vector<Match> findAllAt(const RE2& re, const PreparedText& prepared, const std::vector<size_t>& starts) {
  return findAllAtMatchable(re, prepared.text(), starts);
}

std::vector<Match> findAllAt(const RE2& re, const PreparedText& prepared, size_t begin, size_t end,
                             const std::vector<size_t>& starts) {
  const std::string_view t = prepared.text();
  if (atCharBoundary(t, begin) && atCharBoundary(t, end))
    return findAllAtMatchable(re, t.substr(begin, end - begin), starts);
  const PreparedText part(prepared.original().substr(begin, end - begin));
  return findAllAtMatchable(re, part.text(), starts);
}

IdentifierChars identifierChars(bool dollar) {
  IdentifierChars c;
  for (int b = 0; b < 256; ++b) {
    const bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || (dollar && b == '$');
    c.first[b] = letter;
    c.rest[b] = letter || (b >= '0' && b <= '9');
  }
  return c;
}

std::vector<size_t> identifierStarts(std::string_view text, const IdentifierChars& chars, std::string_view terminators) {
  std::vector<size_t> out;
  bool term[256] = {};
  for (char t : terminators) term[static_cast<unsigned char>(t)] = true;
  const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  for (size_t q = 0; q < text.size(); ++q) {
    if (!term[at(q)]) continue;
    size_t j = q;
    while (j > 0 && isRegexSpace(at(j - 1))) --j;
    const size_t runEnd = j;
    while (j > 0 && chars.rest[at(j - 1)]) --j;
    // Every offset of the identifier run that can begin the identifier at a word boundary.
    for (size_t p = j; p < runEnd; ++p) {
      const bool before = p > 0 && isWordByte(at(p - 1));
      if (chars.first[at(p)] && before != isWordByte(at(p))) out.push_back(p);
    }
  }
  return out;
}

namespace {

// The next occurrence of the literal at or after `from`, or npos. Scans 16 bytes at a time for
// places where both the literal's first and last byte stand at the right distance, and
// compares the whole literal only there.
size_t findLiteral(std::string_view text, std::string_view literal, size_t from) {
  const size_t n = text.size(), k = literal.size();
  if (k == 0 || k > n || from > n - k) return std::string_view::npos;
  const char* t = text.data();
#if defined(__SSE2__)
  if (k >= 2) {
    const __m128i first = _mm_set1_epi8(literal[0]);
    const __m128i last = _mm_set1_epi8(literal[k - 1]);
    size_t i = from;
    for (; i + 16 + k - 1 <= n; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + k - 1));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      while (mask != 0) {
        const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
        if (std::memcmp(t + i + bit + 1, literal.data() + 1, k - 2) == 0) return i + bit;
        mask &= mask - 1;
      }
    }
    from = i;
  }
#endif
  const void* hit = memmem(t + from, n - from, literal.data(), k);
  return hit == nullptr ? std::string_view::npos : static_cast<size_t>(static_cast<const char*>(hit) - t);
}

}  // namespace

std::vector<size_t> occurrences(std::string_view text, std::string_view literal) {
  std::vector<size_t> out;
  if (literal.empty()) return out;
  for (size_t i = findLiteral(text, literal, 0); i != std::string_view::npos; i = findLiteral(text, literal, i + 1))
    out.push_back(i);
  return out;
}

bool contains(std::string_view text, std::string_view literal) {
  if (literal.empty()) return true;
  return findLiteral(text, literal, 0) != std::string_view::npos;
}

bool findFirst(const RE2& re, std::string_view original, Match& out) {
  std::string storage;
  std::string_view text = matchable(original, storage);
  const int ngroups = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> sub(ngroups);
  if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, sub.data(),
                ngroups))
    return false;
  out.groups.assign(ngroups, {-1, -1});
  for (int g = 0; g < ngroups; ++g) {
    if (sub[g].data() != nullptr) {
      long s = sub[g].data() - text.data();
      out.groups[g] = {s, s + static_cast<long>(sub[g].size())};
    }
  }
  return true;
}

std::string quoteMeta(std::string_view literal) {
  return RE2::QuoteMeta(re2::StringPiece(literal.data(), literal.size()));
}

std::string patternError(std::initializer_list<std::pair<const char*, const RE2*>> patterns) {
  for (const auto& [name, re] : patterns)
    if (!re->ok()) return std::string(name) + ": " + re->error();
  return "";
}

}  // namespace tarnwick::util
