#include "mcp/server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "mcp/answer_line.h"
#include "mcp/call_queue.h"
#include "mcp/logging.h"
#include "mcp/message_parser.h"
#include "mcp/resources.h"
#include "mcp/transport.h"
#include "util/project_root.h"
#include "util/text.h"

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
constexpr int kInternalError = -32603;
constexpr int kResourceNotFound = -32002;

// The one protocol version whose transport carries JSON-RPC batches.
constexpr std::string_view kBatchVersion = "2025-03-26";

// The most values one completion answer carries.
constexpr size_t kMaxCompletions = 100;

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

json notification(std::string_view method, json params) {
  json msg = {{"jsonrpc", "2.0"}, {"method", method}};
  if (!params.is_null()) msg["params"] = std::move(params);
  return msg;
}

// A string member of the params, or nullopt.
std::optional<std::string> stringParam(const Message& params, const char* key) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find(key);
  if (it == params.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The answers to the requests of one batch, written as one array once the last is in, in the
// order of the requests. Tool calls of the batch answer from the workers; `pending` counts them
// and the reading thread's own hold while it goes through the batch.
struct Batch {
  explicit Batch(size_t size) : answers(size) {}
  std::mutex mu;
  std::vector<std::string> answers;  // by the request's place; empty: no answer
  size_t current = 0;                // the place of the message the reading thread handles
  size_t pending = 1;
};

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

  // Batches are taken only after the version whose transport carries them was agreed on.
  std::atomic<bool> batchesAgreed{false};
  // The tool calls of batches, until they answer.
  std::mutex batchMu;
  std::map<const PendingCall*, std::pair<std::shared_ptr<Batch>, size_t>> batchOf;  // and the call's place

  // The client sent notifications/initialized: notifications other than log messages wait for it.
  std::atomic<bool> clientReady{false};
  LogOutbox logs{LogOutbox::Limits{}};

  std::shared_ptr<ResourceProvider> resources;
  std::unique_ptr<ResourceWatch> resourceWatch;  // while serving; null when the provider has none
  std::atomic<bool> resourcesDirty{true};        // the watch saw a change not compared yet
  // The stamps last seen and the subscribed uris, compared and told under one lock.
  std::mutex resourceMu;
  std::optional<ResourceStamps> stamps;
  std::set<std::string> subscribed;
  // Tool calls from their arrival to their answer. No comparison runs while one does, so a
  // change a call makes is never told before the call's answer: the last call to end compares.
  size_t callsRunning = 0;

  void send(const json& msg) {
    std::string err;
    if (!writer->write(lineOf(msg), err) && !err.empty()) logLine("Error handling message: " + err);
  }

  // An answer goes out alone, or into its batch.
  void reply(const std::shared_ptr<Batch>& batch, const json& msg) {
    if (!batch) {
      send(msg);
      return;
    }
    std::lock_guard<std::mutex> lock(batch->mu);
    batch->answers[batch->current] = lineOf(msg);
  }

  // One part of the batch is done; the last writes the answers as one array (none when every
  // part was a notification or a cancelled call).
  void batchDone(const std::shared_ptr<Batch>& batch) {
    std::string line;
    {
      std::lock_guard<std::mutex> lock(batch->mu);
      if (--batch->pending > 0) return;
      for (const auto& answer : batch->answers) {
        if (answer.empty()) continue;
        line += line.empty() ? '[' : ',';
        line += answer;
      }
      if (line.empty()) return;
      line += "]";
      batch->answers.clear();
    }
    std::string err;
    if (!writer->write(line, err) && !err.empty()) logLine("Error writing tool response: " + err);
  }

  // The batch a tool call belongs to and its place there, taken out of the table (null for a
  // call sent alone).
  std::pair<std::shared_ptr<Batch>, size_t> takeBatch(const PendingCall* call) {
    std::lock_guard<std::mutex> lock(batchMu);
    auto it = batchOf.find(call);
    if (it == batchOf.end()) return {};
    auto entry = std::move(it->second);
    batchOf.erase(it);
    return entry;
  }

  // A tool call that ends without running: its batch, if any, stops waiting for it.
  void dropFromBatch(const PendingCall* call) {
    if (auto batch = takeBatch(call).first) batchDone(batch);
  }

  // A message whose handling failed: told on standard error and to the client.
  void handlingFailed(const std::exception& e) {
    const std::string message = std::string("Error handling message: ") + e.what();
    logLine(message);
    logs.post(LogLevel::Error, "server", message);
  }

  void callStarted() {
    std::lock_guard<std::mutex> lock(resourceMu);
    ++callsRunning;
  }

  // A tool call answered, or dropped without an answer.
  void callOver() {
    {
      std::lock_guard<std::mutex> lock(resourceMu);
      --callsRunning;
    }
    checkResources();
  }

  void sendLogs() {
    while (auto m = logs.next()) {
      send(notification("notifications/message",
                        {{"level", logLevelName(m->level)}, {"logger", m->logger}, {"data", m->text}}));
    }
  }

  std::unique_ptr<ResourceWatch> watchResources() {
    return resources->watch([this] {
      resourcesDirty.store(true);
      checkResources(true);
    });
  }

  // Changes are looked for from the client's first resources/list or resources/subscribe on: a
  // client that never asked for resources costs nothing, and one that did is told against what
  // it could have seen then.
  void startTracking() {
    std::lock_guard<std::mutex> lock(resourceMu);
    if (stamps) return;
    if (auto now = resources->stamps(); now.ok()) stamps = std::move(*now);
  }

  // Compares the resources' stamps with those last seen and tells the client what changed: the
  // list when a uri came or went, each subscribed uri whose content changed, came or went.
  void checkResources(bool fromWatch = false) {
    if (!resources || !clientReady.load() || stopped.load()) return;
    std::unique_ptr<ResourceWatch> retired;  // ended after the lock is let go: its thread may wait for it
    std::lock_guard<std::mutex> lock(resourceMu);
    if (!stamps || callsRunning > 0) return;
    // A watch that could not be set (the store did not exist yet) or that ended (its directory
    // went) is set again; until one works every look compares.
    if (!fromWatch && (!resourceWatch || !resourceWatch->alive())) {
      retired = std::move(resourceWatch);
      resourceWatch = watchResources();
      resourcesDirty.store(true);
    }
    // With a live watch only what it reported is compared (a change reported meanwhile sets the
    // mark again and is compared by the next look).
    if (resourceWatch && resourceWatch->alive() && !resourcesDirty.exchange(false)) return;
    auto now = resources->stamps();
    if (!now.ok()) return;
    ResourceChanges changes = compareStamps(*stamps, *now);
    stamps = std::move(*now);
    if (changes.listChanged) send(notification("notifications/resources/list_changed", nullptr));
    for (const auto& uri : changes.updated) {
      if (subscribed.count(uri) != 0) send(notification("notifications/resources/updated", {{"uri", uri}}));
    }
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
      dropFromBatch(call.get());
      callOver();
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
    std::string line = call->cancelled.load() ? std::string() : toolResponseLine(call->id, std::move(result));
    if (auto [batch, place] = takeBatch(call.get()); batch) {
      writer->locked([&] { call->answered = true; });
      if (!call->cancelled.load()) {
        std::lock_guard<std::mutex> lock(batch->mu);
        batch->answers[place] = std::move(line);
      }
      batchDone(batch);
      callOver();
      return;
    }
    writer->locked([&] {
      call->answered = true;
      if (call->cancelled.load()) return;  // a cancelled request gets no answer
      std::string err;
      if (!writer->writeLocked(line, err) && !err.empty()) logLine("Error writing tool response: " + err);
    });
    callOver();  // what the call changed is told after its answer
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

  void handleToolCall(const Message& id, Message& params, const std::shared_ptr<Batch>& batch) {
    std::string toolName = params.is_object() && params.contains("name") && params["name"].is_string()
                               ? params["name"].get<std::string>()
                               : "";
    if (tools.find(toolName) == tools.end()) {
      reply(batch, errorResponse(id, kInvalidParams, "tool '" + toolName + "' not found: tool not found"));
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
    callStarted();
    if (batch) {
      std::lock_guard<std::mutex> lock(batchMu);
      std::lock_guard<std::mutex> batchLock(batch->mu);
      batchOf[call.get()] = {batch, batch->current};
      ++batch->pending;
    }
    switch (queue->push(call)) {
      case CallQueue::Push::Queued: return;
      case CallQueue::Push::Closed: forget(call); dropFromBatch(call.get()); callOver(); return;
      case CallQueue::Push::Full: break;
    }
    // Refused rather than run here: the reading thread must go on reading.
    forget(call);
    const std::string message = busyMessage(queue->inFlight());
    logLine("Tool call refused: " + message);
    if (batch) takeBatch(call.get());  // answered here, in the batch's place of the call
    reply(batch, errorResponse(id, kServerBusy, message));
    if (batch) batchDone(batch);
    callOver();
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
    if (queue->remove(call.get())) {  // still waiting: it never runs
      forget(call);
      dropFromBatch(call.get());
      callOver();
    }
  }

  bool inFlight(const Message& id) {
    std::lock_guard<std::mutex> lock(inflightMu);
    return inflight.count(idKey(id)) != 0;
  }

  json initializeResult(const Message& params) {
    bool present = params.is_object() && params.contains("protocolVersion") && params["protocolVersion"].is_string();
    std::string requested = present ? params["protocolVersion"].get<std::string>() : "";
    json result = json::object();
    const std::string version = negotiateProtocolVersion(requested, present);
    batchesAgreed.store(version == kBatchVersion);
    result["protocolVersion"] = version;
    result["capabilities"] = {{"prompts", json::object()}, {"tools", {{"listChanged", true}}}};
    if (resources) result["capabilities"]["resources"] = {{"subscribe", true}, {"listChanged", true}};
    result["capabilities"]["logging"] = json::object();
    result["capabilities"]["completions"] = json::object();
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

  void handlePromptGet(const json& id, const Message& params, const std::shared_ptr<Batch>& batch) {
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
      reply(batch, response(id, std::move(result)));
      return;
    }
    reply(batch, errorResponse(id, kInvalidParams, "prompt '" + promptName + "' not found: prompt not found"));
  }

  // From now on the client takes notifications: the log messages held so far go out.
  void handleInitialized() {
    clientReady.store(true);
    logs.open();
  }

  json setLogLevel(const json& id, const Message& params) {
    auto name = stringParam(params, "level");
    auto level = name ? parseLogLevel(*name) : std::nullopt;
    if (!level) return errorResponse(id, kInvalidParams, "Invalid params: level must be one of debug, info, notice, "
                                                         "warning, error, critical, alert, emergency");
    logs.setLevel(*level);
    return response(id, json::object());
  }

  // completion/complete: a resource template's argument is completed by its provider; the
  // prompts take no arguments, so a prompt's completion is always empty.
  json complete(const json& id, const Message& params) {
    const Message* ref = params.is_object() && params.contains("ref") ? &params["ref"] : nullptr;
    const Message* arg = params.is_object() && params.contains("argument") ? &params["argument"] : nullptr;
    auto type = ref ? stringParam(*ref, "type") : std::nullopt;
    auto argName = arg ? stringParam(*arg, "name") : std::nullopt;
    auto value = arg ? stringParam(*arg, "value") : std::nullopt;
    if (!type || !argName || !value) {
      return errorResponse(id, kInvalidParams, "Invalid params: ref.type, argument.name and argument.value are required");
    }
    std::vector<std::string> values;
    if (*type == "ref/prompt") {
      auto promptName = stringParam(*ref, "name").value_or("");
      bool known = std::any_of(prompts.begin(), prompts.end(), [&](const Prompt& p) { return p.definition.name == promptName; });
      if (!known) return errorResponse(id, kInvalidParams, "prompt '" + promptName + "' not found: prompt not found");
    } else if (*type == "ref/resource") {
      auto uri = stringParam(*ref, "uri").value_or("");
      bool known = false;
      if (resources) {
        for (const auto& t : resources->templates()) known = known || t.uriTemplate == uri;
      }
      if (!known) return errorResponse(id, kInvalidParams, "resource template '" + uri + "' not found");
      values = resources->complete(uri, *argName, *value);
    } else {
      return errorResponse(id, kInvalidParams, "Invalid params: unknown reference type " + util::goQuote(*type));
    }
    json completion = json::object();
    json list = json::array();
    for (size_t i = 0; i < values.size() && i < kMaxCompletions; ++i) list.push_back(values[i]);
    completion["values"] = std::move(list);
    completion["total"] = values.size();
    completion["hasMore"] = values.size() > kMaxCompletions;
    return response(id, {{"completion", std::move(completion)}});
  }

  json resourceJson(const Resource& r) {
    json out = {{"uri", r.uri}, {"name", r.name}};
    if (!r.title.empty()) out["title"] = r.title;
    if (!r.description.empty()) out["description"] = r.description;
    if (!r.mimeType.empty()) out["mimeType"] = r.mimeType;
    if (r.size) out["size"] = *r.size;
    return out;
  }

  // resources/list, one page after the cursor (the uri the page before ended with);
  // resources/templates/list; resources/read; resources/subscribe and resources/unsubscribe.
  // False for another method.
  bool handleResources(const std::string& m, const json& id, const Message& params, const std::shared_ptr<Batch>& batch) {
    if (m == "resources/list" || m == "resources/subscribe") startTracking();
    if (m == "resources/list") {
      std::optional<std::string> cursor;
      if (params.is_object() && params.contains("cursor") && !params["cursor"].is_null()) {
        cursor = stringParam(params, "cursor");
        if (!cursor) {
          reply(batch, errorResponse(id, kInvalidParams, "Invalid params: cursor must be a string"));
          return true;
        }
      }
      auto all = resources->list();
      if (!all.ok()) {
        reply(batch, errorResponse(id, kInternalError, "failed to list resources: " + all.error().message));
        return true;
      }
      json list = json::array();
      std::string last;
      bool more = false;
      for (const auto& r : *all) {
        if (cursor && r.uri <= *cursor) continue;
        if (list.size() == options.resourcePageSize) {
          more = true;
          break;
        }
        list.push_back(resourceJson(r));
        last = r.uri;
      }
      json result = {{"resources", std::move(list)}};
      if (more) result["nextCursor"] = last;
      reply(batch, response(id, std::move(result)));
    } else if (m == "resources/templates/list") {
      json list = json::array();
      for (const auto& t : resources->templates()) {
        json out = {{"uriTemplate", t.uriTemplate}, {"name", t.name}};
        if (!t.title.empty()) out["title"] = t.title;
        if (!t.description.empty()) out["description"] = t.description;
        if (!t.mimeType.empty()) out["mimeType"] = t.mimeType;
        list.push_back(std::move(out));
      }
      reply(batch, response(id, {{"resourceTemplates", std::move(list)}}));
    } else if (m == "resources/read") {
      auto uri = stringParam(params, "uri");
      if (!uri) {
        reply(batch, errorResponse(id, kInvalidParams, "Invalid params: uri is required"));
        return true;
      }
      auto read = resources->read(*uri);
      if (!read.ok()) {
        json err = errorResponse(id, read.error().isNotFound() ? kResourceNotFound : kInternalError,
                                 read.error().isNotFound() ? "Resource not found" : read.error().message);
        err["error"]["data"] = {{"uri", *uri}};
        reply(batch, err);
        return true;
      }
      json content = {{"uri", read->uri}};
      if (!read->mimeType.empty()) content["mimeType"] = read->mimeType;
      content["text"] = std::move(read->text);
      reply(batch, response(id, {{"contents", json::array({std::move(content)})}}));
    } else if (m == "resources/subscribe" || m == "resources/unsubscribe") {
      auto uri = stringParam(params, "uri");
      if (!uri) {
        reply(batch, errorResponse(id, kInvalidParams, "Invalid params: uri is required"));
        return true;
      }
      {
        std::lock_guard<std::mutex> lock(resourceMu);
        if (m == "resources/subscribe") subscribed.insert(*uri);
        else subscribed.erase(*uri);
      }
      reply(batch, response(id, json::object()));
    } else {
      return false;
    }
    return true;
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
    if (parsed->is_array() && batchesAgreed.load()) {
      handleBatch(*parsed);
      return;
    }
    handleMessage(*parsed, nullptr);
  }

  // Each message of the batch is handled as it would be alone; the answers go out together.
  void handleBatch(Message& messages) {
    if (messages.empty()) {
      send(errorResponse(nullptr, kInvalidRequest, "Invalid Request: empty batch"));
      return;
    }
    auto batch = std::make_shared<Batch>(messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
      {
        std::lock_guard<std::mutex> lock(batch->mu);
        batch->current = i;
      }
      try {
        handleMessage(messages[i], batch);
      } catch (const std::exception& e) {
        handlingFailed(e);
      }
    }
    batchDone(batch);
  }

  void handleMessage(Message& msg, const std::shared_ptr<Batch>& batch) {
    if (!msg.is_object()) {
      reply(batch, errorResponse(nullptr, kInvalidRequest, "Invalid Request"));
      return;
    }
    bool hasId = msg.contains("id");
    const json id = hasId ? json(msg["id"]) : json();
    const bool idOk = hasId && validId(msg["id"]);
    auto method = msg.find("method");
    if (msg.value("jsonrpc", Message()) != "2.0" || (hasId && !idOk) ||
        (method != msg.end() && !method->is_string()) ||
        (msg.contains("params") && !msg["params"].is_object() && !msg["params"].is_null())) {
      reply(batch, errorResponse(idOk ? id : json(), kInvalidRequest, "Invalid Request"));
      return;
    }
    if (method == msg.end()) {
      if (hasId && (msg.contains("result") || msg.contains("error"))) return;  // a response: we ask nothing
      reply(batch, errorResponse(hasId ? id : json(), kInvalidRequest, "Invalid Request"));
      return;
    }
    const std::string m = method->get<std::string>();
    Message params = Message::object();
    if (auto it = msg.find("params"); it != msg.end()) params = std::move(*it);  // taken, not copied: it can be large
    if (!hasId) {  // notification
      if (m == "notifications/cancelled") handleCancelled(params);
      if (m == "notifications/initialized") handleInitialized();
      return;
    }
    if (inFlight(msg["id"])) {
      reply(batch, errorResponse(id, kInvalidRequest, "duplicate request id"));
      return;
    }
    if (m == "initialize") {
      reply(batch, response(id, initializeResult(params)));
    } else if (m == "ping") {
      reply(batch, response(id, json::object()));
    } else if (m == "tools/list") {
      reply(batch, response(id, toolsList()));
    } else if (m == "tools/call") {
      handleToolCall(msg["id"], params, batch);
    } else if (m == "prompts/list") {
      reply(batch, response(id, promptsList()));
    } else if (m == "prompts/get") {
      handlePromptGet(id, params, batch);
    } else if (m == "logging/setLevel") {
      reply(batch, setLogLevel(id, params));
    } else if (m == "completion/complete") {
      reply(batch, complete(id, params));
    } else if (resources && m.rfind("resources/", 0) == 0 && handleResources(m, id, params, batch)) {
      // answered
    } else {
      reply(batch, errorResponse(id, kMethodNotFound, "Method not found: " + m));
    }
  }

  void handleLineSafely(Line& line) {
    try {
      handleLine(line);
    } catch (const std::exception& e) {
      handlingFailed(e);
    }
    try {
      checkResources();  // changes made meanwhile, by this process or another, are told now
    } catch (const std::exception& e) {
      handlingFailed(e);
    }
  }

  util::Status serve(int inFd, int outFd, int stopFd);
};

// Waits on a signal's pipe beside the reading thread, so a stop also reaches a call that the
// reading thread itself is running.
class StopWatcher {
 public:
  StopWatcher(int stopFd, std::function<void()> onStop) {
    int wake[2];
    if (stopFd < 0 || ::pipe2(wake, O_CLOEXEC) != 0) return;
    wakeRead_ = util::UniqueFd(wake[0]);
    wakeWrite_ = util::UniqueFd(wake[1]);
    thread_ = std::thread([this, stopFd, onStop = std::move(onStop)] {
      pollfd fds[2] = {{stopFd, POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
      while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
      }
      if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) onStop();
    });
  }
  ~StopWatcher() {
    if (!thread_.joinable()) return;
    char b = 1;
    (void)!::write(wakeWrite_.get(), &b, 1);
    thread_.join();
  }

 private:
  util::UniqueFd wakeRead_, wakeWrite_;
  std::thread thread_;
};

util::Status Server::Impl::serve(int inFd, int outFd, int stopFd) {
  writer = std::make_unique<LineWriter>(outFd);
  queue = std::make_unique<CallQueue>(options.workers, options.queueCapacity,
                                      [this](const std::shared_ptr<PendingCall>& c) { runCall(c); });
  stopped.store(false);
  queue->start();
  std::thread logSender([this] { sendLogs(); });
  if (resources) {
    std::lock_guard<std::mutex> lock(resourceMu);
    resourceWatch = watchResources();
  }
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
  {
    std::unique_ptr<ResourceWatch> watch;
    {
      std::lock_guard<std::mutex> lock(resourceMu);
      watch = std::move(resourceWatch);
    }
  }  // its thread is joined without the lock its callback takes
  logs.close();  // what waits still goes out, unless the server was stopped
  logSender.join();
  if (stopped.load()) status = util::canceledError();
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

void Server::SetResources(std::shared_ptr<ResourceProvider> provider) { impl_->resources = std::move(provider); }

void Server::Log(LogLevel level, std::string logger, std::string message) {
  impl_->logs.post(level, std::move(logger), std::move(message));
}

util::Status Server::Serve(int inFd, int outFd, int stopFd) { return impl_->serve(inFd, outFd, stopFd); }

}  // namespace tarnwick::mcp
