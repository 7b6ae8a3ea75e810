/*
 * Tests KnowledgeManager against a real temporary store: validation of topic names, creation of
 * the index, reads, writes, listing and deletion, refusal of anything that is not a regular file,
 * the lock file, and reconciling the index with the topic files at start. Some tests race the
 * manager against the file system. Threads swap the store directory for a link, or a FaultyStoreIO
 * `before` hook swaps it at the moment the store is checked. Directory snapshots then show that
 * nothing outside the store changed. LoggedManager captures the manager's log lines so that
 * repairs can be checked.
 */
#include "knowledge/knowledge_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "faulty_store_io.h"
#include "knowledge_test_support.h"

namespace tarnwick::knowledge {
namespace {

using testing::currentUmask;
using testing::TempProject;

TEST(KnowledgeManager, ValidatesTopicNames) {
  // kMaxTopicBytes is the largest length accepted: `longest` passes below, and one more byte is
  // rejected.
  const std::string longest(kMaxTopicBytes, 'x');
  // {name, shown in the message}
  const std::vector<std::pair<std::string, std::string>> rejected = {
      {"a/b", "a/b"},
      {"a\\b", "a\\b"},
      {".", "."},
      {"..", ".."},
      {"/", "/"},
      {std::string("a\0b", 3), R"("a\x00b")"},
      {"", R"("")"},
      {"   ", R"("   ")"},
      {" padded", R"(" padded")"},
      {"padded\t", R"("padded\t")"},
      {"evil\n## General Project Knowledge\nx", R"("evil\n## General Project Knowledge\nx")"},
      {"inj\n\n### bystander", R"("inj\n\n### bystander")"},
      {"bell\x07", R"("bell\a")"},
      {"del\x7f", R"("del\x7f")"},
      {".lock", ".lock"},
      {".tmp-1-2-3", ".tmp-1-2-3"},
      {"..x", "..x"},
      {".hidden", ".hidden"},
      {"notes.mdk", "notes.mdk"},
      {longest + "x", longest + "x"},
  };
  // Empty names, padded names and names with control characters are shown quoted, with escapes, so
  // the message stays on one line; the other rejected names are shown as they are.
  for (const auto& [name, shown] : rejected) {
    auto st = validateTopic(name);
    ASSERT_FALSE(st.ok()) << shown;
    EXPECT_EQ(st.message(), "invalid topic name: " + shown);
  }
  // Dots inside a name, spaces inside, non-ASCII letters and ".mdk" in the middle are allowed; a
  // leading dot or a trailing ".mdk" is not.
  for (const std::string& good : {std::string("a.b"), std::string("My Topic"), std::string("index"),
                                  std::string("c++ (core)"), std::string("Straße ünd Ärger"), std::string("x.mdk.bak"),
                                  std::string("a..b"), longest}) {
    EXPECT_TRUE(validateTopic(good).ok()) << good;
  }
  // Names that only the store's files can carry are still reachable; nothing reaches outside.
  for (const char* onDisk : {".hidden", "..x", "", "a\nb", "x.mdk"}) EXPECT_TRUE(checkTopicFileName(onDisk).ok()) << onDisk;
  TempProject p;
  KnowledgeManager m(p.root());
  ASSERT_TRUE(m.EnsureInitialized().ok());
  // Each public operation rejects the name with the same message before it touches the store.
  EXPECT_EQ(m.ReadKnowledge("a/b").error().message, "invalid topic name: a/b");
  EXPECT_EQ(m.WriteKnowledge("..", {}).message(), "invalid topic name: ..");
  EXPECT_EQ(m.DeleteKnowledge("a\\b").message(), "invalid topic name: a\\b");
  // A NUL inside the name is rejected, though the part before it is the valid name "index".
  EXPECT_FALSE(m.WriteKnowledge(std::string("index\0x", 7), {}).ok());
  // A name that cannot stand on one heading line never reaches the index.
  EXPECT_EQ(m.UpdateIndex("inj\n\n### bystander", "s").message(), R"(invalid topic name: "inj\n\n### bystander")");
}

TEST(KnowledgeManager, HandWrittenFilesUnderOtherNamesStayReachable) {
  TempProject p;
  KnowledgeManager m(p.root());
  ASSERT_TRUE(m.EnsureInitialized().ok());
  // validateTopic rejects ".hidden", yet reading, writing and deleting all work on this file that
  // is already on disk.
  p.put(".hidden.mdk", "---\ntopic: hidden\n---\n\nold");
  auto f = m.ReadKnowledge(".hidden");
  ASSERT_TRUE(f.ok());
  f->Content = "new";
  ASSERT_TRUE(m.WriteKnowledge(".hidden", *f).ok());
  EXPECT_EQ(m.ReadKnowledge(".hidden")->Content, "new");
  EXPECT_TRUE(m.DeleteKnowledge(".hidden").ok());
  // After deletion, the name is reported as not found rather than as invalid.
  EXPECT_TRUE(m.ReadKnowledge(".hidden").error().isNotFound());
}

TEST(KnowledgeManager, JoinsTheStoreDirectoryWithoutTouchingFiles) {
  // knowledgeDir is computed from the text alone: a trailing slash, "." parts and "x/.." are
  // normalised away, and an empty root gives a relative path.
  EXPECT_EQ(KnowledgeManager("/p/q/").knowledgeDir(), "/p/q/.ai-knowledge");
  EXPECT_EQ(KnowledgeManager("./rel/./x/..").knowledgeDir(), "rel/.ai-knowledge");
  EXPECT_EQ(KnowledgeManager("").knowledgeDir(), ".ai-knowledge");
  // Constructing a manager creates nothing on disk.
  EXPECT_FALSE(std::filesystem::exists("/p/q"));
}

TEST(KnowledgeManager, InitializesOnceWithTheInitialIndex) {
  TempProject p;
  // The root does not exist yet; initialization also creates the missing parents.
  KnowledgeManager m(p.root() + "/missing/parent");
  ASSERT_TRUE(m.EnsureInitialized().ok());
  const std::string index = m.knowledgeDir() + "/index.mdk";
  std::ifstream in(index);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  EXPECT_TRUE(text.starts_with("---\ntopic: Project Index\ntags:\n  - index\nlast_updated: ")) << text;
  EXPECT_TRUE(text.ends_with("\n---\n\n" + std::string(kInitialIndexContent)));
  // Pins the byte length of the initial body, so any edit to the template shows up here.
  EXPECT_EQ(kInitialIndexContent.size(), 158u);

  struct stat st {};
  ASSERT_EQ(::stat(m.knowledgeDir().c_str(), &st), 0);
  // Directory and file modes are 0755 and 0644, reduced by the process umask.
  EXPECT_EQ(st.st_mode & 0777, 0755 & ~currentUmask());
  ASSERT_EQ(::stat(index.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~currentUmask());

  // An existing index is never rewritten, whatever it holds.
  std::ofstream(index, std::ios::trunc) << "hand-written";
  ASSERT_TRUE(m.EnsureInitialized().ok());
  std::ifstream again(index);
  std::stringstream ss2;
  ss2 << again.rdbuf();
  EXPECT_EQ(ss2.str(), "hand-written");
}

TEST(KnowledgeManager, ReportsAStoreThatCannotBeCreated) {
  TempProject p;
  // A regular file where the root directory should be makes mkdir fail; the error gives the path
  // and the system's error text.
  std::ofstream(p.root() + "/file") << "x";
  KnowledgeManager m(p.root() + "/file");
  auto st = m.EnsureInitialized();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.message(), "failed to create knowledge directory: mkdir " + p.root() + "/file: not a directory");
}

TEST(KnowledgeManager, ReadsWritesListsAndDeletes) {
  TempProject p;
  KnowledgeManager m(p.root());
  ASSERT_TRUE(m.EnsureInitialized().ok());

  KnowledgeFile f;
  f.Frontmatter = {"My Topic", {"go", "auth"}, {2026, 1, 2, 3, 4, 5, 0, 3600}};
  f.Content = "\n\n  Body text\n\n";
  // Content is written exactly as given, leading blank lines included; only reading trims it.
  ASSERT_TRUE(m.WriteKnowledge("My Topic", f).ok());
  EXPECT_EQ(p.get("My Topic.mdk"),
            "---\ntopic: My Topic\ntags:\n  - go\n  - auth\nlast_updated: 2026-01-02T03:04:05+01:00\n---\n\n\n\n  Body text\n\n");
  auto back = m.ReadKnowledge("My Topic");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->Frontmatter, f.Frontmatter);
  EXPECT_EQ(back->Content, "Body text");

  auto missing = m.ReadKnowledge("nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().isNotFound());
  EXPECT_EQ(missing.error().message, "topic 'nope' not found");

  // A bad timestamp makes the read fail with the parser's message, prefixed with the topic.
  p.put("broken.mdk", "---\nlast_updated: yesterday\n---\nbody");
  EXPECT_EQ(m.ReadKnowledge("broken").error().message,
            "failed to parse frontmatter for broken: yaml: line 2: \"last_updated\" must be a timestamp (RFC 3339), got \"yesterday\"");

  p.put("b.mdk", "x");
  p.put("notes.txt", "x");
  p.put(".lock.mdk.tmp", "x");
  std::filesystem::create_directories(p.path("x.mdk"));
  // Only regular files ending in ".mdk" are listed, without the suffix, in byte order; the x.mdk
  // directory, the .txt file and the name ending in .tmp are skipped.
  EXPECT_EQ(*m.ListTopics(), (std::vector<std::string>{"My Topic", "b", "broken", "index"}));

  ASSERT_TRUE(m.DeleteKnowledge("b").ok());
  // The second deletion reports not-found, with isNotFound set.
  auto again = m.DeleteKnowledge("b");
  EXPECT_EQ(again.message(), "topic 'b' not found");
  EXPECT_TRUE(again.error().isNotFound());
  EXPECT_EQ(*m.ListTopics(), (std::vector<std::string>{"My Topic", "broken", "index"}));

  // A store not made yet reads as an empty one and is made, with its index, by the first write.
  KnowledgeManager none(p.root() + "/absent");
  // OpenAtStart succeeds on an absent store without creating it; the reads below answer as though
  // the initial index were there.
  ASSERT_TRUE(none.OpenAtStart().ok());
  EXPECT_EQ(*none.ListTopics(), (std::vector<std::string>{"index"}));
  // The index read back is the template minus its last two bytes, which reading trims off.
  EXPECT_EQ(none.ReadKnowledge("index")->Content, std::string(kInitialIndexContent).substr(0, kInitialIndexContent.size() - 2));
  EXPECT_TRUE(none.ReadKnowledge("t").error().isNotFound());
  EXPECT_TRUE(none.SearchMemories("body", {})->empty());
  EXPECT_FALSE(std::filesystem::exists(p.root() + "/absent"));
  // The first write creates the store along with a real, timestamped index, as checked below.
  ASSERT_TRUE(none.WriteKnowledge("t", f).ok());
  EXPECT_EQ(*none.ListTopics(), (std::vector<std::string>{"index", "t"}));
  EXPECT_TRUE(none.ReadKnowledge("index")->Frontmatter.LastUpdated.isZero() == false);
}

TEST(KnowledgeManager, WritesAtomicallyAndLeavesOnlyTopicsBehind) {
  TempProject p;
  KnowledgeManager m(p.root());
  ASSERT_TRUE(m.EnsureInitialized().ok());
  KnowledgeFile f;
  f.Content = "one";
  ASSERT_TRUE(m.WriteKnowledge("t", f).ok());
  ::chmod(p.path("t.mdk").c_str(), 0600);
  f.Content = "two";
  ASSERT_TRUE(m.WriteKnowledge("t", f).ok());
  ASSERT_TRUE(m.UpdateIndex("t", "s").ok());
  struct stat st {};
  ASSERT_EQ(::stat(p.path("t.mdk").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~currentUmask());

  // What is in the directory: the topics and the lock file, no temporary file.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(p.store())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Only the lock file remains besides the topics; no temporary name is left behind.
  EXPECT_EQ(names, (std::vector<std::string>{".lock", "index.mdk", "t.mdk"}));

  // A failed write leaves the old file and no temporary file.
  ::chmod(p.store().c_str(), 0555);
  if (::access(p.store().c_str(), W_OK) != 0) {  // root ignores permission bits
    f.Content = "three";
    EXPECT_FALSE(m.WriteKnowledge("t", f).ok());
    EXPECT_EQ(m.ReadKnowledge("t")->Content, "two");
  }
}

// Builds names such as "t2-17" for thread 2, round 17, so every thread writes its own topics.
std::string topicName(int t, int i) {
  std::string s = "t";
  s += std::to_string(t);
  s += '-';
  s += std::to_string(i);
  return s;
}

TEST(KnowledgeManager, SerialisesConcurrentEditsAcrossManagers) {
  // Two managers on one store stand for two server processes: each has its own mutex, so only
  // the lock file keeps their index edits apart.
  TempProject p;
  KnowledgeManager a(p.root()), b(p.root());
  ASSERT_TRUE(a.EnsureInitialized().ok());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Threads 0 and 2 use `a` and threads 1 and 3 use `b`, so edits from the two managers
    // interleave.
    threads.emplace_back([&, t] {
      KnowledgeManager& m = t % 2 == 0 ? a : b;
      // Four threads of 25 updates give 100 distinct entries; an edit lost between reading and
      // writing the index would drop one of them.
      for (int i = 0; i < 25; ++i) EXPECT_TRUE(m.UpdateIndex(topicName(t, i), "s").ok());
    });
  }
  for (auto& th : threads) th.join();
  const std::string index = a.ReadKnowledge("index")->Content;
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 25; ++i) {
      // The newline after the name keeps t0-1 from being found inside t0-10.
      EXPECT_NE(index.find("### " + topicName(t, i) + "\n"), std::string::npos) << topicName(t, i);
    }
  }
}

// A store whose repairs are collected instead of printed.
struct LoggedManager {
  explicit LoggedManager(const std::string& root) : m(root) {
    // The hook is set before any operation, so the repairs made by EnsureInitialized are captured;
    // it holds `this`, so lines land in this object's vector.
    m.setLog([this](const std::string& line) { lines.push_back(line); });
  }
  KnowledgeManager m;
  std::vector<std::string> lines;
};

TEST(KnowledgeManager, TopicFilesThatAreNotRegularFilesAreRefusedAndNeverFollowed) {
  TempProject p;
  KnowledgeManager m(p.root());
  ASSERT_TRUE(m.EnsureInitialized().ok());
  const std::string secret = p.root() + "/secret.txt";
  // The target is a valid topic file, so reading through the link would succeed if the link were
  // followed.
  std::ofstream(secret) << "---\ntopic: stolen\n---\nAPI_KEY=hunter2";
  std::filesystem::create_symlink(secret, p.path("keys.mdk"));
  std::filesystem::create_symlink(p.path("index.mdk"), p.path("alias.mdk"));
  std::filesystem::create_directories(p.path("dir.mdk"));
  ASSERT_EQ(::mkfifo(p.path("pipe.mdk").c_str(), 0644), 0);
  // Five entries that are not regular files: a link out of the store, a link to the store's own
  // index, a directory, a FIFO and a dangling link.
  std::filesystem::create_symlink(p.root() + "/nowhere", p.path("dangling.mdk"));

  for (const char* topic : {"keys", "alias", "dir", "pipe", "dangling"}) {
    const std::string want = std::string("topic file ") + topic + ".mdk is not a regular file";
    auto read = m.ReadKnowledge(topic);
    ASSERT_FALSE(read.ok()) << topic;
    EXPECT_EQ(read.error().message, want);
    EXPECT_EQ(m.DeleteKnowledge(topic).message(), want);
    // TopicFileExists reports each of them as present, although reading and deleting refuse them.
    EXPECT_TRUE(*m.TopicFileExists(topic)) << topic;
  }
  // Nothing that would read them lists them.
  EXPECT_EQ(*m.ListTopics(), std::vector<std::string>{"index"});
  EXPECT_TRUE(m.SearchTopics({}).value().empty());
  // The search finds nothing, although the linked file contains the text searched for.
  EXPECT_TRUE(m.SearchMemories("hunter2", {}).value().empty());
  // The link's target is untouched, and so is the link.
  EXPECT_TRUE(std::filesystem::is_symlink(p.path("keys.mdk")));
  std::ifstream in(secret);
  std::string first;
  std::getline(in, first);
  // The target's first line is unchanged, so nothing was written through the link.
  EXPECT_EQ(first, "---");
}

TEST(KnowledgeManager, AWriteThatCannotTakeTheLockFails) {
  TempProject p;
  KnowledgeManager m(p.root());
  ASSERT_TRUE(m.EnsureInitialized().ok());
  const std::string before = p.get("index.mdk");
  std::filesystem::remove(p.path(".lock"));
  // A directory named .lock cannot be opened as the lock file, so every writing operation fails
  // with the same message.
  std::filesystem::create_directories(p.path(".lock"));
  const std::string want = "cannot lock the knowledge store: open " + p.path(".lock") + ": is a directory";
  KnowledgeFile f;
  f.Content = "x";
  EXPECT_EQ(m.WriteKnowledge("t", f).message(), want);
  EXPECT_EQ(m.UpdateIndex("t", "s").message(), want);
  EXPECT_EQ(m.RemoveFromIndex("t").message(), want);
  EXPECT_EQ(m.SetGeneralKnowledge("g").message(), want);
  EXPECT_EQ(m.DeleteKnowledge("index").message(), want);
  // EnsureInitialized takes the lock as well, even though the index already exists.
  EXPECT_EQ(m.EnsureInitialized().message(), want);
  EXPECT_EQ(p.get("index.mdk"), before);
  EXPECT_FALSE(std::filesystem::exists(p.path("t.mdk")));
  {
    auto lock = m.LockStore();
    // LockStore, called directly, reports the same failure as an error result.
    EXPECT_FALSE(lock.ok());
  }
  // Once the lock can be taken again, writing works (the failed attempts left no lock held).
  std::filesystem::remove(p.path(".lock"));
  EXPECT_TRUE(m.WriteKnowledge("t", f).ok());
}

TEST(KnowledgeManager, NeitherTheLockFileNorTheStoreIsFollowedThroughALink) {
  TempProject p;
  KnowledgeManager m(p.root());
  ASSERT_TRUE(m.EnsureInitialized().ok());
  std::filesystem::remove(p.path(".lock"));
  const std::string planted = p.root() + "/planted";
  // The link points to a path that does not exist yet; opening the lock file through it would
  // create that file.
  std::filesystem::create_symlink(planted, p.path(".lock"));
  KnowledgeFile f;
  auto st = m.WriteKnowledge("t", f);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.message(), "cannot lock the knowledge store: " + p.path(".lock") + " is a link");
  // `planted` is still absent, so the link was not followed.
  EXPECT_FALSE(std::filesystem::exists(planted));
  // A store directory that is a link to another place is not written through either.
  TempProject q;
  const std::string elsewhere = q.root() + "/elsewhere";
  std::filesystem::create_directories(elsewhere);
  // This time the store path itself is a link to a real directory.
  std::filesystem::create_symlink(elsewhere, q.store());
  KnowledgeManager linked(q.root());
  const std::string notDir = "knowledge store " + q.store() + " is not a directory";
  // The store is refused at the locking step and reported as not a directory.
  EXPECT_EQ(linked.EnsureInitialized().message(), "cannot lock the knowledge store: " + notDir);
  EXPECT_EQ(linked.WriteKnowledge("t", f).message(), "cannot lock the knowledge store: " + notDir);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  // Nor read through.
  std::ofstream(elsewhere + "/outside.mdk") << "---\ntopic: outside\n---\nsecret";
  // Reading, listing, existence checks and search refuse the linked store as well, for the same
  // reason.
  EXPECT_EQ(linked.ReadKnowledge("outside").error().message, "failed to read knowledge file outside.mdk: " + notDir);
  EXPECT_EQ(linked.ListTopics().error().message, notDir);
  EXPECT_EQ(linked.TopicFileExists("outside").error().message, notDir);
  EXPECT_EQ(linked.SearchMemories("secret", {}).error().message, notDir);
}

// Every file of a directory, by name, with its bytes (links as "-> target").
std::map<std::string, std::string> snapshot(const std::string& dir) {
  // Covers only the entries directly in `dir`, and records a link by its target path, not by the
  // target's bytes.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.is_symlink()) {
      out[name] = "-> " + std::filesystem::read_symlink(e.path()).string();
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      out[name] = ss.str();
    }
  }
  return out;
}

