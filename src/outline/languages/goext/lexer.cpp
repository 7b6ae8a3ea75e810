/*
 * Scans Go source bytes into tokens for the parser. Lexer::next skips blanks and comments, then
 * dispatches on the first byte to the identifier, number, string, rune or operator scanners, each
 * of which advances a byte index passed by reference. Two members carry state between calls: i_ is
 * where the next scan starts, and insertSemi_ is set after a token that may end a statement, so
 * the next newline, line-ending comment or end of file comes back as a Semicolon with newline set.
 * NUL and non-ASCII bytes go through decode, which checks the UTF-8. Problems found inside a
 * comment or literal are kept and thrown only once its end is found, while an unterminated one
 * fails at once.
 */
#include "outline/languages/goext/lexer.h"

#include <unicode/uchar.h>

#include <cstdio>
#include <cstring>

#include "util/text.h"

namespace tarnwick::outline::goext {
namespace {

constexpr char32_t kBom = 0xFEFF;
constexpr char32_t kRuneError = 0xFFFD;

// Setting bit 0x20 maps 'A'..'Z' onto 'a'..'z', and no other byte lands in that range, so one
// comparison covers both cases.
bool isAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isDecimal(int c) { return c >= '0' && c <= '9'; }
// The same bit trick folds 'A'..'F' onto 'a'..'f'.
bool isHex(int c) { return isDecimal(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
// Only meaningful for ASCII letters. The end-of-input value -1 from scanNumber's ch stays -1, so
// it matches no letter.
int lower(int c) { return c | 0x20; }

// A letter is any code point in one of ICU's five letter general categories; other categories,
// digits included, do not start an identifier.
bool isUnicodeLetter(char32_t cp) {
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER: return true;
    default: return false;
  }
}
// Only the decimal-digit category counts, so other numeric characters end an identifier.
bool isUnicodeDigit(char32_t cp) { return u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER; }

// Printable as Go's strconv.IsPrint: letters, marks, numbers, punctuation, symbols and ' '.
bool isPrint(char32_t cp) {
  // Space is the one separator treated as printable; every other separator, control, format,
  // private-use, surrogate or unassigned code point is not.
  if (cp == ' ') return true;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_UNASSIGNED:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return false;
    default: return true;
  }
}

// Go's %#U: U+0023 '#' (the quoted character only when printable).
std::string hashU(char32_t cp) {
  // %04X pads to at least four hex digits, so 0x23 gives "U+0023 '#'", 0x7 gives "U+0007" without
  // a quoted part, and code points above 0xFFFF print five or six digits.
  char buf[32];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  std::string out = buf;
  if (isPrint(cp)) {
    out += " '";
    util::appendUtf8(out, cp);
    out += "'";
  }
  return out;
}

// Go's %q of a byte or rune: '8', 'e', '\x00'.
std::string quoteChar(char32_t cp) {
  // A quote or backslash gets a backslash, printable ASCII goes in as is, and other ASCII
  // (controls and DEL) becomes a two-digit lowercase \x escape. Anything at or above 0x80 is
  // appended as UTF-8 with no escaping.
  std::string out = "'";
  if (cp == '\'' || cp == '\\') {
    out += '\\';
    out += static_cast<char>(cp);
  } else if (cp < 0x80 && cp >= 0x20 && cp != 0x7F) {
    out += static_cast<char>(cp);
  } else if (cp < 0x80) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
    out += buf;
  } else {
    util::appendUtf8(out, cp);
  }
  return out + "'";
}

// The prefix '0' stands for a legacy octal literal, a leading zero with no letter after it; prefix
// 0 (none) and any other value name a decimal literal.
const char* litname(int prefix) {
  switch (prefix) {
    case 'x': return "hexadecimal literal";
    case 'o':
    case '0': return "octal literal";
    case 'b': return "binary literal";
    default: return "decimal literal";
  }
}

// Index of the first misplaced '_' in a number literal, or -1.
int invalidSep(std::string_view x) {
  // d holds the class of the previous character: '0' for a digit, '_' for a separator and '.' for
  // anything else. Starting at '.' makes a leading '_' an error, while a 0x/0o/0b prefix starts at
  // '0' so "0x_1" passes. For "1__2" the second '_' follows a '_' and index 2 is returned; for
  // "1_.5" the '.' follows a '_' and index 1 is returned.
  int x1 = ' ';
  int d = '.';
  size_t i = 0;
  if (x.size() >= 2 && x[0] == '0') {
    x1 = lower(static_cast<unsigned char>(x[1]));
    if (x1 == 'x' || x1 == 'o' || x1 == 'b') {
      d = '0';
      i = 2;
    }
  }
  for (; i < x.size(); ++i) {
    int p = d;
    d = static_cast<unsigned char>(x[i]);
    if (d == '_') {
      if (p != '0') return static_cast<int>(i);
    } else if (isDecimal(d) || (x1 == 'x' && isHex(d))) {
      d = '0';
    } else {
      if (p == '_') return static_cast<int>(i) - 1;
      d = '.';
    }
  }
  // A literal ending in '_', such as "1_", reports its last index.
  if (d == '_') return static_cast<int>(x.size()) - 1;
  return -1;
}

struct Keyword {
  const char* text;
  Tok tok;
};
// Searched linearly by lookupWord, which compares the first character, then the length, then the
// bytes.
constexpr Keyword kKeywords[] = {
    {"break", Tok::Break},   {"case", Tok::Case},       {"chan", Tok::Chan},
    {"const", Tok::Const},   {"continue", Tok::Continue}, {"default", Tok::Default},
    {"defer", Tok::Defer},   {"else", Tok::Else},       {"fallthrough", Tok::Fallthrough},
    {"for", Tok::For},       {"func", Tok::Func},       {"go", Tok::Go},
    {"goto", Tok::Goto},     {"if", Tok::If},           {"import", Tok::Import},
    {"interface", Tok::Interface}, {"map", Tok::Map},   {"package", Tok::Package},
    {"range", Tok::Range},   {"return", Tok::Return},   {"select", Tok::Select},
    {"struct", Tok::Struct}, {"switch", Tok::Switch},   {"type", Tok::Type},
    {"var", Tok::Var},
};

Tok lookupWord(const char* s, size_t n) {
  // The bounds come from this table: its shortest words have 2 letters, its longest 11, and its
  // first letters run from 'b' to 'v'. Anything outside is an identifier without a scan.
  if (n < 2 || n > 11 || s[0] < 'b' || s[0] > 'v') return Tok::Ident;
  for (const auto& k : kKeywords)
    if (k.text[0] == s[0] && std::strlen(k.text) == n && std::memcmp(k.text, s, n) == 0) return k.tok;
  return Tok::Ident;
}

}  // namespace

