/*
 * Runs Server over pipes and checks tool listing, concurrent calls, titles and hints, progress,
 * cancellation, stopping on a signal, a full queue, duplicate ids and line framing. PipeSession
 * and StoppableSession start Serve on a std::async thread, with the read end of one pipe as input
 * and the write end of another as output. The test writes lines, then closes the input or writes
 * to the stop pipe, and reads back everything the server wrote. Blocker holds a worker until it is
 * cancelled or released, which is how the tests fill the workers and the queue.
 */
#include "mcp/server.h"

#include <gtest/gtest.h>
#include <poll.h>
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
    // Serve runs on its own thread until its input ends; the future keeps its status for finish.
    serving_ = std::async(std::launch::async, [&server, this] { return server.Serve(in_[0], out_[1]); });
  }
  void send(const json& msg) { send(msg.dump()); }
  void send(const std::string& line) {
    // The newline ends the message, because the server takes only whole lines.
    std::string l = line + "\n";
    ASSERT_EQ(write(in_[1], l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
  // Reads what the server writes until it contains `text` (or 5 s passed); returns whether it did.
  bool readUntil(const std::string& text) {
    // Polls in 50 ms slices until the text appears, five seconds pass, or the pipe reaches end of
    // file or fails.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (early_.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{out_[0], POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t n = read(out_[0], buf, sizeof buf);
      // End of file or a read error stops the waiting, and the return still reports whether the
      // text came.
      if (n <= 0) break;
      early_.append(buf, static_cast<size_t>(n));
    }
    return early_.find(text) != std::string::npos;
  }
  std::vector<json> finish() {
    // Closing the input ends Serve, whose status must be ok. Only then is the server's write end
    // closed, so the reads below reach end of file instead of blocking.
    close(in_[1]);
    EXPECT_TRUE(serving_.get().ok());
    close(out_[1]);
    // Text that readUntil already took comes first, so finish still returns every line in the
    // order written.
    std::string all = std::move(early_);
    char buf[4096];
    for (ssize_t n; (n = read(out_[0], buf, sizeof buf)) > 0;) all.append(buf, n);
    close(out_[0]);
    close(in_[0]);
    std::vector<json> lines;
    std::istringstream s(all);
    for (std::string l; std::getline(s, l);) {
      // Every line must be JSON; a malformed one throws from json::parse and fails the test.
      lines.push_back(json::parse(l));
      raw.push_back(l);
    }
    return lines;
  }

  std::vector<std::string> raw;  // the lines as written

 private:
  int in_[2], out_[2];
  std::future<util::Status> serving_;
  std::string early_;  // read by readUntil, not yet by finish
};

// Fills only the name, description and schema; title and annotations keep their defaults.
void addTool(Server& server, std::string name, std::string description, OrderedJson schema, ToolHandlerFn handler) {
  ToolDefinition d;
  d.name = std::move(name);
  d.description = std::move(description);
  d.inputSchema = std::move(schema);
  server.AddTool({std::move(d), std::move(handler)});
}

// _meta, where a progressToken travels, is added only when one is given.
json call(int id, const std::string& tool, json args = json::object(), json meta = nullptr) {
  json params = {{"name", tool}, {"arguments", std::move(args)}};
  if (!meta.is_null()) params["_meta"] = std::move(meta);
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", std::move(params)}};
}

// Returns the first line whose id equals the integer id. A string id such as "7" never matches,
// because json comparison also compares types.
const json* byId(const std::vector<json>& lines, int id) {
  for (const auto& l : lines)
    if (l.contains("id") && l["id"] == id) return &l;
  return nullptr;
}

TEST(Server, ToolsListedByNameAndCalledConcurrently) {
  Server server({"s", "1", ""}, "guide");
  std::atomic<int> running{0}, peak{0};
  auto slow = [&](const CallContext&, const ToolRequest& r) {
    // Counts the handlers running at once. The compare-exchange loop raises peak to now, retrying
    // while another thread changed peak and now is still higher.
    int now = ++running;
    for (int p = peak; now > p && !peak.compare_exchange_weak(p, now);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    --running;
    return ToolResult::text("echo " + r.arguments.value("x", std::string()));
  };
  addTool(server, "zeta", "z", objectSchema(json::object(), {}), slow);
  // zeta is added before alpha, yet alpha is listed first, so tools come out ordered by name.
  // alpha's handler throws.
  addTool(server, "alpha", "a", objectSchema({{"x", {{"type", "string"}}}, {"b", {{"type", "string"}}}}, {"x"}),
                 [](const CallContext&, const ToolRequest&) -> ToolResult { throw std::runtime_error("boom"); });
  PipeSession s(server);
  s.send(json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the list is the first line written
  // Ten slow calls: peak must end above one but no higher than five, so calls overlap but never
  // exceed five at once.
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
  // An empty properties object and an empty required list are sent as given, and a tool without
  // hints gets an empty annotations object.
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

TEST(Server, TitlesAndHintsOnTheWire) {
  Server server({"s", "1", "The S"}, "");
  // Hints are given in the order read-only, destructive, idempotent, open-world, matching the wire
  // output for u. Hints left as nullopt are omitted. A non-empty title is sent both at the top
  // level and inside annotations, and an empty one is omitted.
  ToolDefinition d{"t", "does t", objectSchema(json::object(), {}), "Do t", {true, std::nullopt, std::nullopt, false}};
  server.AddTool({d, [](const CallContext&, const ToolRequest&) { return ToolResult::text(""); }});
  d = ToolDefinition{"u", "does u", objectSchema(json::object(), {}), "", {false, true, false, false}};
  server.AddTool({d, [](const CallContext&, const ToolRequest&) { return ToolResult::text(""); }});
  PipeSession s(server);
  // initialize without a protocolVersion is still answered, and serverInfo carries the server's
  // title.
  s.send(json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", json::object()}});
  s.send(json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}});
  s.finish();
  ASSERT_EQ(s.raw.size(), 2u);
  EXPECT_NE(s.raw[0].find(R"("serverInfo":{"name":"s","title":"The S","version":"1"})"), std::string::npos) << s.raw[0];
  EXPECT_EQ(s.raw[1],
            R"({"jsonrpc":"2.0","id":2,"result":{"tools":[)"
            R"({"name":"t","title":"Do t","description":"does t","inputSchema":{"type":"object","properties":{},"required":[]},)"
            R"("annotations":{"title":"Do t","readOnlyHint":true,"openWorldHint":false}},)"
            R"({"name":"u","description":"does u","inputSchema":{"type":"object","properties":{},"required":[]},)"
            R"("annotations":{"readOnlyHint":false,"destructiveHint":true,"idempotentHint":false,"openWorldHint":false}}]}})");
}

TEST(Server, CancelledCallGetsNoAnswerAndProgressStopsAtTheAnswer) {
  Server server({"s", "1", ""}, "", ServerOptions{5, 100, 256, 0});
  addTool(server, "work", "", objectSchema(json::object(), {}), [](const CallContext& ctx, const ToolRequest&) {
    for (int i = 1; i <= 50; ++i) {
      if (ctx.cancelled()) return ToolResult::error("cancelled");
      // Only call 1 has a progressToken, and all 50 progress notifications counted below carry
      // "tok", so call 2's progress is not sent.
      ctx.progress(i, 50);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ToolResult::text("finished");
  });
  PipeSession s(server);
  s.send(call(1, "work", json::object(), {{"progressToken", "tok"}}));
  s.send(call(2, "work"));
  // Gives call 2 time to start before it is cancelled.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  s.send(json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 2}}}});
  // Cancelling an id that is not in flight is ignored.
  s.send(json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 77}}}});
  auto lines = s.finish();
  // The cancelled call still returns ToolResult::error, yet nothing is written for it.
  EXPECT_EQ(byId(lines, 2), nullptr);
  size_t answerAt = lines.size(), progressCount = 0;
  double last = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].value("id", json()) == 1) answerAt = i;
    // answerAt stays lines.size() until the answer is seen, so any progress line written after the
    // answer fails EXPECT_LT.
    if (lines[i].value("method", "") == "notifications/progress") {
      EXPECT_LT(i, answerAt);
      EXPECT_EQ(lines[i]["params"]["progressToken"], "tok");
      EXPECT_EQ(lines[i]["params"]["total"], 50);
      // Progress values must rise strictly from one notification to the next.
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

// A server over pipes with a stop pipe, for what happens around a signal.
struct StoppableSession {
  explicit StoppableSession(Server& server) {
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(stop), 0);
    // Serve gets a third descriptor; a byte written to it stops the server.
    serving = std::async(std::launch::async, [&server, this] { return server.Serve(in[0], out[1], stop[0]); });
  }
  ~StoppableSession() {
    // Descriptors already closed were set to -1 and are skipped here.
    for (int fd : {in[0], in[1], out[0], out[1], stop[0], stop[1]})
      if (fd >= 0) close(fd);
  }
  void send(const json& msg) {
    std::string l = msg.dump() + "\n";
    ASSERT_EQ(write(in[1], l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
  void closeInput() {
    close(in[1]);
    in[1] = -1;
  }
  void signal() { ASSERT_EQ(write(stop[1], "x", 1), 1); }
  util::Status result() {
    // The ten-second wait turns a server that never stops into a failed expectation before get()
    // waits on it.
    EXPECT_EQ(serving.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return serving.get();
  }
  // Everything written, read after the server returned (the write end is closed here).
  std::string written() {
    // Closing the write end lets the read loop reach end of file.
    close(out[1]);
    out[1] = -1;
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) all.append(buf, n);
    return all;
  }

  int in[2], out[2], stop[2];
  std::future<util::Status> serving;
};

// A tool that waits until it is cancelled (or released), counting how often it ran.
struct Blocker {
  // started counts runs of the handler; sawCancel counts the runs that ended through cancellation.
  std::atomic<int> started{0}, sawCancel{0};
  std::atomic<bool> release{false};
  ToolHandlerFn fn() {
    return [this](const CallContext& ctx, const ToolRequest&) {
      ++started;
      // Polls every 2 ms. release ends the wait with a normal result, and cancellation ends it
      // with an error result.
      while (!release) {
        if (ctx.cancelled()) {
          ++sawCancel;
          return ToolResult::error("cancelled");
        }
        // Sends progress with no total on every pass.
        ctx.progress(1, std::nullopt);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return ToolResult::text("released");
    };
  }
};

bool waitFor(const std::function<bool()>& cond) {
  // Polls every 5 ms, at most 1000 times (about five seconds), and then returns the condition's
  // final value.
  for (int i = 0; i < 1000 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return cond();
}

TEST(Server, StopDropsQueuedCallsCancelsRunningOnesAndWritesNothingMore) {
  // Runs twice: once with the input still open, and once with the input already at end of file
  // when the signal arrives.
  for (bool inputEnded : {false, true}) {
    Server server({"s", "1", ""}, "", ServerOptions{1, 100, 256, 0});
    Blocker blocker;
    std::atomic<int> others{0};
    addTool(server, "block", "", objectSchema(json::object(), {}), blocker.fn());
    addTool(server, "other", "", objectSchema(json::object(), {}), [&others](const CallContext&, const ToolRequest&) {
      ++others;
      return ToolResult::text("other");
    });
    StoppableSession s(server);
    s.send(call(1, "block", json::object(), {{"progressToken", 1}}));
    for (int i = 2; i < 6; ++i) s.send(call(i, "other"));  // queued behind the one worker
    ASSERT_TRUE(waitFor([&] { return blocker.started == 1; }));
    if (inputEnded) s.closeInput();  // the queued calls would now be answered, but the signal wins
    s.signal();
    util::Status st = s.result();
    // A stop ends Serve with a status whose message is "context canceled" instead of ok.
    EXPECT_EQ(st.message(), "context canceled");
    // The running call saw its cancellation exactly once, none of the four queued calls ran, and
    // no answer for ids 1 to 5 was written.
    EXPECT_EQ(blocker.sawCancel.load(), 1) << inputEnded;
    EXPECT_EQ(others.load(), 0) << inputEnded;
    const std::string out = s.written();
    EXPECT_EQ(out.find("\"id\":1,"), std::string::npos) << out;
    for (int i = 2; i < 6; ++i) EXPECT_EQ(out.find("\"id\":" + std::to_string(i)), std::string::npos) << out;
  }
}

// The reading thread never runs a call: one that finds the queue full is refused at once, and
// the reader goes on answering pings and taking cancellations while every worker is busy.
TEST(Server, AFullQueueRefusesTheCallAndTheReaderGoesOnReading) {
  // One worker and room for one queued call.
  Server server({"s", "1", ""}, "", ServerOptions{1, 1, 256, 0});
  Blocker blocker;
  addTool(server, "block", "", objectSchema(json::object(), {}), blocker.fn());
  PipeSession s(server);
  s.send(call(1, "block"));  // the one worker
  ASSERT_TRUE(waitFor([&] { return blocker.started == 1; }));
  s.send(call(2, "block"));  // the one queue entry
  s.send(call(3, "block"));  // queue full: refused
  // Waits until the refusal is written while the only worker is still held.
  ASSERT_TRUE(s.readUntil(R"("id":3)"));
  s.send(json{{"jsonrpc", "2.0"}, {"id", 4}, {"method", "ping"}});
  ASSERT_TRUE(s.readUntil(R"("id":4)"));  // answered while the worker is still held
  s.send(json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 2}}}});
  s.send(call(5, "block"));  // the cancelled call left its place in the queue
  // The count is still one: call 5 waits in the queue entry that call 2 left, behind call 1.
  ASSERT_TRUE(waitFor([&] { return blocker.started == 1; }));
  blocker.release = true;
  auto lines = s.finish();
  // Four lines: the refusal for 3 and the ping reply, then the answers to 1 and 5 once released.
  // The cancelled call 2 gets none.
  ASSERT_EQ(s.raw.size(), 4u);
  // The refusal counts the running call and the queued one, so "2 calls in flight" with one worker
  // and one queue entry.
  EXPECT_EQ(s.raw[0],
            R"({"jsonrpc":"2.0","id":3,"error":{"code":-32000,"message":"server busy: 2 calls in flight; retry later"}})");
  EXPECT_EQ(s.raw[1], R"({"jsonrpc":"2.0","id":4,"result":{}})");
  EXPECT_EQ(lines[2]["id"], 1);
  EXPECT_EQ(lines[3]["id"], 5);
  EXPECT_EQ(blocker.started.load(), 2);  // call 2 never ran
}

TEST(Server, StopWhileTheQueueIsFullDropsTheQueuedCalls) {
  Server server({"s", "1", ""}, "", ServerOptions{1, 1, 256, 0});
  Blocker blocker;
  std::atomic<int> others{0};
  addTool(server, "block", "", objectSchema(json::object(), {}), blocker.fn());
  addTool(server, "other", "", objectSchema(json::object(), {}), [&others](const CallContext&, const ToolRequest&) {
    ++others;
    return ToolResult::text("other");
  });
  StoppableSession s(server);
  s.send(call(1, "block"));  // the one worker
  ASSERT_TRUE(waitFor([&] { return blocker.started == 1; }));
  s.send(call(2, "other"));  // the one queue entry
  s.send(call(3, "block"));  // queue full: refused (or, after the signal, not read), never run
  s.signal();
  EXPECT_EQ(s.result().message(), "context canceled");
  // Only call 1 ever started and it ended through cancellation; the queued call to other was
  // dropped without running.
  EXPECT_EQ(blocker.started.load(), 1);
  EXPECT_EQ(blocker.sawCancel.load(), 1);
  EXPECT_EQ(others.load(), 0);
  const std::string out = s.written();
  for (int id : {1, 2}) EXPECT_EQ(out.find("\"id\":" + std::to_string(id)), std::string::npos) << out;
}

TEST(Server, CallCancelledWhileQueuedNeverRuns) {
  Server server({"s", "1", ""}, "", ServerOptions{1, 100, 256, 0});
  Blocker blocker;
  std::atomic<int> ran{0};
  addTool(server, "block", "", objectSchema(json::object(), {}), blocker.fn());
  addTool(server, "write", "", objectSchema(json::object(), {}), [&ran](const CallContext&, const ToolRequest&) {
    ++ran;
    return ToolResult::text("written");
  });
  PipeSession s(server);
  s.send(call(1, "block"));
  ASSERT_TRUE(waitFor([&] { return blocker.started == 1; }));
  s.send(call(2, "write"));
  s.send(call(3, "write"));
  s.send(json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 2}}}});
  s.send(json{{"jsonrpc", "2.0"}, {"id", 4}, {"method", "ping"}});
  // The ping's answer shows the cancellation was read before the worker is freed.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  blocker.release = true;
  auto lines = s.finish();
  // Only call 3 ran the write tool. Call 2, cancelled while queued, got neither a run nor an
  // answer.
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(byId(lines, 2), nullptr);
  ASSERT_NE(byId(lines, 3), nullptr);
  ASSERT_NE(byId(lines, 1), nullptr);
}

