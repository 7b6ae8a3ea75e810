// A topic's sources: which references in a content name project files (and, with a code index,
// which code names resolve to one declaring file), and what a later check says changed.
#include "knowledge/sources.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "util/blob_id.h"

namespace tarnwick::knowledge {
namespace {

namespace fs = std::filesystem;

// A project beside a directory outside it, with files of every kind a content may name.
class Sources : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "sources-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    top_ = tmpl;
    root_ = top_ + "/root";
    put(top_ + "/outside/secret.go", "package secret\n");
    put(root_ + "/src/auth/service.ts", "export class AuthService {}\n");
    put(root_ + "/server.go", "package main\n");
    put(root_ + "/Illuminate/Support/Str.php", "<?php class Str {}\n");
    put(root_ + "/Makefile", "all:\n");
    put(root_ + "/big.txt", std::string(200, 'x'));
    put(root_ + "/.ai-knowledge/auth.mdk", "---\n");
    fs::create_symlink(top_ + "/outside/secret.go", root_ + "/out.go");
    fs::create_symlink(top_ + "/outside", root_ + "/outdir");
    fs::create_symlink("server.go", root_ + "/alias.go");
    fs::create_symlink(".ai-knowledge/auth.mdk", root_ + "/store-link.md");
  }
  void TearDown() override { fs::remove_all(top_); }

  static void put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // The references as "path[sym,sym]" texts, in order.
  std::vector<std::string> found(const std::string& content, std::shared_ptr<const SymbolLookup> symbols = nullptr) const {
    SourceRules rules{100, std::move(symbols)};
    std::vector<std::string> out;
    for (const auto& r : findSourceReferences(content, util::ProjectRoot(root_), rules)) {
      std::string s = r.path;
      if (!r.symbols.empty()) {
        s += "[";
        for (size_t i = 0; i < r.symbols.size(); ++i) s += (i ? "," : "") + r.symbols[i];
        s += "]";
      }
      out.push_back(s);
    }
    return out;
  }

  std::string top_, root_;
};

TEST_F(Sources, PathsInTheContent) {
  struct Case {
    std::string content;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      // In backticks or on their own, with a line, a range or an anchor, in prose and links.
      {"`src/auth/service.ts`", {"src/auth/service.ts"}},
      {"see src/auth/service.ts.", {"src/auth/service.ts"}},
      {"server.go:120 and `server.go:12:4`", {"server.go"}},
      {"(Illuminate/Support/Str.php:10-20), [str](Illuminate/Support/Str.php#L3-L9)", {"Illuminate/Support/Str.php"}},
      {"**./src//auth/service.ts**, \"server.go\"; 'Makefile'", {"src/auth/service.ts", "server.go"}},
      {"in the order named: server.go, then `src/auth/service.ts`, then server.go again",
       {"server.go", "src/auth/service.ts"}},
      {"src/x/../auth/service.ts", {"src/auth/service.ts"}},
      // A name without "/" or extension counts only in backticks.
      {"Makefile and `Makefile`", {"Makefile"}},
      // A link inside the root is named as the content names it.
      {"`alias.go`", {"alias.go"}},
      // Outside the root, links leading out, absolute paths, URLs.
      {"../outside/secret.go `../outside/secret.go` out.go outdir/secret.go", {}},
      {"/etc/passwd " + top_ + "/root/server.go https://example.com/server.go ~/server.go", {}},
      // Directories, missing files, the store itself, files over the size limit.
      {"`src/auth` src/auth/ `.` `..` src/auth/missing.ts `nowhere.go`", {}},
      {".ai-knowledge/auth.mdk `store-link.md` big.txt", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.content), c.want) << c.content;
}

