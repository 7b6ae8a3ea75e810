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
