#include "outline/languages/phpext/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::outline::phpext {
namespace {

// The tokens' texts joined by single spaces.
std::string texts(std::string_view src) {
  std::vector<Token> tokens;
  tokenize(src, tokens);
  std::string out;
  for (const Token& t : tokens) {
    if (!out.empty()) out += ' ';
    out += t.text(src);
  }
  return out;
}

// Operators sharing their first bytes: the longest one listed wins, and a byte no operator of
// more bytes starts with stands alone.
TEST(PhpLexer, OperatorsTakeTheLongestListedMatch) {
  struct Case {
    std::string_view code, want;
  };
  const std::vector<Case> cases = {
      {"<?php $a?->b?>", "$a ?-> b ?>"},
      {"<?php $a ?? $b ?\?= $c ?: $d;", "$a ?? $b ?\?= $c ? : $d ;"},
      {"<?php 1 <=> 2 <= 3 <<= 4 << 5 <> 6 < 7;", "1 <=> 2 <= 3 <<= 4 << 5 <> 6 < 7 ;"},
      {"<?php $a === $b == $c => $d = $e;", "$a === $b == $c => $d = $e ;"},
      {"<?php $a !== $b != $c !$d;", "$a !== $b != $c ! $d ;"},
      {"<?php $a **= $b ** $c *= $d * $e;", "$a **= $b ** $c *= $d * $e ;"},
      {"<?php f(...$x) . $y .= .5;", "f ( ... $x ) . $y .= .5 ;"},
      {"<?php $a >>= $b >> $c >= $d > $e;", "$a >>= $b >> $c >= $d > $e ;"},
      {"<?php A::b->c - $d -= $e-- + $f += $g++;", "A :: b -> c - $d -= $e -- + $f += $g ++ ;"},
      {"<?php $a && $b & $c &= $d || $e | $f |= $g ^= $h ^ $i;",
       "$a && $b & $c &= $d || $e | $f |= $g ^= $h ^ $i ;"},
      {"<?php $a / $b /= $c % $d %= $e;", "$a / $b /= $c % $d %= $e ;"},
      {"<?php $a?", "$a ?"},  // an operator's first byte at the end of the file
  };
  for (const auto& c : cases) EXPECT_EQ(texts(c.code), c.want) << c.code;
}

}  // namespace
}  // namespace tarnwick::outline::phpext
