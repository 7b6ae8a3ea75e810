#include "config/config.h"

#include <gtest/gtest.h>

namespace tarnwick::config {
namespace {

struct FlagCase {
  std::vector<std::string> args;
  ParseOutcome outcome;
  std::string root;
  bool experimental;
  long long maxOutput;
  std::string firstLine;  // the diagnostic for errors
};

TEST(CommandLine, SingleDashConventions) {
  const std::vector<FlagCase> cases = {
      {{}, ParseOutcome::Run, "", false, 100000, ""},
      {{"-root", "/p"}, ParseOutcome::Run, "/p", false, 100000, ""},
      {{"--root", "/p"}, ParseOutcome::Run, "/p", false, 100000, ""},
      {{"-root=/p"}, ParseOutcome::Run, "/p", false, 100000, ""},
      {{"--root=a=b"}, ParseOutcome::Run, "a=b", false, 100000, ""},
      {{"-root", ""}, ParseOutcome::Run, "", false, 100000, ""},
      {{"-root", "-experimental"}, ParseOutcome::Run, "-experimental", false, 100000, ""},
      {{"-experimental"}, ParseOutcome::Run, "", true, 100000, ""},
      {{"--experimental"}, ParseOutcome::Run, "", true, 100000, ""},
      {{"-experimental=false"}, ParseOutcome::Run, "", false, 100000, ""},
      {{"-experimental=T"}, ParseOutcome::Run, "", true, 100000, ""},
      {{"-experimental=0"}, ParseOutcome::Run, "", false, 100000, ""},
      // A separate argument is not a boolean's value: parsing stops at it.
      {{"-experimental", "false", "-root", "/p"}, ParseOutcome::Run, "", true, 100000, ""},
      {{"-root", "/a", "-root", "/b"}, ParseOutcome::Run, "/b", false, 100000, ""},
      {{"pos", "-experimental"}, ParseOutcome::Run, "", false, 100000, ""},
      {{"--", "-experimental"}, ParseOutcome::Run, "", false, 100000, ""},
      {{"-", "-experimental"}, ParseOutcome::Run, "", false, 100000, ""},
      {{"-max-output", "0"}, ParseOutcome::Run, "", false, 0, ""},
      {{"-max-output=0x10"}, ParseOutcome::Run, "", false, 16, ""},
      {{"-max-output=1_000"}, ParseOutcome::Run, "", false, 1000, ""},
      {{"-h"}, ParseOutcome::Help, "", false, 100000, "Usage of prog:"},
      {{"--help"}, ParseOutcome::Help, "", false, 100000, "Usage of prog:"},
      {{"-nope"}, ParseOutcome::Error, "", false, 100000, "flag provided but not defined: -nope"},
      {{"-root"}, ParseOutcome::Error, "", false, 100000, "flag needs an argument: -root"},
      {{"-experimental=maybe"}, ParseOutcome::Error, "", false, 100000,
       "invalid boolean value \"maybe\" for -experimental: parse error"},
      {{"-max-output", "ten"}, ParseOutcome::Error, "", false, 100000,
       "invalid value \"ten\" for flag -max-output: parse error"},
      {{"-max-output=-1"}, ParseOutcome::Error, "", false, 100000,
       "invalid value \"-1\" for flag -max-output: must not be negative"},
      {{"---root"}, ParseOutcome::Error, "", false, 100000, "bad flag syntax: ---root"},
      {{"-=x"}, ParseOutcome::Error, "", false, 100000, "bad flag syntax: -=x"},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    ParseResult r = parseCommandLine("prog", c.args);
    EXPECT_EQ(r.outcome, c.outcome);
    if (c.outcome == ParseOutcome::Run) {
      EXPECT_EQ(r.options.config.RootDir, c.root);
      EXPECT_EQ(r.options.experimental, c.experimental);
      EXPECT_EQ(r.options.maxOutput, c.maxOutput);
    } else {
      EXPECT_EQ(r.diagnostics.substr(0, r.diagnostics.find('\n')), c.firstLine);
      EXPECT_NE(r.diagnostics.find("Usage of prog:\n"), std::string::npos);
    }
  }
}

TEST(CommandLine, UsageListsFlagsInNameOrder) {
  EXPECT_EQ(usageText("/bin/x"),
            "Usage of /bin/x:\n"
            "  -experimental\n"
            "    \tEnable experimental tools\n"
            "  -max-output int\n"
            "    \tLargest outline answer in bytes; longer answers are cut and say so (0 means no bound) "
            "(default 100000)\n"
            "  -root string\n"
            "    \tRoot directory for file operations\n");
}

}  // namespace
}  // namespace tarnwick::config
