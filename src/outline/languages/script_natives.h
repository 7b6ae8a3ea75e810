#pragma once
// The names that belong to JavaScript and TypeScript rather than to a project: the keywords
// that can stand before "(" and the ECMAScript global objects and functions.
#include <string_view>

namespace tarnwick::outline::scriptcommon {

// Case-sensitive; a global object also as the first part of a qualified name (Math.max).
bool isNative(std::string_view name);

}  // namespace tarnwick::outline::scriptcommon
