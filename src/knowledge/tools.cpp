#include "knowledge/tools.h"

#include <algorithm>

#include "mcp/args.h"
#include "util/text.h"
#include "util/time.h"

namespace tarnwick::knowledge {

namespace {

using mcp::OrderedJson;
using mcp::ToolResult;


OrderedJson stringProp(std::string_view description = {}) {
  OrderedJson p = {{"type", "string"}};
  if (!description.empty()) p["description"] = description;
  return p;
}

OrderedJson listProp(std::string_view description = {}) {
  OrderedJson p = {{"type", "array"}, {"items", {{"type", "string"}}}};
  if (!description.empty()) p["description"] = description;
  return p;
}

ToolResult invalidArguments(const mcp::ArgBinder& b) { return ToolResult::error("invalid arguments: " + b.message()); }

// A topic that does not exist, with the names it may have been meant as.
ToolResult topicMissing(const KnowledgeManager& manager, std::string_view topic) {
  return ToolResult::error(topicNotFound(topic, manager.SuggestTopics(topic)));
}

// The index is the store's own topic: its entries follow the topics and its summary is changed
// through memorize_general_info.
constexpr std::string_view kIndexUseGeneral = "use memorize_general_info to change the project summary";

// Word searches show this many topics in full; the rest are counted.
constexpr size_t kShownHits = 25;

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

struct getKnowledgeInput {
  std::string Topic;
};
struct findKnowledgeInput {
  std::vector<std::string> Tags;
  std::string Query;
};
struct createKnowledgeInput {
  std::string Topic;
  std::vector<std::string> Tags;
  std::string Summary;
  std::string Content;
};
struct updateKnowledgeInput {
  std::string Topic;
  std::vector<std::string> TagsToAdd;
  std::vector<std::string> TagsToRemove;
  std::string NewSummary;
  std::string NewContent;
};
struct setGeneralKnowledgeInput {
  std::string Content;
};
struct forgetKnowledgeInput {
  std::string Topic;
};

// The file's tags without those removed, then the added ones; each distinct tag once, in the
// order first seen. A tag both removed and added stays.
std::vector<std::string> refineTags(const std::vector<std::string>& current, const std::vector<std::string>& remove,
                                    const std::vector<std::string>& add) {
  std::vector<std::string> out;
  auto has = [](const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); };
  for (const auto& t : current) {
    if (!has(remove, t) && !has(out, t)) out.push_back(t);
  }
  for (const auto& t : add) {
    if (!has(out, t)) out.push_back(t);
  }
  return out;
}

}  // namespace

// recall_general_memory

mcp::ToolDefinition GeneralKnowledgeTool::Tool() const {
  return {"recall_general_memory", "Recalls the general project memory from the index.", mcp::objectSchema({}, {})};
}

ToolResult GeneralKnowledgeTool::Handle(const mcp::CallContext&, const mcp::ToolRequest&) const {
  auto index = manager->ReadKnowledge(kIndexTopic);
  if (!index.ok()) return ToolResult::error("failed to read index knowledge: " + index.error().message);
  return ToolResult::text(index->Content);
}

// recall_memory

mcp::ToolDefinition GetKnowledgeTool::Tool() const {
  return {"recall_memory", "Recalls detailed memory for a specific topic.",
          mcp::objectSchema({{"topic", stringProp("The topic of the memory to recall.")}}, {"topic"})};
}

ToolResult GetKnowledgeTool::Handle(const mcp::CallContext&, const mcp::ToolRequest& request) const {
  getKnowledgeInput in;
  mcp::ArgBinder b(request.arguments, "getKnowledgeInput");
  b.str("topic", in.Topic);
  if (!b.ok()) return invalidArguments(b);
  if (in.Topic.empty()) return ToolResult::error("topic is required");

  auto file = manager->ReadKnowledge(in.Topic);
  if (!file.ok()) {
    if (file.error().isNotFound()) return topicMissing(*manager, in.Topic);
    return ToolResult::error("failed to read knowledge for topic " + in.Topic + ": " + file.error().message);
  }
  const Frontmatter& fm = file->Frontmatter;
  const std::string date = fm.LastUpdated.isZero() ? "unknown" : util::formatDate(fm.LastUpdated);
  return ToolResult::text("# " + fm.Topic + "\n\nTags: " + util::joinStrings(fm.Tags, ", ") + "\nLast Updated: " + date +
                          "\n\n" + file->Content);
}

