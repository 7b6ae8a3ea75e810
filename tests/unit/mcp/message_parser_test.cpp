#include "mcp/message_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::mcp {
namespace {

TEST(MessageParser, SameValueAsTheLibraryForWholeLines) {
  const std::string good[] = {
      R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
      R"(  {"a":[1,-2,3.5,1e3,18446744073709551615,true,false,null,"s\u00e9\n",{"b":{}},[]]}  )",
      R"({"k":1,"k":2})",  // a repeated key: the later value
      R"("just a string")",
      R"([[[["deep"]]]])",
      "{\"crlf\":1}\r",
  };
  for (const auto& line : good) {
    auto v = parseMessageLine(line);
    ASSERT_TRUE(v.has_value()) << line;
    EXPECT_EQ(*v, nlohmann::json::parse(line)) << line;
  }
  const std::string bad[] = {
      std::string("{\"id\":60}\0garbage", 17),
      std::string("{\"id\":60}\0", 10),
      std::string("{\"s\":\"a\0b\"}", 11),
      R"({"id":60} x)",
      R"({"id":60}})",
      R"({"id":60} {"id":61})",
      "{\"s\":\"\xff\"}",
      R"({"a":})",
      "",
      "not json",
  };
  for (const auto& line : bad) EXPECT_FALSE(parseMessageLine(line).has_value()) << line;
}

}  // namespace
}  // namespace tarnwick::mcp

namespace tarnwick::mcp {
namespace {

// A line of several megabytes arrives over many reads: it is held in pieces, parsed as one value,
// and each piece is given back as the parser passes it.
TEST(MessageParser, LongLineParsedFromItsPiecesAndGivenBack) {
  const std::string text(3 << 20, 't');
  const std::string input = R"({"jsonrpc":"2.0","id":1,"params":{"content":")" + text + "\"}}\n";
  LineReader reader(8 << 20);
  std::optional<nlohmann::json> value;
  size_t pieces = 0, heldAfter = 0;
  LineReader::Sink sink;
  sink.line = [&](Line& line) {
    pieces = line.pieceCount();
    value = parseMessageLine(line);
    for (size_t i = 0; i < line.pieceCount(); ++i) heldAfter += line.piece(i).size();
  };
  for (size_t off = 0; off < input.size(); off += 65536) reader.feed(std::string_view(input).substr(off, 65536), sink);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ((*value)["params"]["content"], text);
  EXPECT_GE(pieces, 3u);
  EXPECT_EQ(heldAfter, 0u);
}

}  // namespace
}  // namespace tarnwick::mcp
