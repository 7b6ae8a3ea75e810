// One small use of every library the server links, so a clean machine proves the whole
// dependency path builds, links and runs.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>
#include <tree_sitter/api.h>
#include <unicode/uchar.h>
#include <yaml-cpp/yaml.h>

extern "C" const TSLanguage* tree_sitter_go();

TEST(Dependencies, EveryLibraryLoads) {
  EXPECT_TRUE(RE2::FullMatch("abc", "a.c"));
  EXPECT_EQ(nlohmann::json::parse(R"({"a":[1,2]})")["a"][1], 2);
  EXPECT_EQ(YAML::Load("k: v")["k"].as<std::string>(), "v");
  EXPECT_EQ(u_tolower(0x00C4), 0x00E4);

  TSParser* parser = ts_parser_new();
  ASSERT_TRUE(ts_parser_set_language(parser, tree_sitter_go()));
  const char src[] = "package p\nfunc f() {}\n";
  TSTree* tree = ts_parser_parse_string(parser, nullptr, src, sizeof src - 1);
  EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(tree)));
  ts_tree_delete(tree);
  ts_parser_delete(parser);
}
