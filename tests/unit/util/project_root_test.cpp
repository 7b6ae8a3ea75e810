// The project root as a boundary, attacked: NUL bytes, "..", absolute paths, links in every
// position, links to links, links swapped while the server reads, and the one walk built on it.
#include "util/project_root.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "util/walk.h"

namespace tarnwick::util {
namespace {

namespace fs = std::filesystem;

// A scratch directory holding a project ("root") and a place outside it ("outside") whose
// content must never be read through the project.
class Boundary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "root-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    top_ = tmpl;
    root_ = top_ + "/root";
    outside_ = top_ + "/outside";
    put(outside_ + "/secret.txt", "SECRET");
    put(outside_ + "/dir/secret.txt", "SECRET");
    put(root_ + "/a/b.txt", "B");
    put(root_ + "/a/c/d.txt", "D");
    link("a/b.txt", "in_file");
    link(root_ + "/a/b.txt", "in_abs");
    link("a", "in_dir");
    link("../outside/secret.txt", "out_file");
    link(outside_ + "/secret.txt", "out_abs");
    link(outside_, "out_dir");
    link("in_file", "to_in_link");
    link("out_file", "to_out_link");
    link("..", "a/up");
    link("../..", "a/upup");
    link("nope", "dangling");
    link("loop2", "loop1");
    link("loop1", "loop2");
    ASSERT_EQ(::mkfifo((root_ + "/pipe.txt").c_str(), 0644), 0);
  }
  void TearDown() override { fs::remove_all(top_); }

  static void put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  void link(const std::string& target, const std::string& rel) const {
    fs::create_symlink(target, root_ + "/" + rel);
  }

  std::string top_, root_, outside_;
};

TEST_F(Boundary, ResolvesBeneathTheRootOnly) {
  const std::string out = "is outside the project root";
  struct Case {
    std::string path;
    std::string rel;    // expected when it resolves
    std::string error;  // expected end of the message otherwise
  };
  const std::vector<Case> cases = {
      {"a/b.txt", "a/b.txt", ""},
      {"./a//b.txt", "a/b.txt", ""},
      {"a/c/../b.txt", "a/b.txt", ""},
      {".", ".", ""},
      {"a", "a", ""},
      {root_ + "/a/b.txt", "a/b.txt", ""},
      {root_, ".", ""},
      {"../outside/secret.txt", "", out},
      {"a/../../outside/secret.txt", "", out},
      {"..", "", out},
      {outside_ + "/secret.txt", "", out},
      {"/etc/passwd", "", out},
      {root_ + "/../outside/secret.txt", "", out},
      // Links as the last element, in the middle, to links, relative and absolute.
      {"in_file", "a/b.txt", ""},
      {"in_abs", "a/b.txt", ""},
      {"in_dir/b.txt", "a/b.txt", ""},
      {"in_dir/c/d.txt", "a/c/d.txt", ""},
      {"to_in_link", "a/b.txt", ""},
      {"a/up/a/b.txt", "a/b.txt", ""},
      {"a/up", ".", ""},
      {"out_file", "", out},
      {"out_abs", "", out},
      {"out_dir", "", out},
      {"out_dir/secret.txt", "", out},
      {"out_dir/dir/secret.txt", "", out},
      {"to_out_link", "", out},
      {"a/upup", "", out},
      {"a/upup/outside/secret.txt", "", out},
      {"in_dir/upup/outside/secret.txt", "", out},
      // What the system would say.
      {"missing.txt", "", "open " + root_ + "/missing.txt: no such file or directory"},
      {"dangling", "", "open " + root_ + "/dangling: no such file or directory"},
      {"loop1", "", "open " + root_ + "/loop1: too many levels of symbolic links"},
      {"a/b.txt/x", "", "open " + root_ + "/a/b.txt/x: not a directory"},
      // A NUL byte is refused before anything else: the system would stop reading at it.
      {outside_ + "/secret.txt" + std::string(1, '\0') + "/../../root/a/b.txt", "", "contains a NUL byte"},
      {std::string("a/b.txt\0", 8), "", "contains a NUL byte"},
  };
  ProjectRoot root(root_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = root.resolve(c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(r->rel, c.rel);
    } else {
      ASSERT_FALSE(r.ok()) << r->rel;
      EXPECT_TRUE(r.error().message.ends_with(c.error)) << r.error().message;
      EXPECT_EQ(r.error().code == ErrorCode::OutsideRoot, c.error == out);
    }
    // Reading refuses exactly what resolving refuses, and never returns outside content.
    auto read = root.readFile(c.path);
    if (read.ok()) {
      EXPECT_NE(read->data, "SECRET");
    }
    if (!c.error.empty()) {
      EXPECT_FALSE(read.ok());
    }
  }
}