std::string_view tokString(Tok t) {
  // Indexed by the numeric value of Tok, so the order must match the enum exactly; the
  // static_assert checks only the count.
  static constexpr const char* names[] = {
      "ILLEGAL", "EOF", "IDENT", "INT", "FLOAT", "IMAG", "CHAR", "STRING",
      "+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "&^",
      "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=", "&^=",
      "&&", "||", "<-", "++", "--", "==", "<", ">", "=", "!", "!=", "<=", ">=", ":=", "...",
      "(", "[", "{", ",", ".", ")", "]", "}", ";", ":", "~",
      "break", "case", "chan", "const", "continue", "default", "defer", "else", "fallthrough", "for",
      "func", "go", "goto", "if", "import", "interface", "map", "package", "range", "return", "select",
      "struct", "switch", "type", "var",
  };
  static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(Tok::Var) + 1);
  return names[static_cast<size_t>(t)];
}

// Five levels of binary operator. Every other token gets 0, which is below the lowest prec1 (1)
// that parseBinaryExpr uses, so it ends an expression.
int precedence(Tok t) {
  switch (t) {
    case Tok::LOr: return 1;
    case Tok::LAnd: return 2;
    case Tok::Eql:
    case Tok::Neq:
    case Tok::Lss:
    case Tok::Leq:
    case Tok::Gtr:
    case Tok::Geq: return 3;
    case Tok::Add:
    case Tok::Sub:
    case Tok::Or:
    case Tok::Xor: return 4;
    case Tok::Mul:
    case Tok::Quo:
    case Tok::Rem:
    case Tok::Shl:
    case Tok::Shr:
    case Tok::And:
    case Tok::AndNot: return 5;
    default: return 0;
  }
}

