/*
 * Turns the raw text of a Twig expression into tokens, then into a tree that keeps only operands
 * and their suffix chains. tokenizeExpr classifies the input byte by byte and stamps each token
 * with the line it ends on. exprParser walks that list with one cursor: parseSequence gathers
 * operands up to a comma or a stop mark, parsePrimary builds one operand, and parseSuffixes wraps
 * it in member, index, call and filter nodes. Operators and stray punctuation yield nothing, so
 * they disappear between operands. One depth counter caps nesting; hitting the cap moves the
 * cursor to the end so every loop stops, and parseExpressionTokens reports it as an error.
 */
#include "outline/languages/twigext/expr_parser.h"

#include <array>

#include "util/text.h"

namespace tarnwick::outline::twigext {

namespace {

// ASCII white space plus the Latin-1 next-line (0x85) and no-break space (0xA0).
bool isExprSpace(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ' || c == 0x85 || c == 0xA0;
}

// Latin-1 letters: the ASCII ones, ª µ º, and 0xC0 to 0xFF without × (0xD7) and ÷ (0xF7).
bool isLatin1Letter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0xAA || c == 0xB5 || c == 0xBA ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || c >= 0xF8;
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool isPunctuation(unsigned char c) {
  switch (c) {
    case '(': case ')': case '[': case ']': case '{': case '}': case ',': case '.': case ':': case '|': case '?':
      return true;
    default:
      return false;
  }
}

bool isQuote(unsigned char c) { return c == '\'' || c == '"'; }

}  // namespace

bool isIdentifierStart(unsigned char c) { return c == '_' || isLatin1Letter(c); }
bool isIdentifierPart(unsigned char c) { return c == '_' || isLatin1Letter(c) || isDigit(c); }
bool isNumberStart(unsigned char c) { return isDigit(c); }

std::string unescapeString(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> replacements{{
      {"\\\\", "\\"}, {"\\\"", "\""}, {"\\'", "'"}, {"\\n", "\n"}, {"\\r", "\r"}, {"\\t", "\t"}}};
  // Without a backslash none of the six patterns can match, so the text is returned unchanged.
  if (text.find('\\') == std::string_view::npos) return std::string(text);
  std::string out(text);
  for (const auto& [from, to] : replacements) out = util::replaceAll(out, from, to);
  return out;
}

// Numbers take digits and dots alike, so "1.2.3" is one token and "1.x" gives "1." then the
// identifier x. An operator takes bytes until a space, letter, digit, punctuation or quote, so
// "==" and ">=" are single tokens, while "a>-b" gives ">-".
std::vector<exprToken> tokenizeExpr(std::string_view raw, int line) {
  std::vector<exprToken> tokens;
  const size_t n = raw.size();
  auto at = [&](size_t i) { return static_cast<unsigned char>(raw[i]); };
  size_t pos = 0;
  while (pos < n) {
    const unsigned char c = at(pos);
    // Tested before isExprSpace, which also matches a newline, so the line counter advances.
    if (c == '\n') {
      ++line;
      ++pos;
      continue;
    }
    if (isExprSpace(c)) {
      ++pos;
      continue;
    }
    if (isQuote(c)) {
      const size_t start = pos + 1;
      size_t i = start;
      while (i < n && at(i) != c) {
        // The byte after a backslash is skipped, so an escaped quote does not end the string; a
        // backslash as the last byte is kept as an ordinary one.
        if (at(i) == '\\' && i + 1 < n) {
          if (at(i + 1) == '\n') ++line;
          i += 2;
          continue;
        }
        if (at(i) == '\n') ++line;
        ++i;
      }
      // The string's line is the one holding its closing quote, with newlines inside the string
      // counted.
      tokens.push_back({exprString, unescapeString(raw.substr(start, i - start)), line});
      // An unterminated string takes the rest of the input.
      pos = i < n ? i + 1 : n;
      continue;
    }
    const size_t start = pos;
    exprTokenKind kind;
    if (isIdentifierStart(c)) {
      kind = exprIdentifier;
      while (pos < n && isIdentifierPart(at(pos))) ++pos;
    } else if (isNumberStart(c)) {
      kind = exprNumber;
      while (pos < n && (isDigit(at(pos)) || at(pos) == '.')) ++pos;
    } else if (isPunctuation(c)) {
      kind = exprPunctuation;
      ++pos;
    } else {
      kind = exprOperator;
      ++pos;
      while (pos < n) {
        const unsigned char d = at(pos);
        if (isExprSpace(d) || isIdentifierStart(d) || isDigit(d) || isPunctuation(d) || isQuote(d)) break;
        ++pos;
      }
    }
    tokens.push_back({kind, std::string(raw.substr(start, pos - start)), line});
  }
  return tokens;
}

bool isOpeningBracket(const exprToken& t) {
  return t.kind == exprPunctuation && (t.value == "(" || t.value == "[" || t.value == "{");
}
bool isClosingBracket(const exprToken& t) {
  return t.kind == exprPunctuation && (t.value == ")" || t.value == "]" || t.value == "}");
}

// The depth is updated before the separator test. Split on ",", the tokens of "a , f ( b , c )"
// give two parts: [a] and [f ( b , c )].
std::vector<std::vector<exprToken>> splitTopLevel(TokenSpan tokens, std::string_view separator) {
  std::vector<std::vector<exprToken>> parts(1);
  int depth = 0;
  for (const auto& t : tokens) {
    depth = nextBracketDepth(depth, t);
    if (depth == 0 && t.isPunct(separator)) {
      parts.emplace_back();
      continue;
    }
    parts.back().push_back(t);
  }
  return parts;
}

long findTopLevelIdentifier(TokenSpan tokens, std::string_view name) {
  int depth = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    depth = nextBracketDepth(depth, tokens[i]);
    if (depth == 0 && tokens[i].is(exprIdentifier, name)) return static_cast<long>(i);
  }
  return -1;
}