TEST_F(Sources, CodeNamesResolvedByTheIndex) {
  auto lookup = std::make_shared<SymbolLookup>();
  std::vector<std::vector<std::string>> asked;
  const std::map<std::string, std::vector<std::string>> declared = {
      {"AuthService", {"src/auth/service.ts"}},
      {"AuthService.login", {"src/auth/service.ts"}},
      {"Str::random", {"Illuminate/Support/Str.php"}},
      {"main", {"server.go", "alias.go"}},                  // many: says nothing about which
      {"Secret", {"out.go"}},                               // declared through a link leading out
      {"Index", {".ai-knowledge/auth.mdk"}},
  };
  lookup->filesDeclaring = [&](const std::vector<std::string>& names) {
    asked.push_back(names);
    std::vector<std::vector<std::string>> out;
    for (const auto& n : names) {
      auto it = declared.find(n);
      out.push_back(it == declared.end() ? std::vector<std::string>{} : it->second);
    }
    return out;
  };
  EXPECT_EQ(found("`AuthService.login()` and `AuthService` in server.go; `Str::random`, `main`, `Secret`, `Index`, "
                  "`nothing`, `not a name`, `a+b`, `AuthService`",
                  lookup),
            (std::vector<std::string>{"src/auth/service.ts[AuthService.login,AuthService]", "server.go",
                                      "Illuminate/Support/Str.php[Str::random]"}));
  // One question for all the names, each once, in order; paths are not asked about.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], (std::vector<std::string>{"AuthService.login", "AuthService", "Str::random", "main", "Secret", "Index",
                                                "nothing"}));
  // Without an index nothing is asked and names are not sources.
  EXPECT_EQ(found("`AuthService.login` in `server.go`"), std::vector<std::string>{"server.go"});
}

TEST_F(Sources, ChangesAreToldByContent) {
  auto lookup = std::make_shared<SymbolLookup>();
  int analysed = 0;
  lookup->filesDeclaring = [](const std::vector<std::string>& names) {
    std::vector<std::vector<std::string>> out;
    for (const auto& n : names) out.push_back(n == "Str.random" || n == "Str.slug" ? std::vector<std::string>{"Illuminate/Support/Str.php"}
                                                                                   : std::vector<std::string>{});
    return out;
  };
  lookup->notDeclaredIn = [&](std::string_view file, const std::vector<std::string>& names) {
    ++analysed;
    std::ifstream in(root_ + "/" + std::string(file));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> gone;
    for (const auto& n : names) {
      if (text.find(n.substr(n.find('.') + 1) + "(") == std::string::npos) gone.push_back(n);
    }
    return std::optional<std::vector<std::string>>(gone);
  };
  put(root_ + "/Illuminate/Support/Str.php", "<?php class Str { function random() {} function slug() {} }\n");
  SourceTracker tracker(root_);
  tracker.setRules({1000, lookup});
  const auto recorded = tracker.record(
      "`Str.random` and `Str.slug` in Illuminate/Support/Str.php; server.go, Makefile.txt, `Makefile`, src/auth/service.ts");
  ASSERT_EQ(recorded.size(), 4u);
  EXPECT_EQ(recorded[0], (SourceRecord{"Illuminate/Support/Str.php",
                                       *util::gitBlobId("<?php class Str { function random() {} function slug() {} }\n"),
                                       {"Str.random", "Str.slug"}}));
  EXPECT_EQ(recorded[1].Path, "server.go");
  EXPECT_EQ(recorded[2].Path, "Makefile");
  EXPECT_EQ(recorded[3].Path, "src/auth/service.ts");
  EXPECT_TRUE(tracker.check(recorded).empty());

  // Touched without a change: nothing. Same size, other bytes: modified.
  ::utimes((root_ + "/server.go").c_str(), nullptr);
  put(root_ + "/Makefile", "all!\n");
  fs::remove(root_ + "/src/auth/service.ts");
  put(root_ + "/Illuminate/Support/Str.php", "<?php class Str { function random() {} function snake() {} }\n");
  SourceChanges changes = tracker.check(recorded);
  EXPECT_EQ(changes.files, (std::vector<SourceChange>{{"Illuminate/Support/Str.php", "modified"},
                                                      {"Makefile", "modified"},
                                                      {"src/auth/service.ts", "deleted"}}));
  EXPECT_EQ(changes.goneSymbols, std::vector<std::string>{"Str.slug"});
  EXPECT_EQ(describeSourceChanges(changes),
            "Sources changed since this topic was written: Illuminate/Support/Str.php (modified), Makefile (modified), "
            "src/auth/service.ts (deleted); symbol Str.slug no longer declared.");
  // The verdict on a file's names is kept for its content: asked again, not analysed again.
  const int before = analysed;
  tracker.check(recorded);
  EXPECT_EQ(analysed, before);

  // A file grown over the limit, one replaced by a directory, one now a link leading out.
  put(root_ + "/Makefile", std::string(2000, 'x'));
  fs::remove(root_ + "/server.go");
  fs::create_directory(root_ + "/server.go");
  put(root_ + "/src/auth/service.ts", "x");
  fs::remove(root_ + "/src/auth/service.ts");
  fs::create_symlink(top_ + "/outside/secret.go", root_ + "/src/auth/service.ts");
  changes = tracker.check(recorded);
  EXPECT_EQ(describeSourceChanges(changes),
            "Sources changed since this topic was written: Illuminate/Support/Str.php (modified), server.go (deleted), "
            "Makefile (modified), src/auth/service.ts (deleted); symbol Str.slug no longer declared.");
  // Two names gone.
  put(root_ + "/Illuminate/Support/Str.php", "<?php class Str {}\n");
  EXPECT_EQ(tracker.check(recorded).goneSymbols, (std::vector<std::string>{"Str.random", "Str.slug"}));
  EXPECT_NE(describeSourceChanges(tracker.check(recorded)).find("; symbols Str.random, Str.slug no longer declared."),
            std::string::npos);
}

