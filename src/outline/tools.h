#pragma once
// The three outline tools: outline_symbol, outline_file and outline_project. Each binds its
// arguments, runs one query of the OutlineManager and answers with the rendered trees.
#include <memory>

#include "mcp/tool.h"
#include "outline/manager.h"

namespace tarnwick::outline {

class OutlineSymbolTool {
 public:
  explicit OutlineSymbolTool(std::shared_ptr<const OutlineManager> manager) : manager(std::move(manager)) {}
  mcp::ToolDefinition Tool() const;
  mcp::ToolResult Handle(const mcp::CallContext& ctx, const mcp::ToolRequest& req) const;

 private:
  std::shared_ptr<const OutlineManager> manager;
};

class OutlineFileTool {
 public:
  explicit OutlineFileTool(std::shared_ptr<const OutlineManager> manager) : manager(std::move(manager)) {}
  mcp::ToolDefinition Tool() const;
  mcp::ToolResult Handle(const mcp::CallContext& ctx, const mcp::ToolRequest& req) const;

 private:
  std::shared_ptr<const OutlineManager> manager;
};

class OutlineProjectTool {
 public:
  explicit OutlineProjectTool(std::shared_ptr<const OutlineManager> manager) : manager(std::move(manager)) {}
  mcp::ToolDefinition Tool() const;
  mcp::ToolResult Handle(const mcp::CallContext& ctx, const mcp::ToolRequest& req) const;

 private:
  std::shared_ptr<const OutlineManager> manager;
};

std::shared_ptr<OutlineSymbolTool> NewOutlineSymbolTool(std::shared_ptr<const OutlineManager> manager);
std::shared_ptr<OutlineFileTool> NewOutlineFileTool(std::shared_ptr<const OutlineManager> manager);
std::shared_ptr<OutlineProjectTool> NewOutlineProjectTool(std::shared_ptr<const OutlineManager> manager);

// Splits and trims the "relations" argument; nothing is validated or dropped.
std::vector<RelationKind> parseRelationKinds(const std::vector<std::string>& raw);

}  // namespace tarnwick::outline
