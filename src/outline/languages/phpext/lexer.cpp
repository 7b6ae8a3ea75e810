#include "outline/languages/phpext/lexer.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace tarnwick::outline::phpext {

namespace {

// Byte classes, looked up in one table: a name's first byte, a name's later bytes, a digit,
// white space.
enum : uint8_t { kNameStart = 1, kNameChar = 2, kDigit = 4, kSpace = 8 };
struct ByteClasses {
  std::array<uint8_t, 256> of{};
  constexpr ByteClasses() {
    for (int c = 0; c < 256; ++c) {
      const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
      const bool dig = c >= '0' && c <= '9';
      const bool sp = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
      of[c] = static_cast<uint8_t>((start ? kNameStart | kNameChar : 0) | (dig ? kDigit | kNameChar : 0) | (sp ? kSpace : 0));
    }
  }
};
constexpr ByteClasses kByteClasses;

bool nameStart(unsigned char c) { return (kByteClasses.of[c] & kNameStart) != 0; }
bool nameChar(unsigned char c) { return (kByteClasses.of[c] & kNameChar) != 0; }
bool digit(unsigned char c) { return (kByteClasses.of[c] & kDigit) != 0; }
bool space(unsigned char c) { return (kByteClasses.of[c] & kSpace) != 0; }

bool startsWithFold(std::string_view s, size_t at, std::string_view lowerWord) {
  if (s.size() - at < lowerWord.size()) return false;
  for (size_t k = 0; k < lowerWord.size(); ++k) {
    char c = s[at + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerWord[k]) return false;
  }
  return true;
}

// The operators read as one token; the rest of the punctuation is one byte each.
constexpr std::array<std::string_view, 35> kOperators = {
    "?->", "<=>", "===", "!==", "**=", "...", "<<=", ">>=", "?\?=", "::", "->", "=>", "==", "!=", "<>", "<=", ">=", "&&",
    "||",  "??",  "++",  "--",  "+=",  "-=",  "*=",  "/=",  ".=",  "%=", "&=", "|=", "^=", "<<", ">>", "**", "?>"};

// Per first byte, the operators above that start with it, in the order above (the longer first).
struct OperatorsByByte {
  std::array<std::array<uint8_t, 8>, 256> ops{};  // indices into kOperators
  std::array<uint8_t, 256> count{};

  constexpr OperatorsByByte() {
    for (size_t k = 0; k < kOperators.size(); ++k) {
      const auto b = static_cast<unsigned char>(kOperators[k][0]);
      ops[b][count[b]++] = static_cast<uint8_t>(k);
    }
  }
};
constexpr OperatorsByByte kOperatorsByByte;

// The length of the operator at `i`: the first of the list that matches, else one byte.
size_t operatorLength(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  for (uint8_t n = 0; n < kOperatorsByByte.count[b]; ++n) {
    const std::string_view op = kOperators[kOperatorsByByte.ops[b][n]];
    if (s.compare(i, op.size(), op) == 0) return op.size();
  }
  return 1;
}

class Scanner {
 public:
  explicit Scanner(std::string_view src) : s_(src) {}

