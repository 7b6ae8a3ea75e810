#pragma once
// The Go lexer: turns source bytes into tokens with byte offsets, inserting semicolons at line ends
// as the language defines, skipping comments and a byte-order mark at the very start. The first
// lexical error is thrown as a SyntaxError; the messages are the Go toolchain's.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::outline::goext {

// Token kinds in the Go toolchain's order (operators grouped so precedence is a table lookup).
enum class Tok : uint8_t {
  Illegal,
  Eof,
  // literals
  Ident,
  Int,
  Float,
  Imag,
  Char,
  String,
  // operators
  Add, Sub, Mul, Quo, Rem, And, Or, Xor, Shl, Shr, AndNot,
  AddAssign, SubAssign, MulAssign, QuoAssign, RemAssign, AndAssign, OrAssign, XorAssign, ShlAssign,
  ShrAssign, AndNotAssign,
  LAnd, LOr, Arrow, Inc, Dec, Eql, Lss, Gtr, Assign, Not, Neq, Leq, Geq, Define, Ellipsis,
  LParen, LBrack, LBrace, Comma, Period, RParen, RBrack, RBrace, Semicolon, Colon, Tilde,
  // keywords
  Break, Case, Chan, Const, Continue, Default, Defer, Else, Fallthrough, For, Func, Go, Goto, If,
  Import, Interface, Map, Package, Range, Return, Select, Struct, Switch, Type, Var,
};

inline bool isLiteral(Tok t) { return t >= Tok::Ident && t <= Tok::String; }
// The token's text as the toolchain prints it in messages ("EOF", "+", "func", "IDENT").
std::string_view tokString(Tok t);
// Binary operator precedence, 0 for every other token.
int precedence(Tok t);

// The first syntax or lexical error: a byte offset and the message.
struct SyntaxError {
  uint32_t offset;
  std::string message;
};

struct Token {
  Tok tok = Tok::Illegal;
  uint32_t pos = 0;  // byte offset of the token's first byte
  uint32_t len = 0;  // length of the literal text; 0 for a semicolon inserted at a line end
  bool newline = false;  // a semicolon inserted at a line end or at the end of the file
};

class Lexer {
 public:
  explicit Lexer(std::string_view src);
  // Scans the next token into t; throws SyntaxError on the first lexical error.
  void next(Token& t);
  std::string_view src() const { return src_; }

 private:
  [[noreturn]] void fail(size_t offset, std::string message) const;
  // Decodes the character at i (a NUL or non-ASCII byte) into cp and returns its width; a NUL,
  // invalid UTF-8 or a byte-order mark past the start sets *err (when not yet set).
  int decode(size_t i, char32_t& cp, SyntaxError* err) const;
  bool commentReachesLineEnd(size_t i) const;
  void skipComment(size_t& i);
  void lineDirective(size_t start, size_t end, bool block) const;
  Tok scanNumber(size_t& i);
  bool scanEscape(size_t& i, char quote, SyntaxError& err) const;
  void scanString(size_t& i);
  void scanRawString(size_t& i);
  void scanRune(size_t& i);
  void scanIdentTail(size_t& i);

  std::string_view src_;
  size_t i_ = 0;
  bool insertSemi_ = false;
};

}  // namespace tarnwick::outline::goext