TEST(Server, DuplicateIdInFlightIsRefusedAndTheFirstCallStaysCancellable) {
  Server server({"s", "1", ""}, "", ServerOptions{5, 100, 256, 0});
  Blocker blocker;
  addTool(server, "block", "", objectSchema(json::object(), {}), blocker.fn());
  PipeSession s(server);
  s.send(call(7, "block"));
  ASSERT_TRUE(waitFor([&] { return blocker.started == 1; }));
  // The second call 7 and the ping with id 7 are both refused as duplicates while the first call 7
  // runs. Call 8 takes another worker, and the ping with the string id "7" is answered.
  s.send(call(7, "block"));  // same id while the first runs
  s.send(json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "ping"}});
  s.send(call(8, "block"));
  s.send(json{{"jsonrpc", "2.0"}, {"id", "7"}, {"method", "ping"}});  // a string is another id
  // Call 8 starting shows the reader got past both duplicates.
  ASSERT_TRUE(waitFor([&] { return blocker.started == 2; }));
  s.send(json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 7}}}});
  // The cancellation reaches the first call 7, so the refused duplicates did not take its place.
  ASSERT_TRUE(waitFor([&] { return blocker.sawCancel == 1; }));
  blocker.release = true;
  auto lines = s.finish();
  EXPECT_EQ(blocker.started.load(), 2);  // the duplicate never ran
  std::vector<json> seven;
  for (const auto& l : lines)
    if (l.contains("id") && l["id"] == 7) seven.push_back(l);
  ASSERT_EQ(seven.size(), 2u);  // the two refusals; the cancelled call itself gets no answer
  for (const auto& l : seven)
    EXPECT_EQ(l["error"], json::parse(R"({"code":-32600,"message":"duplicate request id"})"));
  const json* eight = byId(lines, 8);
  ASSERT_NE(eight, nullptr);
  EXPECT_EQ((*eight)["result"]["content"][0]["text"], "released");
  bool stringSeven = false;
  // Matches only the string id "7" with a result; integer 7 lines are not equal to a string in
  // json comparison.
  for (const auto& l : lines) stringSeven |= l.value("id", json()) == "7" && l.contains("result");
  EXPECT_TRUE(stringSeven);
}