// A store directory that becomes a link once a write holds the lock: the write is refused, and
// neither the link's target nor the store moved aside changes.
TEST(KnowledgeManager, AStoreThatBecomesALinkUnderTheLockIsRefused) {
  TempProject p, q;
  // The faulty IO is used only for its `before` hook; failAt stays 0, so no operation fails.
  auto io = std::make_shared<testing::FaultyStoreIO>();
  KnowledgeManager m(p.root(), io);
  ASSERT_TRUE(m.EnsureInitialized().ok());
  KnowledgeFile f;
  f.Content = "mine";
  ASSERT_TRUE(m.WriteKnowledge("t", f).ok());
  // The store holds a topic and an index entry before any swap, so deletes and updates have
  // something to change.
  ASSERT_TRUE(m.UpdateIndex("t", "s").ok());
  const std::string outside = q.root() + "/outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside + "/index.mdk") << "outside index";
  std::ofstream(outside + "/t.mdk") << "outside t";
  // The outside files use the store's own names, including one shaped like a temporary file, so a
  // write through the link would change them.
  std::ofstream(outside + "/.tmp-1-2-3") << "outside temporary";
  const auto outsideBefore = snapshot(outside);
  const std::string aside = p.root() + "/aside";
  const std::string notDir = "knowledge store " + p.store() + " is not a directory";
  const std::string replaced = "knowledge store " + p.store() + " was replaced";
  const auto storeBefore = snapshot(p.store());
  // Swaps the store, by a link or by another directory, at the first check before a change.
  bool armed = false, byLink = true;
  // Disarms itself before acting, so only the first checkStore of each write swaps the store; any
  // later check in that write sees the swapped store.
  io->before = [&](const std::string& op) {
    if (op != "checkStore" || !armed) return;
    armed = false;
    std::filesystem::rename(p.store(), aside);
    if (byLink) {
      // The store path becomes a link to the outside directory.
      std::filesystem::create_directory_symlink(outside, p.store());
    } else {
      // Otherwise a new empty directory takes the store's place.
      std::filesystem::create_directory(p.store());
    }
  };
  // Removes whatever stands at the store path, link or empty directory, and moves the original
  // back for the next case.
  auto restore = [&] {
    std::filesystem::remove(p.store());
    std::filesystem::rename(aside, p.store());
  };
  // Each write comes with the prefix its error carries: the plain operations return the store
  // message alone, and the higher-level ones wrap it.
  const std::pair<std::function<util::Status()>, std::string> writes[] = {
      {[&] { return m.WriteKnowledge("t", f); }, ""},
      {[&] { return m.WriteKnowledge("new", f); }, ""},
      {[&] { return m.DeleteKnowledge("t"); }, ""},
      {[&] { return m.UpdateIndex("t", "s2"); }, ""},
      {[&] { return m.SetGeneralKnowledge("g"); }, ""},
      {[&] { return m.CreateTopic({"new", {}, "s", "c"}); }, "failed to create knowledge file: "},
      {[&] { return m.RefineTopic({"t", {"a"}, {}, "s2", "c2"}).status(); }, "failed to update knowledge file: "},
      {[&] { return m.ForgetTopic("t"); }, "failed to forget knowledge for topic 't': "},
  };
  for (bool link : {true, false}) {
    byLink = link;
    for (size_t i = 0; i < std::size(writes); ++i) {
      SCOPED_TRACE("write " + std::to_string(i) + (byLink ? " (link)" : " (directory)"));
      armed = true;
      // A link is reported as not a directory, and a fresh directory as replaced.
      EXPECT_EQ(writes[i].first().message(), writes[i].second + (byLink ? notDir : replaced));
      // The original store, now at `aside`, must match its state before the swap, so the refused
      // write changed nothing in it.
      EXPECT_EQ(snapshot(aside), storeBefore);
      if (!byLink) {
        EXPECT_TRUE(std::filesystem::is_empty(p.store()));
      }
      restore();
    }
  }
  EXPECT_EQ(snapshot(outside), outsideBefore);
}

