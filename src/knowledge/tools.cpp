/*
 * Builds the eight memory tools. Each tool pairs a definition (name, description, argument schema
 * and hints) with a handler. The handler binds the request's arguments through ArgBinder and
 * refuses unknown or empty ones. It then asks the shared KnowledgeManager to do the work and words
 * the result or error as a ToolResult. KnowledgeTools wraps every handler in a closure holding the
 * one manager, so all calls reach the same store. The reading tools add the stale-source notes the
 * manager reports. refine_memory and forget_memory refuse the index topic, and a missing topic is
 * answered with name suggestions from the manager.
 */
#include "knowledge/tools.h"

#include <algorithm>
#include <optional>

#include "mcp/args.h"
#include "util/text.h"
#include "util/time.h"

namespace tarnwick::knowledge {

namespace {

using mcp::OrderedJson;
using mcp::ToolResult;


OrderedJson stringProp(std::string_view description) {
  return {{"type", "string"}, {"description", description}};
}

// The schema of an argument that is a list, each of whose elements must be a string.
OrderedJson listProp(std::string_view description) {
  return {{"type", "array"}, {"items", {{"type", "string"}}}, {"description", description}};
}

// The hints of a tool that only reads the store.
mcp::ToolAnnotations reads() { return {true, std::nullopt, std::nullopt, false}; }

// The hints of a tool that writes the store: `destructive` when it replaces or removes what is
// there. Each is idempotent: the same call again leaves the same topics, tags, summaries and
// contents (only the update time moves), or is refused.
mcp::ToolAnnotations writes(bool destructive) { return {false, destructive, true, false}; }

// Every handler answers a binding failure this way; the binder's message names the record passed
// to it, so clients see the same wording as before.
ToolResult invalidArguments(const mcp::ArgBinder& b) { return ToolResult::error("invalid arguments: " + b.message()); }

// A topic that does not exist, with the names it may have been meant as.
ToolResult topicMissing(const KnowledgeManager& manager, std::string_view topic) {
  // topicNotFound ends its message in '?' only when there are suggestions, which
  // handleRefineMemory relies on when it appends its hint.
  return ToolResult::error(topicNotFound(topic, manager.SuggestTopics(topic)));
}

// The index is the store's own topic: its entries follow the topics and its summary is changed
// through memorize_general_info.
constexpr std::string_view kIndexUseGeneral = "use memorize_general_info to change the project summary";

// The general recall names this many stale topics; the rest are counted.
constexpr size_t kShownStale = 10;

// The closing paragraph of the general recall: the topics whose sources changed, or nothing.
std::string staleParagraph(const KnowledgeManager& manager) {
  // A failure to learn which topics are stale is dropped, so the general recall still answers with
  // the index alone.
  auto stale = manager.StaleTopics();
  if (!stale.ok() || stale->empty()) return {};
  // Copies at most kShownStale names: with 13 stale topics, shown holds the first 10 and the count
  // below adds ", and 3 more".
  std::vector<std::string> shown(stale->begin(), stale->begin() + static_cast<long>(std::min(stale->size(), kShownStale)));
  std::string out = "\n\nTopics whose sources changed since they were written (recall each to see what changed, then "
                    "refine or forget it): " + util::joinStrings(shown, ", ");
  if (stale->size() > kShownStale) out += ", and " + std::to_string(stale->size() - kShownStale) + " more";
  // The final period closes the name list, or the count when there is one.
  return out + ".";
}

// Word searches show this many topics in full; the rest are counted.
constexpr size_t kShownHits = 25;

// Heads the answer with the total count, then shows up to kShownHits topics in the order given,
// each as a "## name" heading, its summary when not empty and each snippet as a quoted line; 30
// hits read "Found 30 topics; the first 25:" and close with "(5 more; ...)".
std::string formatHits(const std::vector<SearchHit>& hits) {
  std::string out = "Found " + std::to_string(hits.size()) + (hits.size() == 1 ? " topic" : " topics");
  if (hits.size() > kShownHits) out += "; the first " + std::to_string(kShownHits);
  out += ":";
  for (size_t i = 0; i < hits.size() && i < kShownHits; ++i) {
    const SearchHit& h = hits[i];
    out += "\n\n## " + h.topic;
    if (!h.summary.empty()) out += "\n" + h.summary;
    for (const auto& s : h.snippets) out += "\n> " + s;
  }
  if (hits.size() > kShownHits) {
    out += "\n\n(" + std::to_string(hits.size() - kShownHits) + " more; add words or tags to narrow the search.)";
  }
  return out;
}

// Each tool's arguments. The record names given to ArgBinder appear in its messages
// ("... into Go struct field getKnowledgeInput.topic ..."), so they stay as clients know them.
struct RecallMemoryInput {
  std::string Topic;
};
// Both arguments are optional in the schema; the handler itself demands at least one of them.
struct SearchMemoriesInput {
  std::vector<std::string> Tags;
  std::string Query;
};
struct MemorizeGeneralInfoInput {
  std::string Content;
};
struct ForgetMemoryInput {
  std::string Topic;
};

// recall_general_memory

mcp::ToolDefinition defineRecallGeneralMemory() {
  return {"recall_general_memory", "Recalls the general project memory from the index.", mcp::objectSchema({}, {}),
          "Recall the general project memory", reads()};
}

ToolResult handleRecallGeneralMemory(const std::shared_ptr<KnowledgeManager>& manager, const mcp::CallContext&, const mcp::ToolRequest& request) {
  // The binder lives only for this check; since nothing is bound, noOthers refuses any argument at
  // all.
  if (mcp::ArgBinder b(request.arguments, "generalKnowledgeInput"); !b.noOthers().ok()) return invalidArguments(b);
  // The index is read as an ordinary topic; its content is returned unchanged, followed by the
  // stale paragraph, which is empty when nothing changed.
  auto index = manager->ReadKnowledge(kIndexTopic);
  if (!index.ok()) return ToolResult::error("failed to read index knowledge: " + index.error().message);
  return ToolResult::text(index->Content + staleParagraph(*manager));
}

// recall_memory

mcp::ToolDefinition defineRecallMemory() {
  return {"recall_memory", "Recalls detailed memory for a specific topic.",
          mcp::objectSchema({{"topic", stringProp("The topic of the memory to recall.")}}, {"topic"}),
          "Recall a memory topic", reads()};
}

ToolResult handleRecallMemory(const std::shared_ptr<KnowledgeManager>& manager, const mcp::CallContext&, const mcp::ToolRequest& request) {
  RecallMemoryInput in;
  mcp::ArgBinder b(request.arguments, "getKnowledgeInput");
  b.str("topic", in.Topic).noOthers();
  if (!b.ok()) return invalidArguments(b);
  // The binder lets an empty string through, so an empty topic is refused here before the manager
  // is asked.
  if (in.Topic.empty()) return ToolResult::error("topic is required");

  auto file = manager->ReadKnowledge(in.Topic);
  if (!file.ok()) {
    // Only a not-found error gets suggestions; any other failure keeps the manager's message.
    if (file.error().isNotFound()) return topicMissing(*manager, in.Topic);
    return ToolResult::error("failed to read knowledge for topic " + in.Topic + ": " + file.error().message);
  }
  const Frontmatter& fm = file->Frontmatter;
  // A zero LastUpdated shows as "unknown" instead of a formatted zero time.
  const std::string date = fm.LastUpdated.isZero() ? "unknown" : util::formatDate(fm.LastUpdated);
  // describeSourceChanges words what CheckSources reports on the recorded sources; when it is
  // empty, no blank-line separator is added.
  std::string stale = describeSourceChanges(manager->CheckSources(fm.Sources));
  if (!stale.empty()) stale = "\n\n" + stale;
  // The heading uses the topic name from the frontmatter, and the tags are joined with ", " (empty
  // when there are none).
  return ToolResult::text("# " + fm.Topic + "\n\nTags: " + util::joinStrings(fm.Tags, ", ") + "\nLast Updated: " + date +
                          "\n\n" + file->Content + stale);
}

// search_memories

mcp::ToolDefinition defineSearchMemories() {
  return {"search_memories",
          "Searches memories by tags, by words (query), or both; at least one of the two is needed.",
          mcp::objectSchema({{"tags", listProp("Tags every topic found carries (letter case aside).")},
                             {"query", stringProp("Words every topic found holds in its name, summary, tags or content "
                                                  "(case-insensitive); the topics come ranked, with snippets.")}},
                            {}),
          "Search memories", reads()};
}

ToolResult handleSearchMemories(const std::shared_ptr<KnowledgeManager>& manager, const mcp::CallContext& ctx,
                               const mcp::ToolRequest& request) {
  SearchMemoriesInput in;
  mcp::ArgBinder b(request.arguments, "findKnowledgeInput");
  b.strList("tags", in.Tags).str("query", in.Query).noOthers();
  if (!b.ok()) return invalidArguments(b);
  // A query of only white space counts as no query, so the tags alone decide then.
  const bool byWords = !util::trimSpace(in.Query).empty();
  if (in.Tags.empty() && !byWords) return ToolResult::error("at least one tag or a query is required");

  if (byWords) {
    // With words, the given tags (possibly none) further restrict the ranked hits, and the call's
    // cancelled flag is passed along to the search.
    auto hits = manager->SearchMemories(in.Query, in.Tags, {kShownHits, ctx.cancelledFlag()});
    if (!hits.ok()) return ToolResult::error("failed to search topics: " + hits.error().message);
    if (hits->empty()) {
      // The wording tells whether the tags took part in the failed match.
      return ToolResult::text(in.Tags.empty() ? "No topics found matching the query."
                                              : "No topics found matching the query and the tags.");
    }
    return ToolResult::text(formatHits(*hits));
  }
  // With tags alone, the manager returns only topic names, shown as one comma-joined line without
  // summaries or snippets.
  auto topics = manager->SearchTopics(in.Tags);
  if (!topics.ok()) return ToolResult::error("failed to search topics: " + topics.error().message);
  if (topics->empty()) return ToolResult::text("No topics found matching the tags.");
  return ToolResult::text("Found topics: " + util::joinStrings(*topics, ", "));
}

// list_memories

mcp::ToolDefinition defineListMemories() {
  return {"list_memories", "Lists all available memory topics.", mcp::objectSchema({}, {}), "List memory topics",
          reads()};
}

ToolResult handleListMemories(const std::shared_ptr<KnowledgeManager>& manager, const mcp::CallContext&, const mcp::ToolRequest& request) {
  // Like recall_general_memory, this tool takes no arguments.
  if (mcp::ArgBinder b(request.arguments, "listKnowledgeInput"); !b.noOthers().ok()) return invalidArguments(b);
  auto topics = manager->ListTopics();
  if (!topics.ok()) return ToolResult::error("failed to list topics: " + topics.error().message);
  // A topic whose sources changed since it was written is marked; both lists are in byte order.
  auto stale = manager->StaleTopics();
  // When StaleTopics fails, the list is shown without marks.
  if (stale.ok() && !stale->empty()) {
    for (auto& t : *topics) {
      // Binary search is sound only because the stale list is sorted by the same std::string
      // comparison the topics are looked up with.
      if (std::binary_search(stale->begin(), stale->end(), t)) t += " (stale)";
    }
  }
  return ToolResult::text("Available topics: " + util::joinStrings(*topics, ", "));
}

// memorize_new_topic

mcp::ToolDefinition defineMemorizeNewTopic() {
  return {"memorize_new_topic", "Memorizes a new topic and updates the index.",
          mcp::objectSchema({{"topic", stringProp("The topic name for the new memory.")},
                             {"tags", listProp("List of tags for the memory.")},
                             {"summary", stringProp("Summary of the memory for the index.")},
                             {"content", stringProp("Full content of the memory.")}},
                            {"topic", "tags", "summary", "content"}),
          "Memorize a new topic", writes(false)};
}

ToolResult handleMemorizeNewTopic(const std::shared_ptr<KnowledgeManager>& manager, const mcp::CallContext&, const mcp::ToolRequest& request) {
  NewTopic in;
  mcp::ArgBinder b(request.arguments, "createKnowledgeInput");
  b.str("topic", in.topic).strList("tags", in.tags).str("summary", in.summary).str("content", in.content).noOthers();
  if (!b.ok()) return invalidArguments(b);
  // The schema requires all four arguments, but only an empty topic is refused here; every other
  // check is CreateTopic's, and its message is passed on unchanged.
  if (in.topic.empty()) return ToolResult::error("topic is required");

  if (auto st = manager->CreateTopic(in); !st.ok()) return ToolResult::error(st.message());
  return ToolResult::text("Successfully created knowledge for topic '" + in.topic + "'");
}

// refine_memory

mcp::ToolDefinition defineRefineMemory() {
  return {"refine_memory", "Refines an existing memory and updates the index.",
          mcp::objectSchema({{"topic", stringProp("The topic of the memory to refine.")},
                             {"tagsToAdd", listProp("Tags to add to the memory.")},
                             {"tagsToRemove", listProp("Tags to remove from the memory (before the added ones are added).")},
                             {"newSummary", stringProp("New summary for the index; when empty the current one stays.")},
                             {"newContent", stringProp("New full content, replacing the current one; when empty it stays.")}},
                            {"topic"}),
          "Refine a memory topic", writes(true)};
}

ToolResult handleRefineMemory(const std::shared_ptr<KnowledgeManager>& manager, const mcp::CallContext&, const mcp::ToolRequest& request) {
  TopicRefinement in;
  mcp::ArgBinder b(request.arguments, "updateKnowledgeInput");
  b.str("topic", in.topic)
      .strList("tagsToAdd", in.tagsToAdd)
      .strList("tagsToRemove", in.tagsToRemove)
      .str("newSummary", in.newSummary)
      .str("newContent", in.newContent)
      .noOthers();
  if (!b.ok()) return invalidArguments(b);
  if (in.topic.empty()) return ToolResult::error("topic is required");

  // The index is refused before the manager is asked, and the answer points to the tool that does
  // change it.
  if (in.topic == kIndexTopic) return ToolResult::error("the index cannot be refined; " + std::string(kIndexUseGeneral));

  auto refined = manager->RefineTopic(in);
  if (!refined.ok()) {
    if (refined.error().isNotFound()) {
      ToolResult missing = topicMissing(*manager, in.topic);
      // The hint is fitted to the message's ending. After suggestions it ends in "?", so a new
      // sentence follows. Otherwise a clause is appended: "topic 'foo' not found; to create it,
      // use memorize_new_topic".
      std::string& msg = missing.texts.back();
      msg += msg.back() == '?' ? " To create it, use memorize_new_topic." : "; to create it, use memorize_new_topic";
      return missing;
    }
    return ToolResult::error(refined.error().message);
  }
  std::string done = "Successfully updated knowledge for topic '" + in.topic + "'";
  // Called with only the topic, a refinement confirms that the topic still holds.
  if (in.tagsToAdd.empty() && in.tagsToRemove.empty() && in.newSummary.empty() && in.newContent.empty()) {
    // RefineTopic returns the file as written, so the sources listed are the ones recorded by this
    // refinement.
    const auto& recorded = refined->Frontmatter.Sources;
    if (recorded.empty()) {
      done += "; its content names no project files, so it records no sources";
    } else {
      std::vector<std::string> paths;
      for (const auto& r : recorded) paths.push_back(r.Path);
      done += "; its sources were re-recorded: " + util::joinStrings(paths, ", ");
    }
  }
  return ToolResult::text(done);
}

// memorize_general_info

mcp::ToolDefinition defineMemorizeGeneralInfo() {
  return {"memorize_general_info", "Memorizes or updates the general project information.",
          mcp::objectSchema({{"content", stringProp("The markdown content for the general project info.")}}, {"content"}),
          "Memorize the general project information", writes(true)};
}

ToolResult handleMemorizeGeneralInfo(const std::shared_ptr<KnowledgeManager>& manager, const mcp::CallContext&, const mcp::ToolRequest& request) {
  MemorizeGeneralInfoInput in;
  mcp::ArgBinder b(request.arguments, "setGeneralKnowledgeInput");
  b.str("content", in.Content).noOthers();
  if (!b.ok()) return invalidArguments(b);
  // Empty content is refused instead of clearing the general information.
  if (in.Content.empty()) return ToolResult::error("content is required");

  if (auto st = manager->SetGeneralKnowledge(in.Content); !st.ok()) {
    return ToolResult::error("failed to set general knowledge: " + st.message());
  }
  return ToolResult::text("Successfully updated general project knowledge");
}

// forget_memory

mcp::ToolDefinition defineForgetMemory() {
  return {"forget_memory", "Forgets a memory topic and removes it from the index.",
          mcp::objectSchema({{"topic", stringProp("The topic of the memory to forget.")}}, {"topic"}),
          "Forget a memory topic", writes(true)};
}

ToolResult handleForgetMemory(const std::shared_ptr<KnowledgeManager>& manager, const mcp::CallContext&, const mcp::ToolRequest& request) {
  ForgetMemoryInput in;
  mcp::ArgBinder b(request.arguments, "forgetKnowledgeInput");
  b.str("topic", in.Topic).noOthers();
  if (!b.ok()) return invalidArguments(b);
  if (in.Topic.empty()) return ToolResult::error("topic is required");

  // As with refine_memory, the index is refused before the manager is asked.
  if (in.Topic == kIndexTopic) return ToolResult::error("the index cannot be forgotten; " + std::string(kIndexUseGeneral));

  if (auto st = manager->ForgetTopic(in.Topic); !st.ok()) {
    // Unlike refine_memory, a missing topic gets only its suggestions: there is nothing to create.
    if (st.error().isNotFound()) return topicMissing(*manager, in.Topic);
    return ToolResult::error(st.message());
  }
  return ToolResult::text("Successfully forgot knowledge for topic '" + in.Topic + "'");
}

}  // namespace

// The module's tools

std::vector<mcp::Tool> KnowledgeTools(std::shared_ptr<KnowledgeManager> manager) {
  using Handler = ToolResult (*)(const std::shared_ptr<KnowledgeManager>&, const mcp::CallContext&, const mcp::ToolRequest&);
  // Each definition is paired with a plain function pointer; the array's order is the order in
  // which the tools are returned.
  const std::pair<mcp::ToolDefinition, Handler> tools[] = {
      {defineRecallGeneralMemory(), handleRecallGeneralMemory}, {defineRecallMemory(), handleRecallMemory},
      {defineSearchMemories(), handleSearchMemories},       {defineListMemories(), handleListMemories},
      {defineMemorizeNewTopic(), handleMemorizeNewTopic},   {defineRefineMemory(), handleRefineMemory},
      {defineMemorizeGeneralInfo(), handleMemorizeGeneralInfo}, {defineForgetMemory(), handleForgetMemory},
  };
  std::vector<mcp::Tool> out;
  for (const auto& [definition, handle] : tools) {
    // The lambda copies the shared_ptr, so every tool keeps the manager alive. handle = handle
    // copies the structured binding, which a lambda cannot capture by name before C++20.
    out.push_back({definition, [manager, handle = handle](const mcp::CallContext& ctx, const mcp::ToolRequest& r) {
                     return handle(manager, ctx, r);
                   }});
  }
  return out;
}

}  // namespace tarnwick::knowledge