std::string exprTooDeepMessage(int line) {
  return "twig expression nested deeper than " + std::to_string(maxNestingDepth) + " levels at line " +
         std::to_string(line);
}

namespace {

// Punctuation values that end a sequence (besides ",", which always does). At most two.
struct stopSet {
  // Empty views never match, so the default set stops only at ",".
  stopSet() = default;
  stopSet(std::string_view x, std::string_view y = {}) : a(x), b(y) {}  // NOLINT: {")"} reads well
  std::string_view a, b;
  bool has(std::string_view v) const { return (!a.empty() && v == a) || (!b.empty() && v == b); }
};

class exprParser {
 public:
  explicit exprParser(TokenSpan tokens) : tokens_(tokens) {}

  // Every pass consumes at least one token through parsePrimary, so the loop ends. The stop token
  // is left for the caller. For "a + b" the "+" gives nothing and the result is a group of a and b
  // carrying a's line.
  ExprPtr parseSequence(stopSet stop) {
    if (!enter()) return nullptr;
    ExprList children;
    while (pos_ < tokens_.size()) {
      const exprToken& t = tokens_[pos_];
      if (t.kind == exprPunctuation && (t.value == "," || stop.has(t.value))) break;
      if (auto e = parsePrimary()) children.push_back(std::move(e));
    }
    leave();
    if (children.empty()) return nullptr;
    if (children.size() == 1) return std::move(children.front());
    const int line = children.front()->Line();
    return std::make_unique<groupExpr>(std::move(children), line);
  }

  bool tooDeep() const { return tooDeep_; }

 private:
  // Depth accounting: every nested sequence and every suffix of a chain counts one level.
  bool enter() {
    // Reaching the cap sets the flag that parseExpressionTokens turns into an error, dropping the
    // partial tree.
    if (depth_ >= maxNestingDepth) {
      tooDeep_ = true;
      pos_ = tokens_.size();  // unwinds every loop at once
      return false;
    }
    ++depth_;
    return true;
  }
  void leave() { --depth_; }

  const exprToken* peek(size_t ahead = 0) const {
    return pos_ + ahead < tokens_.size() ? &tokens_[pos_ + ahead] : nullptr;
  }
  bool nextIsPunct(std::string_view v) const {
    const exprToken* t = peek();
    return t && t->isPunct(v);
  }

  // Callers check that a token remains. The token is consumed whatever it is.
  ExprPtr parsePrimary() {
    const exprToken& t = tokens_[pos_++];
    switch (t.kind) {
      case exprIdentifier:
        return parseSuffixes(std::make_unique<nameExpr>(t.value, t.line));
      case exprString:
        return parseSuffixes(std::make_unique<stringExpr>(t.value, t.line));
      case exprNumber:
        return parseSuffixes(std::make_unique<numberExpr>(t.value, t.line));
      case exprPunctuation:
        if (t.value == "(") {
          ExprPtr inner = parseSequence({")"});
          // A missing ")" is tolerated; "()" gives an empty inner pointer, which parseSuffixes may
          // still wrap, as in «().x».
          if (nextIsPunct(")")) ++pos_;
          return parseSuffixes(std::move(inner));
        }
        if (t.value == "[") return parseSuffixes(parseArray(t.line));
        if (t.value == "{") return parseSuffixes(parseMap(t.line));
        // Closing brackets, ":", "?", "|" and "." that reach this point are dropped.
        return nullptr;
      case exprOperator:
        return nullptr;
    }
    return nullptr;
  }

