#include "knowledge/tools.h"

#include <gtest/gtest.h>

namespace tarnwick::knowledge {
namespace {

TEST(KnowledgeTools, DefinitionsInRegistrationOrder) {
  auto m = NewKnowledgeManager("/nonexistent");
  const std::shared_ptr<KnowledgeTool> tools[] = {
      NewGeneralKnowledgeTool(m), NewGetKnowledgeTool(m),    NewFindKnowledgeTool(m),       NewListKnowledgeTool(m),
      NewCreateKnowledgeTool(m),  NewUpdateKnowledgeTool(m), NewSetGeneralKnowledgeTool(m), NewForgetKnowledgeTool(m)};
  const char* const want[][3] = {
      {"recall_general_memory", "Recalls the general project memory from the index.",
       R"({"type":"object","properties":{},"required":[]})"},
      {"recall_memory", "Recalls detailed memory for a specific topic.",
       R"({"type":"object","properties":{"topic":{"type":"string","description":"The topic of the memory to recall."}},"required":["topic"]})"},
      {"search_memories", "Searches memories by tags.",
       R"({"type":"object","properties":{"tags":{"type":"array","items":{"type":"string"}}},"required":["tags"]})"},
      {"list_memories", "Lists all available memory topics.", R"({"type":"object","properties":{},"required":[]})"},
      {"memorize_new_topic", "Memorizes a new topic and updates the index.",
       R"({"type":"object","properties":{"topic":{"type":"string","description":"The topic name for the new memory."},)"
       R"("tags":{"type":"array","items":{"type":"string"},"description":"List of tags for the memory."},)"
       R"("summary":{"type":"string","description":"Summary of the memory for the index."},)"
       R"("content":{"type":"string","description":"Full content of the memory."}},)"
       R"("required":["topic","tags","summary","content"]})"},
      {"refine_memory", "Refines an existing memory and updates the index.",
       R"({"type":"object","properties":{"topic":{"type":"string"},"tagsToAdd":{"type":"array","items":{"type":"string"}},)"
       R"("tagsToRemove":{"type":"array","items":{"type":"string"}},"newSummary":{"type":"string"},)"
       R"("newContent":{"type":"string"}},"required":["topic"]})"},
      {"memorize_general_info", "Memorizes or updates the general project information.",
       R"({"type":"object","properties":{"content":{"type":"string","description":"The markdown content for the general project info."}},"required":["content"]})"},
      {"forget_memory", "Forgets a memory topic and removes it from the index.",
       R"({"type":"object","properties":{"topic":{"type":"string"}},"required":["topic"]})"},
  };
  ASSERT_EQ(std::size(tools), std::size(want));
  for (size_t i = 0; i < std::size(tools); ++i) {
    auto d = tools[i]->Tool();
    EXPECT_EQ(d.name, want[i][0]);
    EXPECT_EQ(d.description, want[i][1]);
    EXPECT_EQ(d.inputSchema.dump(), want[i][2]) << d.name;
  }
}

}  // namespace
}  // namespace tarnwick::knowledge
