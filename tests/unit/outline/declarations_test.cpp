// Where names are declared, as the memory asks it of the outline index: qualified and plain names,
// PHP methods named by their owner, names declared in several files or in none, and a file that
// no longer declares some of them.
#include "outline/declarations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outline/languages/registry.h"

namespace tarnwick::outline {
namespace {

std::shared_ptr<OutlineManager> fixtureManager() {
  auto m = NewOutlineManager(std::string(TARNWICK_FIXTURES) + "/stale");
  for (auto& e : languages::StandardExtractors()) m->RegisterExtractor(std::move(e));
  return m;
}

TEST(Declarations, FilesDeclaringEachName) {
  const DeclarationFinder finder(fixtureManager());
  using Files = std::vector<std::string>;
  const std::vector<std::pair<std::string, Files>> cases = {
      {"Server.Serve", {"server.go"}},                  // a Go method, its receiver read through "(*T)"
      {"main.Server.Serve", {"server.go"}},
      {"(*Server).Serve", {"server.go"}},
      {"AuthService.Login", {"src/auth/service.go"}},
      {"AuthService", {"src/auth/service.go"}},
      {"Invoice::total", {"src/Billing/Invoice.php"}},  // a PHP method: its class and its name in one file
      {"Invoice->total", {"src/Billing/Invoice.php"}},
      {"Invoice::missing", {}},
      {"formatName", {"src/util/format.ts"}},
      {"Session", {"src/auth/service.go", "src/auth/session.ts"}},  // declared twice
      {"login", {}},                                    // letter case counts
      {"nothing", {}},
  };
  std::vector<std::string> names;
  for (const auto& c : cases) names.push_back(c.first);
  const auto got = finder.filesDeclaring(names);
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].second) << cases[i].first;
}

TEST(Declarations, NamesAFileNoLongerDeclares) {
  const DeclarationFinder finder(fixtureManager());
  EXPECT_EQ(finder.notDeclaredIn("server.go", {"Server.Serve", "Server.Run", "main"}),
            std::optional<std::vector<std::string>>(std::vector<std::string>{"Server.Run"}));
  EXPECT_EQ(finder.notDeclaredIn("src/Billing/Invoice.php", {"Invoice::total", "Invoice::sum"}),
            std::optional<std::vector<std::string>>(std::vector<std::string>{"Invoice::sum"}));
  // No base language takes it, or it is not there: no verdict.
  EXPECT_EQ(finder.notDeclaredIn("README.md", {"x"}), std::nullopt);
  EXPECT_EQ(finder.notDeclaredIn("src/gone.go", {"x"}), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::outline