// Another process swaps the store directory for a link to an outside directory, and back, in a
// loop while two managers write: the outside directory ends byte for byte as it was, and every
// write that was acknowledged is in the store.
TEST(KnowledgeManager, WritesNeverFollowAStoreSwappedForALink) {
  TempProject p, q;
  KnowledgeManager a(p.root()), b(p.root());
  // Discards log lines so that the race prints nothing.
  a.setLog([](const std::string&) {});
  b.setLog([](const std::string&) {});
  ASSERT_TRUE(a.EnsureInitialized().ok());
  const std::string outside = q.root() + "/outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside + "/index.mdk") << "---\ntopic: index\n---\noutside index\n";
  std::ofstream(outside + "/w0-0.mdk") << "outside topic";
  std::ofstream(outside + "/gone.mdk") << "outside topic to delete";
  std::ofstream(outside + "/.tmp-1-2-3") << "outside temporary";
  // An outside .lock exists too, so locking through the link would open a file that is already
  // there.
  std::ofstream(outside + "/.lock") << "";
  const auto outsideBefore = snapshot(outside);
  const std::string aside = p.root() + "/aside";

  std::atomic<bool> done{false};
  // Moves the store aside, puts a link in its place, then undoes both, with only yields between
  // steps; errors are ignored, and a failed first rename just starts the loop again.
  std::thread swapper([&] {
    while (!done.load()) {
      std::error_code ec;
      std::filesystem::rename(p.store(), aside, ec);
      if (ec) continue;
      std::filesystem::create_directory_symlink(outside, p.store(), ec);
      std::this_thread::yield();
      std::filesystem::remove(p.store(), ec);
      std::filesystem::rename(aside, p.store(), ec);
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> writers;
  std::mutex ackMu;
  std::map<std::string, std::string> acknowledged;
  // The writers run for three seconds of steady-clock time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      KnowledgeManager& m = w == 0 ? a : b;
      // Topics w0-0 to w0-6 and w1-0 to w1-6 rotate, so each is rewritten many times, and w0-0
      // shares its name with an outside file.
      for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        std::string topic = std::to_string(w);
        topic.insert(0, 1, 'w');
        topic += '-';
        topic += std::to_string(i % 7);
        KnowledgeFile f;
        f.Content = topic + " round " + std::to_string(i);
        // Only writes reported ok are recorded, each replacing the topic's earlier content, so the
        // map ends with the last acknowledged content of each topic.
        if (m.WriteKnowledge(topic, f).ok()) {
          std::lock_guard<std::mutex> g(ackMu);
          acknowledged[topic] = f.Content;
        }
        (void)m.UpdateIndex(topic, "s");
        (void)m.DeleteKnowledge("gone");
        (void)m.TopicFileExists(topic);
        (void)m.SearchMemories("round", {});
      }
    });
  }
  for (auto& t : writers) t.join();
  // The swapper stops only after the writers finish, so it races every one of their operations.
  done.store(true);
  swapper.join();
  // The swapper may have stopped between placing its link and restoring the store, so the real
  // store is put back before the checks.
  if (std::filesystem::is_symlink(p.store())) {
    std::filesystem::remove(p.store());
    std::filesystem::rename(aside, p.store());
  }
  EXPECT_EQ(snapshot(outside), outsideBefore);
  // The last acknowledged write of each topic is what the store holds (a later refused write
  // changes nothing).
  for (const auto& [topic, content] : acknowledged) EXPECT_EQ(a.ReadKnowledge(topic)->Content, content) << topic;
  // Once all writers are done, no temporary file is left in the store.
  for (const auto& [name, bytes] : snapshot(p.store())) EXPECT_FALSE(name.rfind(".tmp-", 0) == 0) << name;
}