// Skipping here moves only the scan start; token offsets stay relative to the start of src, so the
// first token after the mark is at offset 3.
Lexer::Lexer(std::string_view src) : src_(src) {
  if (src_.size() >= 3 && static_cast<unsigned char>(src_[0]) == 0xEF &&
      static_cast<unsigned char>(src_[1]) == 0xBB && static_cast<unsigned char>(src_[2]) == 0xBF)
    i_ = 3;  // a byte-order mark at the start is ignored
}

// Offsets are narrowed to 32 bits; parseGo turns away content of UINT32_MAX bytes or more, so
// every offset fits.
void Lexer::fail(size_t offset, std::string message) const {
  throw SyntaxError{static_cast<uint32_t>(offset), std::move(message)};
}

// Only the first problem is recorded in *err; later calls leave it alone. A malformed sequence
// returns width 1 and U+FFFD, so callers step one byte and keep scanning.
int Lexer::decode(size_t i, char32_t& cp, SyntaxError* err) const {
  auto set = [&](const char* msg) {
    if (err != nullptr && err->message.empty()) *err = SyntaxError{static_cast<uint32_t>(i), msg};
  };
  const auto* s = reinterpret_cast<const unsigned char*>(src_.data());
  size_t n = src_.size();
  unsigned char c = s[i];
  if (c == 0) {
    cp = 0;
    set("illegal character NUL");
    return 1;
  }
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  int width = 0;
  char32_t v = 0, min = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    width = 2, v = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    width = 3, v = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    width = 4, v = c & 0x07, min = 0x10000;
  }
  // Lead bytes outside the three ranges leave width at 0 and fail here, as does a sequence cut off
  // by the end of the input.
  bool ok = width > 0 && i + width <= n;
  for (int k = 1; ok && k < width; ++k) {
    // Each continuation byte must have 10 in its top two bits and adds six bits to v. After one
    // bad byte the loop stops, and the caller rescans that byte as a new character.
    if ((s[i + k] & 0xC0) != 0x80) ok = false;
    v = (v << 6) | (s[i + k] & 0x3F);
  }
  // Rejects overlong forms (a value below the minimum for its width, e.g. E0 80 80 gives 0 <
  // 0x800), values past 0x10FFFF and the surrogate range.
  if (ok && (v < min || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000))) ok = false;
  if (!ok) {
    cp = kRuneError;
    set("illegal UTF-8 encoding");
    return 1;
  }
  cp = v;
  // A mark past the start is decoded with its full width, and the error is recorded.
  if (v == kBom && i > 0) set("illegal byte order mark");
  return width;
}

// Whether the comment(s) starting at i (a '/') run to the end of the line or of the file, so that
// a semicolon goes before them.
bool Lexer::commentReachesLineEnd(size_t i) const {
  size_t n = src_.size();
  while (i + 1 < n && src_[i] == '/' && (src_[i + 1] == '/' || src_[i + 1] == '*')) {
    if (src_[i + 1] == '/') return true;
    i += 2;
    bool closed = false;
    while (i < n) {
      char c = src_[i];
      if (c == '\n') return true;
      ++i;
      if (c == '*' && i < n && src_[i] == '/') {
        ++i;
        closed = true;
        break;
      }
    }
    if (!closed) return true;
    while (i < n && (src_[i] == ' ' || src_[i] == '\t' || src_[i] == '\r')) ++i;
    if (i >= n || src_[i] == '\n') return true;
  }
  return false;
}

