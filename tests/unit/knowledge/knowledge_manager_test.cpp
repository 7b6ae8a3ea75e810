#include "knowledge/knowledge_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "knowledge_test_support.h"

namespace tarnwick::knowledge {
namespace {

using testing::currentUmask;
using testing::TempProject;

TEST(KnowledgeManager, ValidatesTopicNames) {
  for (const std::string& bad : std::vector<std::string>{"a/b", "a\\b", ".", "..", "/", std::string("a\0b", 3)}) {
    auto st = validateTopic(bad);
    ASSERT_FALSE(st.ok()) << bad;
    EXPECT_EQ(st.message(), "invalid topic name: " + bad);
  }
  for (const char* good : {"..x", "a.b", "My Topic", "", "index", "c++ (core)", "...", ".hidden"}) {
    EXPECT_TRUE(validateTopic(good).ok()) << good;
  }
  // Every file operation checks the name first.
  TempProject p;
  KnowledgeManager m(p.root());
  ASSERT_TRUE(m.EnsureInitialized().ok());
  EXPECT_EQ(m.ReadKnowledge("a/b").error().message, "invalid topic name: a/b");
  EXPECT_EQ(m.WriteKnowledge("..", {}).message(), "invalid topic name: ..");
  EXPECT_EQ(m.DeleteKnowledge("a\\b").message(), "invalid topic name: a\\b");
  EXPECT_FALSE(m.WriteKnowledge(std::string("index\0x", 7), {}).ok());
}

TEST(KnowledgeManager, JoinsTheStoreDirectoryWithoutTouchingFiles) {
  EXPECT_EQ(KnowledgeManager("/p/q/").knowledgeDir(), "/p/q/.ai-knowledge");
  EXPECT_EQ(KnowledgeManager("./rel/./x/..").knowledgeDir(), "rel/.ai-knowledge");
  EXPECT_EQ(KnowledgeManager("").knowledgeDir(), ".ai-knowledge");
  EXPECT_FALSE(std::filesystem::exists("/p/q"));
}

TEST(KnowledgeManager, InitializesOnceWithTheInitialIndex) {
  TempProject p;
  KnowledgeManager m(p.root() + "/missing/parent");
  ASSERT_TRUE(m.EnsureInitialized().ok());
  const std::string index = m.knowledgeDir() + "/index.mdk";
  std::ifstream in(index);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  EXPECT_TRUE(text.starts_with("---\ntopic: Project Index\ntags:\n  - index\nlast_updated: ")) << text;
  EXPECT_TRUE(text.ends_with("\n---\n\n" + std::string(kInitialIndexContent)));
  EXPECT_EQ(kInitialIndexContent.size(), 158u);

  struct stat st {};
  ASSERT_EQ(::stat(m.knowledgeDir().c_str(), &st), 0);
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
  EXPECT_EQ(missing.error().message,
            "failed to read knowledge file nope.mdk: open " + p.store() + "/nope.mdk: no such file or directory");

  p.put("broken.mdk", "---\ntags: solo\n---\nbody");
  EXPECT_EQ(m.ReadKnowledge("broken").error().message,
            "failed to parse frontmatter for broken: yaml: line 2: \"tags\" must be a list of texts");

  p.put("b.mdk", "x");
  p.put("notes.txt", "x");
  p.put(".lock.mdk.tmp", "x");
  std::filesystem::create_directories(p.path("x.mdk"));
  EXPECT_EQ(*m.ListTopics(), (std::vector<std::string>{"My Topic", "b", "broken", "index"}));

  ASSERT_TRUE(m.DeleteKnowledge("b").ok());
  EXPECT_EQ(m.DeleteKnowledge("b").message(), "remove " + p.store() + "/b.mdk: no such file or directory");
  EXPECT_EQ(*m.ListTopics(), (std::vector<std::string>{"My Topic", "broken", "index"}));

  KnowledgeManager none(p.root() + "/absent");
  EXPECT_EQ(none.ListTopics().error().message, "open " + p.root() + "/absent/.ai-knowledge: no such file or directory");
  EXPECT_EQ(none.WriteKnowledge("t", f).message(), "open " + p.root() + "/absent/.ai-knowledge/t.mdk: no such file or directory");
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
  EXPECT_EQ(names, (std::vector<std::string>{".lock", "index.mdk", "t.mdk"}));

  // A failed write leaves the old file and no temporary file.
  ::chmod(p.store().c_str(), 0555);
  if (::access(p.store().c_str(), W_OK) != 0) {  // root ignores permission bits
    f.Content = "three";
    EXPECT_FALSE(m.WriteKnowledge("t", f).ok());
    EXPECT_EQ(m.ReadKnowledge("t")->Content, "two");
  }
}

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
    threads.emplace_back([&, t] {
      KnowledgeManager& m = t % 2 == 0 ? a : b;
      for (int i = 0; i < 25; ++i) EXPECT_TRUE(m.UpdateIndex(topicName(t, i), "s").ok());
    });
  }
  for (auto& th : threads) th.join();
  const std::string index = a.ReadKnowledge("index")->Content;
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 25; ++i) {
      EXPECT_NE(index.find("### " + topicName(t, i) + "\n"), std::string::npos) << topicName(t, i);
    }
  }
}

TEST(KnowledgeManager, StoreLockIsReentrant) {
  TempProject p;
  KnowledgeManager m(p.root());
  ASSERT_TRUE(m.EnsureInitialized().ok());
  auto outer = m.LockStore();
  auto inner = m.LockStore();
  EXPECT_TRUE(m.UpdateIndex("x", "y").ok());  // takes the lock a third time
}

}  // namespace
}  // namespace tarnwick::knowledge
