#pragma once
// Twig expressions: a byte-level tokenizer and a permissive parser.
//
// The analysis needs only operands and their suffixes (member access, index, call, filter), so
// the parser drops every operator and puts the operands of an operator expression side by side
// in a group. Syntax never fails: any token list gives a tree or nothing. The one failure is
// nesting deeper than maxNestingDepth, reported with the line the caller names.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "outline/languages/twigext/ast.h"
#include "util/error.h"

namespace tarnwick::outline::twigext {

using TokenSpan = std::span<const exprToken>;

// Cuts `raw`, which starts on line `line`, into tokens.
std::vector<exprToken> tokenizeExpr(std::string_view raw, int line);

// Byte classes; each byte is read as a Latin-1 character.
bool isIdentifierStart(unsigned char c);
bool isIdentifierPart(unsigned char c);
bool isNumberStart(unsigned char c);

// The six escapes a Twig string knows, replaced one after another over the whole text.
std::string unescapeString(std::string_view text);

// Tokenizes and parses `raw`; no tokens gives an empty pointer. The error (nesting too deep)
// names `line`.
util::Result<ExprPtr> parseExpression(std::string_view raw, int line);
util::Result<ExprPtr> parseExpressionTokens(TokenSpan tokens, int line);

// The message for an expression nested past maxNestingDepth.
std::string exprTooDeepMessage(int line);

// Cuts the tokens at every top-level punctuation token equal to `separator` (dropped). Always at
// least one part; a trailing separator gives an empty last part.
std::vector<std::vector<exprToken>> splitTopLevel(TokenSpan tokens, std::string_view separator);

// Index of the first identifier token with exactly this value at bracket depth zero, or -1.
long findTopLevelIdentifier(TokenSpan tokens, std::string_view name);

// Bracket depth bookkeeping shared with the tag parser: "(", "[", "{" open, ")", "]", "}" close,
// never below zero.
bool isOpeningBracket(const exprToken& t);
bool isClosingBracket(const exprToken& t);
inline int nextBracketDepth(int depth, const exprToken& t) {
  if (isOpeningBracket(t)) return depth + 1;
  if (isClosingBracket(t)) return depth > 0 ? depth - 1 : 0;
  return depth;
}

}  // namespace tarnwick::outline::twigext
