#pragma once
// Reads one input line as one JSON value, strictly: the whole line and nothing after the value but
// white space. A NUL byte anywhere fails (the JSON library would take it for the end of the input
// and ignore what follows). Strings go from the parser into the value without a copy, so a large
// string is held by the value alone once parsed.
#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

#include "mcp/transport.h"

namespace tarnwick::mcp {

// Reads the line's bytes once, giving its pieces back as it goes (see Line::consume).
std::optional<nlohmann::json> parseMessageLine(Line& line);
std::optional<nlohmann::json> parseMessageLine(std::string_view line);

}  // namespace tarnwick::mcp
