/*
 * Parses command-line flags into Options and builds the usage text that goes with them. One static
 * table drives both. Each row's setter type decides three things: whether the flag is boolean,
 * string or integer, how parseCommandLine reads its value, and which type word usageText prints.
 * Integer values go through parseGoInt, which accepts an optional sign, 0b/0o/0x or leading-zero
 * octal prefixes, and digit-separating underscores. Parsing stops at the first argument that is
 * not a flag or at "--", and every error returns its diagnostic followed by the full usage text.
 */
#include "config/config.h"

#include <variant>

#include "util/text.h"

namespace tarnwick::config {

namespace {

// Where a flag's value goes; the setter's type is the flag's type.
using StringSetter = void (*)(Options&, std::string);
using BoolSetter = void (*)(Options&, bool);
using IntSetter = void (*)(Options&, long long);  // integer flags are sizes: negative values are refused

// The variant alternative held in set is what makes a flag boolean, string or integer. defaultText
// is only printed in the usage; parseCommandLine never applies it to Options.
struct FlagDef {
  std::string name;
  std::variant<StringSetter, BoolSetter, IntSetter> set;
  std::string defaultText;  // shown as "(default ...)" when not empty
  std::string help;
};

// One row per flag, in name order, as the usage text lists them.
const std::vector<FlagDef>& flagDefs() {
  // Built once on first use. Row order is the order usageText prints, and parseCommandLine finds a
  // flag by scanning the rows for its name.
  static const std::vector<FlagDef> defs = {
      {"experimental", BoolSetter{[](Options& o, bool v) { o.experimental = v; }}, "",
       "Enable experimental tools"},
      {"max-file-size", IntSetter{[](Options& o, long long v) { o.maxFileSize = v; }}, "8388608",
       "Largest source file the outline tools read and a memory topic records as a source, in bytes; larger files "
       "are skipped (0 means no limit)"},
      {"max-output", IntSetter{[](Options& o, long long v) { o.maxOutput = v; }}, "60000",
       "Largest outline answer in bytes; longer answers are cut and say so (0 means no bound)"},
      {"resolve", StringSetter{[](Options& o, std::string v) { o.resolve = std::move(v); }}, "scoped",
       "How the outline tools bind a relation to declarations: \"scoped\" by the language's scope rules where a "
       "resolver exists (what stays ambiguous is marked \"by name\"), \"name\" by bare name only"},
      {"root", StringSetter{[](Options& o, std::string v) { o.config.RootDir = std::move(v); }}, "",
       "Root directory for file operations"},
  };
  return defs;
}

// Setting bit 0x20 lowercases an ASCII letter, so 'X' (0x58) becomes 'x' (0x78), and it leaves
// digits unchanged. Other characters may map elsewhere, so callers compare its result only against
// letters.
char lower(char c) { return static_cast<char>(c | 0x20); }

// An underscore may only separate digits, or follow a base prefix; s has no sign.
bool underscoresOK(std::string_view s) {
  // Examples: "1_000" and "0x_ff" pass, because the prefix counts as a digit. "_1" and "1__0" fail
  // where the underscore follows no digit, and "1_" fails at the end.
  char saw = '^';  // '^' start, '0' digit or base prefix, '_' underscore, '!' anything else
  size_t i = 0;
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Only these exact spellings are accepted, so "yes" or "TrUe" return false and leave out
// unchanged.
bool parseBool(const std::string& s, bool& out) {
  static const char* trues[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* falses[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* t : trues)
    if (s == t) return out = true, true;
  for (const char* f : falses)
    if (s == f) return out = false, true;
  return false;
}

}  // namespace

// why starts as "parse error" so that every plain rejection reports it; only the two overflow
// checks replace it. A bare "0x" has no digits after the prefix, so it takes the octal branch and
// fails on 'x'.
bool parseGoInt(std::string_view s, long long& out, std::string& why) {
  why = "parse error";
  if (s.empty()) return false;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // The prefix is kept here so underscoresOK can accept an underscore right after it.
  const std::string_view unsignedPart = s;
  if (s.empty()) return false;
  unsigned base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') base = 2, s.remove_prefix(2);
    else if (s.size() >= 3 && lower(s[1]) == 'o') base = 8, s.remove_prefix(2);
    else if (s.size() >= 3 && lower(s[1]) == 'x') base = 16, s.remove_prefix(2);
    else base = 8, s.remove_prefix(1);
  }
  bool underscores = false;
  unsigned long long n = 0;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (lower(c) >= 'a' && lower(c) <= 'z') d = static_cast<unsigned>(lower(c) - 'a' + 10);
    else return false;
    if (d >= base) return false;
    // Refuses before n * base + d could exceed the unsigned 64-bit maximum.
    if (n > (~0ULL - d) / base) return why = "value out of range", false;
    n = n * base + d;
  }
  if (underscores && !underscoresOK(unsignedPart)) return false;
  // The negative side allows one more, so "-9223372036854775808" parses and "9223372036854775808"
  // is out of range.
  const unsigned long long limit = neg ? (1ULL << 63) : (1ULL << 63) - 1;
  if (n > limit) return why = "value out of range", false;
  out = neg ? static_cast<long long>(0 - n) : static_cast<long long>(n);
  return true;
}


// Boolean flags print no type word. Example: "  -max-output int", then a tab-indented help line
// ending "(default 60000)".
std::string usageText(const std::string& program) {
  std::string out = "Usage of " + program + ":\n";
  for (const auto& f : flagDefs()) {
    out += "  -" + f.name;
    if (std::holds_alternative<StringSetter>(f.set)) out += " string";
    if (std::holds_alternative<IntSetter>(f.set)) out += " int";
    out += "\n    \t" + f.help;
    if (!f.defaultText.empty()) out += " (default " + f.defaultText + ")";
    out += "\n";
  }
  return out;
}

// Boolean flags take a value only as "-flag=value". With "-experimental false", the flag is set
// true, and "false", not starting with '-', ends the parse.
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
    // Rejects forms like "---x" or "-=x".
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
      // -h and -help are honoured only when no table row uses that name.
      if (name == "h" || name == "help") {
        r.outcome = ParseOutcome::Help;
        r.diagnostics = usageText(program);
        return r;
      }
      return fail("flag provided but not defined: -" + name);
    }
    if (auto* setBool = std::get_if<BoolSetter>(&def->set)) {
      bool b = true;
      if (hasValue && !parseBool(value, b))
        return fail("invalid boolean value " + util::goQuote(value) + " for -" + name + ": parse error");
      (*setBool)(r.options, b);
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return fail("flag needs an argument: -" + name);
      value = args[++i];
    }
    if (auto* setString = std::get_if<StringSetter>(&def->set)) {
      if (name == "resolve" && value != "name" && value != "scoped")
        return fail("invalid value " + util::goQuote(value) + " for flag -resolve: must be \"name\" or \"scoped\"");
      (*setString)(r.options, value);
      continue;
    }
    long long n = 0;
    std::string why;
    if (!parseGoInt(value, n, why))
      return fail("invalid value " + util::goQuote(value) + " for flag -" + name + ": " + why);
    // Example: "-max-output=-1" parses as an integer but is refused here.
    if (n < 0) return fail("invalid value " + util::goQuote(value) + " for flag -" + name + ": must not be negative");
    std::get<IntSetter>(def->set)(r.options, n);
  }
  return r;
}

}  // namespace tarnwick::config
