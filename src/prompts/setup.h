#pragma once
#include <nlohmann/json.hpp>

#include "mcp/server.h"

namespace tarnwick::prompts {

// The text of the "memorize-project" prompt's single message.
const std::string& setupText();

// Adds the prompt "memorize-project" to the server.
void AddSetupPrompt(mcp::Server& server);

// Serves the prompt: one user message holding the setup text, whatever the arguments.
mcp::PromptResult handleSetupPrompt(const nlohmann::json& arguments);

}  // namespace tarnwick::prompts
