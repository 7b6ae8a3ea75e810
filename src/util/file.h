#pragma once
// File-system errors worded like the system's own
// ("open /p/x.mdk: no such file or directory"); a missing file carries ErrorCode::NotFound.
#include <string>
#include <string_view>

#include "util/error.h"

namespace tarnwick::util {

// The system's message for errno, as it gives it (thread-safe).
std::string systemMessage(int err);

// "op path: message", the system's message for errno starting in lower case.
Error osError(std::string_view op, const std::string& path, int err);

}  // namespace tarnwick::util
