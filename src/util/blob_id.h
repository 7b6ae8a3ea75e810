#pragma once
// The id git gives a file's content (a "blob"): the SHA-1 of "blob <size>\0" followed by the
// content, as 40 lower-case hex digits. `git hash-object FILE` prints it, and
// `git log --find-object=<id>` finds the commits that added or removed that content.
#include <string>
#include <string_view>

#include "util/error.h"

namespace tarnwick::util {

// Never fails; the result type is kept for the callers that check it.
Result<std::string> gitBlobId(std::string_view content);

// Whether `id` has the form of a blob id: 40 hex digits (either case).
bool isBlobId(std::string_view id);

}  // namespace tarnwick::util
