#include "mcp/server.h"

namespace tarnwick::mcp {

struct Server::Impl {};

Server::Server(std::string, std::string, std::string, ServerOptions) : impl_(std::make_unique<Impl>()) {}
Server::~Server() = default;
void Server::AddTool(ToolDefinition, ToolHandlerFn) {}
void Server::AddPrompt(PromptDefinition, PromptHandlerFn) {}
util::Status Server::Serve(std::istream&, std::ostream&, const std::atomic<bool>*) { return {}; }
void Server::HandleLine(const std::string&) {}
void logLine(const std::string&) {}

}  // namespace tarnwick::mcp
