#include "knowledge/resources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "knowledge_test_support.h"
#include "knowledge/tools.h"

namespace tarnwick::knowledge {
namespace {

using testing::TempProject;

TEST(MemoryUris, TopicsRoundTripThroughPercentEncoding) {
  // Letters, digits and '-', '_', '.', '~' stay as they are, while a space, '/', '%' and each byte
  // of a multi-byte UTF-8 character are escaped, so "my topic/.." cannot become a path.
  const std::pair<std::string, std::string> cases[] = {
      {"auth", "memory://auth"},
      {"api-v2_x.y~z", "memory://api-v2_x.y~z"},
      {"my topic/..", "memory://my%20topic%2F.."},
      {"Ünïcode", "memory://%C3%9Cn%C3%AFcode"},
      {"100%", "memory://100%25"},
  };
  for (const auto& [topic, uri] : cases) {
    EXPECT_EQ(memoryUri(topic), uri);
    EXPECT_EQ(topicOfUri(uri), topic);
  }
  // Each of these is refused: the wrong scheme, a single slash, an escape cut short, an escape
  // with non-hex digits, and a lone '%'.
  for (const char* bad : {"file://auth", "memory:/auth", "memory://a%2", "memory://a%zz", "memory://%"}) {
    EXPECT_FALSE(topicOfUri(bad)) << bad;
  }
  EXPECT_EQ(topicOfUri("memory://%c3%9cn%c3%afcode"), "Ünïcode");  // either case of hex digits
}

// A store with two topics written through the tools, one file of another kind, one link.
class MemoryResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = NewKnowledgeManager(project.root());
    ASSERT_TRUE(manager->EnsureInitialized().ok());
    auto tools = KnowledgeTools(manager);
    // The names differ in case, and the second summary starts with '#'; the list test expects both
    // back unchanged.
    for (const auto& [topic, summary] : {std::pair{"Auth", "Sessions and tokens."}, {"api", "#1 the routes"}}) {
      mcp::ToolRequest r{"memorize_new_topic",
                         {{"topic", topic}, {"tags", {"x"}}, {"summary", summary}, {"content", "Body of " + std::string(topic)}}};
      // The handler is picked by its position in the tools vector, not by the request's name.
      ASSERT_FALSE(tools[4].handler({}, r).isError);
    }
    provider = KnowledgeResources(manager);
  }

  TempProject project;
  std::shared_ptr<KnowledgeManager> manager;
  std::shared_ptr<mcp::ResourceProvider> provider;
};

TEST_F(MemoryResourcesTest, ListGivesEveryTopicWithItsSummaryAndSize) {
  auto list = provider->list();
  ASSERT_TRUE(list.ok());
  std::vector<std::string> got;
  for (const auto& r : *list) {
    got.push_back(r.uri + " | " + r.name + " | " + r.title + " | " + r.description + " | " + r.mimeType);
    // The reported size is the byte count of the whole stored file, not of the summary or the
    // body.
    EXPECT_EQ(r.size, project.get(r.name + ".mdk").size());
  }
  // The expected order is the byte order of the names, so "Auth" comes before "api" and the index
  // comes last.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "memory://Auth | Auth | Auth | Sessions and tokens. | text/markdown",
                     "memory://api | api | api | #1 the routes | text/markdown",
                     "memory://index | index | index | The project summary and one entry for every topic. | text/markdown",
                 }));
}

TEST_F(MemoryResourcesTest, ReadGivesTheFileAsItIsAndNothingButRegularFiles) {
  auto read = provider->read("memory://api");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->text, project.get("api.mdk"));
  EXPECT_EQ(read->mimeType, "text/markdown");

  project.put("outside.txt", "secret");
  // The link's target sits inside the store, so the only thing that can refuse it is that the
  // entry itself is not a regular file.
  ASSERT_EQ(::symlink((project.store() + "/outside.txt").c_str(), project.path("linked.mdk").c_str()), 0);
  std::filesystem::create_directories(project.path("dir.mdk"));
  for (const char* uri : {"memory://linked", "memory://dir"}) {
    auto r = provider->read(uri);
    ASSERT_FALSE(r.ok()) << uri;
    // These fail with an error other than not found, so a caller can tell an entry that exists but
    // is refused from a topic that is absent.
    EXPECT_FALSE(r.error().isNotFound()) << uri;
    EXPECT_NE(r.error().message.find("is not a regular file"), std::string::npos) << r.error().message;
  }
  // Not found covers a missing topic, an encoded slash that would leave the store or enter a
  // subdirectory, another scheme, and an empty topic.
  for (const char* uri : {"memory://missing", "memory://..%2Foutside", "memory://a%2Fb", "other://api", "memory://"}) {
    auto r = provider->read(uri);
    ASSERT_FALSE(r.ok()) << uri;
    EXPECT_TRUE(r.error().isNotFound()) << uri;
  }
  auto list = provider->list();  // neither the link nor the directory is listed
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->size(), 3u);
}