// A "//line" or "/*line" comment with a malformed line or column number is an error.
void Lexer::lineDirective(size_t start, size_t end, bool block) const {
  std::string_view text = src_.substr(start, end - start);
  if (block) text.remove_suffix(2);
  text.remove_prefix(7);
  size_t offs = start + 7;
  // Returns 0 when there is no colon, 1 for an empty or non-decimal tail and 2 for a number, with
  // idx at the first digit. At most 19 digits are read, so num cannot overflow an unsigned long
  // long.
  auto trailing = [](std::string_view t, size_t& idx, unsigned long long& num) {
    size_t colon = t.rfind(':');
    if (colon == std::string_view::npos) return 0;  // no ":"
    idx = colon + 1;
    std::string_view digits = t.substr(idx);
    if (digits.empty() || digits.size() > 19) return 1;  // bad number
    num = 0;
    for (char c : digits) {
      if (!isDecimal(c)) return 1;
      num = num * 10 + static_cast<unsigned>(c - '0');
    }
    return 2;
  };
  size_t i = 0;
  unsigned long long n = 0;
  int r = trailing(text, i, n);
  // Text with no colon is not a position directive and is left alone.
  if (r == 0) return;
  if (r == 1) fail(offs + i, "invalid line number: " + std::string(text.substr(i)));
  constexpr unsigned long long kMax = (1ULL << 30) - 1;
  size_t i2 = 0;
  unsigned long long n2 = 0;
  // A second number before the last colon means the form is file:line:col. The swap then makes i
  // point at the line digits and i2 at the column digits. Trimming text back to the column's colon
  // makes text.substr(i) just the line number for the message.
  int r2 = trailing(text.substr(0, i - 1), i2, n2);
  unsigned long long line = n;
  if (r2 == 2) {
    std::swap(i, i2);
    line = n2;
    unsigned long long col = n;
    if (col == 0 || col > kMax) fail(offs + i2, "invalid column number: " + std::string(text.substr(i2)));
    text = text.substr(0, i2 - 1);
  }
  // For "//line a.go:0:5" the column 5 passes, the line is 0, and the error is "invalid line
  // number: 0" at the offset of that 0. For "//line a:b:5" the text before the last colon is not a
  // number, so 5 is taken as the line and "a:b" as the file name.
  if (line == 0 || line > kMax) fail(offs + i, "invalid line number: " + std::string(text.substr(i)));
}

// On entry src_[i] is '/' and the next byte is '/' or '*'; on return i is past the comment. For a
// line comment, i is left on the newline, so the newline is still scanned as whitespace or as a
// semicolon.
void Lexer::skipComment(size_t& i) {
  size_t start = i;
  size_t n = src_.size();
  SyntaxError inner;
  char32_t cp;
  bool block = src_[i + 1] == '*';
  i += 2;
  if (!block) {
    while (i < n && src_[i] != '\n') {
      unsigned char c = static_cast<unsigned char>(src_[i]);
      if (c == 0 || c >= 0x80)
        i += decode(i, cp, &inner);
      else
        ++i;
    }
    // Encoding errors inside the comment are thrown only after its end is found.
    if (!inner.message.empty()) throw inner;
    size_t end = i;
    if (end > start && src_[end - 1] == '\r') --end;
    // A line comment is checked as a directive only at the very start of a line; a block comment
    // anywhere. A '\r' before the newline is not part of the directive text.
    if ((start == 0 || src_[start - 1] == '\n') && src_.substr(start + 2, 5) == "line ") lineDirective(start, end, false);
    return;
  }
  for (;;) {
    // An unclosed block comment fails at its start, before any encoding error found inside it.
    if (i >= n) fail(start, "comment not terminated");
    unsigned char c = static_cast<unsigned char>(src_[i]);
    if (c == '*' && i + 1 < n && src_[i + 1] == '/') {
      i += 2;
      break;
    }
    if (c == 0 || c >= 0x80)
      i += decode(i, cp, &inner);
    else
      ++i;
  }
  if (!inner.message.empty()) throw inner;
  if (src_.substr(start + 2, 5) == "line ") lineDirective(start, i, true);
}

// ASCII letters, digits and '_' take the fast loop. A non-ASCII character is decoded, and bad
// encoding throws. A character that is not a Unicode letter or digit ends the identifier without
// being consumed, as does any other ASCII byte, NUL included.
void Lexer::scanIdentTail(size_t& i) {
  const auto* s = reinterpret_cast<const unsigned char*>(src_.data());
  size_t n = src_.size();
  for (;;) {
    while (i < n && (isAsciiLetter(s[i]) || isDecimal(s[i]) || s[i] == '_')) ++i;
    if (i >= n || s[i] < 0x80) return;
    char32_t cp;
    SyntaxError err;
    int w = decode(i, cp, &err);
    if (!err.message.empty()) throw err;
    if (!isUnicodeLetter(cp) && !isUnicodeDigit(cp)) return;
    i += w;
  }
}

