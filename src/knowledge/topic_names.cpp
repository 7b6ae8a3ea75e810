/*
 * Checks and shows topic names, and proposes near matches for a missing one. checkTopicFileName
 * keeps a name to one path component. validateTopic adds the rules for names: no surrounding white
 * space, no control bytes, no leading dot, no ".mdk" ending and a size limit. displayTopic decides
 * when a name must be Go-quoted in messages. suggestTopics ranks candidates by case-folded edit
 * distance over code points, for topicNotFound to list.
 */
#include "knowledge/topic_names.h"

#include <algorithm>

#include "util/text.h"

namespace tarnwick::knowledge {

namespace {

bool hasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    // Only C0 controls and DEL count; every byte of a multibyte UTF-8 sequence is 0x80 or above,
    // so those bytes never match.
    return b < 0x20 || b == 0x7F;
  });
}

util::Error invalidName(std::string_view topic) { return util::Error("invalid topic name: " + displayTopic(topic)); }

std::u32string codePoints(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    // One element per decoded rune, so distances count characters rather than bytes.
    util::Rune r = util::decodeRune(s, i);
    out += r.cp;
    i += r.width;
  }
  return out;
}

// Levenshtein distance, or limit + 1 as soon as it must exceed `limit`.
size_t boundedDistance(const std::u32string& a, const std::u32string& b, size_t limit) {
  const size_t n = a.size(), m = b.size();
  // The length difference is a lower bound on the distance: lengths 3 and 7 with limit 2 return 3
  // without building a row.
  if ((n > m ? n - m : m - n) > limit) return limit + 1;
  std::vector<size_t> prev(m + 1), cur(m + 1);
  for (size_t j = 0; j <= m; ++j) prev[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    cur[0] = i;
    size_t rowMin = cur[0];
    for (size_t j = 1; j <= m; ++j) {
      size_t subst = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, subst});
      rowMin = std::min(rowMin, cur[j]);
    }
    // A row's minimum never drops in later rows, so once it exceeds the limit the final distance
    // must too.
    if (rowMin > limit) return limit + 1;
    // After the swap, prev holds the last row computed, which is why prev[m] is the answer.
    std::swap(prev, cur);
  }
  return prev[m];
}

}  // namespace

util::Status checkTopicFileName(std::string_view topic) {
  if (topic.find('/') != std::string_view::npos || topic.find('\\') != std::string_view::npos ||
      topic.find('\0') != std::string_view::npos || topic == "." || topic == "..") {
    return invalidName(topic);
  }
  return {};
}

util::Status validateTopic(std::string_view topic) {
  if (auto st = checkTopicFileName(topic); !st.ok()) return st;
  // Names starting with "." are refused, which keeps them apart from the hidden temporary files
  // (kTempPrefix).
  if (util::trimSpace(topic).empty() || util::trimSpace(topic).size() != topic.size() || hasControl(topic) ||
      util::startsWith(topic, ".") || util::endsWith(topic, ".mdk") || topic.size() > kMaxTopicBytes) {
    return invalidName(topic);
  }
  return {};
}

bool fitsIndexHeading(std::string_view topic) { return !hasControl(topic); }

std::string displayTopic(std::string_view topic) {
  // An empty name, white space at either end, a control byte or invalid UTF-8 makes it quoted: "
  // x" shows as "\" x\"".
  const bool plain = !topic.empty() && util::trimSpace(topic).size() == topic.size() && !hasControl(topic) &&
                     util::validUtf8(topic);
  return plain ? std::string(topic) : util::goQuote(topic);
}

std::vector<std::string> suggestTopics(std::string_view wanted, const std::vector<std::string>& candidates,
                                       size_t limit) {
  constexpr size_t kMaxDistance = 2;
  const std::u32string want = codePoints(util::foldCase(wanted));
  struct Scored {
    size_t distance;
    const std::string* name;
  };
  std::vector<Scored> close;
  for (const auto& c : candidates) {
    // The exact name asked for is never suggested, though one differing only in case is (distance
    // 0).
    if (c == wanted) continue;
    size_t d = boundedDistance(want, codePoints(util::foldCase(c)), kMaxDistance);
    // A distance as long as the name itself says nothing ("a" is not a near miss of "b").
    if (d == 0 || (d <= kMaxDistance && d < want.size())) close.push_back({d, &c});
  }
  // Equal distances are ordered by name in byte order, so the output does not depend on the order
  // of the candidates.
  std::sort(close.begin(), close.end(), [](const Scored& a, const Scored& b) {
    return a.distance != b.distance ? a.distance < b.distance : *a.name < *b.name;
  });
  std::vector<std::string> out;
  for (size_t i = 0; i < close.size() && i < limit; ++i) out.push_back(*close[i].name);
  return out;
}

namespace {

// A topic name in a message, quoted once: 'name', or Go-quoted when it needs escapes or shows
// white space at its ends.
std::string quotedTopic(std::string_view topic) {
  std::string shown = displayTopic(topic);
  return shown == topic ? "'" + shown + "'" : shown;
}

}  // namespace

std::string topicNotFound(std::string_view topic, const std::vector<std::string>& suggestions) {
  std::string msg = "topic " + quotedTopic(topic) + " not found";
  if (!suggestions.empty()) {
    msg += "; did you mean: ";
    for (size_t i = 0; i < suggestions.size(); ++i) {
      if (i > 0) msg += ", ";
      msg += quotedTopic(suggestions[i]);
    }
    msg += "?";
  }
  return msg;
}

}  // namespace tarnwick::knowledge
