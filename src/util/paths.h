#pragma once
// Lexical path operations on "/"-separated paths, with the results a user of Go's path tools
// would expect: Clean resolves ".", ".." and repeated separators; Rel forms the relative path
// from a base to a target, or fails when none can be formed.
#include <string>
#include <string_view>

#include "util/error.h"

namespace tarnwick::util {

bool isAbsPath(std::string_view p);
// "." for an empty path; ".." elements past the root of an absolute path are dropped.
std::string cleanPath(std::string_view p);
// The two paths joined with "/" and cleaned; an empty element is ignored.
std::string joinPath(std::string_view a, std::string_view b);
// The relative path from base to target (both cleaned first); fails when one is absolute and the
// other is not, or when base climbs above the common part ("Rel: can't make %s relative to %s").
Result<std::string> relPath(std::string_view base, std::string_view target);
// The last element, trailing separators removed: "." for an empty path, "/" for the root.
std::string baseName(std::string_view p);
// The process's working directory.
Result<std::string> workingDir();
// "/"-separated: every backslash turned into "/".
std::string toSlash(std::string_view p);
// The file-name extension: the text after the last "." of the final element ("/" or "\\" ends
// an element), lower-cased, without the dot; empty when it has none.
std::string extensionOf(std::string_view path);

}  // namespace tarnwick::util
