#pragma once
// A small PHP tokenizer: what the scoped reading of a file needs to tell code from text. It skips
// inline HTML outside `<?php … ?>`, white space and comments, and keeps strings (quoted,
// backquoted, heredoc and nowdoc, interpolations included) as single tokens, so nothing inside
// them is read as code. Names keep their backslashes (`\Foo\Bar`, `namespace\x`), variables their
// `$`. It never fails: an unterminated string or comment runs to the end of the file.
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnwick::outline::phpext {

enum class TokKind : uint8_t {
  Name,      // identifier, keyword or qualified name
  Variable,  // $name
  String,    // any string literal
  Number,
  Punct,     // operator or punctuation, longest match of the few multi-byte ones that matter
  Attribute, // "#[": an attribute group opens (its "]" is a Punct)
};

struct Token {
  TokKind kind = TokKind::Punct;
  uint32_t pos = 0;  // byte offset of the first byte
  uint32_t len = 0;

  std::string_view text(std::string_view src) const { return src.substr(pos, len); }
};

// Every token of the file's PHP code, in order, into `out` (cleared first; its capacity is kept,
// so a buffer reused from file to file allocates once).
void tokenize(std::string_view src, std::vector<Token>& out);

}  // namespace tarnwick::outline::phpext
