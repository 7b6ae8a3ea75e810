#pragma once
// A small, strict MCP server over a line transport (mcp/transport.h): JSON-RPC 2.0, one message
// per line (or, after protocol version 2025-03-26 was agreed on, a batch of messages in one array). Requests other than tool calls are handled in order on the reading thread; tool calls
// go to a queue served by worker threads (100 entries, five workers, mcp/call_queue.h). Every
// message is written as one line under a lock.
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mcp/logging.h"
#include "mcp/resources.h"
#include "mcp/tool.h"
#include "util/error.h"

namespace tarnwick::mcp {

struct ServerOptions {
  size_t workers = 5;
  size_t queueCapacity = 100;
  // Deepest JSON nesting accepted in one message; deeper lines get an error answer.
  size_t maxJsonDepth = 256;
  // Least time between two progress notifications of one call.
  int progressIntervalMs = 100;
  // Longest input line; a longer one is answered with a parse error and skipped unread.
  size_t maxLineBytes = size_t{64} << 20;
  // Resources listed in one page of resources/list.
  size_t resourcePageSize = 100;
};

// The protocol versions this server speaks, newest first.
const std::vector<std::string>& supportedProtocolVersions();
// The version answered to a client that asked for `requested` (empty: none asked).
std::string negotiateProtocolVersion(const std::string& requested, bool present);

// Who the server is, as the answer to initialize tells it.
struct ServerInfo {
  std::string name;
  std::string version;
  std::string title;  // a name for people; left out when empty
};

class Server {
 public:
  Server(ServerInfo info, std::string instructions, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Tools are listed by name; prompts in the order added.
  void AddTool(Tool tool);
  void AddPrompt(Prompt prompt);
  // The resources offered (none unless set). From the client's first resources/list or
  // resources/subscribe on, their changes are told to it after each message and each tool call,
  // and whenever the provider's watch reports one.
  void SetResources(std::shared_ptr<ResourceProvider> provider);

  // A log message for the client (notifications/message) at or above the level it set (warning
  // until it sets one). Never waits for the client: past the rate limit messages are dropped.
  // Messages wait for the client's initialized notification. Safe from any thread, before and
  // while serving.
  void Log(LogLevel level, std::string logger, std::string message);

  // Serves the file descriptors until the input ends (queued tool calls are answered first;
  // returns ok), or until `stopFd` becomes readable: then nothing more is read, queued calls are
  // dropped, calls running are told they are cancelled and waited for, nothing more is written,
  // and the error "context canceled" is returned.
  util::Status Serve(int inFd, int outFd, int stopFd = -1);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A diagnostic line on standard error with a date-and-time prefix.
void logLine(const std::string& message);

}  // namespace tarnwick::mcp
