#pragma once
// The start-up configuration and the command line that fills it.
#include <string>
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
  long long maxOutput = 100000;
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

}  // namespace tarnwick::config
