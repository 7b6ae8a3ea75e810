#pragma once
// The eight memory tools. Each is a definition and a handler over the shared KnowledgeManager:
// the handlers check arguments and word the answers; the file and index work is the manager's.
#include <memory>
#include <vector>

#include "knowledge/knowledge_manager.h"
#include "mcp/tool.h"

namespace tarnwick::knowledge {

// The tools in their registration order: recall_general_memory, recall_memory, search_memories,
// list_memories, memorize_new_topic, refine_memory, memorize_general_info, forget_memory.
std::vector<mcp::Tool> KnowledgeTools(std::shared_ptr<KnowledgeManager> manager);

}  // namespace tarnwick::knowledge