TEST_F(Boundary, TheRootMayBeNamedThroughALink) {
  fs::create_symlink(root_, top_ + "/rootlink");
  ProjectRoot root(top_ + "/rootlink");
  for (const std::string& p : {std::string("in_abs"), root_ + "/a/b.txt", top_ + "/rootlink/a/b.txt"}) {
    SCOPED_TRACE(p);
    auto r = root.readFile(p);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->data, "B");
  }
  EXPECT_FALSE(root.readFile("out_abs").ok());
}

// An absolute path that reaches the root another way (a link to it, a chain of links, the
// process's view of "/") is mapped to the root by the root's identity and labelled below it.
TEST_F(Boundary, AbsolutePathsReachingTheRootAnotherWayAreLabelledBelowIt) {
  fs::create_symlink(root_, top_ + "/alias");
  fs::create_symlink(top_ + "/alias", top_ + "/hop");
  fs::create_symlink("alias/a", top_ + "/rel_hop");
  const std::string out = "is outside the project root";
  struct Case {
    std::string path;
    std::string label;  // relative(): links below the root kept
    std::string real;   // resolve(): links resolved; empty when it fails
    std::string error;  // relative()'s error ending, when it fails
  };
  const std::vector<Case> cases = {
      {top_ + "/alias/a/b.txt", "a/b.txt", "a/b.txt", ""},
      {top_ + "/hop/a/c/d.txt", "a/c/d.txt", "a/c/d.txt", ""},
      {top_ + "/rel_hop/b.txt", "a/b.txt", "a/b.txt", ""},
      {"/proc/self/root" + root_ + "/a/b.txt", "a/b.txt", "a/b.txt", ""},
      {top_ + "/alias", ".", ".", ""},
      {top_ + "/alias/in_dir/b.txt", "in_dir/b.txt", "a/b.txt", ""},
      {top_ + "/alias/missing.txt", "missing.txt", "", ""},
      {root_ + "/a/../a/b.txt", "a/b.txt", "a/b.txt", ""},
      {"a/./b.txt", "a/b.txt", "a/b.txt", ""},
      {top_ + "/alias/../outside/secret.txt", "", "", out},
      // A link below the root that leads out is for resolve to refuse; the label only names it.
      {top_ + "/alias/a/upup/outside/secret.txt", "a/upup/outside/secret.txt", "", ""},
      {outside_ + "/secret.txt", "", "", out},
      {top_ + "/nowhere/a/b.txt", "", "", out},
      {"../outside/secret.txt", "", "", out},
  };
  ProjectRoot root(root_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto label = root.relative(c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(label.ok()) << label.error().message;
      EXPECT_EQ(*label, c.label);
    } else {
      ASSERT_FALSE(label.ok()) << *label;
      EXPECT_TRUE(label.error().message.ends_with(c.error)) << label.error().message;
    }
    auto resolved = root.resolve(c.path);
    EXPECT_EQ(resolved.ok() ? resolved->rel : std::string(), c.real);
  }
  auto read = root.readFile(top_ + "/hop/a/b.txt");
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->data, "B");
}

