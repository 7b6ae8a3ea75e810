#include "util/regex.h"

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

}  // namespace

std::unique_ptr<RE2> compileRegex(std::string_view pattern) {
  RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_encoding(RE2::Options::EncodingUTF8);
  return std::make_unique<RE2>(re2::StringPiece(pattern.data(), pattern.size()), opts);
}

std::vector<Match> findAll(const RE2& re, std::string_view original) {
  std::vector<Match> out;
  std::string storage;
  std::string_view text = matchable(original, storage);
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
    if (accept) {
      Match m;
      m.groups.resize(ngroups);
      for (int g = 0; g < ngroups; ++g) {
        if (sub[g].data() == nullptr) {
          m.groups[g] = {-1, -1};
        } else {
          long s = sub[g].data() - text.data();
          m.groups[g] = {s, s + static_cast<long>(sub[g].size())};
        }
      }
      out.push_back(std::move(m));
    }
  }
  return out;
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

bool matchesAnywhere(const RE2& re, std::string_view original) {
  std::string storage;
  std::string_view text = matchable(original, storage);
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

std::string quoteMeta(std::string_view literal) {
  return RE2::QuoteMeta(re2::StringPiece(literal.data(), literal.size()));
}

}  // namespace tarnwick::util
