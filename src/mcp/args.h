#pragma once
// Binds a tool call's "arguments" object into a handler's input record, the way a JSON decoder
// fills a record: by property name, unknown keys refused by noOthers(), absent keys (and null) leaving the field
// as it is, a key differing only in letter case also binding (an exact match wins), and a value of
// the wrong JSON type failing with a message that names the record, the property and the type.
//
//   ArgBinder b(request.arguments, "getKnowledgeInput");
//   b.str("topic", in.topic);
//   if (!b.ok()) return ToolResult::error("invalid arguments: " + b.message());
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::mcp {

class ArgBinder {
 public:
  // Reads `arguments` in place: they must outlive the binder.
  ArgBinder(const nlohmann::json& arguments, std::string recordName);
  ArgBinder(nlohmann::json&&, std::string) = delete;

  ArgBinder& str(std::string_view prop, std::string& out);
  ArgBinder& strList(std::string_view prop, std::vector<std::string>& out);
  ArgBinder& boolean(std::string_view prop, bool& out);
  // Absent or null leaves the optional empty; 0 is a value. Fractions and quoted numbers fail.
  ArgBinder& optInt(std::string_view prop, std::optional<long long>& out);
  // Absent or null leaves the optional empty.
  ArgBinder& optStr(std::string_view prop, std::optional<std::string>& out);
  // A string, or an array of strings: either fills `out` (a string as its one item).
  ArgBinder& strOrList(std::string_view prop, std::vector<std::string>& out);
  // Fails on the first argument that none of the calls above asked for (letter case aside),
  // naming it and the accepted ones. Call it after binding every property.
  ArgBinder& noOthers();

  bool ok() const { return error_.empty(); }
  const std::string& message() const { return error_; }

 private:
  const nlohmann::json* find(std::string_view prop);
  void fail(const nlohmann::json& value, std::string_view prop, std::string_view type);

  const nlohmann::json& args_;
  std::string record_;
  std::vector<std::string> asked_;  // every property bound, in order
  std::string error_;
};

// The decoder's name for a JSON value's type: "string", "number", "bool", "array", "object".
std::string jsonTypeName(const nlohmann::json& v);

}  // namespace tarnwick::mcp