// search_memories

mcp::ToolDefinition FindKnowledgeTool::Tool() const {
  return {"search_memories", "Searches memories by tags.", mcp::objectSchema({{"tags", listProp()}}, {"tags"})};
}

ToolResult FindKnowledgeTool::Handle(const mcp::CallContext&, const mcp::ToolRequest& request) const {
  findKnowledgeInput in;
  mcp::ArgBinder b(request.arguments, "findKnowledgeInput");
  b.strList("tags", in.Tags).str("query", in.Query);
  if (!b.ok()) return invalidArguments(b);
  const bool byWords = !util::trimSpace(in.Query).empty();
  if (in.Tags.empty() && !byWords) return ToolResult::error("at least one tag or a query is required");

  if (byWords) {
    auto hits = manager->SearchMemories(in.Query, in.Tags, kShownHits);
    if (!hits.ok()) return ToolResult::error("failed to search topics: " + hits.error().message);
    if (hits->empty()) {
      return ToolResult::text(in.Tags.empty() ? "No topics found matching the query."
                                              : "No topics found matching the query and the tags.");
    }
    return ToolResult::text(formatHits(*hits));
  }
  auto topics = manager->SearchTopics(in.Tags);
  if (!topics.ok()) return ToolResult::error("failed to search topics: " + topics.error().message);
  if (topics->empty()) return ToolResult::text("No topics found matching the tags.");
  return ToolResult::text("Found topics: " + util::joinStrings(*topics, ", "));
}

// list_memories

mcp::ToolDefinition ListKnowledgeTool::Tool() const {
  return {"list_memories", "Lists all available memory topics.", mcp::objectSchema({}, {})};
}

ToolResult ListKnowledgeTool::Handle(const mcp::CallContext&, const mcp::ToolRequest&) const {
  auto topics = manager->ListTopics();
  if (!topics.ok()) return ToolResult::error("failed to list topics: " + topics.error().message);
  return ToolResult::text("Available topics: " + util::joinStrings(*topics, ", "));
}

// memorize_new_topic

mcp::ToolDefinition CreateKnowledgeTool::Tool() const {
  return {"memorize_new_topic", "Memorizes a new topic and updates the index.",
          mcp::objectSchema({{"topic", stringProp("The topic name for the new memory.")},
                             {"tags", listProp("List of tags for the memory.")},
                             {"summary", stringProp("Summary of the memory for the index.")},
                             {"content", stringProp("Full content of the memory.")}},
                            {"topic", "tags", "summary", "content"})};
}

ToolResult CreateKnowledgeTool::Handle(const mcp::CallContext&, const mcp::ToolRequest& request) const {
  createKnowledgeInput in;
  mcp::ArgBinder b(request.arguments, "createKnowledgeInput");
  b.str("topic", in.Topic).strList("tags", in.Tags).str("summary", in.Summary).str("content", in.Content);
  if (!b.ok()) return invalidArguments(b);
  if (in.Topic.empty()) return ToolResult::error("topic is required");

  if (auto st = validateTopic(in.Topic); !st.ok()) return ToolResult::error("failed to create knowledge file: " + st.message());

  // The existence check, the write and the index entry form one step for every other writer.
  auto lock = manager->LockStore();
  if (!lock.ok()) return ToolResult::error("failed to create knowledge file: " + lock.error().message);
  // Anything carrying the name counts, parsable or not: a new topic never replaces a file.
  auto exists = manager->TopicFileExists(in.Topic);
  if (!exists.ok()) return ToolResult::error("failed to create knowledge file: " + exists.error().message);
  if (*exists || in.Topic == kIndexTopic) {
    return ToolResult::error("knowledge for topic '" + in.Topic + "' already exists");
  }
  KnowledgeFile file;
  file.Frontmatter.Topic = in.Topic;
  file.Frontmatter.Tags = in.Tags;
  file.Frontmatter.LastUpdated = util::nowLocal();
  file.Content = in.Content;
  if (auto st = manager->WriteKnowledge(in.Topic, file); !st.ok()) {
    return ToolResult::error("failed to create knowledge file: " + st.message());
  }
  if (auto st = manager->UpdateIndex(in.Topic, in.Summary); !st.ok()) {
    return ToolResult::error("failed to update index: " + st.message());
  }
  return ToolResult::text("Successfully created knowledge for topic '" + in.Topic + "'");
}

