#pragma once
// Names the scoped PHP reading and the PHP resolver agree on.
#include <string_view>

namespace tarnwick::outline::phpext {

// A type name PHP builds in (lower-cased): scalar and pseudo types, which name no class.
inline bool isBuiltinType(std::string_view lower) {
  for (std::string_view t : {"int", "integer", "float", "double", "string", "bool", "boolean", "array", "callable",
                             "iterable", "object", "mixed", "void", "null", "never", "false", "true", "self", "static",
                             "parent", "resource"})
    if (lower == t) return true;
  return false;
}

}  // namespace tarnwick::outline::phpext