TEST_F(Sources, TheKeptBlobIdsNeverHideAChange) {
  // Kept blob ids are used only for files settled for two seconds, so the files are left to settle.
  put(root_ + "/src/a/one.go", "package a // one\n");
  put(root_ + "/src/b/two.go", "package b // two\n");
  put(root_ + "/src/c/three.go", "package c // three\n");
  put(root_ + "/elsewhere/three.go", "package c // three\n");
  SourceTracker tracker(root_);
  const auto recorded = tracker.record("src/a/one.go src/b/two.go src/c/three.go alias.go");
  ASSERT_EQ(recorded.size(), 4u);
  ::sleep(3);
  EXPECT_TRUE(tracker.check(recorded).empty());  // read once more, now kept
  EXPECT_TRUE(tracker.check(recorded).empty());  // answered from what was kept

  // The same size, the modification time put back: the change time still tells.
  struct stat before {};
  ASSERT_EQ(::stat((root_ + "/src/a/one.go").c_str(), &before), 0);
  put(root_ + "/src/a/one.go", "package a // ONE\n");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root_ + "/src/a/one.go").c_str(), times, 0), 0);
  // A directory on the way replaced by a link to a copy of the same bytes outside: gone from the
  // project, however alike. A link retargeted to another file inside.
  fs::rename(root_ + "/src/c", top_ + "/moved-c");
  fs::create_symlink(top_ + "/moved-c", root_ + "/src/c");
  fs::remove(root_ + "/alias.go");
  fs::create_symlink("src/b/two.go", root_ + "/alias.go");
  EXPECT_EQ(tracker.check(recorded).files, (std::vector<SourceChange>{{"src/a/one.go", "modified"},
                                                                      {"src/c/three.go", "deleted"},
                                                                      {"alias.go", "modified"}}));
}

TEST(BlobId, MatchesGit) {
  // As `git hash-object` prints them.
  EXPECT_EQ(*util::gitBlobId(""), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
  EXPECT_EQ(*util::gitBlobId("hello\n"), "ce013625030ba8dba906f756967f9e9ca394464a");
  EXPECT_EQ(*util::gitBlobId(std::string("a\0b", 3)), "20b5be91886d0b6f26dc98a225c0dac05fe2c86e");
  // Around the digest's block edges (the length field moving to a block of its own) and over many
  // blocks, with every byte value.
  const std::pair<size_t, const char*> sized[] = {
      {47, "6d9aed2856e19f539d581289bc9ef5aeda32b2f5"},     {48, "337a6d4e5fdec761dfa08b317d5d69aa25fa257e"},
      {55, "1abe178a5e7d928b8cf998ad8479d32f2a5a50c1"},     {56, "1d9a2224c862e8d1d2c222a7743e7e90522e8979"},
      {63, "ae8df5ff9be67a8d83e29f107b4f65608503aff1"},     {64, "7a750f53f0d82924d58e4994486faa24db9a1cbc"},
      {119, "ed5cf336e9d28fc71f8bf11b05520c63a23e083a"},    {120, "d4ffa4b455d65886892e4637177028134070d0d8"},
      {1000, "91475c4915324f928254bb924272e5b930262344"},   {100000, "7bb34c11f0464cf234d871cc9b27e7a3a689afec"},
  };
  for (const auto& [size, want] : sized) {
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7 + 3) % 256);
    EXPECT_EQ(*util::gitBlobId(content), want) << size << " bytes";
  }
  EXPECT_TRUE(util::isBlobId("CE013625030ba8dba906f756967f9e9ca394464a"));
  for (const char* bad : {"", "ce01", "ce013625030ba8dba906f756967f9e9ca394464g", "ce013625030ba8dba906f756967f9e9ca394464a0"})
    EXPECT_FALSE(util::isBlobId(bad)) << bad;
}

}  // namespace
}  // namespace tarnwick::knowledge
