/*
 * UTF-8 decoding and encoding, Unicode white-space trimming, case mapping and folding through ICU,
 * quoting in Go's %q style, and plain split, join and replace on byte strings. decodeRune is the
 * shared step: each decoding helper walks the string with it, and a U+FFFD of width 1 marks one
 * invalid byte, since a real encoded U+FFFD has width 3. toLower and foldCase copy such a byte
 * unchanged, equalFold matches it only to the same byte, and goQuote writes it as \xNN.
 */
#include "util/text.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <cstring>

namespace tarnwick::util {

// Requires i < s.size(). Lead bytes 0x80–0xC1 and 0xF5–0xFF fail at once; overlong three- and
// four-byte forms, surrogates and values above 0x10FFFF fail after decoding. Example:
// "\xE2\x82\xAC" gives (0x2<<12)|(0x02<<6)|0x2C = 0x20AC, width 3.
Rune decodeRune(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  auto cont = [&](size_t k) -> int {
    // A sequence cut short by the end of s counts as invalid, so it decodes as U+FFFD of width 1.
    if (i + k >= s.size()) return -1;
    auto b = static_cast<unsigned char>(s[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    int c1 = cont(1);
    if (c1 >= 0) return {static_cast<char32_t>(((b0 & 0x1F) << 6) | c1), 2};
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    int c1 = cont(1), c2 = cont(2);
    if (c1 >= 0 && c2 >= 0) {
      char32_t cp = ((b0 & 0x0F) << 12) | (c1 << 6) | c2;
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return {cp, 3};
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    int c1 = cont(1), c2 = cont(2), c3 = cont(3);
    if (c1 >= 0 && c2 >= 0 && c3 >= 0) {
      char32_t cp = ((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3;
      if (cp >= 0x10000 && cp <= 0x10FFFF) return {cp, 4};
    }
  }
  return {0xFFFD, 1};
}

// Picks the one- to four-byte form by the size of cp alone; it relies on callers passing a valid
// code point, such as decodeRune or ICU returns.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // Runs of ASCII, eight bytes at a time.
    while (i + 8 <= s.size()) {
      uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      // A set high bit means a non-ASCII byte somewhere in these eight; the byte loop below takes
      // over from the word's first byte.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= s.size()) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Rune r = decodeRune(s, i);
    // Only width 1 marks a bad byte; a validly encoded U+FFFD passes.
    if (r.cp == 0xFFFD && r.width == 1) return false;
    i += r.width;
  }
  return true;
}

bool isSpaceRune(char32_t cp) {
  switch (cp) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    Rune r = decodeRune(s, start);
    if (!isSpaceRune(r.cp)) break;
    start += r.width;
  }
  size_t end = s.size();
  // Trims from the end, decoding the last whole sequence so a multi-byte space such as "\xC2\xA0"
  // is removed as one unit.
  while (end > start) {
    // Step back to the start of the last code point.
    size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && end - k < 4) --k;
    Rune r = decodeRune(s, k);
    if (k + r.width != end) {  // not a whole sequence: the last byte stands alone
      // Example: "a\xA0" steps back to 'a', which decodes with width 1 and so does not reach end;
      // the lone 0xA0 is decoded instead as U+FFFD and stops trimming, though the code point
      // U+00A0 counts as space.
      k = end - 1;
      r = decodeRune(s, k);
    }
    if (!isSpaceRune(r.cp)) break;
    end = k;
  }
  return s.substr(start, end - start);
}

std::string trimSpaceCopy(std::string_view s) { return std::string(trimSpace(s)); }

namespace {
template <class F>
std::string mapRunes(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // For an ASCII byte the ICU lower-case and fold mappings return ASCII, so narrowing to char
      // loses nothing.
      out += static_cast<char>(f(b));
      ++i;
      continue;
    }
    Rune r = decodeRune(s, i);
    if (r.cp == 0xFFFD && r.width == 1) {
      out += s[i];  // invalid byte kept as is
    } else {
      appendUtf8(out, f(r.cp));
    }
    i += r.width;
  }
  return out;
}
char32_t lowerRune(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }
char32_t foldRune(char32_t c) {
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}
}  // namespace

std::string toLower(std::string_view s) { return mapRunes(s, lowerRune); }
std::string foldCase(std::string_view s) { return mapRunes(s, foldRune); }

// Compares code point by code point under simple folding, so "ß" and "ss" are unequal; strings of
// different length match only when both are used up together.
bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    Rune ra = decodeRune(a, i), rb = decodeRune(b, j);
    bool invA = ra.cp == 0xFFFD && ra.width == 1 && static_cast<unsigned char>(a[i]) >= 0x80;
    bool invB = rb.cp == 0xFFFD && rb.width == 1 && static_cast<unsigned char>(b[j]) >= 0x80;
    if (invA || invB) {
      // An invalid byte equals only the very same invalid byte, never a code point.
      if (!(invA && invB) || a[i] != b[j]) return false;
    } else if (ra.cp != rb.cp && foldRune(ra.cp) != foldRune(rb.cp)) {
      return false;
    }
    i += ra.width;
    j += rb.width;
  }
  return i == a.size() && j == b.size();
}

std::string goQuote(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    Rune r = decodeRune(s, i);
    auto b = static_cast<unsigned char>(s[i]);
    if (r.width == 1 && r.cp == 0xFFFD && b >= 0x80) {
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
      i += 1;
      continue;
    }
    char32_t c = r.cp;
    switch (c) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default: {
        bool printable;
        if (c < 0x80) {
          printable = c >= 0x20 && c < 0x7F;
        } else {
          int8_t t = u_charType(static_cast<UChar32>(c));
          printable = !(t == U_CONTROL_CHAR || t == U_FORMAT_CHAR || t == U_SPACE_SEPARATOR ||
                        t == U_LINE_SEPARATOR || t == U_PARAGRAPH_SEPARATOR || t == U_UNASSIGNED ||
                        t == U_PRIVATE_USE_CHAR || t == U_SURROGATE);
        }
        if (printable) {
          // A printable character is copied as its original bytes, not re-encoded.
          out.append(s.substr(i, r.width));
        } else if (c < 0x80) {
          out += "\\x";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else if (c < 0x10000) {
          out += "\\u";
          for (int k = 12; k >= 0; k -= 4) out += hex[(c >> k) & 15];
        } else {
          out += "\\U";
          for (int k = 28; k >= 0; k -= 4) out += hex[(c >> k) & 15];
        }
      }
    }
    i += r.width;
  }
  out += '"';
  return out;
}

// substr clamps to s, so a prefix longer than s just compares unequal.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view x) {
  return s.size() >= x.size() && s.substr(s.size() - x.size()) == x;
}

// Keeps empty fields: "a,,b" split on "," gives {"a", "", "b"}, and an empty s gives {""}. An
// empty sep returns s whole as the only element.
std::vector<std::string> splitString(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t k = s.find(sep, start);
    if (k == std::string_view::npos || sep.empty()) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, k - start));
    start = k + sep.size();
  }
}

std::string joinStrings(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Replaces non-overlapping matches left to right: "aaa" with "aa" to "X" gives "Xa". An empty from
// returns s unchanged.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string out;
  size_t start = 0;
  while (true) {
    size_t k = s.find(from, start);
    if (k == std::string_view::npos) break;
    out.append(s.substr(start, k - start));
    out.append(to);
    start = k + from.size();
  }
  out.append(s.substr(start));
  return out;
}

}  // namespace tarnwick::util
