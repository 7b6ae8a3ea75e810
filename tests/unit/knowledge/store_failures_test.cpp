// The memory tools' writes against a store whose every file operation can fail: each scenario is
// run once per operation it makes, with that one operation failing. Whatever fails, the call
// answers, and the store is either exactly as it was (an error) or fully changed (success): no
// topic lost, no partial or temporary file left, no index entry without its file or file without
// its entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "faulty_store_io.h"
#include "knowledge/index_text.h"
#include "knowledge/knowledge_manager.h"
#include "knowledge_test_support.h"

namespace tarnwick::knowledge {
namespace {

using testing::FaultyStoreIO;
using testing::TempProject;

// The store's files (the lock file aside) with their bytes.
std::map<std::string, std::string> storeFiles(const std::string& store) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(store)) {
    const std::string name = e.path().filename().string();
    if (name == ".lock") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    out[name] = ss.str();
  }
  return out;
}

// The topics with a file and the topics with an index entry, "index" aside.
std::pair<std::set<std::string>, std::set<std::string>> filesAndEntries(KnowledgeManager& m) {
  std::set<std::string> files, entries;
  const auto topics = m.ListTopics();
  const auto index = m.ReadKnowledge("index");
  for (const auto& t : *topics) {
    if (t != "index") files.insert(t);
  }
  for (const auto& e : indexEntries(index->Content)) entries.insert(e.topic);
  return {files, entries};
}

struct Scenario {
  const char* name;
  std::function<util::Status(KnowledgeManager&)> run;
  std::function<void(KnowledgeManager&)> expectDone;  // the store after a successful run
};

TEST(KnowledgeStoreFailures, EveryFailedOperationLeavesTheStoreAsItWas) {
  auto refine = [](TopicRefinement r) {
    return [r](KnowledgeManager& m) { return m.RefineTopic(r).status(); };
  };
  const Scenario scenarios[] = {
      {"create",
       [](KnowledgeManager& m) { return m.CreateTopic({"fresh", {"new"}, "Fresh summary.", "Fresh body."}); },
       [](KnowledgeManager& m) {
         EXPECT_EQ(m.ReadKnowledge("fresh")->Content, "Fresh body.");
         EXPECT_TRUE(*m.IndexHasEntry("fresh"));
       }},
      {"refine content, tags and summary",
       refine({"kept", {"added"}, {"old"}, "New summary.", "New body."}),
       [](KnowledgeManager& m) {
         auto f = m.ReadKnowledge("kept");
         EXPECT_EQ(f->Content, "New body.");
         EXPECT_EQ(f->Frontmatter.Tags, (std::vector<std::string>{"added"}));
         EXPECT_NE(m.ReadKnowledge("index")->Content.find("New summary."), std::string::npos);
       }},
      {"refine tags only", refine({"kept", {"added"}, {}, "", ""}),
       [](KnowledgeManager& m) {
         EXPECT_EQ(m.ReadKnowledge("kept")->Frontmatter.Tags, (std::vector<std::string>{"old", "added"}));
       }},
      {"forget",
       [](KnowledgeManager& m) { return m.ForgetTopic("kept"); },
       [](KnowledgeManager& m) {
         EXPECT_TRUE(m.ReadKnowledge("kept").error().isNotFound());
         EXPECT_FALSE(*m.IndexHasEntry("kept"));
       }},
      {"forget an entry without its file",
       [](KnowledgeManager& m) { return m.ForgetTopic("dangling"); },
       [](KnowledgeManager& m) { EXPECT_FALSE(*m.IndexHasEntry("dangling")); }},
      {"general info",
       [](KnowledgeManager& m) { return m.SetGeneralKnowledge("All about it."); },
       [](KnowledgeManager& m) {
         EXPECT_NE(m.ReadKnowledge("index")->Content.find("All about it."), std::string::npos);
       }},
  };
  for (const auto& sc : scenarios) {
    int failures = 0;
    for (int failAt = 1;; ++failAt) {
      SCOPED_TRACE(std::string(sc.name) + ", operation " + std::to_string(failAt) + " fails");
      TempProject p;
      {
        KnowledgeManager setup(p.root());
        ASSERT_TRUE(setup.EnsureInitialized().ok());
        ASSERT_TRUE(setup.CreateTopic({"kept", {"old"}, "Kept summary.", "Kept body."}).ok());
        ASSERT_TRUE(setup.CreateTopic({"other", {"x"}, "Other summary.", "Other body."}).ok());
        ASSERT_TRUE(setup.UpdateIndex("dangling", "Its file was removed by hand.").ok());
      }
      const auto before = storeFiles(p.store());
      auto io = std::make_shared<FaultyStoreIO>();
      io->failAt = failAt;
      KnowledgeManager m(p.root(), io);
      std::vector<std::string> logged;
      m.setLog([&](const std::string& line) { logged.push_back(line); });
      const util::Status st = sc.run(m);
      const bool injected = static_cast<int>(io->ops.size()) >= failAt;
      const std::string failedOp = injected ? io->ops[failAt - 1] : "";
      io->failAt = 0;

      for (const auto& [name, bytes] : storeFiles(p.store())) EXPECT_NE(name.rfind(".tmp-", 0), 0u) << name;
      EXPECT_TRUE(logged.empty()) << logged.front();
      if (!st.ok()) {
        ++failures;
        EXPECT_TRUE(injected) << st.message();
        EXPECT_TRUE(st.message().find("injected failure") != std::string::npos ||
                    st.message().find("input/output error") != std::string::npos)
            << failedOp << ": " << st.message();
        EXPECT_EQ(storeFiles(p.store()), before) << failedOp << ": " << st.message();
      } else {
        sc.expectDone(m);
        auto [files, entries] = filesAndEntries(m);
        entries.erase("dangling");
        EXPECT_EQ(files, entries) << failedOp;
      }
      if (!injected) break;  // the run made fewer operations: every one has failed once
    }
    EXPECT_GT(failures, 3) << sc.name;
  }
}

}  // namespace
}  // namespace tarnwick::knowledge
