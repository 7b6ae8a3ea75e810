// Freshness: which changes a stamp sees, when a read is too close to a write to be trusted, and
// how the files a look left out are listed.
#include "util/file_stamp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

namespace tarnwick::util {
namespace {

namespace fs = std::filesystem;

// Stamp times and read times are nanosecond counts.
constexpr int64_t kSecond = 1'000'000'000;

TEST(FileStamp, RacilyCleanIsAModificationWithinTwoSecondsOfTheRead) {
  // A fixed read instant, so every case is an exact offset from it.
  const int64_t readAt = 1'700'000'000 * kSecond;
  struct Case {
    const char* what;
    int64_t mtime, ctime;
    bool racy;
  };
  // The boundary is exclusive. Exactly 2 s before the read is clean, 1 ns later (readAt - 2 s + 1)
  // is racy, and any mtime at or after the read is racy.
  for (const Case& c : {
           Case{"modified long before", readAt - 3600 * kSecond, readAt - 3600 * kSecond, false},
           Case{"modified exactly two seconds before", readAt - 2 * kSecond, readAt - 2 * kSecond, false},
           Case{"modified just inside the window", readAt - 2 * kSecond + 1, readAt - 2 * kSecond + 1, true},
           Case{"modified in the tick of the read", readAt, readAt, true},
           Case{"modified after the read (a clock set back)", readAt + kSecond, readAt + kSecond, true},
           // Dated back (copied with its times, or the time put back): the change time is recent
           // but is part of the stamp, so a later write is seen by it.
           Case{"dated back, changed just now", readAt - 3600 * kSecond, readAt, false},
       }) {
    FileStamp s;
    s.mtimeNs = c.mtime;
    s.ctimeNs = c.ctime;
    // In the last case mtime is an hour old while ctime equals readAt, and the result is still not
    // racy.
    EXPECT_EQ(racilyClean(s, readAt), c.racy) << c.what;
  }
}

TEST(FileStamp, EveryChangeOfTheFileChangesItsStamp) {
  // The pid in the name keeps parallel test processes apart, and remove_all clears whatever a
  // crashed run left behind.
  const fs::path dir = fs::temp_directory_path() / ("stamp-test-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = (dir / "a.go").string();
  // Truncating rewrites the same inode, so only content and times change.
  auto put = [&](const char* text) { std::ofstream(file, std::ios::binary | std::ios::trunc) << text; };
  auto stampAt = [&](const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return fileStampOf(st);
  };
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  for (const Case& c : {
           Case{"the same size, the times put back",
                [&] {
                  struct stat before {};
                  ::stat(file.c_str(), &before);
                  put("package b\n");
                  // Restoring the old atime and mtime after writing "package b\n", the same 10
                  // bytes as "package a\n", leaves only the change time (which utimensat itself
                  // updates) to tell the stamp apart.
                  const struct timespec times[2] = {before.st_atim, before.st_mtim};
                  ::utimensat(AT_FDCWD, file.c_str(), times, 0);
                }},
           Case{"its mode", [&] { fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add); }},
           Case{"replaced by another file of the same bytes",
                [&] {
                  // Copy then rename leaves the same path and bytes on a new inode.
                  const std::string other = (dir / "b.go").string();
                  fs::copy_file(file, other);
                  fs::rename(other, file);
                }},
       }) {
    // Each case starts from the same content. The mode added by the second case stays on the file
    // for the third.
    put("package a\n");
    const FileStamp before = stampAt(file);
    // Two stamps of an untouched file must be equal, or every later inequality would prove
    // nothing.
    EXPECT_EQ(stampAt(file), before) << c.what << ": unchanged";
    c.change();
    EXPECT_NE(stampAt(file), before) << c.what;
  }
  // The same file reached through a link is another way in: the walk confines links apart.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The second argument alone changes the stamp of one stat, so a file reached through a link
  // never matches its direct stamp.
  EXPECT_NE(fileStampOf(st, true), fileStampOf(st, false));
  fs::remove_all(dir);
}

TEST(FileStamp, LeftOutFilesMergeInWalkOrder) {
  using L = std::vector<SkippedPath>;
  struct Case {
    const char* what;
    L skipped, failed, want;
  };
  for (const Case& c : {
           // Paths are ordered component by component: "a" sorts before "a.go", so "a/b.go" and
           // "a/z.go" precede "a.go" even though '.' is a smaller byte than '/'.
           Case{"each list sorted, then merged; a directory's files right after it",
                {{"b.go", "too large"}, {"a/z.go", "outside"}},
                {{"a.go", "parse error"}, {"a/b.go", "unreadable"}},
                {{"a/b.go", "unreadable"}, {"a/z.go", "outside"}, {"a.go", "parse error"}, {"b.go", "too large"}}},
           Case{"at one path the walk's entry comes first",
                {{"x.go", "walk"}},
                {{"x.go", "read"}},
                {{"x.go", "walk"}, {"x.go", "read"}}},
           Case{"an entry two walks made is listed once",
                {{"t.twig", "outside"}, {"t.twig", "outside"}},
                {},
                {{"t.twig", "outside"}}},
           Case{"a list's own order of one path is kept",
                {},
                {{"y.go", "first"}, {"y.go", "second"}},
                {{"y.go", "first"}, {"y.go", "second"}}},
       }) {
    const L got = mergeLeftOut(c.skipped, c.failed);
    // ASSERT ends the test on a size mismatch, before the loop could index past got.
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].rel, c.want[i].rel) << c.what << " #" << i;
      EXPECT_EQ(got[i].reason, c.want[i].reason) << c.what << " #" << i;
    }
  }
}

}  // namespace
}  // namespace tarnwick::util
