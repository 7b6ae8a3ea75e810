#include "mcp/server.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "mcp/answer_line.h"
#include "mcp/call_queue.h"
#include "mcp/message_parser.h"
#include "mcp/transport.h"

namespace tarnwick::mcp {

// Messages written keep their keys in the order they are built (schemas list properties as
// declared); messages read are plain values.
using json = nlohmann::ordered_json;
using Message = nlohmann::json;

namespace {

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

// The deepest nesting of arrays and objects in a line, found without building anything, so a
// hostile line cannot make the parser (or later copies of its value) recurse without bound.
size_t nestingDepth(const Line& line) {
  size_t depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (size_t p = 0; p < line.pieceCount(); ++p) {
    for (char c : line.piece(p)) {
      if (inString) {
        if (escaped) escaped = false;
        else if (c == '\\') escaped = true;
        else if (c == '"') inString = false;
      } else if (c == '"') {
        inString = true;
      } else if (c == '[' || c == '{') {
        deepest = std::max(deepest, ++depth);
      } else if ((c == ']' || c == '}') && depth > 0) {
        --depth;
      }
    }
  }
  return deepest;
}

bool blank(const Line& line) {
  for (size_t p = 0; p < line.pieceCount(); ++p) {
    for (char c : line.piece(p))
      if (c != ' ' && c != '\t' && c != '\r') return false;
  }
  return true;
}

bool validId(const Message& id) { return id.is_string() || id.is_number_integer(); }

// The key of a request id in the table of calls in flight: 7 and "7" are different ids.
std::string idKey(const Message& id) { return id.dump(); }

json response(const json& id, json result) {
  json msg = json::object();
  msg["jsonrpc"] = "2.0";
  msg["id"] = id;
  msg["result"] = std::move(result);
  return msg;
}

json errorResponse(const json& id, int code, const std::string& message) {
  json msg = json::object();
  msg["jsonrpc"] = "2.0";
  msg["id"] = id;
  msg["error"] = {{"code", code}, {"message", message}};
  return msg;
}

std::string lineOf(const json& msg) { return msg.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

const std::vector<std::string>& supportedProtocolVersions() {
  static const std::vector<std::string> v = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
  return v;
}

std::string negotiateProtocolVersion(const std::string& requested, bool present) {
  if (!present) return "2025-03-26";
  const auto& v = supportedProtocolVersions();
  if (std::find(v.begin(), v.end(), requested) != v.end()) return requested;
  return v.front();
}

void logLine(const std::string& message) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
  std::string line = std::string(stamp) + " " + message + "\n";
  std::cerr << line << std::flush;
}

// The JSON-RPC and MCP side: what each message means and what is answered. Lines come from the
// transport; tool calls go through the call queue.
struct Server::Impl {
  ServerInfo info;
  std::string instructions;
  ServerOptions options;
  std::map<std::string, Tool> tools;  // sorted by name
  std::vector<Prompt> prompts;

  std::unique_ptr<LineWriter> writer;
  std::unique_ptr<CallQueue> queue;
  std::atomic<bool> stopped{false};

  // Tool calls from their arrival to their answer (or their drop), by request id. An id is in
  // here at most once: a second request with the same id is refused.
  std::mutex inflightMu;
  std::map<std::string, std::shared_ptr<PendingCall>> inflight;

  void send(const json& msg) {
    std::string err;
    if (!writer->write(lineOf(msg), err) && !err.empty()) logLine("Error handling message: " + err);
  }

  // The call is over: it leaves the table (only itself, never a later call with its id).
  void forget(const std::shared_ptr<PendingCall>& call) {
    std::lock_guard<std::mutex> lock(inflightMu);
    auto it = inflight.find(call->key);
    if (it != inflight.end() && it->second == call) inflight.erase(it);
  }