  void run(std::vector<Token>& out) {
    out.clear();
    size_t i = openTag(0);
    while (i < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i]);
      if (space(c)) {
        ++i;
        continue;
      }
      const size_t start = i;
      if (c == '#' && i + 1 < s_.size() && s_[i + 1] == '[') {
        out.push_back(Token{TokKind::Attribute, static_cast<uint32_t>(i), 2});
        i += 2;
        continue;
      }
      if (c == '#' || (c == '/' && i + 1 < s_.size() && s_[i + 1] == '/')) {
        i = lineCommentEnd(i);
        continue;
      }
      if (c == '/' && i + 1 < s_.size() && s_[i + 1] == '*') {
        i = blockCommentEnd(i + 2);
        continue;
      }
      if (c == '?' && i + 1 < s_.size() && s_[i + 1] == '>') {
        // The closing tag ends a statement; what follows is text up to the next opening tag.
        out.push_back(Token{TokKind::Punct, static_cast<uint32_t>(i), 2});
        i = openTag(i + 2);
        continue;
      }
      if (c == '$' && i + 1 < s_.size() && nameStart(static_cast<unsigned char>(s_[i + 1]))) {
        i += 2;
        while (i < s_.size() && nameChar(static_cast<unsigned char>(s_[i]))) ++i;
        out.push_back(Token{TokKind::Variable, static_cast<uint32_t>(start), static_cast<uint32_t>(i - start)});
        continue;
      }
      if (nameStart(c) || (c == '\\' && i + 1 < s_.size() && nameStart(static_cast<unsigned char>(s_[i + 1])))) {
        i = nameEnd(i);
        // b"..." and b'...' are strings.
        if (i == start + 1 && (c == 'b' || c == 'B') && i < s_.size() && (s_[i] == '"' || s_[i] == '\'')) {
          i = s_[i] == '"' ? doubleQuotedEnd(i + 1, '"') : singleQuotedEnd(i + 1);
          out.push_back(Token{TokKind::String, static_cast<uint32_t>(start), static_cast<uint32_t>(i - start)});
          continue;
        }
        out.push_back(Token{TokKind::Name, static_cast<uint32_t>(start), static_cast<uint32_t>(i - start)});
        continue;
      }
      if (digit(c) || (c == '.' && i + 1 < s_.size() && digit(static_cast<unsigned char>(s_[i + 1])))) {
        while (i < s_.size() && (nameChar(static_cast<unsigned char>(s_[i])) || s_[i] == '.')) ++i;
        out.push_back(Token{TokKind::Number, static_cast<uint32_t>(start), static_cast<uint32_t>(i - start)});
        continue;
      }
      if (c == '\'' || c == '"' || c == '`') {
        i = c == '\'' ? singleQuotedEnd(i + 1) : doubleQuotedEnd(i + 1, static_cast<char>(c));
        out.push_back(Token{TokKind::String, static_cast<uint32_t>(start), static_cast<uint32_t>(i - start)});
        continue;
      }
      if (c == '<' && s_.compare(i, 3, "<<<") == 0) {
        if (const size_t e = heredocEnd(i + 3); e != 0) {
          out.push_back(Token{TokKind::String, static_cast<uint32_t>(start), static_cast<uint32_t>(e - start)});
          i = e;
          continue;
        }
      }
      const size_t len = operatorLength(s_, i);
      out.push_back(Token{TokKind::Punct, static_cast<uint32_t>(i), static_cast<uint32_t>(len)});
      i += len;
    }
  }

 private:
  // The offset after the next opening tag at or after `i` ("<?php" or "<?="); the end without one.
  size_t openTag(size_t i) const {
    while (true) {
      const size_t at = s_.find("<?", i);
      if (at == std::string_view::npos) return s_.size();
      if (s_.compare(at + 2, 1, "=") == 0) return at + 3;
      if (startsWithFold(s_, at + 2, "php") &&
          (at + 5 >= s_.size() || space(static_cast<unsigned char>(s_[at + 5]))))
        return at + 5;
      i = at + 2;
    }
  }

  // The offset after the "*/" closing a block comment whose text starts at `from` (the end
  // without one). Found by its "/": a doc comment has a "*" on every line, a "/" seldom.
  size_t blockCommentEnd(size_t from) const {
    const char* base = s_.data();
    for (size_t p = from + 1; p < s_.size();) {
      const void* hit = std::memchr(base + p, '/', s_.size() - p);
      if (hit == nullptr) break;
      const size_t slash = static_cast<size_t>(static_cast<const char*>(hit) - base);
      if (base[slash - 1] == '*') return slash + 1;
      p = slash + 1;
    }
    return s_.size();
  }

  size_t nameEnd(size_t i) const {
    if (s_[i] == '\\') ++i;
    while (i < s_.size()) {
      if (nameChar(static_cast<unsigned char>(s_[i]))) ++i;
      else if (s_[i] == '\\' && i + 1 < s_.size() && nameStart(static_cast<unsigned char>(s_[i + 1]))) ++i;
      else break;
    }
    return i;
  }

  // A line comment runs to the line's end or to a closing tag, which it leaves.
  size_t lineCommentEnd(size_t i) const {
    while (i < s_.size() && s_[i] != '\n') {
      if (s_[i] == '?' && i + 1 < s_.size() && s_[i + 1] == '>') return i;
      ++i;
    }
    return i;
  }

  // After the opening quote at i - 1: the offset after the closing one (the end without one). A
  // backslash escapes the byte after it, so a quote ends the string when an even number of
  // backslashes stands right before it.
  size_t singleQuotedEnd(size_t i) const {
    const char* base = s_.data();
    for (size_t p = i; p < s_.size();) {
      const void* hit = std::memchr(base + p, '\'', s_.size() - p);
      if (hit == nullptr) break;
      const size_t quote = static_cast<size_t>(static_cast<const char*>(hit) - base);
      size_t slashes = 0;
      while (quote - slashes > i && base[quote - slashes - 1] == '\\') ++slashes;
      if (slashes % 2 == 0) return quote + 1;
      p = quote + 1;
    }
    return s_.size();
  }

  // After an interpolation's "{$" at `i`: the offset after its closing brace, strings inside it
  // skipped.
  size_t interpolationEnd(size_t i) const {
    int depth = 1;
    while (i < s_.size()) {
      const char c = s_[i];
      if (c == '\'') i = singleQuotedEnd(i + 1);
      else if (c == '"') i = doubleQuotedEnd(i + 1, '"');
      else if (c == '{') ++depth, ++i;
      else if (c == '}') {
        ++i;
        if (--depth == 0) return i;
      } else ++i;
    }
    return s_.size();
  }

  size_t doubleQuotedEnd(size_t i, char quote) const {
    while (i < s_.size()) {
      const char c = s_[i];
      if (c == '\\') i += 2;
      else if (c == quote) return i + 1;
      else if (c == '{' && i + 1 < s_.size() && s_[i + 1] == '$') i = interpolationEnd(i + 1);
      else ++i;
    }
    return s_.size();
  }

  // After "<<<" at `i`: the end of the heredoc or nowdoc, or 0 when no label follows.
  size_t heredocEnd(size_t i) const {
    while (i < s_.size() && (s_[i] == ' ' || s_[i] == '\t')) ++i;
    char quote = 0;
    if (i < s_.size() && (s_[i] == '\'' || s_[i] == '"')) quote = s_[i++];
    const size_t labelStart = i;
    if (i >= s_.size() || !nameStart(static_cast<unsigned char>(s_[i]))) return 0;
    while (i < s_.size() && nameChar(static_cast<unsigned char>(s_[i]))) ++i;
    const std::string_view label = s_.substr(labelStart, i - labelStart);
    if (quote != 0) {
      if (i >= s_.size() || s_[i] != quote) return 0;
      ++i;
    }
    if (i < s_.size() && s_[i] == '\r') ++i;
    if (i >= s_.size() || s_[i] != '\n') return 0;
    // The body ends at a line holding the label after optional indentation, not followed by a
    // name character.
    size_t line = i + 1;
    while (line < s_.size()) {
      size_t k = line;
      while (k < s_.size() && (s_[k] == ' ' || s_[k] == '\t')) ++k;
      if (s_.compare(k, label.size(), label) == 0 &&
          (k + label.size() >= s_.size() || !nameChar(static_cast<unsigned char>(s_[k + label.size()]))))
        return k + label.size();
      const size_t nl = s_.find('\n', line);
      if (nl == std::string_view::npos) break;
      line = nl + 1;
    }
    return s_.size();
  }

  std::string_view s_;
};

}  // namespace

void tokenize(std::string_view src, std::vector<Token>& out) { Scanner(src).run(out); }

}  // namespace tarnwick::outline::phpext
