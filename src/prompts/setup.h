#pragma once
#include <nlohmann/json.hpp>

#include "mcp/tool.h"

namespace tarnwick::prompts {

// The text of the "memorize-project" prompt's single message.
const std::string& setupText();

// The prompt "memorize-project", for the server to add.
mcp::Prompt SetupPrompt();

// Serves the prompt: one user message holding the setup text, whatever the arguments.
mcp::PromptResult handleSetupPrompt(const nlohmann::json& arguments);

}  // namespace tarnwick::prompts