  // Elements end at "," or "]"; the loop also ends when the tokens run out, so an unclosed "["
  // keeps what it has.
  ExprPtr parseArray(int line) {
    ExprList elements;
    while (pos_ < tokens_.size()) {
      if (nextIsPunct("]")) {
        ++pos_;
        break;
      }
      if (auto e = parseSequence({"]"})) elements.push_back(std::move(e));
      if (nextIsPunct(",")) ++pos_;
    }
    return std::make_unique<arrayExpr>(std::move(elements), line);
  }

  // A key without ":" gets an empty value: "{a, b: 1}" gives (a, none) and (b, 1), because the
  // value sequence stops at once at the ",".
  ExprPtr parseMap(int line) {
    std::vector<mapItemExpr> items;
    while (pos_ < tokens_.size()) {
      if (nextIsPunct("}")) {
        ++pos_;
        break;
      }
      mapItemExpr item;
      item.key = parseSequence({":", "}"});
      if (nextIsPunct(":")) ++pos_;
      item.value = parseSequence({"}"});
      items.push_back(std::move(item));
      if (nextIsPunct(",")) ++pos_;
    }
    return std::make_unique<mapExpr>(std::move(items), line);
  }

  // Empty arguments are dropped, so "f(a,,b)" gives two arguments.
  ExprList parseArguments(std::string_view end) {
    ExprList args;
    while (pos_ < tokens_.size()) {
      if (nextIsPunct(end)) {
        ++pos_;
        break;
      }
      if (auto e = parseSequence({end})) args.push_back(std::move(e));
      if (nextIsPunct(",")) ++pos_;
    }
    return args;
  }

  // Each suffix takes one depth level, and all of a chain's levels are released only at the end. A
  // chain therefore holds its levels while its index and arguments are parsed. "." and "|" count
  // only before an identifier; otherwise the chain ends and the caller drops the mark.
  // "user.name|upper(1)" gives filter(member(user, name), upper, [1]).
  ExprPtr parseSuffixes(ExprPtr expr) {
    int levels = 0;
    while (const exprToken* t = peek()) {
      if (t->kind != exprPunctuation) break;
      const exprToken* after = peek(1);
      const bool identAfter = after && after->kind == exprIdentifier;
      const int line = t->line;
      if (t->value == "." && identAfter) {
        if (!enter()) break;
        ++levels;
        pos_ += 2;
        expr = std::make_unique<memberExpr>(std::move(expr), after->value, line);
      } else if (t->value == "[") {
        if (!enter()) break;
        ++levels;
        ++pos_;
        ExprPtr index = parseSequence({"]"});
        if (nextIsPunct("]")) ++pos_;
        expr = std::make_unique<indexExpr>(std::move(expr), std::move(index), line);
      } else if (t->value == "(") {
        if (!enter()) break;
        ++levels;
        ++pos_;
        ExprList args = parseArguments(")");
        expr = std::make_unique<callExpr>(std::move(expr), std::move(args), line);
      } else if (t->value == "|" && identAfter) {
        if (!enter()) break;
        ++levels;
        pos_ += 2;
        std::string name = after->value;
        // A filter carries the line of its name, not of the "|".
        const int nameLine = after->line;
        ExprList args;
        if (nextIsPunct("(")) {
          ++pos_;
          args = parseArguments(")");
        }
        expr = std::make_unique<filterExpr>(std::move(expr), std::move(name), std::move(args), nameLine);
      } else {
        break;
      }
    }
    depth_ -= levels;
    return expr;
  }

  TokenSpan tokens_;
  size_t pos_ = 0;
  int depth_ = 0;
  bool tooDeep_ = false;
};

}  // namespace

// The top sequence stops at the first top-level comma, so "a, b" yields only a.
util::Result<ExprPtr> parseExpressionTokens(TokenSpan tokens, int line) {
  exprParser p(tokens);
  ExprPtr e = p.parseSequence({});
  if (p.tooDeep()) return util::Error(exprTooDeepMessage(line));
  return e;
}

util::Result<ExprPtr> parseExpression(std::string_view raw, int line) {
  const std::vector<exprToken> tokens = tokenizeExpr(raw, line);
  // No tokens gives an empty pointer without running the parser.
  if (tokens.empty()) return ExprPtr{};
  return parseExpressionTokens(tokens, line);
}

}  // namespace tarnwick::outline::twigext
