/*
 * Checks the tool definitions KnowledgeTools builds, in registration order: name, description,
 * input schema, title and hint annotations per tool. Expected values sit in a table of five
 * strings per tool. Annotations are turned into JSON text by a local lambda, so every field is
 * compared as a plain string.
 */
#include "knowledge/tools.h"

#include <gtest/gtest.h>

namespace tarnwick::knowledge {
namespace {

TEST(KnowledgeTools, DefinitionsInRegistrationOrder) {
  // Only the definitions are read and no tool is run, so the manager is made for a path that does
  // not exist.
  auto m = NewKnowledgeManager("/nonexistent");
  const auto tools = KnowledgeTools(m);
  // Read tools leave the destructive and idempotent hints unset, so those keys are absent here
  // rather than false.
  const std::string reads = R"({"readOnlyHint":true,"openWorldHint":false})";
  const std::string adds = R"({"readOnlyHint":false,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false})";
  const std::string replaces = R"({"readOnlyHint":false,"destructiveHint":true,"idempotentHint":true,"openWorldHint":false})";
  // The schema strings are compared with inputSchema.dump(), so the key order inside them (type,
  // properties, required; within a property type, items, description) must match the order the
  // definitions build.
  const std::string want[][5] = {
      {"recall_general_memory", "Recalls the general project memory from the index.",
       R"({"type":"object","properties":{},"required":[]})", "Recall the general project memory", reads},
      {"recall_memory", "Recalls detailed memory for a specific topic.",
       R"({"type":"object","properties":{"topic":{"type":"string","description":"The topic of the memory to recall."}},"required":["topic"]})",
       "Recall a memory topic", reads},
      {"search_memories", "Searches memories by tags, by words (query), or both; at least one of the two is needed.",
       R"({"type":"object","properties":{"tags":{"type":"array","items":{"type":"string"},"description":"Tags every topic found carries (letter case aside)."},)"
       R"("query":{"type":"string","description":"Words every topic found holds in its name, summary, tags or content (case-insensitive); the topics come ranked, with snippets."}},"required":[]})",
       "Search memories", reads},
      {"list_memories", "Lists all available memory topics.", R"({"type":"object","properties":{},"required":[]})",
       "List memory topics", reads},
      {"memorize_new_topic", "Memorizes a new topic and updates the index.",
       R"({"type":"object","properties":{"topic":{"type":"string","description":"The topic name for the new memory."},)"
       R"("tags":{"type":"array","items":{"type":"string"},"description":"List of tags for the memory."},)"
       R"("summary":{"type":"string","description":"Summary of the memory for the index."},)"
       R"("content":{"type":"string","description":"Full content of the memory."}},)"
       R"("required":["topic","tags","summary","content"]})",
       "Memorize a new topic", adds},
      {"refine_memory", "Refines an existing memory and updates the index.",
       R"({"type":"object","properties":{"topic":{"type":"string","description":"The topic of the memory to refine."},)"
       R"("tagsToAdd":{"type":"array","items":{"type":"string"},"description":"Tags to add to the memory."},)"
       R"("tagsToRemove":{"type":"array","items":{"type":"string"},"description":"Tags to remove from the memory (before the added ones are added)."},)"
       R"("newSummary":{"type":"string","description":"New summary for the index; when empty the current one stays."},)"
       R"("newContent":{"type":"string","description":"New full content, replacing the current one; when empty it stays."}},"required":["topic"]})",
       "Refine a memory topic", replaces},
      {"memorize_general_info", "Memorizes or updates the general project information.",
       R"({"type":"object","properties":{"content":{"type":"string","description":"The markdown content for the general project info."}},"required":["content"]})",
       "Memorize the general project information", replaces},
      {"forget_memory", "Forgets a memory topic and removes it from the index.",
       R"({"type":"object","properties":{"topic":{"type":"string","description":"The topic of the memory to forget."}},"required":["topic"]})",
       "Forget a memory topic", replaces},
  };
  // Only hints that hold a value are written, in a fixed order, into an ordered object whose dump
  // keeps that order. A hint set to false still appears, as destructiveHint does in adds.
  auto hints = [](const mcp::ToolAnnotations& a) {
    mcp::OrderedJson j = mcp::OrderedJson::object();
    if (a.readOnlyHint) j["readOnlyHint"] = *a.readOnlyHint;
    if (a.destructiveHint) j["destructiveHint"] = *a.destructiveHint;
    if (a.idempotentHint) j["idempotentHint"] = *a.idempotentHint;
    if (a.openWorldHint) j["openWorldHint"] = *a.openWorldHint;
    return j.dump();
  };
  // Checked first so the loop cannot index past the table when a tool is added or dropped.
  ASSERT_EQ(tools.size(), std::size(want));
  for (size_t i = 0; i < tools.size(); ++i) {
    const auto& d = tools[i].definition;
    EXPECT_EQ(d.name, want[i][0]);
    EXPECT_EQ(d.description, want[i][1]);
    // The tool name is streamed on the long texts so a failure tells which row differs.
    EXPECT_EQ(d.inputSchema.dump(), want[i][2]) << d.name;
    EXPECT_EQ(d.title, want[i][3]);
    EXPECT_EQ(hints(d.annotations), want[i][4]) << d.name;
  }
}

}  // namespace
}  // namespace tarnwick::knowledge