TEST(Server, OnlyWholeLinesOfJsonAreMessages) {
  // The fifth option value caps a line at 1000 bytes, as the error text for the padded line shows.
  Server server({"s", "1", ""}, "", ServerOptions{5, 100, 256, 0, 1000});
  PipeSession s(server);
  const std::string ping = R"({"jsonrpc":"2.0","id":60,"method":"ping"})";
  // A NUL followed by text, a lone NUL, trailing text, and an extra brace after the JSON each make
  // the whole line a parse error with id null.
  s.send(ping + std::string("\0garbage", 8));
  s.send(ping + std::string("\0", 1));
  s.send(ping + " x");
  s.send(ping + "}");
  // Over 1000 bytes, so it is refused with its own message, and the server goes on to the next
  // line.
  s.send(R"({"jsonrpc":"2.0","id":61,"method":"ping","params":{"pad":")" + std::string(2000, 'p') + "\"}}");
  // A trailing space and carriage return are accepted, so this ping gets the only result.
  s.send(ping + " \r");
  auto lines = s.finish();
  ASSERT_EQ(lines.size(), 6u);
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(lines[i], json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})")) << i;
  EXPECT_EQ(lines[4], json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: line longer than 1000 bytes"}})"));
  EXPECT_EQ(lines[5], json::parse(R"({"jsonrpc":"2.0","id":60,"result":{}})"));
}

}  // namespace
}  // namespace tarnwick::mcp