// refine_memory

mcp::ToolDefinition UpdateKnowledgeTool::Tool() const {
  return {"refine_memory", "Refines an existing memory and updates the index.",
          mcp::objectSchema({{"topic", stringProp()},
                             {"tagsToAdd", listProp()},
                             {"tagsToRemove", listProp()},
                             {"newSummary", stringProp()},
                             {"newContent", stringProp()}},
                            {"topic"})};
}

ToolResult UpdateKnowledgeTool::Handle(const mcp::CallContext&, const mcp::ToolRequest& request) const {
  updateKnowledgeInput in;
  mcp::ArgBinder b(request.arguments, "updateKnowledgeInput");
  b.str("topic", in.Topic)
      .strList("tagsToAdd", in.TagsToAdd)
      .strList("tagsToRemove", in.TagsToRemove)
      .str("newSummary", in.NewSummary)
      .str("newContent", in.NewContent);
  if (!b.ok()) return invalidArguments(b);
  if (in.Topic.empty()) return ToolResult::error("topic is required");

  if (in.Topic == kIndexTopic) return ToolResult::error("the index cannot be refined; " + std::string(kIndexUseGeneral));

  auto lock = manager->LockStore();
  if (!lock.ok()) return ToolResult::error("failed to update knowledge file: " + lock.error().message);
  auto read = manager->ReadKnowledge(in.Topic);
  if (!read.ok()) {
    if (read.error().isNotFound()) return topicMissing(*manager, in.Topic);
    return ToolResult::error("knowledge for topic '" + in.Topic + "' not found: " + read.error().message);
  }
  KnowledgeFile file = std::move(*read);
  file.Frontmatter.Tags = refineTags(file.Frontmatter.Tags, in.TagsToRemove, in.TagsToAdd);
  file.Frontmatter.LastUpdated = util::nowLocal();
  if (!in.NewContent.empty()) file.Content = in.NewContent;
  if (auto st = manager->WriteKnowledge(in.Topic, file); !st.ok()) {
    return ToolResult::error("failed to update knowledge file: " + st.message());
  }
  if (!in.NewSummary.empty()) {
    if (auto st = manager->UpdateIndex(in.Topic, in.NewSummary); !st.ok()) {
      return ToolResult::error("failed to update index: " + st.message());
    }
  }
  return ToolResult::text("Successfully updated knowledge for topic '" + in.Topic + "'");
}

// memorize_general_info

mcp::ToolDefinition SetGeneralKnowledgeTool::Tool() const {
  return {"memorize_general_info", "Memorizes or updates the general project information.",
          mcp::objectSchema({{"content", stringProp("The markdown content for the general project info.")}}, {"content"})};
}

ToolResult SetGeneralKnowledgeTool::Handle(const mcp::CallContext&, const mcp::ToolRequest& request) const {
  setGeneralKnowledgeInput in;
  mcp::ArgBinder b(request.arguments, "setGeneralKnowledgeInput");
  b.str("content", in.Content);
  if (!b.ok()) return invalidArguments(b);
  if (in.Content.empty()) return ToolResult::error("content is required");

  if (auto st = manager->SetGeneralKnowledge(in.Content); !st.ok()) {
    return ToolResult::error("failed to set general knowledge: " + st.message());
  }
  return ToolResult::text("Successfully updated general project knowledge");
}

// forget_memory

mcp::ToolDefinition ForgetKnowledgeTool::Tool() const {
  return {"forget_memory", "Forgets a memory topic and removes it from the index.",
          mcp::objectSchema({{"topic", stringProp()}}, {"topic"})};
}