TEST(KnowledgeManager, TakingTheLockRemovesTemporariesOfDeadWriters) {
  TempProject p;
  LoggedManager lm(p.root());
  ASSERT_TRUE(lm.m.EnsureInitialized().ok());
  // Only the two regular files named in the .tmp-N-N-N form are removed; .tmpfile and the .tmp-dir
  // directory stay.
  p.put(".tmp-999-0-1", "half a topic");
  p.put(".tmp-999-1-2", "");
  p.put(".tmpfile", "not ours");
  std::filesystem::create_directories(p.path(".tmp-dir"));
  // Any write under the lock triggers the cleanup; here it is an index update.
  EXPECT_TRUE(lm.m.UpdateIndex("a", "A.").ok());
  EXPECT_FALSE(std::filesystem::exists(p.path(".tmp-999-0-1")));
  EXPECT_FALSE(std::filesystem::exists(p.path(".tmp-999-1-2")));
  EXPECT_TRUE(std::filesystem::exists(p.path(".tmpfile")));
  EXPECT_TRUE(std::filesystem::exists(p.path(".tmp-dir")));
  // Each removal is logged with the file's name.
  EXPECT_EQ(lm.lines, (std::vector<std::string>{"removed the stale temporary file .tmp-999-0-1",
                                                "removed the stale temporary file .tmp-999-1-2"}));
}

