#pragma once
// The start-up configuration and the command line that fills it.
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::config {

// The project root as given (not made absolute, not cleaned); empty means the working directory.
struct Config {
  std::string RootDir;
};

// Everything the command line sets: the configuration and the switches held next to it.
struct Options {
  Config config;
  bool experimental = false;
  // Largest outline answer in bytes; 0 means no bound.
  long long maxOutput = 60000;
  // Largest source file the outline tools read and a memory topic records as a source, in bytes;
  // 0 means no limit.
  long long maxFileSize = 8 << 20;
  // How the outline tools bind relations: "scoped" (by scope where a resolver exists) or "name".
  std::string resolve = "scoped";
};

enum class ParseOutcome { Run, Help, Error };

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::Run;
  Options options;
  // For Help and Error: what goes to standard error (the diagnostic line, then the usage text).
  std::string diagnostics;
};

// Parses the arguments after the program name with the single-dash flag conventions: one or two
// dashes, "-flag=value" or "-flag value" for strings and numbers, a boolean only bare or with
// "=value"; parsing stops at the first non-flag or after "--".
ParseResult parseCommandLine(const std::string& program, const std::vector<std::string>& args);

std::string usageText(const std::string& program);

// Reads a signed 64-bit integer exactly as Go's strconv.ParseInt(s, 0, 64) does: an optional sign,
// then a 0x, 0o, 0b or bare 0 (octal) prefix picks the base, and "_" may stand only between digits or
// after a base prefix. On failure why is "parse error" or "value out of range".
bool parseGoInt(std::string_view s, long long& out, std::string& why);

}  // namespace tarnwick::config