// Entered with i at a digit, or at a '.' that has a digit after it. digits() returns a bit mask: 1
// when it saw a digit and 2 when it saw a '_'. For bases up to 10 it takes every decimal digit and
// records the first one at or above the base in invalid, so "0b102" is scanned whole before it is
// judged.
Tok Lexer::scanNumber(size_t& i) {
  size_t n = src_.size();
  auto ch = [&](size_t k) -> int { return k < n ? static_cast<unsigned char>(src_[k]) : -1; };
  size_t offs = i;
  Tok tok = Tok::Illegal;
  int base = 10, prefix = 0, digsep = 0;
  long invalid = -1;
  // The toolchain reports every problem of a literal; the first by position is the one it shows.
  SyntaxError first{UINT32_MAX, {}};
  // Keeps the problem with the smallest offset; a tie goes to the message that sorts first, so the
  // result does not depend on the order of the checks.
  auto error = [&](size_t at, std::string msg) {
    if (at < first.offset || (at == first.offset && msg < first.message))
      first = SyntaxError{static_cast<uint32_t>(at), std::move(msg)};
  };
  auto digits = [&](int b, bool track) {
    int ds = 0;
    if (b <= 10) {
      int max = '0' + b;
      while (isDecimal(ch(i)) || ch(i) == '_') {
        int d = 1;
        if (ch(i) == '_')
          d = 2;
        else if (ch(i) >= max && track && invalid < 0)
          invalid = static_cast<long>(i);
        ds |= d;
        ++i;
      }
    } else {
      while (isHex(ch(i)) || ch(i) == '_') {
        ds |= ch(i) == '_' ? 2 : 1;
        ++i;
      }
    }
    return ds;
  };
  if (ch(i) != '.') {
    tok = Tok::Int;
    if (ch(i) == '0') {
      ++i;
      switch (lower(ch(i))) {
        case 'x': ++i, base = 16, prefix = 'x'; break;
        case 'o': ++i, base = 8, prefix = 'o'; break;
        case 'b': ++i, base = 2, prefix = 'b'; break;
        // A leading '0' with no letter is a legacy octal literal. The '0' counts as a digit, so
        // "0" alone passes the "no digits" check.
        default: base = 8, prefix = '0', digsep = 1; break;
      }
    }
    digsep |= digits(base, true);
  }
  if (ch(i) == '.') {
    tok = Tok::Float;
    if (prefix == 'o' || prefix == 'b') error(i, std::string("invalid radix point in ") + litname(prefix));
    ++i;
    digsep |= digits(base, true);
  }
  // For "0x" no digit follows the prefix, giving "hexadecimal literal has no digits" at the end of
  // the literal.
  if ((digsep & 1) == 0) error(i, std::string(litname(prefix)) + " has no digits");
  int e = lower(ch(i));
  if (e == 'e' || e == 'p') {
    if (e == 'e' && prefix != 0 && prefix != '0')
      error(i, quoteChar(static_cast<char32_t>(ch(i))) + " exponent requires decimal mantissa");
    else if (e == 'p' && prefix != 'x')
      error(i, quoteChar(static_cast<char32_t>(ch(i))) + " exponent requires hexadecimal mantissa");
    ++i;
    tok = Tok::Float;
    if (ch(i) == '+' || ch(i) == '-') ++i;
    // Exponent digits are always decimal, and track is false, so they never record an invalid
    // digit.
    int ds = digits(10, false);
    digsep |= ds;
    if ((ds & 1) == 0) error(i, "exponent has no digits");
  } else if (prefix == 'x' && tok == Tok::Float) {
    error(i, "hexadecimal mantissa requires a 'p' exponent");
  }
  // The 'i' suffix makes any literal imaginary, whatever its base.
  if (ch(i) == 'i') {
    tok = Tok::Imag;
    ++i;
  }
  std::string_view lit = src_.substr(offs, i - offs);
  // An invalid digit counts only while the literal stays an integer: "09" fails with "invalid
  // digit '9' in octal literal", while "09.5" is a valid float.
  if (tok == Tok::Int && invalid >= 0)
    error(static_cast<size_t>(invalid),
          "invalid digit " + quoteChar(static_cast<unsigned char>(src_[static_cast<size_t>(invalid)])) + " in " +
              litname(prefix));
  // invalidSep runs only when a '_' was seen.
  if (digsep & 2) {
    int k = invalidSep(lit);
    if (k >= 0) error(offs + static_cast<size_t>(k), "'_' must separate successive digits");
  }
  if (!first.message.empty()) throw first;
  return tok;
}

