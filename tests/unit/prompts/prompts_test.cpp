/*
 * Pins the text the server hands out. ServerInstructions(false) is the base guide, and
 * ServerInstructions(true) is that same base with an addendum appended. The addendum has a fixed
 * number of non-empty pieces, headings spaced by a blank line, and an aligned language table. The
 * setup prompt returns setupText() as a single user message, whatever arguments it receives.
 */
#include <gtest/gtest.h>

#include "prompts/instructions.h"
#include "prompts/setup.h"
#include "util/text.h"

namespace tarnwick::prompts {
namespace {

TEST(UsageGuide, BaseAndAddendum) {
  const std::string base = ServerInstructions(false);
  const std::string full = ServerInstructions(true);
  EXPECT_TRUE(util::startsWith(base, "# Quillmere MCP — Usage Guide\n\n## Knowledge Management\n\n"));
  EXPECT_TRUE(util::endsWith(base, "base from scratch in a single guided pass."));
  EXPECT_EQ(base.find("## Code Outline Tools"), std::string::npos);
  // The full guide must begin with the base byte for byte, so the addendum can only be appended
  // after it.
  EXPECT_EQ(full.substr(0, base.size()), base);
  EXPECT_TRUE(util::startsWith(full.substr(base.size()), "\n\n## Code Outline Tools\n\n"));
  EXPECT_TRUE(util::endsWith(
      full, "  outline_file(file=\"src/auth/service.ts\", language=\"typescript\", depth=1, omit_native=true)"));

  const auto& pieces = addendumPieces();
  // The piece count is pinned, so adding or removing a piece means changing 55 here.
  ASSERT_EQ(pieces.size(), 55u);
  // The language is optional: the guide never asks for it always.
  EXPECT_EQ(full.find("Always provide the language"), std::string::npos);
  EXPECT_NE(full.find("### The `language` parameter\nOptional. Leave it out"), std::string::npos);
  EXPECT_EQ(pieces.front(), "\n\n");
  for (auto p : pieces) EXPECT_FALSE(p.empty());
  // Every heading after the title has one empty line before it.
  for (size_t at = full.find("\n#"); at != std::string::npos; at = full.find("\n#", at + 1))
    EXPECT_EQ(full.substr(at - 1, 2), "\n\n") << full.substr(at, 30);
  // The language table's first column has one width.
  size_t tableAt = full.find("| Language value");
  // The table runs from its header to the first blank line after it.
  std::string table = full.substr(tableAt, full.find("\n\n", tableAt) - tableAt);
  // A second '|' at offset 18 in every row, the separator row included, means the first column is
  // padded to one width.
  for (const auto& row : util::splitString(table, "\n")) EXPECT_EQ(row.find('|', 1), 18u) << row;
}

TEST(SetupPrompt, OneUserMessageWhateverTheArguments) {
  // A null argument and an object with an unknown key must give the same result.
  for (const auto& args : {nlohmann::json(), nlohmann::json{{"x", 1}}}) {
    mcp::PromptResult r = handleSetupPrompt(args);
    EXPECT_TRUE(r.description.empty());
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].role, "user");
    EXPECT_EQ(r.messages[0].text, setupText());
  }
  // Tool names are searched for with their single quotes, as the setup text writes them.
  for (const char* tool : {"'memorize_general_info'", "'memorize_new_topic'", "'list_memories'", "'recall_general_memory'"})
    EXPECT_NE(setupText().find(tool), std::string::npos) << tool;
  EXPECT_TRUE(util::endsWith(setupText(), "Start by listing the files in the root directory."));
}

}  // namespace
}  // namespace tarnwick::prompts