TEST_F(MemoryResourcesTest, StampsChangeWithEveryWriteAndTopicsCompleteByPrefixIgnoringCase) {
  auto before = provider->stamps();
  ASSERT_TRUE(before.ok());
  EXPECT_EQ(before->size(), 3u);
  auto tools = KnowledgeTools(manager);
  mcp::ToolRequest refine{"refine_memory", {{"topic", "api"}, {"newContent", "Same size!"}}};
  // The refine touches only the api topic, so comparing the stamps must report that one URI as
  // updated and leave the list unchanged.
  ASSERT_FALSE(tools[5].handler({}, refine).isError);
  auto after = provider->stamps();
  ASSERT_TRUE(after.ok());
  auto changes = mcp::compareStamps(*before, *after);
  EXPECT_FALSE(changes.listChanged);
  EXPECT_EQ(changes.updated, (std::vector<std::string>{"memory://api"}));

  const std::string tmpl = "memory://{topic}";
  // The prefix matches without regard to case, so "a" gives both "Auth" and "api", in the same
  // order as the list.
  EXPECT_EQ(provider->complete(tmpl, "topic", "a"), (std::vector<std::string>{"Auth", "api"}));
  EXPECT_EQ(provider->complete(tmpl, "topic", "AU"), (std::vector<std::string>{"Auth"}));
  EXPECT_EQ(provider->complete(tmpl, "topic", ""), (std::vector<std::string>{"Auth", "api", "index"}));
  EXPECT_TRUE(provider->complete(tmpl, "topic", "z").empty());
  EXPECT_TRUE(provider->complete(tmpl, "other", "a").empty());
  EXPECT_TRUE(provider->complete("memory://{x}", "topic", "a").empty());
}

// Waits (up to a generous bound, never as a measure) for the watch to have called back `n` times.
bool calledBack(std::mutex& mu, std::condition_variable& cv, const int& calls, int n) {
  // The predicate is checked under mu, which the callback also takes, so a call that lands before
  // the wait begins is still counted; after 10 seconds without enough calls the result is false,
  // so the test fails instead of hanging.
  std::unique_lock<std::mutex> lock(mu);
  return cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls >= n; });
}

TEST_F(MemoryResourcesTest, TheWatchReportsTopicWritesAndEndsWithItsDirectory) {
  std::mutex mu;
  std::condition_variable cv;
  int calls = 0;
  // The callback can run on another thread, so calls changes only under mu, and each change wakes
  // the waiter.
  auto watch = provider->watch([&] {
    std::lock_guard<std::mutex> lock(mu);
    ++calls;
    cv.notify_all();
  });
  ASSERT_NE(watch, nullptr);
  EXPECT_TRUE(watch->alive());

  // Another process's refine: a new file renamed over the topic's.
  auto other = NewKnowledgeManager(project.root());
  // A second manager on the same root stands in for another process, so its write can reach this
  // provider only through the watch.
  auto tools = KnowledgeTools(other);
  mcp::ToolRequest refine{"refine_memory", {{"topic", "api"}, {"newContent", "From elsewhere."}}};
  ASSERT_FALSE(tools[5].handler({}, refine).isError);
  ASSERT_TRUE(calledBack(mu, cv, calls, 1));
  EXPECT_TRUE(watch->alive());

  // The store directory removed: one last report, and the watch is no longer alive (the server
  // then compares at every message).
  const int before = calls;
  std::filesystem::remove_all(project.store());
  ASSERT_TRUE(calledBack(mu, cv, calls, before + 1));
  // alive() can turn false a little after the last callback, so it is polled for up to about a
  // second.
  for (int i = 0; i < 100 && watch->alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(watch->alive());
}

}  // namespace
}  // namespace tarnwick::knowledge
