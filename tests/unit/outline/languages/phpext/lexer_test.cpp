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

// A source and its tokens' texts joined by single spaces.
struct Case {
  std::string_view code, want;
};

// Operators sharing their first bytes: the longest one listed wins, and a byte no operator of
// more bytes starts with stands alone.
TEST(PhpLexer, OperatorsTakeTheLongestListedMatch) {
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

// Comments are skipped whole: a block comment ends at the first "*/" after its opening "/*" (the
// "/" of "/*/" closes nothing), a doc comment's "*" lines and "/" inside do not end it early, and
// one left open runs to the end. Names, variables and numbers take the bytes of their classes.
TEST(PhpLexer, CommentsAndWordsEndWhereTheirBytesSay) {
  const std::vector<Case> cases = {
      {"<?php a /**/ b", "a b"},
      {"<?php a /*/ b */ c", "a c"},
      {"<?php a /** x\n * y/z\n * http://h */ b", "a b"},
      {"<?php a /* x * / y **/ b", "a b"},
      {"<?php a /* open", "a"},
      {"<?php a /*", "a"},
      {"<?php a // x ?> text <?php b # y\n c", "a ?> b c"},
      // A single-quoted string ends at a quote after an even run of backslashes.
      {"<?php a 'x\\\\' b", "a 'x\\\\' b"},
      {"<?php a 'x\\' y' b", "a 'x\\' y' b"},
      {"<?php a '\\\\\\'' b", "a '\\\\\\'' b"},
      {"<?php a 'open\\", "a 'open\\"},
      {"<?php \f\v$x1=_a9\t\r\n\\Ns\\B2 1.5e3 \xc3\xa9t\xc3\xa9;",
       "$x1 = _a9 \\Ns\\B2 1.5e3 \xc3\xa9t\xc3\xa9 ;"},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(c.code), c.want) << c.code;
}

}  // namespace
}  // namespace tarnwick::outline::phpext
