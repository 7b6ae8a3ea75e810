/*
 * Checks that a tool's answer line, and the JSON string escaping under it, match byte for byte the
 * JSON library's own dump of the same message. Escaping is tried on hand-picked strings, on every
 * string of up to three bytes from a small set, and on random long strings. Whole lines are
 * compared with a response object built field by field. A last test checks that a result keeps the
 * buffer its text was moved from.
 */
#include "mcp/answer_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tarnwick::mcp {
namespace {

// What the line is checked against: the same message built as a JSON value and dumped.
std::string dumped(const OrderedJson& v) { return v.dump(-1, ' ', false, OrderedJson::error_handler_t::replace); }

// For the text a"b the dump is "a\"b"; dropping the first and last character leaves a\"b.
std::string reference(const std::string& s) {
  std::string d = dumped(OrderedJson(s));
  return d.substr(1, d.size() - 2);
}

// The body is appended after a five-character prefix that is then cut off, so this also checks
// that the call appends rather than overwriting.
std::string escaped(const std::string& s) {
  std::string out = "kept:";
  appendJsonStringBody(out, s);
  return out.substr(5);
}

// isError is added only when set, and jsonrpc, id and result go in that order; the ordered object
// keeps this order in the dump.
std::string referenceLine(const OrderedJson& id, const ToolResult& r) {
  OrderedJson content = OrderedJson::array();
  for (const auto& t : r.texts) content.push_back({{"type", "text"}, {"text", t}});
  OrderedJson result = {{"content", std::move(content)}};
  if (r.isError) result["isError"] = true;
  OrderedJson msg = OrderedJson::object();
  msg["jsonrpc"] = "2.0";
  msg["id"] = id;
  msg["result"] = std::move(result);
  return dumped(msg);
}

TEST(AnswerLine, EscapesAsTheJsonDump) {
  const std::vector<std::string> cases = {
      "",
      "plain text with spaces / slashes and ~ DEL:\x7f",
      "quote \" backslash \\ both \\\"",
      std::string("nul \0 inside", 12),
      "\b\t\n\f\r\x01\x1f\x0b\x0e",
      "e\xCC\x81 caf\xC3\xA9 \xE2\x80\xA8 line sep \xE2\x80\xA9 para sep",
      "4-byte \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF end",
      "lone continuation \x80 and \xBF",
      "bad leads \xC0\xAF \xC1\xBF \xF5\x80\x80\x80 \xFF\xFE",
      "overlong \xE0\x80\xAF surrogate \xED\xA0\x80 past max \xF4\x90\x80\x80",
      "cut by ascii \xE2\x82x \xF0\x9F\x98\" \xC3\n",
      "cut by a lead \xE2\xE2\x82\xAC \xF0\x9F\xC3\xA9",
      "truncated at the end \xE2\x82",
      "truncated lead at the end \xF0",
      "\xC3",
      std::string(40, 'a') + "\"" + std::string(15, 'b') + "\xE2\x82\xAC" + std::string(17, 'c') + "\x1f",
  };
  for (const auto& s : cases) EXPECT_EQ(escaped(s), reference(s)) << testing::PrintToString(s);
}

// Every string of up to three bytes from a set that reaches each branch of the decoder, and long
// random strings over the same set, where the 16-byte steps of the plain-run scan meet them.
TEST(AnswerLine, EscapesAsTheJsonDumpExhaustively) {
  const std::string alphabet("a\"\\\n\x01\x1f\x7f\x80\x8f\x90\x9f\xA0\xBF\xC0\xC2\xDF\xE0\xE1\xED\xEF\xF0\xF1\xF4\xF5\xFF",
                             25);
  std::vector<std::string> strings = {""};
  // Each round extends only the strings added in the round before, starting at from: 25 of length
  // 1, then 625, then 15625.
  for (size_t len = 1, from = 0; len <= 3; ++len) {
    const size_t to = strings.size();
    for (size_t i = from; i < to; ++i)
      for (char c : alphabet) strings.push_back(strings[i] + c);
    from = to;
  }
  // ASSERT stops at the first mismatch instead of reporting thousands.
  for (const auto& s : strings) ASSERT_EQ(escaped(s), reference(s)) << testing::PrintToString(s);

  // A fixed seed gives the same strings on every run, so a failure can be repeated.
  std::mt19937 rng(18);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1), plain(0, 40);
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    while (s.size() < 200) {
      // Plain runs of 0 to 40 bytes shift each special byte to a different offset.
      s.append(plain(rng), 'x');
      s += alphabet[pick(rng)];
    }
    ASSERT_EQ(escaped(s), reference(s)) << testing::PrintToString(s);
  }
}

TEST(AnswerLine, LineIsTheDumpedResponse) {
  // A long plain run, then a newline, a quote, a three-byte sequence and a lone lead byte at the
  // very end.
  const std::string big = std::string(100000, 'x') + "\n\"\xE2\x80\xA8\xC3";
  const std::vector<std::pair<OrderedJson, ToolResult>> cases = {
      {OrderedJson(7), ToolResult::text("one answer\nwith lines")},
      {OrderedJson("id \"with\" quotes \xC3"), ToolResult::error("failed: \x01")},
      {OrderedJson(-3), ToolResult{{big, "second item", ""}, false}},
      {OrderedJson(1), ToolResult{{}, true}},
      {OrderedJson(2), ToolResult{{}, false}},
  };
  for (const auto& [id, r] : cases) {
    // toolResponseLine takes its result by move, so a copy is moved and r stays whole for the
    // reference.
    ToolResult moved = r;
    EXPECT_EQ(toolResponseLine(id, std::move(moved)), referenceLine(id, r)) << id.dump();
  }
}

// A result takes its text over: an answer of megabytes is not copied on its way to the line.
TEST(AnswerLine, ResultTakesTheTextOver) {
  for (bool isError : {false, true}) {
    // At 64 KiB the text is past any small-string buffer, so an equal data pointer after the move
    // means the same heap block was taken over.
    std::string text(1 << 16, 'x');
    const char* bytes = text.data();
    ToolResult r = isError ? ToolResult::error(std::move(text)) : ToolResult::text(std::move(text));
    ASSERT_EQ(r.texts.size(), 1u);
    EXPECT_EQ(r.texts[0].data(), bytes);
    EXPECT_EQ(r.isError, isError);
  }
}

}  // namespace
}  // namespace tarnwick::mcp