  void runCall(const std::shared_ptr<PendingCall>& call) {
    if (call->cancelled.load() || stopped.load()) {  // cancelled while it waited: not run at all
      forget(call);
      return;
    }
    const ToolHandlerFn& handler = tools.at(call->request.name).handler;
    std::function<void(double, std::optional<double>)> progress;
    if (!call->progressToken.is_null()) {
      progress = [this, call](double done, std::optional<double> total) { sendProgress(*call, done, total); };
    }
    CallContext ctx(&call->cancelled, std::move(progress));
    ToolResult result;
    try {
      result = handler(ctx, call->request);
    } catch (const std::exception& e) {
      result = ToolResult::error(std::string("internal error: ") + e.what());
    }
    // Out of the table before the answer leaves, so a client may reuse the id once it has it.
    forget(call);
    const std::string line = call->cancelled.load() ? std::string() : toolResponseLine(call->id, std::move(result));
    writer->locked([&] {
      call->answered = true;
      if (call->cancelled.load()) return;  // a cancelled request gets no answer
      std::string err;
      if (!writer->writeLocked(line, err) && !err.empty()) logLine("Error writing tool response: " + err);
    });
  }

  void sendProgress(PendingCall& call, double done, std::optional<double> total) {
    writer->locked([&] {
      if (call.answered || call.cancelled.load()) return;
      auto now = std::chrono::steady_clock::now();
      bool last = total && done >= *total;
      if (!last && call.lastProgress != std::chrono::steady_clock::time_point{} &&
          now - call.lastProgress < std::chrono::milliseconds(options.progressIntervalMs))
        return;
      call.lastProgress = now;
      json params = {{"progressToken", call.progressToken}, {"progress", done}};
      if (total) params["total"] = *total;
      json msg = {{"jsonrpc", "2.0"}, {"method", "notifications/progress"}, {"params", std::move(params)}};
      std::string err;
      if (!writer->writeLocked(lineOf(msg), err) && !err.empty()) logLine("Error writing notification: " + err);
    });
  }

  // A signal: nothing more is read, run or written. Every call in flight is told it is
  // cancelled, the waiting ones are dropped; the workers are joined by Serve. Safe from any
  // thread, and more than once.
  void stop() {
    stopped.store(true);
    writer->silence();
    {
      std::lock_guard<std::mutex> lock(inflightMu);
      for (auto& [key, call] : inflight) call->cancelled.store(true);
    }
    for (const auto& call : queue->dropAll()) forget(call);
  }

  void handleToolCall(const Message& id, Message& params) {
    std::string toolName = params.is_object() && params.contains("name") && params["name"].is_string()
                               ? params["name"].get<std::string>()
                               : "";
    if (tools.find(toolName) == tools.end()) {
      send(errorResponse(id, kInvalidParams, "tool '" + toolName + "' not found: tool not found"));
      return;
    }
    auto call = std::make_shared<PendingCall>();
    call->id = json(id);
    call->key = idKey(id);
    call->request.name = toolName;
    if (auto args = params.find("arguments"); args != params.end()) call->request.arguments = std::move(*args);
    if (params.contains("_meta") && params["_meta"].is_object()) {
      const Message& meta = params["_meta"];
      auto tok = meta.find("progressToken");
      if (tok != meta.end() && (tok->is_string() || tok->is_number_integer())) call->progressToken = json(*tok);
    }
    {
      std::lock_guard<std::mutex> lock(inflightMu);
      if (stopped.load()) return;
      inflight.emplace(call->key, call);
    }
    switch (queue->push(call)) {
      case CallQueue::Push::Queued: return;
      case CallQueue::Push::Closed: forget(call); return;
      case CallQueue::Push::Full: break;
    }
    // Refused rather than run here: the reading thread must go on reading.
    forget(call);
    const std::string message = busyMessage(queue->inFlight());
    logLine("Tool call refused: " + message);
    send(errorResponse(id, kServerBusy, message));
  }

  void handleCancelled(const Message& params) {
    if (!params.is_object() || !params.contains("requestId")) return;
    std::shared_ptr<PendingCall> call;
    {
      std::lock_guard<std::mutex> lock(inflightMu);
      auto it = inflight.find(idKey(params["requestId"]));
      if (it == inflight.end()) return;
      call = it->second;
    }
    call->cancelled.store(true);
    if (queue->remove(call.get())) forget(call);  // still waiting: it never runs
  }

