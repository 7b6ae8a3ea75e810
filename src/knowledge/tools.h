#pragma once
// The eight memory tools. Each is a small handler object holding the shared KnowledgeManager:
// Tool() gives its definition, Handle() serves one call. The handlers check arguments and word
// the answers; the file and index work is the manager's.
#include <memory>

#include "knowledge/knowledge_manager.h"
#include "mcp/server.h"
#include "mcp/tool.h"

namespace tarnwick::knowledge {

class KnowledgeTool {
 public:
  explicit KnowledgeTool(std::shared_ptr<KnowledgeManager> manager) : manager(std::move(manager)) {}
  virtual ~KnowledgeTool() = default;
  virtual mcp::ToolDefinition Tool() const = 0;
  virtual mcp::ToolResult Handle(const mcp::CallContext& ctx, const mcp::ToolRequest& request) const = 0;

 protected:
  std::shared_ptr<KnowledgeManager> manager;
};

// "recall_general_memory" — the index content.
class GeneralKnowledgeTool final : public KnowledgeTool {
 public:
  using KnowledgeTool::KnowledgeTool;
  mcp::ToolDefinition Tool() const override;
  mcp::ToolResult Handle(const mcp::CallContext& ctx, const mcp::ToolRequest& request) const override;
};
std::shared_ptr<GeneralKnowledgeTool> NewGeneralKnowledgeTool(std::shared_ptr<KnowledgeManager> manager);

// "recall_memory" — one topic with its tags and date.
class GetKnowledgeTool final : public KnowledgeTool {
 public:
  using KnowledgeTool::KnowledgeTool;
  mcp::ToolDefinition Tool() const override;
  mcp::ToolResult Handle(const mcp::CallContext& ctx, const mcp::ToolRequest& request) const override;
};
std::shared_ptr<GetKnowledgeTool> NewGetKnowledgeTool(std::shared_ptr<KnowledgeManager> manager);

// "search_memories" — topics holding every given tag.
class FindKnowledgeTool final : public KnowledgeTool {
 public:
  using KnowledgeTool::KnowledgeTool;
  mcp::ToolDefinition Tool() const override;
  mcp::ToolResult Handle(const mcp::CallContext& ctx, const mcp::ToolRequest& request) const override;
};
std::shared_ptr<FindKnowledgeTool> NewFindKnowledgeTool(std::shared_ptr<KnowledgeManager> manager);

// "list_memories" — every topic name.
class ListKnowledgeTool final : public KnowledgeTool {
 public:
  using KnowledgeTool::KnowledgeTool;
  mcp::ToolDefinition Tool() const override;
  mcp::ToolResult Handle(const mcp::CallContext& ctx, const mcp::ToolRequest& request) const override;
};
std::shared_ptr<ListKnowledgeTool> NewListKnowledgeTool(std::shared_ptr<KnowledgeManager> manager);

// "memorize_new_topic" — a new topic file and its index entry.
class CreateKnowledgeTool final : public KnowledgeTool {
 public:
  using KnowledgeTool::KnowledgeTool;
  mcp::ToolDefinition Tool() const override;
  mcp::ToolResult Handle(const mcp::CallContext& ctx, const mcp::ToolRequest& request) const override;
};
std::shared_ptr<CreateKnowledgeTool> NewCreateKnowledgeTool(std::shared_ptr<KnowledgeManager> manager);

// "refine_memory" — new tags, content or summary for a topic.
class UpdateKnowledgeTool final : public KnowledgeTool {
 public:
  using KnowledgeTool::KnowledgeTool;
  mcp::ToolDefinition Tool() const override;
  mcp::ToolResult Handle(const mcp::CallContext& ctx, const mcp::ToolRequest& request) const override;
};
std::shared_ptr<UpdateKnowledgeTool> NewUpdateKnowledgeTool(std::shared_ptr<KnowledgeManager> manager);

// "memorize_general_info" — the general section of the index.
class SetGeneralKnowledgeTool final : public KnowledgeTool {
 public:
  using KnowledgeTool::KnowledgeTool;
  mcp::ToolDefinition Tool() const override;
  mcp::ToolResult Handle(const mcp::CallContext& ctx, const mcp::ToolRequest& request) const override;
};
std::shared_ptr<SetGeneralKnowledgeTool> NewSetGeneralKnowledgeTool(std::shared_ptr<KnowledgeManager> manager);

// "forget_memory" — the topic file and its index entry.
class ForgetKnowledgeTool final : public KnowledgeTool {
 public:
  using KnowledgeTool::KnowledgeTool;
  mcp::ToolDefinition Tool() const override;
  mcp::ToolResult Handle(const mcp::CallContext& ctx, const mcp::ToolRequest& request) const override;
};
std::shared_ptr<ForgetKnowledgeTool> NewForgetKnowledgeTool(std::shared_ptr<KnowledgeManager> manager);

// Adds the eight tools to the server in their fixed order.
void RegisterKnowledgeTools(mcp::Server& server, std::shared_ptr<KnowledgeManager> manager);

}  // namespace tarnwick::knowledge
