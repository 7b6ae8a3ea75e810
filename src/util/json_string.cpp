#include "util/json_string.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/text.h"

namespace tarnwick::util {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The first position from `i` on whose byte is not kept as it is: a control character, the
// quote, the backslash, or a byte of a multi-byte character.
size_t plainEnd(const unsigned char* p, size_t i, size_t n) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Signed: bytes from 0x80 on are negative, so one comparison finds them and the controls.
    const __m128i special =
        _mm_or_si128(_mm_cmplt_epi8(x, space), _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)));
    const int mask = _mm_movemask_epi8(special);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < n; ++i) {
    const unsigned char c = p[i];
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return i;
  }
  return n;
}

void appendEscapedAscii(std::string& out, unsigned char c) {
  switch (c) {
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    default: {
      static constexpr char hex[] = "0123456789abcdef";
      const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      out.append(esc, 6);
      return;
    }
  }
}

// The bytes a character led by `lead` may have next: its second byte's range (the first
// continuation is narrower after E0, ED, F0 and F4, so no overlong form, surrogate or code point
// past U+10FFFF passes) and how many continuation bytes it has. Zero when `lead` cannot start a
// character.
struct LeadRule {
  unsigned char lo, hi;
  int continuations;
};

LeadRule leadRule(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {0x80, 0xBF, 1};
  if (lead == 0xE0) return {0xA0, 0xBF, 2};
  if (lead == 0xED) return {0x80, 0x9F, 2};
  if (lead >= 0xE1 && lead <= 0xEF) return {0x80, 0xBF, 2};
  if (lead == 0xF0) return {0x90, 0xBF, 3};
  if (lead >= 0xF1 && lead <= 0xF3) return {0x80, 0xBF, 3};
  if (lead == 0xF4) return {0x80, 0x8F, 3};
  return {0, 0, 0};
}

// Appends the character that starts at `i` (a byte from 0x80 on) and returns where the next one
// starts. A valid character is kept. A byte that cannot start one becomes U+FFFD. A character cut
// short (by a byte that cannot continue it, or by the end) becomes one U+FFFD, and the byte that
// cut it is read again as the start of what follows.
size_t appendMultiByte(std::string& out, const unsigned char* p, size_t i, size_t n) {
  const LeadRule rule = leadRule(p[i]);
  if (rule.continuations == 0) {
    out += kReplacement;
    return i + 1;
  }
  size_t k = i + 1;
  for (int c = 0; c < rule.continuations; ++c, ++k) {
    const unsigned char lo = c == 0 ? rule.lo : 0x80, hi = c == 0 ? rule.hi : 0xBF;
    if (k == n || p[k] < lo || p[k] > hi) {
      out += kReplacement;
      return k;
    }
  }
  out.append(reinterpret_cast<const char*>(p + i), k - i);
  return k;
}

}  // namespace

// At most how many bytes `s` takes escaped: a byte that is kept takes one; the quote, the
// backslash and the control characters with a short escape two, the other control characters
// six; a byte of a multi-byte character takes one when the character is valid and is part of a
// run of one to three bytes replaced by three bytes when it is not, so three is its bound.
size_t jsonEscapedBound(std::string_view s) {
  size_t extra = 0;
  for (unsigned char c : s) extra += (c < 0x20) * 5 + (c == '"' || c == '\\') + (c >= 0x80) * 2;
  return s.size() + extra;
}

void appendJsonStringBody(std::string& out, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const size_t end = plainEnd(p, i, n);
    if (end > i) out.append(s.data() + i, end - i);
    i = end;
    if (i == n) break;
    if (p[i] < 0x80) {
      appendEscapedAscii(out, p[i]);
      ++i;
    } else {
      i = appendMultiByte(out, p, i, n);
    }
  }
}

void appendJsonStringHtmlSafe(std::string& out, std::string_view s) {
  out += '"';
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b >= 0x20 && b != '"' && b != '\\' && b != '<' && b != '>' && b != '&') {
        ++i;
        continue;
      }
      out.append(s.substr(start, i - start));
      appendEscapedAscii(out, b);
      start = ++i;
      continue;
    }
    const Rune r = decodeRune(s, i);
    if (r.cp == 0xFFFD && r.width == 1) {
      out.append(s.substr(start, i - start));
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    if (r.cp == 0x2028 || r.cp == 0x2029) {
      out.append(s.substr(start, i - start));
      out += r.cp == 0x2028 ? "\\u2028" : "\\u2029";
      i += r.width;
      start = i;
      continue;
    }
    i += r.width;
  }
  out.append(s.substr(start));
  out += '"';
}

}  // namespace tarnwick::util