// Scans an escape after its backslash (i at the character after it). Returns false, with err set
// when not set yet, on a malformed escape.
bool Lexer::scanEscape(size_t& i, char quote, SyntaxError& err) const {
  // For octal escapes i is not advanced, because the first digit is one of the three. Every
  // numeric form must give exactly count digits of its base.
  size_t n = src_.size();
  auto set = [&](size_t at, std::string msg) {
    if (err.message.empty()) err = SyntaxError{static_cast<uint32_t>(at), std::move(msg)};
    return false;
  };
  size_t offs = i;
  int count = 0;
  uint32_t base = 0, max = 0;
  int c = i < n ? static_cast<unsigned char>(src_[i]) : -1;
  switch (c) {
    case 'a': case 'b': case 'f': case 'n': case 'r': case 't': case 'v': case '\\':
      ++i;
      return true;
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7':
      count = 3, base = 8, max = 255;
      break;
    case 'x': ++i, count = 2, base = 16, max = 255; break;
    case 'u': ++i, count = 4, base = 16, max = 0x10FFFF; break;
    case 'U': ++i, count = 8, base = 16, max = 0x10FFFF; break;
    default:
      if (c == quote) {
        ++i;
        return true;
      }
      // Only the quote of the enclosing literal is escapable: \' inside a string and \" inside a
      // rune are unknown escapes. End of input (c < 0) has its own message.
      return set(offs, c < 0 ? "escape sequence not terminated" : "unknown escape sequence");
  }
  uint32_t x = 0;
  for (; count > 0; --count) {
    if (i >= n) return set(i, "escape sequence not terminated");
    int d = static_cast<unsigned char>(src_[i]);
    uint32_t v = isDecimal(d) ? static_cast<uint32_t>(d - '0')
                 : (lower(d) >= 'a' && lower(d) <= 'f') ? static_cast<uint32_t>(lower(d) - 'a' + 10) : 16;
    // A non-digit ends the escape here with i on it, so the caller goes on scanning from that
    // character. NUL or non-ASCII bytes are decoded so the message shows the whole code point. If
    // decoding fails, that error is recorded first and wins.
    if (v >= base) {
      char32_t cp = static_cast<char32_t>(d);
      if (d == 0 || d >= 0x80) {
        SyntaxError charErr;
        decode(i, cp, &charErr);
        if (!charErr.message.empty()) set(i, charErr.message);
      }
      return set(i, "illegal character " + hashU(cp) + " in escape sequence");
    }
    x = x * base + v;
    ++i;
  }
  if (x > max || (x >= 0xD800 && x < 0xE000)) return set(offs, "escape sequence is invalid Unicode code point");
  return true;
}

void Lexer::scanString(size_t& i) {
  // i is past the opening quote, so start is the quote itself. A newline or end of input fails
  // there, even after an escape or encoding error was recorded.
  size_t start = i - 1;
  size_t n = src_.size();
  SyntaxError inner;
  char32_t cp;
  for (;;) {
    if (i >= n || src_[i] == '\n') fail(start, "string literal not terminated");
    unsigned char c = static_cast<unsigned char>(src_[i]);
    if (c == '"') {
      ++i;
      break;
    }
    if (c == '\\') {
      ++i;
      scanEscape(i, '"', inner);
    } else if (c == 0 || c >= 0x80) {
      i += decode(i, cp, &inner);
    } else {
      ++i;
    }
  }
  if (!inner.message.empty()) throw inner;
}

// A raw string may span lines and has no escapes; only NUL and UTF-8 problems are checked inside
// it.
void Lexer::scanRawString(size_t& i) {
  size_t start = i - 1;
  size_t n = src_.size();
  SyntaxError inner;
  char32_t cp;
  for (;;) {
    if (i >= n) fail(start, "raw string literal not terminated");
    unsigned char c = static_cast<unsigned char>(src_[i]);
    if (c == '`') {
      ++i;
      break;
    }
    if (c == 0 || c >= 0x80)
      i += decode(i, cp, &inner);
    else
      ++i;
  }
  if (!inner.message.empty()) throw inner;
}