TEST_F(Boundary, ReadsRegularFilesWithinTheSizeLimit) {
  ProjectRoot root(root_);
  auto b = root.readFile("in_file", 1);
  ASSERT_TRUE(b.ok()) << b.error().message;
  EXPECT_EQ(b->data, "B");
  EXPECT_TRUE(S_ISREG(b->st.st_mode));
  put(root_ + "/big.js", "0123456789");
  EXPECT_EQ(root.readFile("big.js", 9).error().message, "file big.js is larger than 9 bytes");
  EXPECT_TRUE(root.readFile("big.js", 10).ok());
  EXPECT_TRUE(root.readFile("big.js", 0).ok());
  // A pipe is refused without waiting for a writer; a directory is no file.
  EXPECT_EQ(root.readFile("pipe.txt").error().message, "read " + root_ + "/pipe.txt: not a regular file");
  EXPECT_EQ(root.readFile("in_dir").error().message, "read " + root_ + "/in_dir: is a directory");
}

// A link exchanged for another while the server reads through it: every read gives the inside
// file or an error, never the outside one.
TEST_F(Boundary, ALinkSwappedDuringTheReadCannotLeadOutside) {
  put(root_ + "/real/secret.txt", "INSIDE");
  link("real", "sw");                 // sw -> inside directory
  link(outside_, "alt");              // alt -> outside directory
  link("real/secret.txt", "swf");      // swf -> inside file
  link(outside_ + "/secret.txt", "altf");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string a = root_ + "/sw", b = root_ + "/alt", fa = root_ + "/swf", fb = root_ + "/altf";
    while (!stop) {
      ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
      ::renameat2(AT_FDCWD, fa.c_str(), AT_FDCWD, fb.c_str(), RENAME_EXCHANGE);
    }
  });
  ProjectRoot root(root_);
  int inside = 0, refused = 0;
  for (int i = 0; i < 3000; ++i) {
    for (const char* p : {"sw/secret.txt", "swf"}) {
      auto r = root.readFile(p);
      if (r.ok()) {
        ASSERT_EQ(r->data, "INSIDE");
        ++inside;
      } else {
        ++refused;
      }
    }
  }
  stop = true;
  swapper.join();
  EXPECT_GT(inside, 0);
  EXPECT_GT(refused, 0);
}

TEST_F(Boundary, TheWalkKeepsInsideAndSaysWhatItLeftOut) {
  put(root_ + "/big.txt", std::string(100, 'x'));
  put(root_ + "/.hidden/h.txt", "H");
  put(root_ + "/z.bin", "Z");
  ProjectRoot root(root_);
  WalkRules rules;
  rules.maxFileSize = 50;
  rules.enter = [](const WalkEntry& e) { return !ignoredDirectory(e.name); };
  rules.want = [](const WalkEntry& e) { return e.name.ends_with(".txt") || e.name.starts_with("out_") ||
                                               e.name.starts_with("to_") || e.name.starts_with("in_"); };
  for (size_t threads : {1, 2, 3}) {
  SCOPED_TRACE(std::to_string(threads) + " threads");
  rules.threads = threads;
  auto w = walkFiles(root, ".", rules);
  ASSERT_TRUE(w.ok()) << w.error().message;
  std::vector<std::string> files;
  for (const auto& f : w->files) {
    files.push_back(f.rel + (f.link ? "@" : ""));
    EXPECT_TRUE(S_ISREG(f.st.st_mode)) << f.rel;
    EXPECT_GT(f.st.st_ino, 0u);
  }
  // Byte order, depth first; links to files inside are files, links to directories are not walked,
  // pipes, dangling links and loops are passed over; a/up is a link and is not entered.
  EXPECT_EQ(files, (std::vector<std::string>{"a/b.txt", "a/c/d.txt", "in_abs@", "in_file@", "to_in_link@"}));
  std::vector<std::string> skipped;
  for (const auto& s : w->skipped) skipped.push_back(s.rel + ": " + s.reason);
  EXPECT_EQ(skipped, (std::vector<std::string>{
                         "big.txt: file big.txt is larger than 50 bytes",
                         "out_abs: path \"out_abs\" is outside the project root",
                         "out_dir: path \"out_dir\" is outside the project root",
                         "out_file: path \"out_file\" is outside the project root",
                         "to_out_link: path \"to_out_link\" is outside the project root",
                     }));
  }
}

