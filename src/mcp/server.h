#pragma once
// A small, strict MCP server over a line transport: JSON-RPC 2.0, one message per line.
// Requests other than tool calls are handled in order on the reading thread; tool calls go to a
// queue of 100 served by five workers. Every answer is written as one line under a lock.
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "mcp/tool.h"
#include "util/error.h"

namespace tarnwick::mcp {

struct PromptDefinition {
  std::string name;
  std::string description;
};

struct PromptMessage {
  std::string role;
  std::string text;
};

struct PromptResult {
  std::string description;  // left out when empty
  std::vector<PromptMessage> messages;
};

using PromptHandlerFn = std::function<PromptResult(const nlohmann::json& arguments)>;

struct ServerOptions {
  size_t workers = 5;
  size_t queueCapacity = 100;
  // Deepest JSON nesting accepted in one message; deeper lines get an error answer.
  size_t maxJsonDepth = 512;
};

class Server {
 public:
  Server(std::string name, std::string version, std::string instructions, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void AddTool(ToolDefinition definition, ToolHandlerFn handler);
  void AddPrompt(PromptDefinition definition, PromptHandlerFn handler);

  // Serves until the input ends (queued tool calls are answered first; returns ok) or `stop` is
  // set (returns the error "context canceled").
  util::Status Serve(std::istream& in, std::ostream& out, const std::atomic<bool>* stop = nullptr);

  // Handles one line and writes any answer; exposed for tests.
  void HandleLine(const std::string& line);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Diagnostics on standard error with a date-and-time prefix.
void logLine(const std::string& message);

}  // namespace tarnwick::mcp