void Lexer::scanRune(size_t& i) {
  size_t start = i - 1;
  size_t n = src_.size();
  SyntaxError inner;
  // count adds one per character: an escape counts once, and a multibyte character counts once
  // because decode advances by its width.
  bool valid = true;
  int count = 0;
  char32_t cp;
  for (;;) {
    if (i >= n || src_[i] == '\n') fail(start, "rune literal not terminated");
    unsigned char c = static_cast<unsigned char>(src_[i]);
    if (c == '\'') {
      ++i;
      break;
    }
    ++count;
    if (c == '\\') {
      ++i;
      if (!scanEscape(i, '\'', inner)) valid = false;
    } else if (c == 0 || c >= 0x80) {
      i += decode(i, cp, &inner);
    } else {
      ++i;
    }
  }
  // The count is checked only when every escape was valid: '' and 'ab' give "illegal rune
  // literal", while a bad escape throws its own error below.
  if (valid && count != 1) fail(start, "illegal rune literal");
  if (!inner.message.empty()) throw inner;
}

void Lexer::next(Token& t) {
  const char* s = src_.data();
  size_t n = src_.size();
  size_t i = i_;
  for (;;) {
    // white space
    while (i < n) {
      char c = s[i];
      // A newline is whitespace only when no semicolon is pending; otherwise it stops here and
      // becomes the semicolon in the switch below.
      if (c == ' ' || c == '\t' || c == '\r' || (c == '\n' && !insertSemi_))
        ++i;
      else
        break;
    }
    t.pos = static_cast<uint32_t>(i);
    t.newline = false;
    t.len = 0;
    if (i >= n) {
      i_ = i;
      // At the end, a pending semicolon is returned once with pos at the end of the input. i_
      // stays at the end, so every later call returns Eof.
      if (insertSemi_) {
        insertSemi_ = false;
        t.tok = Tok::Semicolon;
        t.newline = true;
        return;
      }
      t.tok = Tok::Eof;
      return;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '/' && i + 1 < n && (s[i + 1] == '/' || s[i + 1] == '*')) {
      // The inserted semicolon is placed at the comment, and the comment is not consumed. The next
      // call finds insertSemi_ cleared and skips it.
      if (insertSemi_ && commentReachesLineEnd(i)) {
        insertSemi_ = false;
        i_ = i;
        t.tok = Tok::Semicolon;
        t.newline = true;
        return;
      }
      skipComment(i);
      // When insertSemi_ was set, a skipped comment ends before the line does, so a token follows
      // on the same line and sets the flag again. When it was clear, the newline after a line
      // comment is skipped as whitespace.
      insertSemi_ = false;
      continue;
    }
    break;
  }
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t start = i;
  bool semi = false;
  Tok tok;
  // Each helper is called after the first character has been consumed. For "<<=", four() takes the
  // second '<' and then the '=' and returns ShlAssign.
  auto two = [&](Tok one, Tok withEq) {
    if (i < n && s[i] == '=') {
      ++i;
      return withEq;
    }
    return one;
  };
  auto three = [&](Tok one, Tok withEq, char c2, Tok doubled) {
    if (i < n && s[i] == '=') {
      ++i;
      return withEq;
    }
    if (i < n && s[i] == c2) {
      ++i;
      return doubled;
    }
    return one;
  };
  auto four = [&](Tok one, Tok withEq, char c2, Tok doubled, Tok doubledEq) {
    if (i < n && s[i] == '=') {
      ++i;
      return withEq;
    }
    if (i < n && s[i] == c2) {
      ++i;
      if (i < n && s[i] == '=') {
        ++i;
        return doubledEq;
      }
      return doubled;
    }
    return one;
  };
  // Only words that start with an ASCII letter or '_' are looked up as keywords; a word starting
  // with a Unicode letter is an Ident.
  if (isAsciiLetter(c) || c == '_') {
    ++i;
    scanIdentTail(i);
    tok = lookupWord(s + start, i - start);
    // Identifiers, the keywords break, continue, fallthrough and return, literals, ')', ']', '}',
    // '++' and '--' are the tokens after which a newline ends the statement.
    semi = tok == Tok::Ident || tok == Tok::Break || tok == Tok::Continue || tok == Tok::Fallthrough ||
           tok == Tok::Return;
  } else if (isDecimal(c) || (c == '.' && i + 1 < n && isDecimal(s[i + 1]))) {
    tok = scanNumber(i);
    semi = true;
  } else if (c >= 0x80 || c == 0) {
    char32_t cp;
    SyntaxError err;
    int w = decode(i, cp, &err);
    // A NUL byte, invalid UTF-8 and a mark past the start all throw here. A mark at offset 0 was
    // skipped by the constructor.
    if (!err.message.empty()) throw err;
    if (isUnicodeLetter(cp)) {
      i += w;
      scanIdentTail(i);
      tok = Tok::Ident;
      semi = true;
    } else {
      // A non-ASCII character that is not a letter, such as a Unicode digit at the start of a
      // word, is an illegal character.
      if (cp != kBom) fail(i, "illegal character " + hashU(cp));
      // A byte-order mark past the start was reported by decode; never reached.
      i += w;
      tok = Tok::Illegal;
      semi = insertSemi_;
    }
  } else {
    ++i;
    switch (c) {
      // Reached only when a semicolon is pending, since the whitespace loop skips a newline
      // otherwise.
      case '\n':
        insertSemi_ = false;
        i_ = i;
        t.tok = Tok::Semicolon;
        t.newline = true;
        return;
      case '"': scanString(i), tok = Tok::String, semi = true; break;
      case '\'': scanRune(i), tok = Tok::Char, semi = true; break;
      case '`': scanRawString(i), tok = Tok::String, semi = true; break;
      case ':': tok = two(Tok::Colon, Tok::Define); break;
      case '.':
        tok = Tok::Period;
        if (i + 1 < n && s[i] == '.' && s[i + 1] == '.') {
          i += 2;
          tok = Tok::Ellipsis;
        }
        break;
      case ',': tok = Tok::Comma; break;
      // A written ';' has newline false and len 1, which lets the parser's messages tell it from a
      // line end.
      case ';': tok = Tok::Semicolon; break;
      case '(': tok = Tok::LParen; break;
      case ')': tok = Tok::RParen, semi = true; break;
      case '[': tok = Tok::LBrack; break;
      case ']': tok = Tok::RBrack, semi = true; break;
      case '{': tok = Tok::LBrace; break;
      case '}': tok = Tok::RBrace, semi = true; break;
      case '+':
        tok = three(Tok::Add, Tok::AddAssign, '+', Tok::Inc);
        semi = tok == Tok::Inc;
        break;
      case '-':
        tok = three(Tok::Sub, Tok::SubAssign, '-', Tok::Dec);
        semi = tok == Tok::Dec;
        break;
      case '*': tok = two(Tok::Mul, Tok::MulAssign); break;
      case '/': tok = two(Tok::Quo, Tok::QuoAssign); break;
      case '%': tok = two(Tok::Rem, Tok::RemAssign); break;
      case '^': tok = two(Tok::Xor, Tok::XorAssign); break;
      case '<':
        // "<-" is checked before four(), so "<-" is an arrow and never a less-than followed by a
        // minus.
        if (i < n && s[i] == '-') {
          ++i;
          tok = Tok::Arrow;
        } else {
          tok = four(Tok::Lss, Tok::Leq, '<', Tok::Shl, Tok::ShlAssign);
        }
        break;
      case '>': tok = four(Tok::Gtr, Tok::Geq, '>', Tok::Shr, Tok::ShrAssign); break;
      case '=': tok = two(Tok::Assign, Tok::Eql); break;
      case '!': tok = two(Tok::Not, Tok::Neq); break;
      case '&':
        if (i < n && s[i] == '^') {
          ++i;
          tok = two(Tok::AndNot, Tok::AndNotAssign);
        } else {
          tok = three(Tok::And, Tok::AndAssign, '&', Tok::LAnd);
        }
        break;
      case '|': tok = three(Tok::Or, Tok::OrAssign, '|', Tok::LOr); break;
      case '~': tok = Tok::Tilde; break;
      // Any other ASCII byte, such as '$', '@', '?' or a control character, is illegal.
      default: fail(start, "illegal character " + hashU(c));
    }
  }
  // The value chosen for this token decides whether the next newline becomes a semicolon.
  insertSemi_ = semi;
  i_ = i;
  t.tok = tok;
  t.pos = static_cast<uint32_t>(start);
  t.len = static_cast<uint32_t>(i - start);
}

}  // namespace tarnwick::outline::goext