ToolResult ForgetKnowledgeTool::Handle(const mcp::CallContext&, const mcp::ToolRequest& request) const {
  forgetKnowledgeInput in;
  mcp::ArgBinder b(request.arguments, "forgetKnowledgeInput");
  b.str("topic", in.Topic);
  if (!b.ok()) return invalidArguments(b);
  if (in.Topic.empty()) return ToolResult::error("topic is required");

  if (in.Topic == kIndexTopic) return ToolResult::error("the index cannot be forgotten; " + std::string(kIndexUseGeneral));

  const std::string failed = "failed to forget knowledge for topic '" + in.Topic + "': ";
  auto lock = manager->LockStore();
  if (!lock.ok()) return ToolResult::error(failed + lock.error().message);
  if (auto st = manager->DeleteKnowledge(in.Topic); !st.ok()) {
    if (!st.error().isNotFound()) return ToolResult::error(failed + st.message());
    // No file: a topic that exists only as an index entry (its file removed by hand) is still
    // forgotten; anything else is a miss that changes nothing.
    auto listed = manager->IndexHasEntry(in.Topic);
    if (!listed.ok() || !*listed) return topicMissing(*manager, in.Topic);
  }
  if (auto st = manager->RemoveFromIndex(in.Topic); !st.ok()) {
    return ToolResult::error("failed to update index: " + st.message());
  }
  return ToolResult::text("Successfully forgot knowledge for topic '" + in.Topic + "'");
}

// Constructors and registration

std::shared_ptr<GeneralKnowledgeTool> NewGeneralKnowledgeTool(std::shared_ptr<KnowledgeManager> m) {
  return std::make_shared<GeneralKnowledgeTool>(std::move(m));
}
std::shared_ptr<GetKnowledgeTool> NewGetKnowledgeTool(std::shared_ptr<KnowledgeManager> m) {
  return std::make_shared<GetKnowledgeTool>(std::move(m));
}
std::shared_ptr<FindKnowledgeTool> NewFindKnowledgeTool(std::shared_ptr<KnowledgeManager> m) {
  return std::make_shared<FindKnowledgeTool>(std::move(m));
}
std::shared_ptr<ListKnowledgeTool> NewListKnowledgeTool(std::shared_ptr<KnowledgeManager> m) {
  return std::make_shared<ListKnowledgeTool>(std::move(m));
}
std::shared_ptr<CreateKnowledgeTool> NewCreateKnowledgeTool(std::shared_ptr<KnowledgeManager> m) {
  return std::make_shared<CreateKnowledgeTool>(std::move(m));
}
std::shared_ptr<UpdateKnowledgeTool> NewUpdateKnowledgeTool(std::shared_ptr<KnowledgeManager> m) {
  return std::make_shared<UpdateKnowledgeTool>(std::move(m));
}
std::shared_ptr<SetGeneralKnowledgeTool> NewSetGeneralKnowledgeTool(std::shared_ptr<KnowledgeManager> m) {
  return std::make_shared<SetGeneralKnowledgeTool>(std::move(m));
}
std::shared_ptr<ForgetKnowledgeTool> NewForgetKnowledgeTool(std::shared_ptr<KnowledgeManager> m) {
  return std::make_shared<ForgetKnowledgeTool>(std::move(m));
}

void RegisterKnowledgeTools(mcp::Server& server, std::shared_ptr<KnowledgeManager> manager) {
  const std::shared_ptr<KnowledgeTool> tools[] = {
      NewGeneralKnowledgeTool(manager), NewGetKnowledgeTool(manager),    NewFindKnowledgeTool(manager),
      NewListKnowledgeTool(manager),    NewCreateKnowledgeTool(manager), NewUpdateKnowledgeTool(manager),
      NewSetGeneralKnowledgeTool(manager), NewForgetKnowledgeTool(manager),
  };
  for (const auto& t : tools) {
    server.AddTool(t->Tool(), [t](const mcp::CallContext& c, const mcp::ToolRequest& r) { return t->Handle(c, r); });
  }
}

}  // namespace tarnwick::knowledge
