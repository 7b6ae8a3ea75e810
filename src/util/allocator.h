#pragma once
// How the heap of a server that holds a project's outline grows. Loading or building the index
// fills hundreds of megabytes with small records; with the allocator's defaults every 4 KiB page
// of them costs its own fault, which took most of a warm start's time. The heap instead grows by
// 64 MiB at a time and asks for transparent huge pages, where the system offers them on request.
// The C library reads the huge-page setting only when a program starts, so where the system gives
// huge pages on request the program starts itself once more with it. Elsewhere the setting would
// change nothing (the system gives them to every large heap, or to none), and the growth step is
// set in the running process instead.
#include <string>
#include <string_view>

namespace tarnwick::util {

// The C library's tunables the outline engine runs with, followed by `existing` (the caller's
// own, which win where they name the same setting). Empty when `existing` already says how the
// heap uses huge pages: nothing to change.
std::string allocatorTunables(std::string_view existing);

// When the system backs memory with transparent huge pages, read from the text of
// /sys/kernel/mm/transparent_hugepage/enabled (the mode in force is the one in brackets); a
// system without them reads as Never.
enum class HugePages { Always, OnRequest, Never };
HugePages hugePageMode(std::string_view enabledFile);

// Gives the heap the outline engine's settings, unless the caller's GLIBC_TUNABLES already say
// how it uses huge pages. With huge pages on request, starts this program again with
// allocatorTunables in its environment, and returns only when that could not be done (the program
// then runs with the allocator as it is); otherwise sets the growth step in this process (unless
// the caller's tunables set it) and returns.
void restartWithTunedAllocator(char** argv);

}  // namespace tarnwick::util
