#pragma once
// The names that belong to PHP rather than to a project: its keywords and language constructs
// (which the pattern reading can record as calls: "if (", "isset(") and its internal functions.
#include <string_view>

namespace tarnwick::outline::phpext {

// Compared without regard to case; a leading "\" (the global namespace) is ignored.
bool isNative(std::string_view name);

}  // namespace tarnwick::outline::phpext
