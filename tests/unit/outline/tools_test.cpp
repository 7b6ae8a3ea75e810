// The outline tools as the server registers them: names, descriptions, required lists, and the
// closed sets their schemas offer, checked against what the engine accepts.
#include "outline/tools.h"

#include <gtest/gtest.h>

#include "outline/languages/registry.h"

namespace tarnwick::outline {
namespace {

TEST(OutlineTools, DefinitionsInRegistrationOrder) {
  auto m = NewOutlineManager("/nonexistent");
  for (auto& e : languages::StandardExtractors()) m->RegisterExtractor(std::move(e));
  const auto tools = OutlineTools(m);
  const char* const want[][3] = {
      {"outline_symbol",
       "Get the relation tree for a specific named symbol, showing its declarations, calls, calledBy, accesses, "
       "accessedBy, assigns, assignedBy, uses, usedBy, extends, extendedBy, implements, and implementedBy relations.",
       R"(["symbol"])"},
      {"outline_file", "Get the relation tree for all symbols declared in a specific source file.", R"(["file"])"},
      {"outline_project",
       "Get the full relation tree for all symbols across the entire project, or below one directory.", R"([])"},
  };
  // The three trees' tools, then outline_map (its own test in map_test.cpp).
  ASSERT_EQ(tools.size(), std::size(want) + 1);
  EXPECT_EQ(tools.back().definition.name, "outline_map");
  for (size_t i = 0; i < std::size(want); ++i) {
    const auto& d = tools[i].definition;
    EXPECT_EQ(d.name, want[i][0]);
    EXPECT_EQ(d.description, want[i][1]);
    EXPECT_EQ(d.inputSchema["required"].dump(), want[i][2]);
    EXPECT_FALSE(d.title.empty());
    EXPECT_EQ(d.annotations.readOnlyHint, true);
    EXPECT_EQ(d.annotations.openWorldHint, false);
    const auto& props = d.inputSchema["properties"];
    for (const auto& [name, p] : props.items()) EXPECT_FALSE(p.value("description", "").empty()) << d.name << "." << name;

    // Every language offered is one the manager takes, and all of them are offered: one, "auto",
    // or a list of them.
    const auto& languages = props["language"]["anyOf"][0]["enum"];
    EXPECT_EQ(languages.size(), 12u);
    EXPECT_EQ(languages.back(), "auto");
    for (const auto& l : languages) EXPECT_TRUE(m->supportedLanguage(l.get<std::string>())) << l;
    EXPECT_EQ(props["language"]["anyOf"][1]["items"]["enum"].size(), 11u);
    // Every relation kind offered passes the check, and the fourteen are offered.
    std::vector<RelationKind> kinds;
    for (const auto& k : props["relations"]["items"]["enum"]) kinds.push_back(k.get<std::string>());
    EXPECT_EQ(kinds.size(), 14u);
    EXPECT_TRUE(checkRelationKinds(kinds).ok());
    EXPECT_EQ(props["format"]["enum"].dump(), R"(["text","json","list"])");
  }
}

}  // namespace
}  // namespace tarnwick::outline
