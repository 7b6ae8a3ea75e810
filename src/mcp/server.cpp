#include "mcp/server.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

namespace tarnwick::mcp {

// Messages keep their keys in the order they are built (schemas list properties as declared).
using json = nlohmann::ordered_json;

namespace {

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

// The deepest nesting of arrays and objects in a line, found without building anything, so a
// hostile line cannot make the parser (or later copies of its value) recurse without bound.
size_t nestingDepth(const std::string& line) {
  size_t depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

bool blank(const std::string& line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

bool validId(const json& id) { return id.is_string() || id.is_number_integer(); }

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

// One tool call on its way through the server.
struct CallState {
  json id;
  ToolRequest request;
  json progressToken;  // null when the client asked for no progress
  std::atomic<bool> cancelled{false};
  bool answered = false;  // guarded by the writer lock
  std::chrono::steady_clock::time_point lastProgress{};
};

struct Server::Impl {
  std::string name, version, instructions;
  ServerOptions options;
  std::map<std::string, std::pair<ToolDefinition, ToolHandlerFn>> tools;  // sorted by name
  std::vector<std::pair<PromptDefinition, PromptHandlerFn>> prompts;

  int outFd = 1;
  std::mutex writeMu;

  std::mutex queueMu;
  std::condition_variable queueCv;
  std::deque<std::shared_ptr<CallState>> queue;
  bool closing = false;
  std::atomic<size_t> liveWorkers{0};
  std::vector<std::thread> workers;

  std::mutex inflightMu;
  std::map<std::string, std::shared_ptr<CallState>> inflight;  // by the id's JSON text

  // Writes one message as one line; the caller holds writeMu.
  bool writeLocked(const json& msg, std::string& err) {
    const std::string line = msg.dump(-1, ' ', false, json::error_handler_t::replace);
    // The line and its line feed in one call, without copying a large answer to append one byte.
    static const char newline = '\n';
    size_t off = 0;
    const size_t total = line.size() + 1;
    while (off < total) {
      iovec parts[2];
      int count = 0;
      if (off < line.size()) parts[count++] = {const_cast<char*>(line.data() + off), line.size() - off};
      parts[count++] = {const_cast<char*>(&newline), 1};
      ssize_t n = ::writev(outFd, parts, count);
      if (n < 0) {
        if (errno == EINTR) continue;
        err = std::strerror(errno);
        return false;
      }
      off += static_cast<size_t>(n);
    }
    return true;
  }


  void send(const json& msg) {
    std::lock_guard<std::mutex> lock(writeMu);
    std::string err;
    if (!writeLocked(msg, err)) logLine("Error handling message: " + err);
  }

  ~Impl() { stopWorkers(); }

  static json response(const json& id, json result) {
    json msg = json::object();
    msg["jsonrpc"] = "2.0";
    msg["id"] = id;
    msg["result"] = std::move(result);
    return msg;
  }

  static json errorResponse(const json& id, int code, const std::string& message) {
    json msg = json::object();
    msg["jsonrpc"] = "2.0";
    msg["id"] = id;
    msg["error"] = {{"code", code}, {"message", message}};
    return msg;
  }

  // Takes the texts over: an answer can be megabytes, and is not copied on its way out.
  static json toolResultJson(ToolResult&& r) {
    json content = json::array();
    for (auto& t : r.texts) {
      json item = json::object();
      item["type"] = "text";
      item["text"] = std::move(t);
      content.push_back(std::move(item));
    }
    json result = {{"content", std::move(content)}};
    if (r.isError) result["isError"] = true;
    return result;
  }

  void runCall(const std::shared_ptr<CallState>& call) {
    const auto& [def, handler] = tools.at(call->request.name);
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
    {
      std::lock_guard<std::mutex> lock(inflightMu);
      inflight.erase(call->id.dump());
    }
    std::lock_guard<std::mutex> lock(writeMu);
    call->answered = true;
    if (call->cancelled.load()) return;  // a cancelled request gets no answer
    std::string err;
    if (!writeLocked(response(call->id, toolResultJson(std::move(result))), err)) logLine("Error writing tool response: " + err);
  }

  void sendProgress(CallState& call, double done, std::optional<double> total) {
    std::lock_guard<std::mutex> lock(writeMu);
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
    if (!writeLocked(msg, err)) logLine("Error writing notification: " + err);
  }

  void workerLoop() {
    while (true) {
      std::shared_ptr<CallState> call;
      {
        std::unique_lock<std::mutex> lock(queueMu);
        queueCv.wait(lock, [&] { return closing || !queue.empty(); });
        if (queue.empty()) return;
        call = std::move(queue.front());
        queue.pop_front();
      }
      runCall(call);
    }
  }

  void startWorkers() {
    liveWorkers = options.workers;
    for (size_t i = 0; i < options.workers; ++i)
      workers.emplace_back([this] {
        workerLoop();
        --liveWorkers;
      });
  }

  void stopWorkers() {
    {
      std::lock_guard<std::mutex> lock(queueMu);
      closing = true;
    }
    queueCv.notify_all();
    for (auto& t : workers) t.join();
    workers.clear();
  }

  void handleToolCall(const json& id, const json& params) {
    std::string toolName = params.is_object() && params.contains("name") && params["name"].is_string()
                               ? params["name"].get<std::string>()
                               : "";
    if (tools.find(toolName) == tools.end()) {
      send(errorResponse(id, kInvalidParams, "tool '" + toolName + "' not found: tool not found"));
      return;
    }
    auto call = std::make_shared<CallState>();
    call->id = id;
    call->request.name = toolName;
    if (params.contains("arguments")) call->request.arguments = nlohmann::json(params["arguments"]);
    if (params.contains("_meta") && params["_meta"].is_object()) {
      const json& meta = params["_meta"];
      auto tok = meta.find("progressToken");
      if (tok != meta.end() && (tok->is_string() || tok->is_number_integer())) call->progressToken = *tok;
    }
    {
      std::lock_guard<std::mutex> lock(inflightMu);
      inflight[id.dump()] = call;
    }
    {
      std::unique_lock<std::mutex> lock(queueMu);
      if (queue.size() < options.queueCapacity && !workers.empty()) {
        queue.push_back(call);
        lock.unlock();
        queueCv.notify_one();
        return;
      }
    }
    logLine("Tool call queue full, processing synchronously");
    runCall(call);
  }

  void handleCancelled(const json& params) {
    if (!params.is_object() || !params.contains("requestId")) return;
    std::lock_guard<std::mutex> lock(inflightMu);
    auto it = inflight.find(params["requestId"].dump());
    if (it != inflight.end()) it->second->cancelled.store(true);
  }

  json initializeResult(const json& params) {
    bool present = params.is_object() && params.contains("protocolVersion") && params["protocolVersion"].is_string();
    std::string requested = present ? params["protocolVersion"].get<std::string>() : "";
    json result = json::object();
    result["protocolVersion"] = negotiateProtocolVersion(requested, present);
    result["capabilities"] = {{"prompts", json::object()}, {"tools", {{"listChanged", true}}}};
    result["serverInfo"] = {{"name", name}, {"version", version}};
    if (!instructions.empty()) result["instructions"] = instructions;
    return result;
  }

  json toolsList() {
    json list = json::array();
    for (const auto& [toolName, entry] : tools) {
      const ToolDefinition& d = entry.first;
      json t = json::object();
      t["name"] = d.name;
      t["description"] = d.description;
      t["inputSchema"] = d.inputSchema;
      t["annotations"] = json::object();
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

  void handlePromptGet(const json& id, const json& params) {
    std::string promptName = params.is_object() && params.contains("name") && params["name"].is_string()
                                 ? params["name"].get<std::string>()
                                 : "";
    for (const auto& [def, handler] : prompts) {
      if (def.name != promptName) continue;
      PromptResult r = handler(params.is_object() && params.contains("arguments") ? nlohmann::json(params["arguments"])
                                                                               : nlohmann::json());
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

  void handleLine(const std::string& line) {
    if (blank(line)) return;
    if (nestingDepth(line) > options.maxJsonDepth) {
      send(errorResponse(nullptr, kInvalidRequest,
                         "Invalid Request: nesting deeper than " + std::to_string(options.maxJsonDepth) + " levels"));
      return;
    }
    json msg = json::parse(line, nullptr, false);
    if (msg.is_discarded()) {
      send(errorResponse(nullptr, kParseError, "Parse error"));
      return;
    }
    if (!msg.is_object()) {
      send(errorResponse(nullptr, kInvalidRequest, "Invalid Request"));
      return;
    }
    bool hasId = msg.contains("id");
    json id = hasId ? msg["id"] : json();
    auto method = msg.find("method");
    if (msg.value("jsonrpc", json()) != "2.0" || (hasId && !validId(id)) ||
        (method != msg.end() && !method->is_string()) ||
        (msg.contains("params") && !msg["params"].is_object() && !msg["params"].is_null())) {
      send(errorResponse(hasId && validId(id) ? id : json(), kInvalidRequest, "Invalid Request"));
      return;
    }
    if (method == msg.end()) {
      if (hasId && (msg.contains("result") || msg.contains("error"))) return;  // a response: we ask nothing
      send(errorResponse(hasId ? id : json(), kInvalidRequest, "Invalid Request"));
      return;
    }
    const std::string m = method->get<std::string>();
    const json params = msg.contains("params") ? msg["params"] : json::object();
    if (!hasId) {  // notification
      if (m == "notifications/cancelled") handleCancelled(params);
      return;
    }
    if (m == "initialize") {
      send(response(id, initializeResult(params)));
    } else if (m == "ping") {
      send(response(id, json::object()));
    } else if (m == "tools/list") {
      send(response(id, toolsList()));
    } else if (m == "tools/call") {
      handleToolCall(id, params);
    } else if (m == "prompts/list") {
      send(response(id, promptsList()));
    } else if (m == "prompts/get") {
      handlePromptGet(id, params);
    } else {
      send(errorResponse(id, kMethodNotFound, "Method not found: " + m));
    }
  }
};

Server::Server(std::string name, std::string version, std::string instructions, ServerOptions options)
    : impl_(std::make_unique<Impl>()) {
  impl_->name = std::move(name);
  impl_->version = std::move(version);
  impl_->instructions = std::move(instructions);
  impl_->options = options;
}

Server::~Server() = default;

void Server::AddTool(ToolDefinition definition, ToolHandlerFn handler) {
  std::string key = definition.name;
  impl_->tools[key] = {std::move(definition), std::move(handler)};
}

void Server::AddPrompt(PromptDefinition definition, PromptHandlerFn handler) {
  impl_->prompts.emplace_back(std::move(definition), std::move(handler));
}

util::Status Server::Serve(int inFd, int outFd, int stopFd) {
  impl_->outFd = outFd;
  impl_->closing = false;
  impl_->startWorkers();
  std::string buffer;
  char chunk[65536];
  util::Status status;
  bool stopped = false;
  while (true) {
    pollfd fds[2] = {{inFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int n = ::poll(fds, stopFd >= 0 ? 2 : 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      status = util::Error(std::string("Error reading input: ") + std::strerror(errno));
      break;
    }
    if (stopFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
      stopped = true;
      break;
    }
    ssize_t got = ::read(inFd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      logLine(std::string("Error reading input: ") + std::strerror(errno));
      break;
    }
    if (got == 0) break;  // end of input
    buffer.append(chunk, static_cast<size_t>(got));
    size_t start = 0;
    for (size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
      try {
        impl_->handleLine(buffer.substr(start, nl - start));
      } catch (const std::exception& e) {
        logLine(std::string("Error handling message: ") + e.what());
      }
    }
    buffer.erase(0, start);
  }
  if (stopped) return util::Error("context canceled", util::ErrorCode::Canceled);
  if (!buffer.empty() && status.ok()) {
    try {
      impl_->handleLine(buffer);  // a last line without its line feed
    } catch (const std::exception& e) {
      logLine(std::string("Error handling message: ") + e.what());
    }
  }
  // Answer every queued call first, but still stop at once on a signal.
  {
    std::lock_guard<std::mutex> lock(impl_->queueMu);
    impl_->closing = true;
  }
  impl_->queueCv.notify_all();
  while (stopFd >= 0 && impl_->liveWorkers.load() > 0) {
    pollfd stop = {stopFd, POLLIN, 0};
    if (::poll(&stop, 1, 20) > 0 && (stop.revents & (POLLIN | POLLHUP)))
      return util::Error("context canceled", util::ErrorCode::Canceled);
  }
  impl_->stopWorkers();
  return status;
}

}  // namespace tarnwick::mcp
