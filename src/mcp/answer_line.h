#pragma once
// The line a tool's answer goes out in, written straight from the answer's texts: each text is
// escaped once into the line, which is sized before it is filled, so an answer of many megabytes
// is neither copied into a JSON value nor moved while the line grows.
//
// The bytes are those of the same message built as a JSON value and dumped compactly, with
// invalid UTF-8 replaced by U+FFFD: keys in the order jsonrpc, id, result; characters other than
// control characters, the quote and the backslash kept as they are.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "mcp/tool.h"

namespace tarnwick::mcp {

// Appends `s` as the inside of a JSON string (without the quotes): `"` and `\` escaped, the
// control characters as \b \t \n \f \r or \u00xx, every invalid or cut UTF-8 sequence as U+FFFD.
void appendJsonStringBody(std::string& out, std::string_view s);

// The JSON-RPC response line (without its line feed) answering request `id` with `result`.
std::string toolResponseLine(const OrderedJson& id, ToolResult&& result);

}  // namespace tarnwick::mcp
