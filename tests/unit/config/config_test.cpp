/*
 * Checks the command-line parser, the integer reader behind its numeric flags, and the usage text,
 * mostly as tables of cases. Each case runs parseCommandLine or parseGoInt on its own, and
 * SCOPED_TRACE names the input so a failing row can be identified. For runs the test compares the
 * parsed option fields. For help and errors it compares the first diagnostic line, and checks that
 * the usage block follows.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarnwick::config {
namespace {

// root, experimental and maxOutput are compared only when outcome is Run; firstLine is compared
// only otherwise.
struct FlagCase {
  std::vector<std::string> args;
  ParseOutcome outcome;
  std::string root;
  bool experimental;
  long long maxOutput;
  std::string firstLine;  // the diagnostic for errors
};

TEST(CommandLine, SingleDashConventions) {
  // The rows pin down these rules: one or two dashes work the same, and the first "=" splits name
  // from value. A value flag takes the next argument even when it looks like a flag. A later
  // repeat replaces an earlier one. Parsing stops at the first positional, "--" or "-". A boolean
  // takes a value only through "=". The unset maxOutput is 60000.
  const std::vector<FlagCase> cases = {
      {{}, ParseOutcome::Run, "", false, 60000, ""},
      {{"-root", "/p"}, ParseOutcome::Run, "/p", false, 60000, ""},
      {{"--root", "/p"}, ParseOutcome::Run, "/p", false, 60000, ""},
      {{"-root=/p"}, ParseOutcome::Run, "/p", false, 60000, ""},
      {{"--root=a=b"}, ParseOutcome::Run, "a=b", false, 60000, ""},
      {{"-root", ""}, ParseOutcome::Run, "", false, 60000, ""},
      {{"-root", "-experimental"}, ParseOutcome::Run, "-experimental", false, 60000, ""},
      {{"-experimental"}, ParseOutcome::Run, "", true, 60000, ""},
      {{"--experimental"}, ParseOutcome::Run, "", true, 60000, ""},
      {{"-experimental=false"}, ParseOutcome::Run, "", false, 60000, ""},
      {{"-experimental=T"}, ParseOutcome::Run, "", true, 60000, ""},
      {{"-experimental=0"}, ParseOutcome::Run, "", false, 60000, ""},
      // A separate argument is not a boolean's value: parsing stops at it.
      {{"-experimental", "false", "-root", "/p"}, ParseOutcome::Run, "", true, 60000, ""},
      {{"-root", "/a", "-root", "/b"}, ParseOutcome::Run, "/b", false, 60000, ""},
      {{"pos", "-experimental"}, ParseOutcome::Run, "", false, 60000, ""},
      {{"--", "-experimental"}, ParseOutcome::Run, "", false, 60000, ""},
      {{"-", "-experimental"}, ParseOutcome::Run, "", false, 60000, ""},
      {{"-max-output", "0"}, ParseOutcome::Run, "", false, 0, ""},
      {{"-max-output=0x10"}, ParseOutcome::Run, "", false, 16, ""},
      {{"-max-output=1_000"}, ParseOutcome::Run, "", false, 1000, ""},
      {{"-h"}, ParseOutcome::Help, "", false, 60000, "Usage of prog:"},
      {{"--help"}, ParseOutcome::Help, "", false, 60000, "Usage of prog:"},
      {{"-nope"}, ParseOutcome::Error, "", false, 60000, "flag provided but not defined: -nope"},
      {{"-root"}, ParseOutcome::Error, "", false, 60000, "flag needs an argument: -root"},
      {{"-experimental=maybe"}, ParseOutcome::Error, "", false, 60000,
       "invalid boolean value \"maybe\" for -experimental: parse error"},
      {{"-max-output", "ten"}, ParseOutcome::Error, "", false, 60000,
       "invalid value \"ten\" for flag -max-output: parse error"},
      {{"-max-output=-1"}, ParseOutcome::Error, "", false, 60000,
       "invalid value \"-1\" for flag -max-output: must not be negative"},
      {{"---root"}, ParseOutcome::Error, "", false, 60000, "bad flag syntax: ---root"},
      {{"-=x"}, ParseOutcome::Error, "", false, 60000, "bad flag syntax: -=x"},
  };
  for (const auto& c : cases) {
    std::string label;
    // Brackets make empty arguments visible: {"-root", ""} is traced as "[-root][]".
    for (const auto& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    ParseResult r = parseCommandLine("prog", c.args);
    EXPECT_EQ(r.outcome, c.outcome);
    if (c.outcome == ParseOutcome::Run) {
      EXPECT_EQ(r.options.config.RootDir, c.root);
      EXPECT_EQ(r.options.experimental, c.experimental);
      EXPECT_EQ(r.options.maxOutput, c.maxOutput);
    } else {
      // Help and errors both print the usage block; only the first line differs, "Usage of prog:"
      // for help and the message for an error.
      EXPECT_EQ(r.diagnostics.substr(0, r.diagnostics.find('\n')), c.firstLine);
      EXPECT_NE(r.diagnostics.find("Usage of prog:\n"), std::string::npos);
    }
  }
}

// Each flag writes its own field and no other, in every spelling.
TEST(CommandLine, EachFlagWritesItsOwnField) {
  struct FieldCase {
    std::string flag;
    std::string value;
    bool isBool;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*check)(const Options&);
  };
  const Options defaults;
  const std::vector<FieldCase> cases = {
      {"root", "/p", false, [](const Options& o) { EXPECT_EQ(o.config.RootDir, "/p"); }},
      {"experimental", "true", true, [](const Options& o) { EXPECT_TRUE(o.experimental); }},
      {"max-output", "7", false, [](const Options& o) { EXPECT_EQ(o.maxOutput, 7); }},
      {"max-file-size", "9", false, [](const Options& o) { EXPECT_EQ(o.maxFileSize, 9); }},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<std::string>> spellings;
    // Builds four spellings per flag: "-f=v", "-f v", and the same with "--". A boolean's separate
    // form is the bare flag, since a following argument would end parsing.
    for (const std::string dashes : {"-", "--"}) {
      spellings.push_back({dashes + c.flag + "=" + c.value});
      spellings.push_back(c.isBool ? std::vector<std::string>{dashes + c.flag}
                                   : std::vector<std::string>{dashes + c.flag, c.value});
    }
    for (const auto& args : spellings) {
      SCOPED_TRACE(args[0]);
      ParseResult r = parseCommandLine("prog", args);
      // ASSERT ends the test here, so check never runs on options from a failed parse.
      ASSERT_EQ(r.outcome, ParseOutcome::Run);
      c.check(r.options);
      // Every other field keeps its default.
      if (c.flag != "root") {
        EXPECT_EQ(r.options.config.RootDir, defaults.config.RootDir);
      }
      if (c.flag != "experimental") {
        EXPECT_EQ(r.options.experimental, defaults.experimental);
      }
      if (c.flag != "max-output") {
        EXPECT_EQ(r.options.maxOutput, defaults.maxOutput);
      }
      if (c.flag != "max-file-size") {
        EXPECT_EQ(r.options.maxFileSize, defaults.maxFileSize);
      }
    }
  }
}

// The expected column is what Go's strconv.ParseInt(s, 0, 64) answers for each spelling.
TEST(CommandLine, IntegersReadAsGoReadsThem) {
  struct IntCase {
    std::string text;
    long long value;
    std::string why;  // empty when accepted
  };
  // The rows show an underscore allowed only between digits or right after a base prefix. A bare
  // leading 0 means octal ("017" and "0_17" are 15, "08" fails), and "0" alone or "00" is zero.
  // Signs and surrounding space are rejected. Overflow is reported as "value out of range" rather
  // than "parse error", even with trailing junk as in "99999999999999999999x".
  const std::vector<IntCase> cases = {
      {"0", 0, ""},
      {"7", 7, ""},
      {"+7", 7, ""},
      {"-7", -7, ""},
      {"1_000", 1000, ""},
      {"1__0", 0, "parse error"},
      {"_1", 0, "parse error"},
      {"1_", 0, "parse error"},
      {"-_1", 0, "parse error"},
      {"+1_0", 10, ""},
      {"0x_1f", 31, ""},
      {"0x1_f", 31, ""},
      {"0x_", 0, "parse error"},
      {"0x", 0, "parse error"},
      {"0X1F", 31, ""},
      {"0b101", 5, ""},
      {"0b_1", 1, ""},
      {"0b2", 0, "parse error"},
      {"0o17", 15, ""},
      {"0O17", 15, ""},
      {"0o", 0, "parse error"},
      {"017", 15, ""},
      {"0_17", 15, ""},
      {"08", 0, "parse error"},
      {"09_", 0, "parse error"},
      {"0_", 0, "parse error"},
      {"00", 0, ""},
      {"0x1p3", 0, "parse error"},
      {"1e3", 0, "parse error"},
      {"1.0", 0, "parse error"},
      {" 1", 0, "parse error"},
      {"1 ", 0, "parse error"},
      {"", 0, "parse error"},
      {"-", 0, "parse error"},
      {"+", 0, "parse error"},
      {"--1", 0, "parse error"},
      {"9223372036854775807", std::numeric_limits<long long>::max(), ""},
      {"9223372036854775808", 0, "value out of range"},
      {"-9223372036854775808", std::numeric_limits<long long>::min(), ""},
      {"-9223372036854775809", 0, "value out of range"},
      {"18446744073709551616", 0, "value out of range"},
      {"99999999999999999999x", 0, "value out of range"},
      {"0xFFFFFFFFFFFFFFFF", 0, "value out of range"},
      {"0x7fff_ffff_ffff_ffff", std::numeric_limits<long long>::max(), ""},
      {"1a", 0, "parse error"},
      {"0b1_0_1", 5, ""},
      {"abc", 0, "parse error"},
      {"0xg", 0, "parse error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    long long v = 0;
    std::string why;
    bool ok = parseGoInt(c.text, v, why);
    // Acceptance must match an empty expected reason; the value is compared only when accepted,
    // the reason only when rejected.
    EXPECT_EQ(ok, c.why.empty());
    if (ok) {
      EXPECT_EQ(v, c.value);
    } else {
      EXPECT_EQ(why, c.why);
    }
  }
}

TEST(CommandLine, ResolveTakesNameOrScopedOnly) {
  // An absent -resolve yields "scoped".
  EXPECT_EQ(parseCommandLine("prog", {}).options.resolve, "scoped");
  EXPECT_EQ(parseCommandLine("prog", {"-resolve", "name"}).options.resolve, "name");
  EXPECT_EQ(parseCommandLine("prog", {"-resolve=scoped"}).options.resolve, "scoped");
  // The empty value and "Name" are rejected too, so the check is exact and case-sensitive.
  for (const char* bad : {"", "Name", "types"}) {
    auto r = parseCommandLine("prog", {std::string("-resolve=") + bad});
    EXPECT_EQ(r.outcome, ParseOutcome::Error) << bad;
    EXPECT_EQ(r.diagnostics.substr(0, r.diagnostics.find('\n')),
              "invalid value \"" + std::string(bad) + "\" for flag -resolve: must be \"name\" or \"scoped\"");
  }
}

TEST(CommandLine, UsageListsFlagsInNameOrder) {
  // The expected text lists flags alphabetically. A non-boolean flag is followed by its type name,
  // the description sits on an indented, tab-led line, and a default is appended only for
  // max-file-size, max-output and resolve.
  EXPECT_EQ(usageText("/bin/x"),
            "Usage of /bin/x:\n"
            "  -experimental\n"
            "    \tEnable experimental tools\n"
            "  -max-file-size int\n"
            "    \tLargest source file the outline tools read and a memory topic records as a source, in bytes; larger "
            "files are skipped (0 means no limit) (default 8388608)\n"
            "  -max-output int\n"
            "    \tLargest outline answer in bytes; longer answers are cut and say so (0 means no bound) "
            "(default 60000)\n"
            "  -resolve string\n"
            "    \tHow the outline tools bind a relation to declarations: \"scoped\" by the language's scope rules "
            "where a resolver exists (what stays ambiguous is marked \"by name\"), \"name\" by bare name only "
            "(default scoped)\n"
            "  -root string\n"
            "    \tRoot directory for file operations\n");
}

}  // namespace
}  // namespace tarnwick::config
