#pragma once
// How the heap of a server that holds a project's outline grows. Loading or building the index
// fills hundreds of megabytes with small records; with the allocator's defaults every 4 KiB page
// of them costs its own fault, which took most of a warm start's time. The heap instead grows by
// 64 MiB at a time and asks for transparent huge pages, where the system offers them on request.
// The C library reads these settings only when a program starts, so the program starts itself
// once more with them.
#include <string>
#include <string_view>

namespace tarnwick::util {

// The C library's tunables the outline engine runs with, followed by `existing` (the caller's
// own, which win where they name the same setting). Empty when `existing` already says how the
// heap uses huge pages: nothing to change.
std::string allocatorTunables(std::string_view existing);

// Starts this program again with allocatorTunables in its environment, unless they are in force
// already. Returns only when no new start is needed or it could not be made; the program then
// runs with the allocator as it is.
void restartWithTunedAllocator(char** argv);

}  // namespace tarnwick::util