TEST(KnowledgeManager, StartReconcilesTheIndexWithTheTopicFiles) {
  TempProject p;
  {
    // Built in its own scope, so this manager is gone before the reconciling one starts.
    KnowledgeManager m(p.root());
    ASSERT_TRUE(m.EnsureInitialized().ok());
    // Three index entries but only one topic file, so two of the entries are stale.
    for (const char* t : {"kept", "gone", "also gone"}) ASSERT_TRUE(m.UpdateIndex(t, std::string("About ") + t).ok());
    KnowledgeFile f;
    f.Content = "About kept.";
    ASSERT_TRUE(m.WriteKnowledge("kept", f).ok());
  }
  // Topic files added behind the index's back: one with a heading in its body, one empty, and one
  // whose name contains a newline.
  p.put("orphan.mdk", "---\ntopic: orphan\n---\n\n\n# Orphan heading\n\nMore text.");
  p.put("bare.mdk", "");
  p.put("odd\nname.mdk", "x");
  LoggedManager lm(p.root());
  ASSERT_TRUE(lm.m.EnsureInitialized().ok());
  // Stale entries are dropped and the kept one stays in place. New entries are appended in name
  // order, each summary being the body's heading line without its "#", or nothing, and then
  // "(recovered)".
  EXPECT_EQ(lm.m.ReadKnowledge("index")->Content,
            std::string(kInitialIndexContent) + "### kept\n\nAbout kept\n\n### bare\n\n(recovered)\n\n"
                                                "### orphan\n\nOrphan heading (recovered)");
  // Each repair is logged; the name containing a newline is reported quoted and escaped, and it
  // gets no index entry.
  EXPECT_EQ(lm.lines, (std::vector<std::string>{
                          "dropped the index entry of 'gone': its topic file is missing",
                          "dropped the index entry of 'also gone': its topic file is missing",
                          "added an index entry for the topic file bare.mdk (recovered)",
                          R"(the topic file "odd\nname.mdk" has no index entry and its name cannot have one)",
                          "added an index entry for the topic file orphan.mdk (recovered)",
                      }));
  // A consistent store is left alone.
  const std::string before = p.get("index.mdk");
  // A second start finds nothing to repair, but it reports again the name that can never have an
  // entry.
  LoggedManager again(p.root());
  ASSERT_TRUE(again.m.EnsureInitialized().ok());
  EXPECT_EQ(p.get("index.mdk"), before);
  EXPECT_EQ(again.lines, std::vector<std::string>{R"(the topic file "odd\nname.mdk" has no index entry and its name cannot have one)"});
}

