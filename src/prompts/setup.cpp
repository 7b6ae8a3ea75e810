/*
 * Serves the "memorize-project" prompt. A single text, built once, tells a model how to fill the
 * project's memory: study the project, save the general memory, save one topic per component, then
 * check the result. SetupPrompt pairs the prompt's name and description with handleSetupPrompt,
 * which answers every request with that text as one user message.
 */
#include "prompts/setup.h"

namespace tarnwick::prompts {

const std::string& setupText() {
  // A function-local static is built on the first call; the language makes that first build
  // thread-safe. Later calls return the same string, so the reference stays valid for the rest of
  // the program.
  static const std::string text =
      "You are an expert technical writer and code analyst. Your goal is to initialize the long-term memory "
      "of this project using the available MCP tools.\n"
      "\n"
      "Follow these steps sequentially:\n"
      "\n"
      "1. **Analyze the Project Root**:\n"
      "   - Inspect the project structure with your own file tools.\n"
      "   - Read the high-level documentation (README.md, docs/) and the configuration files (go.mod, "
      "package.json, requirements.txt, pyproject.toml, etc.).\n"
      "   - Work out the language, the frameworks and the purpose of the project.\n"
      "\n"
      "2. **Set General Memory**:\n"
      "   - Summarize what you learned in step 1 into a \"General Project Memory\" section that includes:\n"
      "     - Project Name\n"
      "     - Description\n"
      "     - Languages/Frameworks used\n"
      "     - Main Entry Points\n"
      "   - Save it with the 'memorize_general_info' tool.\n"
      "\n"
      "3. **Identify & Memorize Specialized Topics**:\n"
      "   - Identify the key components (e.g., Authentication, Database, API, CLI, specific modules).\n"
      "   - For each component:\n"
      "     - Explore its directories and files.\n"
      "     - Create a focused summary.\n"
      "     - Use the 'memorize_new_topic' tool with a specific topic name (e.g., 'auth', 'database') and "
      "relevant tags.\n"
      "     - The 'content' should be detailed enough for a developer to understand how the component works.\n"
      "     - The 'summary' should be a concise 1-2 sentence overview for the index.\n"
      "     - Name the component's key files by their relative paths (e.g. `src/auth/service.ts`) and its main "
      "symbols in backticks in the 'content': they are recorded as the topic's sources, and the topic is marked "
      "stale when they change, so later sessions know to check it and then refine or forget it.\n"
      "\n"
      "4. **Verify**:\n"
      "   - Use 'list_memories' to confirm that the topics were created.\n"
      "   - Use 'recall_general_memory' to verify that the index is populated correctly.\n"
      "\n"
      "Start by listing the files in the root directory.";
  return text;
}

// The arguments are never read, so any request, with or without arguments, gets the same single
// message.
mcp::PromptResult handleSetupPrompt(const nlohmann::json& /*arguments*/) {
  mcp::PromptResult r;
  // Copies the setup text into a new message with the role "user"; the static string itself is
  // left untouched.
  r.messages.push_back({"user", setupText()});
  return r;
}

mcp::Prompt SetupPrompt() {
  return {{"memorize-project", "Instructions for initializing the project memory base from scratch."}, handleSetupPrompt};
}

}  // namespace tarnwick::prompts