// Directories walked by several threads at once: the files and what was left out come in the
// order, and with the status, one thread gives, in a tree wide and deep enough that directories
// are handed from thread to thread.
TEST_F(Boundary, AWalkOnSeveralThreadsListsAsOneThread) {
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 6; ++j) {
      const std::string d = root_ + "/w" + std::to_string(i) + "/v" + std::to_string(j);
      put(d + "/f.txt", "F");
      put(d + "/deeper/g.txt", std::string(j == 3 ? 100 : 1, 'g'));
      put(d + "/skip.bin", "S");
      if (j == 2) fs::create_symlink(outside_ + "/secret.txt", d + "/out.txt");
      if (j == 4) fs::create_symlink("f.txt", d + "/in.txt");
    }
  auto listing = [&](size_t threads, bool keep) {
    WalkRules rules;
    rules.maxFileSize = 50;
    rules.threads = threads;
    rules.keepDirectories = keep;
    rules.enter = [](const WalkEntry& e) { return !ignoredDirectory(e.name) && e.name != "up" && e.name != "upup"; };
    rules.want = [](const WalkEntry& e) { return e.name.ends_with(".txt"); };
    auto w = walkFiles(ProjectRoot(root_), ".", rules);
    if (!w.ok()) return "error: " + w.error().message;
    std::string out;
    for (const auto& f : w->files)
      out += f.rel + (f.link ? "@" : "") + " " + std::to_string(f.st.st_size) + (f.dir != nullptr ? " held" : "") + "\n";
    for (const auto& sk : w->skipped) out += sk.rel + ": " + sk.reason + "\n";
    return out;
  };
  const std::string one = listing(1, true);
  ASSERT_NE(one.find("w11/v5/deeper/g.txt"), std::string::npos);
  ASSERT_NE(one.find("w0/v2/out.txt: path"), std::string::npos);
  for (size_t threads : {2, 4, 16}) {
    EXPECT_EQ(listing(threads, true), one) << threads << " threads";
    EXPECT_EQ(listing(threads, false), listing(1, false)) << threads << " threads";
  }
}

// A tree deeper than the system can name in one path: the walk skips the directory that would cross
// the limit, names it, and goes on with the rest.
TEST_F(Boundary, TheWalkSkipsPathsTooLongToOpen) {
  const std::string el(99, 'd');  // 100 bytes a level with the separator
  int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  size_t levels = 0;
  for (; (root_.size() + 1 + levels * 100) < PATH_MAX + 200; ++levels) {
    ASSERT_EQ(::mkdirat(fd, el.c_str(), 0755), 0);
    int next = ::openat(fd, el.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  int file = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(fd);
  WalkRules rules;
  rules.want = [](const WalkEntry& e) { return e.name.ends_with(".txt") && !e.name.starts_with("pipe"); };
  auto w = walkFiles(ProjectRoot(root_), ".", rules);
  std::system(("rm -rf '" + root_ + "/" + el + "'").c_str());  // too deep for a path-based removal
  ASSERT_TRUE(w.ok()) << w.error().message;
  std::vector<std::string> files;
  for (const auto& f : w->files) files.push_back(f.rel);
  EXPECT_EQ(files, (std::vector<std::string>{"a/b.txt", "a/c/d.txt"}));
  ASSERT_EQ(w->skipped.size(), 1u);
  EXPECT_TRUE(w->skipped[0].rel.starts_with(el + "/" + el + "/"));
  EXPECT_LT(w->skipped[0].rel.size() + root_.size(), size_t{PATH_MAX} + 200);
  EXPECT_TRUE(w->skipped[0].reason.ends_with("is longer than the system's limit of 4096 bytes")) << w->skipped[0].reason;
}

TEST_F(Boundary, TheWalkFailsOnADirectoryItCannotList) {
  ProjectRoot missing(root_ + "/nope");
  auto w = walkFiles(missing, ".", WalkRules{});
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().message, "open " + root_ + "/nope: no such file or directory");
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  fs::permissions(root_ + "/a/c", fs::perms::none);
  auto denied = walkFiles(ProjectRoot(root_), ".", WalkRules{});
  fs::permissions(root_ + "/a/c", fs::perms::owner_all);
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error().message, "open " + root_ + "/a/c: permission denied");
}

}  // namespace
}  // namespace tarnwick::util