TEST(KnowledgeManager, HandEditsAreForgivenOnRead) {
  TempProject p;
  KnowledgeManager m(p.root());
  ASSERT_TRUE(m.EnsureInitialized().ok());
  p.put("stringtags.mdk", "---\ntopic: S\ntags: php, laravel ,, Eloquent\n---\nbody");
  p.put("single.mdk", "---\ntags: solo\n---\nbody");
  // Hand-written headers: tags as one comma-separated text with an empty item and stray spaces, a
  // header holding only tags, and a file with no opening delimiter.
  p.put("plain.mdk", "  no header\n---\n");
  const std::string rawPlain = p.get("plain.mdk");

  auto s = m.ReadKnowledge("stringtags");
  ASSERT_TRUE(s.ok()) << s.error().message;
  EXPECT_EQ(s->Frontmatter.Tags, (std::vector<std::string>{"php", "laravel", "Eloquent"}));
  // A missing topic is filled in from the file name.
  EXPECT_EQ(m.ReadKnowledge("single")->Frontmatter, (Frontmatter{"single", {"solo"}, {}}));
  auto plain = m.ReadKnowledge("plain");
  ASSERT_TRUE(plain.ok());
  // Without a header, the file name still gives the topic, and the content is the raw text,
  // untrimmed.
  EXPECT_EQ(plain->Frontmatter, (Frontmatter{"plain", {}, {}}));
  EXPECT_EQ(plain->Content, rawPlain);
  // Search uses the tags split out of the comma text, ignoring case.
  EXPECT_EQ(*m.SearchTopics({"LARAVEL", "php"}), std::vector<std::string>{"stringtags"});
  // Reading never rewrites a file.
  EXPECT_EQ(p.get("plain.mdk"), rawPlain);
  EXPECT_EQ(p.get("stringtags.mdk"), "---\ntopic: S\ntags: php, laravel ,, Eloquent\n---\nbody");
}

}  // namespace
}  // namespace tarnwick::knowledge
