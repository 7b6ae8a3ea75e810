// One small use of every library the server links, so a clean machine proves the whole
// dependency path builds, links and runs.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>
#include <unicode/uchar.h>
#include <yaml-cpp/yaml.h>

TEST(Dependencies, EveryLibraryLoads) {
  EXPECT_TRUE(RE2::FullMatch("abc", "a.c"));
  EXPECT_EQ(nlohmann::json::parse(R"({"a":[1,2]})")["a"][1], 2);
  EXPECT_EQ(YAML::Load("k: v")["k"].as<std::string>(), "v");
  EXPECT_EQ(u_tolower(0x00C4), 0x00E4);

}