  bool inFlight(const Message& id) {
    std::lock_guard<std::mutex> lock(inflightMu);
    return inflight.count(idKey(id)) != 0;
  }

  json initializeResult(const Message& params) {
    bool present = params.is_object() && params.contains("protocolVersion") && params["protocolVersion"].is_string();
    std::string requested = present ? params["protocolVersion"].get<std::string>() : "";
    json result = json::object();
    result["protocolVersion"] = negotiateProtocolVersion(requested, present);
    result["capabilities"] = {{"prompts", json::object()}, {"tools", {{"listChanged", true}}}};
    result["serverInfo"] = {{"name", info.name}};
    if (!info.title.empty()) result["serverInfo"]["title"] = info.title;
    result["serverInfo"]["version"] = info.version;
    if (!instructions.empty()) result["instructions"] = instructions;
    return result;
  }

  json toolsList() {
    json list = json::array();
    for (const auto& [toolName, tool] : tools) {
      const ToolDefinition& d = tool.definition;
      json t = json::object();
      t["name"] = d.name;
      if (!d.title.empty()) t["title"] = d.title;
      t["description"] = d.description;
      t["inputSchema"] = d.inputSchema;
      // The title goes in the annotations too, where clients of the earlier protocol look for it.
      json a = json::object();
      if (!d.title.empty()) a["title"] = d.title;
      const ToolAnnotations& h = d.annotations;
      for (const auto& [key, hint] : {std::pair{"readOnlyHint", h.readOnlyHint}, std::pair{"destructiveHint", h.destructiveHint},
                                      std::pair{"idempotentHint", h.idempotentHint}, std::pair{"openWorldHint", h.openWorldHint}}) {
        if (hint) a[key] = *hint;
      }
      t["annotations"] = std::move(a);
      list.push_back(std::move(t));
    }
    return {{"tools", std::move(list)}};
  }

  json promptsList() {
    json list = json::array();
    for (const auto& [def, handler] : prompts) {
      json p = {{"name", def.name}};
      if (!def.description.empty()) p["description"] = def.description;
      list.push_back(std::move(p));
    }
    return {{"prompts", std::move(list)}};
  }

  void handlePromptGet(const json& id, const Message& params) {
    std::string promptName = params.is_object() && params.contains("name") && params["name"].is_string()
                                 ? params["name"].get<std::string>()
                                 : "";
    for (const auto& [def, handler] : prompts) {
      if (def.name != promptName) continue;
      PromptResult r = handler(params.is_object() && params.contains("arguments") ? params["arguments"] : Message());
      json messages = json::array();
      for (const auto& m : r.messages)
        messages.push_back({{"role", m.role}, {"content", {{"type", "text"}, {"text", m.text}}}});
      json result = json::object();
      if (!r.description.empty()) result["description"] = r.description;
      result["messages"] = std::move(messages);
      send(response(id, std::move(result)));
      return;
    }
    send(errorResponse(id, kInvalidParams, "prompt '" + promptName + "' not found: prompt not found"));
  }

