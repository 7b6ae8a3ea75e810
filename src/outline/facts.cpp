/*
 * Stores declaration facts compactly: each record holds a line, a kind and three offsets into one
 * byte buffer, where a text sits as a varint length then its bytes. Offset 0 is one zero byte,
 * read back as the empty text. add reuses texts of the previous record only; shrink_to_fit
 * rewrites the buffer so each distinct text appears once.
 */
#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

#include "outline/extractor.h"

namespace tarnwick::outline {

FactList::FactList(const std::vector<DeclFact>& facts) {
  records_.reserve(facts.size());
  for (const DeclFact& f : facts) add(f.what, f.owner, f.member, f.type, f.line);
  shrink_to_fit();
}

FactList::View FactList::operator[](size_t i) const {
  const Record& r = records_[i];
  return View{r.what, textAt(r.owner), textAt(r.member), textAt(r.type), static_cast<long long>(r.line)};
}

std::string_view FactList::textAt(uint32_t at) const {
  size_t len = 0;
  int shift = 0;
  for (;;) {
    // Seven bits per byte, lowest first, a set high bit meaning more follow: bytes 0xAC 0x02 give
    // 0x2C + (2 << 7) = 300.
    const auto b = static_cast<unsigned char>(texts_[at++]);
    len |= static_cast<size_t>(b & 0x7f) << shift;
    if ((b & 0x80) == 0) break;
    shift += 7;
  }
  return std::string_view(texts_.data() + at, len);
}

uint32_t FactList::text(std::string_view s) {
  // The zero byte must sit at offset 0 before any text is placed, so every empty text can point
  // there.
  if (texts_.empty()) texts_.push_back('\0');
  if (s.empty()) return 0;
  if (!records_.empty()) {
    const Record& last = records_.back();
    for (uint32_t at : {last.owner, last.member, last.type})
      if (textAt(at) == s) return at;
  }
  // A view into this buffer would dangle once push_back reallocates, so it is copied first and
  // stored by recursion.
  if (!texts_.empty() && s.data() >= texts_.data() && s.data() < texts_.data() + texts_.size()) {
    const std::string own(s);  // a text of this list: growing the buffer would move it
    return text(own);
  }
  const auto at = static_cast<uint32_t>(texts_.size());
  for (size_t n = s.size(); ; n >>= 7) {
    if (n < 0x80) {
      texts_.push_back(static_cast<char>(n));
      break;
    }
    texts_.push_back(static_cast<char>((n & 0x7f) | 0x80));
  }
  texts_.insert(texts_.end(), s.begin(), s.end());
  return at;
}

void FactList::add(DeclFact::What what, std::string_view owner, std::string_view member, std::string_view type,
                   long long line) {
  Record r;
  r.what = what;
  // Out-of-range lines are clamped, not wrapped: -5 is stored as 0.
  r.line = static_cast<uint32_t>(std::clamp<long long>(line, 0, std::numeric_limits<uint32_t>::max()));
  r.owner = text(owner);
  r.member = text(member);
  r.type = text(type);
  records_.push_back(r);
}

void FactList::clear() {
  records_.clear();
  texts_.clear();
}

void FactList::shrink_to_fit() {
  std::vector<char> texts;
  texts.reserve(texts_.size());
  std::unordered_map<std::string_view, uint32_t> seen;
  seen.reserve(records_.size() * 2);
  auto keep = [&](uint32_t& at) {
    const std::string_view s = textAt(at);
    if (s.empty()) {
      at = 0;
      return;
    }
    auto [it, fresh] = seen.try_emplace(s, 0);
    if (fresh) {
      if (texts.empty()) texts.push_back('\0');
      it->second = static_cast<uint32_t>(texts.size());
      // Copying from `at`, not from the view's start, moves the length header with the bytes.
      texts.insert(texts.end(), texts_.begin() + at, texts_.begin() + (s.data() + s.size() - texts_.data()));
    }
    at = it->second;
  };
  for (Record& r : records_) {
    keep(r.owner);
    keep(r.member);
    keep(r.type);
  }
  // A list whose texts are all empty still needs the zero byte offset 0 points at.
  if (records_.empty()) texts.clear();
  else if (texts.empty()) texts.push_back('\0');
  texts.shrink_to_fit();
  texts_ = std::move(texts);  // the views in `seen` are of the old buffer, not used past here
  records_.shrink_to_fit();
}

std::vector<DeclFact> FactList::toVector() const {
  std::vector<DeclFact> out;
  out.reserve(size());
  for (const View& v : *this) out.push_back(v.copy());
  return out;
}

bool FactList::operator==(const FactList& o) const {
  // Texts compare by content, not offset, so differently laid-out buffers can be equal.
  if (size() != o.size()) return false;
  for (size_t i = 0; i < size(); ++i) {
    const View a = (*this)[i], b = o[i];
    if (a.what != b.what || a.line != b.line || a.owner != b.owner || a.member != b.member || a.type != b.type)
      return false;
  }
  return true;
}

}  // namespace tarnwick::outline
