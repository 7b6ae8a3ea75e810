#include "config/config.h"

#include "util/text.h"

namespace tarnwick::config {

namespace {

enum class FlagType { String, Bool, Int };

struct FlagDef {
  std::string name;
  FlagType type;
  std::string defaultText;  // shown as "(default ...)" when not empty
  std::string help;
};

// In name order, as the usage text lists them.
const std::vector<FlagDef>& flagDefs() {
  static const std::vector<FlagDef> defs = {
      {"experimental", FlagType::Bool, "", "Enable experimental tools"},
      {"max-output", FlagType::Int, "100000",
       "Largest outline answer in bytes; longer answers are cut and say so (0 means no bound)"},
      {"root", FlagType::String, "", "Root directory for file operations"},
  };
  return defs;
}

bool parseBool(const std::string& s, bool& out) {
  static const char* trues[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* falses[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* t : trues)
    if (s == t) return out = true, true;
  for (const char* f : falses)
    if (s == f) return out = false, true;
  return false;
}

// Integers as Go's strconv.ParseInt with base 0 reads them: sign, 0x/0o/0b/0 prefixes, "_" separators.
bool parseInt(const std::string& s, long long& out, std::string& why) {
  std::string digits;
  for (char c : s)
    if (c != '_') digits += c;
  why = "parse error";
  if (digits.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (digits[0] == '+' || digits[0] == '-') neg = digits[i++] == '-';
  int base = 10;
  if (digits.size() > i + 1 && digits[i] == '0') {
    char p = static_cast<char>(digits[i + 1] | 0x20);
    if (p == 'x') base = 16, i += 2;
    else if (p == 'o') base = 8, i += 2;
    else if (p == 'b') base = 2, i += 2;
    else base = 8, i += 1;
  }
  if (i >= digits.size()) return false;
  unsigned long long v = 0;
  for (; i < digits.size(); ++i) {
    int d;
    char c = digits[i];
    if (c >= '0' && c <= '9') d = c - '0';
    else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') d = (c | 0x20) - 'a' + 10;
    else return false;
    if (d >= base) return false;
    if (v > (~0ULL - d) / base) return why = "value out of range", false;
    v = v * base + d;
  }
  const unsigned long long limit = neg ? (1ULL << 63) : (1ULL << 63) - 1;
  if (v > limit) return why = "value out of range", false;
  out = neg ? static_cast<long long>(0 - v) : static_cast<long long>(v);
  return true;
}

}  // namespace

std::string usageText(const std::string& program) {
  std::string out = "Usage of " + program + ":\n";
  for (const auto& f : flagDefs()) {
    out += "  -" + f.name;
    if (f.type == FlagType::String) out += " string";
    if (f.type == FlagType::Int) out += " int";
    out += "\n    \t" + f.help;
    if (!f.defaultText.empty()) out += " (default " + f.defaultText + ")";
    out += "\n";
  }
  return out;
}

ParseResult parseCommandLine(const std::string& program, const std::vector<std::string>& args) {
  ParseResult r;
  auto fail = [&](const std::string& diagnostic) {
    r.outcome = ParseOutcome::Error;
    r.diagnostics = diagnostic + "\n" + usageText(program);
    return r;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) break;  // "--" ends the flags
      dashes = 2;
    }
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + arg);
    bool hasValue = false;
    std::string value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    const FlagDef* def = nullptr;
    for (const auto& f : flagDefs())
      if (f.name == name) def = &f;
    if (def == nullptr) {
      if (name == "h" || name == "help") {
        r.outcome = ParseOutcome::Help;
        r.diagnostics = usageText(program);
        return r;
      }
      return fail("flag provided but not defined: -" + name);
    }
    if (def->type == FlagType::Bool) {
      bool b = true;
      if (hasValue && !parseBool(value, b))
        return fail("invalid boolean value " + util::goQuote(value) + " for -" + name + ": parse error");
      r.options.experimental = b;
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return fail("flag needs an argument: -" + name);
      value = args[++i];
    }
    if (def->type == FlagType::String) {
      r.options.config.RootDir = value;
      continue;
    }
    long long n = 0;
    std::string why;
    if (!parseInt(value, n, why))
      return fail("invalid value " + util::goQuote(value) + " for flag -" + name + ": " + why);
    if (n < 0) return fail("invalid value " + util::goQuote(value) + " for flag -" + name + ": must not be negative");
    r.options.maxOutput = n;
  }
  return r;
}

}  // namespace tarnwick::config
