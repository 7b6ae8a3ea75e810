/*
 * Checks ArgBinder, which binds a JSON argument object onto typed fields by key, and
 * negotiateProtocolVersion, using tables of inputs and expected results. Each bind case fills a
 * fresh Input and compares the text from message(), which is empty when binding succeeds. The
 * fields are compared only for cases that expect no error.
 */
#include "mcp/args.h"

#include <gtest/gtest.h>

#include "mcp/server.h"

namespace tarnwick::mcp {
namespace {

// One field for each binder method the test uses: str, strList, optInt and boolean. depth stays
// nullopt when its key is absent or null.
struct Input {
  std::string topic;
  std::vector<std::string> tags;
  std::optional<long long> depth;
  bool flag = false;
};

std::string bind(const std::string& args, Input& in) {
  // An empty args string becomes a JSON null rather than a parse error, and the first table case
  // expects null to bind like an empty object.
  const nlohmann::json value = args.empty() ? nlohmann::json() : nlohmann::json::parse(args);
  // "testInput" is the name the binder puts into its error text, as in testInput.topic.
  ArgBinder b(value, "testInput");
  // The binder methods chain, so all four fields are bound in one statement. message() then gives
  // the error text, or an empty string when every field bound.
  b.str("topic", in.topic).strList("tags", in.tags).optInt("depth", in.depth).boolean("flag", in.flag);
  return b.message();
}

TEST(ArgBinder, BindsByNameAndType) {
  struct Case {
    std::string args;
    std::string topic;
    std::vector<std::string> tags;
    std::optional<long long> depth;
    bool flag;
    std::string error;
  };
  // The cases cover several rules. Keys match regardless of case, but an exact-case key wins
  // ("Topic" then "topic" yields "exact"). Null leaves a field at its default, and unknown keys
  // are ignored. Each type mismatch has its own case, including depth values 2.5, 1e19 and
  // 18446744073709551615 (2^64−1), none of which fits a signed 64-bit integer.
  const std::vector<Case> cases = {
      {"", "", {}, std::nullopt, false, ""},
      {"{}", "", {}, std::nullopt, false, ""},
      {R"({"topic":"a","tags":["x","y"],"depth":0,"flag":true,"extra":1})", "a", {"x", "y"}, 0, true, ""},
      {R"({"TOPIC":"a","Depth":3})", "a", {}, 3, false, ""},
      {R"({"Topic":"folded","topic":"exact"})", "exact", {}, std::nullopt, false, ""},
      {R"({"topic":null,"depth":null,"tags":null})", "", {}, std::nullopt, false, ""},
      {R"({"depth":-2})", "", {}, -2, false, ""},
      {R"({"topic":5})", "", {}, std::nullopt, false,
       "json: cannot unmarshal number 5 into Go struct field testInput.topic of type string"},
      {R"({"tags":"x"})", "", {}, std::nullopt, false,
       "json: cannot unmarshal string into Go struct field testInput.tags of type []string"},
      {R"({"tags":["x",1]})", "", {}, std::nullopt, false,
       "json: cannot unmarshal number 1 into Go struct field testInput.tags of type string"},
      {R"({"depth":2.5})", "", {}, std::nullopt, false,
       "json: cannot unmarshal number 2.5 into Go struct field testInput.depth of type int"},
      {R"({"depth":"2"})", "", {}, std::nullopt, false,
       "json: cannot unmarshal string into Go struct field testInput.depth of type int"},
      {R"({"depth":1e19})", "", {}, std::nullopt, false,
       "json: cannot unmarshal number 1e+19 into Go struct field testInput.depth of type int"},
      {R"({"depth":18446744073709551615})", "", {}, std::nullopt, false,
       "json: cannot unmarshal number 18446744073709551615 into Go struct field testInput.depth of type int"},
      {R"({"flag":"yes"})", "", {}, std::nullopt, false,
       "json: cannot unmarshal string into Go struct field testInput.flag of type bool"},
      {R"([1])", "", {}, std::nullopt, false, "json: cannot unmarshal array into Go value of type testInput"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Input in;
    EXPECT_EQ(bind(c.args, in), c.error);
    // After a failed bind the fields are not compared, so a partly filled Input is allowed.
    if (!c.error.empty()) continue;
    EXPECT_EQ(in.topic, c.topic);
    EXPECT_EQ(in.tags, c.tags);
    EXPECT_EQ(in.depth, c.depth);
    EXPECT_EQ(in.flag, c.flag);
  }
}

// A version the server knows is echoed back, and an unknown or empty one yields the newest. With
// false as the second argument, an empty request yields an older version instead, as the last
// check shows.
TEST(ProtocolVersion, Negotiation) {
  EXPECT_EQ(negotiateProtocolVersion("2025-11-25", true), "2025-11-25");
  EXPECT_EQ(negotiateProtocolVersion("2025-06-18", true), "2025-06-18");
  EXPECT_EQ(negotiateProtocolVersion("2025-03-26", true), "2025-03-26");
  EXPECT_EQ(negotiateProtocolVersion("2024-11-05", true), "2024-11-05");
  EXPECT_EQ(negotiateProtocolVersion("2099-01-01", true), "2025-11-25");
  EXPECT_EQ(negotiateProtocolVersion("", true), "2025-11-25");
  EXPECT_EQ(negotiateProtocolVersion("", false), "2025-03-26");
}

}  // namespace
}  // namespace tarnwick::mcp
