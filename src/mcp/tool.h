#pragma once
// What a tool and a prompt are to the server: a definition, and a handler that turns one call
// into a result. Tools and prompts know the server only through these types.
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::mcp {

using OrderedJson = nlohmann::ordered_json;

// What a client may assume about a tool before calling it (each hint absent unless set).
struct ToolAnnotations {
  std::optional<bool> readOnlyHint;     // changes nothing
  std::optional<bool> destructiveHint;  // may replace or remove what is there
  std::optional<bool> idempotentHint;   // a second identical call changes nothing more
  std::optional<bool> openWorldHint;    // reaches beyond the project
};

struct ToolDefinition {
  std::string name;
  std::string description;
  // {"type": "object", "properties": {...}, "required": [...]}, properties in declaration order.
  OrderedJson inputSchema;
  std::string title;  // a name for people; left out when empty
  ToolAnnotations annotations;
};

// One text content item per entry; isError marks a failed call.
struct ToolResult {
  std::vector<std::string> texts;
  bool isError = false;

  // The text is moved in (a braced list of texts would copy it: an answer can be megabytes).
  static ToolResult text(std::string t) { return of(std::move(t), false); }
  static ToolResult error(std::string t) { return of(std::move(t), true); }

 private:
  static ToolResult of(std::string t, bool isError) {
    ToolResult r;
    r.texts.push_back(std::move(t));
    r.isError = isError;
    return r;
  }
};

// What a running call may ask of the server: whether the client cancelled it, and a way to
// report progress (a no-op unless the client asked for progress with a token).
class CallContext {
 public:
  CallContext() = default;
  CallContext(const std::atomic<bool>* cancelled, std::function<void(double, std::optional<double>)> progress)
      : cancelled_(cancelled), progress_(std::move(progress)) {}

  bool cancelled() const { return cancelled_ != nullptr && cancelled_->load(std::memory_order_relaxed); }
  // The flag cancelled() reads, for work that checks it itself; null when the call cannot be cancelled.
  const std::atomic<bool>* cancelledFlag() const { return cancelled_; }
  bool wantsProgress() const { return static_cast<bool>(progress_); }
  void progress(double done, std::optional<double> total) const {
    if (progress_) progress_(done, total);
  }

 private:
  const std::atomic<bool>* cancelled_ = nullptr;
  std::function<void(double, std::optional<double>)> progress_;
};

struct ToolRequest {
  std::string name;
  nlohmann::json arguments;  // the "arguments" member as sent; null when absent
};

using ToolHandlerFn = std::function<ToolResult(const CallContext&, const ToolRequest&)>;

// A tool as a module offers it and the server registers it.
struct Tool {
  ToolDefinition definition;
  ToolHandlerFn handler;
};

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

struct Prompt {
  PromptDefinition definition;
  PromptHandlerFn handler;
};

// Builds the input schema: properties in the order given, and the required names.
OrderedJson objectSchema(OrderedJson properties, std::vector<std::string> required);

}  // namespace tarnwick::mcp
