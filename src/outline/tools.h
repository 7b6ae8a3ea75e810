#pragma once
// The outline tools: outline_symbol, outline_file, outline_project and outline_map. Each binds its
// arguments, runs one query of the OutlineManager and answers with the rendered trees.
#include <memory>
#include <vector>

#include "mcp/tool.h"
#include "outline/manager.h"

namespace tarnwick::outline {

// The tools in their registration order: outline_symbol, outline_file, outline_project, outline_map.
std::vector<mcp::Tool> OutlineTools(std::shared_ptr<const OutlineManager> manager);

// The schema of the "language" argument: one registered name (any case) or "auto", or a list.
mcp::OrderedJson languageSchema(const OutlineManager& m);
// A schema property of `type` with its description.
mcp::OrderedJson schemaProp(const char* type, const char* description);

// Splits and trims the "relations" argument; nothing is validated or dropped.
std::vector<RelationKind> parseRelationKinds(const std::vector<std::string>& raw);

}  // namespace tarnwick::outline
