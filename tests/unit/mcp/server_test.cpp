#include "mcp/server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <sstream>
#include <thread>

namespace tarnwick::mcp {
namespace {

using json = nlohmann::json;

// Runs a server over two pipes: feed it lines, close the input, collect every line it wrote.
class PipeSession {
 public:
  explicit PipeSession(Server& server) {
    EXPECT_EQ(pipe(in_), 0);
    EXPECT_EQ(pipe(out_), 0);
    serving_ = std::async(std::launch::async, [&server, this] { return server.Serve(in_[0], out_[1]); });
  }
  void send(const json& msg) { send(msg.dump()); }
  void send(const std::string& line) {
    std::string l = line + "\n";
    ASSERT_EQ(write(in_[1], l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
  std::vector<json> finish() {
    close(in_[1]);
    EXPECT_TRUE(serving_.get().ok());
    close(out_[1]);
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = read(out_[0], buf, sizeof buf)) > 0;) all.append(buf, n);
    close(out_[0]);
    close(in_[0]);
    std::vector<json> lines;
    std::istringstream s(all);
    for (std::string l; std::getline(s, l);) {
      lines.push_back(json::parse(l));
      raw.push_back(l);
    }
    return lines;
  }

  std::vector<std::string> raw;  // the lines as written

 private:
  int in_[2], out_[2];
  std::future<util::Status> serving_;
};

json call(int id, const std::string& tool, json args = json::object(), json meta = nullptr) {
  json params = {{"name", tool}, {"arguments", std::move(args)}};
  if (!meta.is_null()) params["_meta"] = std::move(meta);
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", std::move(params)}};
}

const json* byId(const std::vector<json>& lines, int id) {
  for (const auto& l : lines)
    if (l.contains("id") && l["id"] == id) return &l;
  return nullptr;
}

TEST(Server, ToolsListedByNameAndCalledConcurrently) {
  Server server("s", "1", "guide");
  std::atomic<int> running{0}, peak{0};
  auto slow = [&](const CallContext&, const ToolRequest& r) {
    int now = ++running;
    for (int p = peak; now > p && !peak.compare_exchange_weak(p, now);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    --running;
    return ToolResult::text("echo " + r.arguments.value("x", std::string()));
  };
  server.AddTool({"zeta", "z", objectSchema(json::object(), {})}, slow);
  server.AddTool({"alpha", "a", objectSchema({{"x", {{"type", "string"}}}, {"b", {{"type", "string"}}}}, {"x"})},
                 [](const CallContext&, const ToolRequest&) -> ToolResult { throw std::runtime_error("boom"); });
  PipeSession s(server);
  s.send(json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the list is the first line written
  for (int i = 0; i < 10; ++i) s.send(call(100 + i, "zeta", {{"x", std::to_string(i)}}));
  s.send(call(2, "alpha"));
  auto lines = s.finish();

  const json* list = byId(lines, 1);
  ASSERT_NE(list, nullptr);
  const json& tools = (*list)["result"]["tools"];
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0]["name"], "alpha");
  // Properties keep their declared order on the wire.
  EXPECT_NE(s.raw[0].find(R"("inputSchema":{"type":"object","properties":{"x":{"type":"string"},"b":{"type":"string"}},"required":["x"]})"),
            std::string::npos)
      << s.raw[0];
  EXPECT_EQ(tools[1]["inputSchema"], json::parse(R"({"type":"object","properties":{},"required":[]})"));
  EXPECT_EQ(tools[1]["annotations"], json::object());

  for (int i = 0; i < 10; ++i) {
    const json* r = byId(lines, 100 + i);
    ASSERT_NE(r, nullptr) << i;
    EXPECT_EQ((*r)["result"], json::parse(R"({"content":[{"type":"text","text":"echo )" + std::to_string(i) + "\"}]}"));
  }
  EXPECT_GT(peak.load(), 1);
  EXPECT_LE(peak.load(), 5);
  const json* failed = byId(lines, 2);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ((*failed)["result"]["isError"], true);  // a throwing handler still answers with a result
}

TEST(Server, FullQueueRunsOnTheReadingThread) {
  Server server("s", "1", "", ServerOptions{1, 1, 256, 100});
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  server.AddTool({"wait", "", objectSchema(json::object(), {})}, [gate](const CallContext&, const ToolRequest&) {
    gate.wait();
    return ToolResult::text("done");
  });
  server.AddTool({"now", "", objectSchema(json::object(), {})},
                 [](const CallContext&, const ToolRequest&) { return ToolResult::text("now"); });
  PipeSession s(server);
  s.send(call(1, "wait"));  // taken by the one worker
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  s.send(call(2, "wait"));  // fills the queue
  s.send(call(3, "now"));   // queue full: answered on the reading thread
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release.set_value();
  auto lines = s.finish();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["id"], 3);
}

TEST(Server, CancelledCallGetsNoAnswerAndProgressStopsAtTheAnswer) {
  Server server("s", "1", "", ServerOptions{5, 100, 256, 0});
  server.AddTool({"work", "", objectSchema(json::object(), {})}, [](const CallContext& ctx, const ToolRequest&) {
    for (int i = 1; i <= 50; ++i) {
      if (ctx.cancelled()) return ToolResult::error("cancelled");
      ctx.progress(i, 50);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ToolResult::text("finished");
  });
  PipeSession s(server);
  s.send(call(1, "work", json::object(), {{"progressToken", "tok"}}));
  s.send(call(2, "work"));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  s.send(json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 2}}}});
  s.send(json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 77}}}});
  auto lines = s.finish();
  EXPECT_EQ(byId(lines, 2), nullptr);
  size_t answerAt = lines.size(), progressCount = 0;
  double last = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].value("id", json()) == 1) answerAt = i;
    if (lines[i].value("method", "") == "notifications/progress") {
      EXPECT_LT(i, answerAt);
      EXPECT_EQ(lines[i]["params"]["progressToken"], "tok");
      EXPECT_EQ(lines[i]["params"]["total"], 50);
      EXPECT_GT(lines[i]["params"]["progress"].get<double>(), last);
      last = lines[i]["params"]["progress"].get<double>();
      ++progressCount;
    }
  }
  ASSERT_LT(answerAt, lines.size());
  EXPECT_EQ(lines[answerAt]["result"]["content"][0]["text"], "finished");
  EXPECT_EQ(progressCount, 50u);
}

}  // namespace
}  // namespace tarnwick::mcp

namespace tarnwick::mcp {
namespace {

TEST(Server, StopSignalEndsServingEvenAfterTheInputEnded) {
  Server server("s", "1", "");
  std::atomic<bool> release{false};
  server.AddTool({"hang", "", objectSchema(nlohmann::ordered_json::object(), {})},
                 [&release](const CallContext&, const ToolRequest&) {
                   while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                   return ToolResult::text("late");
                 });
  int in[2], out[2], stop[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(stop), 0);
  auto serving = std::async(std::launch::async, [&] { return server.Serve(in[0], out[1], stop[0]); });
  std::string line = call(1, "hang").dump() + "\n";
  ASSERT_EQ(write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  close(in[1]);  // the input ends while the call still runs
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(write(stop[1], "x", 1), 1);
  ASSERT_EQ(serving.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  util::Status st = serving.get();
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(st.message(), "context canceled");
  release = true;
  for (int fd : {in[0], stop[0], stop[1]}) close(fd);  // the output stays open for the late answer
}

}  // namespace
}  // namespace tarnwick::mcp