  void handleLine(Line& line) {
    if (blank(line)) return;
    if (nestingDepth(line) > options.maxJsonDepth) {
      send(errorResponse(nullptr, kInvalidRequest,
                         "Invalid Request: nesting deeper than " + std::to_string(options.maxJsonDepth) + " levels"));
      return;
    }
    std::optional<Message> parsed = parseMessageLine(line);
    if (!parsed) {
      send(errorResponse(nullptr, kParseError, "Parse error"));
      return;
    }
    Message msg = std::move(*parsed);
    if (!msg.is_object()) {
      send(errorResponse(nullptr, kInvalidRequest, "Invalid Request"));
      return;
    }
    bool hasId = msg.contains("id");
    const json id = hasId ? json(msg["id"]) : json();
    const bool idOk = hasId && validId(msg["id"]);
    auto method = msg.find("method");
    if (msg.value("jsonrpc", Message()) != "2.0" || (hasId && !idOk) ||
        (method != msg.end() && !method->is_string()) ||
        (msg.contains("params") && !msg["params"].is_object() && !msg["params"].is_null())) {
      send(errorResponse(idOk ? id : json(), kInvalidRequest, "Invalid Request"));
      return;
    }
    if (method == msg.end()) {
      if (hasId && (msg.contains("result") || msg.contains("error"))) return;  // a response: we ask nothing
      send(errorResponse(hasId ? id : json(), kInvalidRequest, "Invalid Request"));
      return;
    }
    const std::string m = method->get<std::string>();
    Message params = Message::object();
    if (auto it = msg.find("params"); it != msg.end()) params = std::move(*it);  // taken, not copied: it can be large
    if (!hasId) {  // notification
      if (m == "notifications/cancelled") handleCancelled(params);
      return;
    }
    if (inFlight(msg["id"])) {
      send(errorResponse(id, kInvalidRequest, "duplicate request id"));
      return;
    }
    if (m == "initialize") {
      send(response(id, initializeResult(params)));
    } else if (m == "ping") {
      send(response(id, json::object()));
    } else if (m == "tools/list") {
      send(response(id, toolsList()));
    } else if (m == "tools/call") {
      handleToolCall(msg["id"], params);
    } else if (m == "prompts/list") {
      send(response(id, promptsList()));
    } else if (m == "prompts/get") {
      handlePromptGet(id, params);
    } else {
      send(errorResponse(id, kMethodNotFound, "Method not found: " + m));
    }
  }

  void handleLineSafely(Line& line) {
    try {
      handleLine(line);
    } catch (const std::exception& e) {
      logLine(std::string("Error handling message: ") + e.what());
    }
  }

  util::Status serve(int inFd, int outFd, int stopFd);
};

// Waits on a signal's pipe beside the reading thread, so a stop also reaches a call that the
// reading thread itself is running.
class StopWatcher {
 public:
  StopWatcher(int stopFd, std::function<void()> onStop) {
    if (stopFd < 0 || ::pipe(wake_) != 0) return;
    thread_ = std::thread([this, stopFd, onStop = std::move(onStop)] {
      pollfd fds[2] = {{stopFd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
      }
      if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) onStop();
    });
  }
  ~StopWatcher() {
    if (!thread_.joinable()) return;
    char b = 1;
    (void)!::write(wake_[1], &b, 1);
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

 private:
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

util::Status Server::Impl::serve(int inFd, int outFd, int stopFd) {
  writer = std::make_unique<LineWriter>(outFd);
  queue = std::make_unique<CallQueue>(options.workers, options.queueCapacity,
                                      [this](const std::shared_ptr<PendingCall>& c) { runCall(c); });
  stopped.store(false);
  queue->start();
  util::Status status;
  {
    StopWatcher watcher(stopFd, [this] { stop(); });
    LineReader reader(options.maxLineBytes);
    LineReader::Sink sink;
    sink.line = [this](Line& line) { handleLineSafely(line); };
    sink.tooLong = [this] {
      send(errorResponse(nullptr, kParseError,
                         "Parse error: line longer than " + std::to_string(options.maxLineBytes) + " bytes"));
    };
    sink.stop = [this] { return stopped.load(); };
    status = readLines(inFd, stopFd, reader, sink);
    if (!status.ok() && status.error().code != util::ErrorCode::Canceled) {
      logLine("Error reading input: " + status.message());
      status = util::Error("Error reading input: " + status.message());
    }
    if (!status.ok() && status.error().code == util::ErrorCode::Canceled) stop();
    // At the end of the input the queued calls are still answered; a signal meanwhile drops them.
    queue->drain();
  }
  if (stopped.load()) status = util::Error("context canceled", util::ErrorCode::Canceled);
  queue.reset();
  return status;
}

Server::Server(ServerInfo info, std::string instructions, ServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->info = std::move(info);
  impl_->instructions = std::move(instructions);
  impl_->options = options;
}

Server::~Server() = default;

void Server::AddTool(Tool tool) {
  std::string key = tool.definition.name;
  impl_->tools[key] = std::move(tool);
}

void Server::AddPrompt(Prompt prompt) { impl_->prompts.push_back(std::move(prompt)); }

util::Status Server::Serve(int inFd, int outFd, int stopFd) { return impl_->serve(inFd, outFd, stopFd); }

}  // namespace tarnwick::mcp
