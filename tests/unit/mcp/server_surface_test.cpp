// Resources, log messages, completions and batches as the server offers them, over a provider
// that the test's own tools change.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "mcp/server.h"
#include "pipe_session.h"

namespace tarnwick::mcp {
namespace {

using json = nlohmann::json;
using testing::ServerPipes;

// Builds one request line. params is left out entirely when null, so req(n, "resources/list")
// sends no params key.
std::string req(int id, const std::string& method, json params = nullptr) {
  json m = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (!params.is_null()) m["params"] = std::move(params);
  return m.dump();
}
// A notification carries no id, so the server writes no reply to it.
std::string note(const std::string& method) { return json{{"jsonrpc", "2.0"}, {"method", method}}.dump(); }
std::string init(const std::string& version) { return req(1, "initialize", {{"protocolVersion", version}}); }
// A tools/call with an empty arguments object; the tools in these tests take no arguments.
std::string call(int id, const std::string& tool) { return req(id, "tools/call", {{"name", tool}, {"arguments", json::object()}}); }

// Resources "t://<name>" whose stamps the tool "touch" changes: it bumps t://a and adds t://new.
class FakeResources : public ResourceProvider {
 public:
  util::Result<std::vector<Resource>> list() const override {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<Resource> out;
    for (const auto& [uri, stamp] : stamps_) out.push_back({uri, uri.substr(4), "", "", "text/plain", stamp.size()});
    return out;
  }
  // The single template is named "name"; completion refs in the tests point at its uriTemplate.
  std::vector<ResourceTemplate> templates() const override { return {{"t://{name}", "name", "", "", ""}}; }
  util::Result<ResourceText> read(std::string_view uri) const override {
    std::lock_guard<std::mutex> lock(mu);
    auto it = stamps_.find(std::string(uri));
    // An unknown URI fails with NotFound, which the server answers as code -32002 with the URI in
    // data.
    if (it == stamps_.end()) return util::Error("no", util::ErrorCode::NotFound);
    return ResourceText{std::string(uri), "text/plain", it->second};
  }
  util::Result<ResourceStamps> stamps() const override {
    std::lock_guard<std::mutex> lock(mu);
    return stamps_;
  }
  // Returns "argument:value", so the test can see which argument and value reached the provider.
  std::vector<std::string> complete(std::string_view, std::string_view argument, std::string_view value) const override {
    return {std::string(argument) + ":" + std::string(value)};
  }
  void touch() {
    std::lock_guard<std::mutex> lock(mu);
    stamps_["t://a"] += "+";
    stamps_["t://new"] = "n";
  }

  // Guards stamps_: touch runs inside a tool handler, while list, read and stamps are called by
  // the server.
  mutable std::mutex mu;
  ResourceStamps stamps_ = {{"t://a", "a"}, {"t://b", "b"}, {"t://c", "c"}};
};

struct SurfaceServer {
  // The first two option values are the worker count and the queue length, as the no-worker test
  // below uses them.
  SurfaceServer() : server({"s", "1", ""}, "", ServerOptions{5, 100, 256, 0, size_t{1} << 20, 2}) {
    server.SetResources(resources);
    ToolDefinition d{"touch", "", objectSchema({}, {}), "", {}};
    // The handler captures this, so a SurfaceServer must stay where it was built and must not be
    // copied or moved.
    server.AddTool({d, [this](const CallContext&, const ToolRequest&) {
                      resources->touch();
                      return ToolResult::text("touched");
                    }});
    server.AddTool({{"echo", "", objectSchema({}, {}), "", {}},
                    [](const CallContext&, const ToolRequest&) { return ToolResult::text("echo"); }});
    // Registering a prompt makes the prompts capability appear and gives completion a prompt to
    // refer to.
    server.AddPrompt({{"p", "a prompt"}, [](const nlohmann::json&) { return PromptResult{}; }});
  }
  // resources is declared before server, and members are initialised in declaration order, so the
  // constructor body can already hand the provider to the server.
  std::shared_ptr<FakeResources> resources = std::make_shared<FakeResources>();
  Server server;
};

// Returns lines.size() when the line is missing, so an EXPECT_LT involving a missing line fails.
size_t indexOf(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) - lines.begin();
}

TEST(ServerResources, ListPagesReadsAndTemplates) {
  SurfaceServer s;
  ServerPipes p(s.server);
  p.send(init("2025-06-18"));
  p.send(req(2, "resources/list"));
  p.send(req(3, "resources/list", {{"cursor", "t://b"}}));
  // A cursor that is not a string is refused as invalid params (-32602), not read as the start of
  // the list.
  p.send(req(4, "resources/list", {{"cursor", 7}}));
  p.send(req(5, "resources/read", {{"uri", "t://b"}}));
  p.send(req(6, "resources/read", {{"uri", "t://zz"}}));
  p.send(req(7, "resources/templates/list"));
  auto lines = p.finish();
  // Seven requests give seven replies. The initialize reply is checked only for the capabilities
  // it offers, including subscribe and listChanged for resources once a provider is set.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_NE(lines[0].find(R"("capabilities":{"prompts":{},"tools":{"listChanged":true},"resources":{"subscribe":true,"listChanged":true},"logging":{},"completions":{}})"), std::string::npos) << lines[0];
  const std::vector<std::string> want = {
      R"({"jsonrpc":"2.0","id":2,"result":{"resources":[{"uri":"t://a","name":"a","mimeType":"text/plain","size":1},{"uri":"t://b","name":"b","mimeType":"text/plain","size":1}],"nextCursor":"t://b"}})",
      R"({"jsonrpc":"2.0","id":3,"result":{"resources":[{"uri":"t://c","name":"c","mimeType":"text/plain","size":1}]}})",
      R"({"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"Invalid params: cursor must be a string"}})",
      R"({"jsonrpc":"2.0","id":5,"result":{"contents":[{"uri":"t://b","mimeType":"text/plain","text":"b"}]}})",
      R"({"jsonrpc":"2.0","id":6,"error":{"code":-32002,"message":"Resource not found","data":{"uri":"t://zz"}}})",
      R"({"jsonrpc":"2.0","id":7,"result":{"resourceTemplates":[{"uriTemplate":"t://{name}","name":"name"}]}})",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), want);
}

TEST(ServerResources, ChangesAreToldAfterTheAnswerOnlyOnceTheClientIsReadyAndOnlyToSubscribers) {
  SurfaceServer s;
  ServerPipes p(s.server);
  p.send(init("2025-06-18"));
  p.send(note("notifications/initialized"));
  p.send(req(4, "resources/subscribe", {{"uri", "t://a"}}));
  p.send(req(5, "resources/subscribe", {{"uri", "t://new"}}));
  p.send(req(6, "resources/unsubscribe", {{"uri", "t://new"}}));
  p.send(req(7, "resources/subscribe", {}));
  p.send(call(8, "touch"));
  auto lines = p.finish();
  const std::string answer = R"({"jsonrpc":"2.0","id":8,"result":{"content":[{"type":"text","text":"touched"}]}})";
  const std::string listChanged = R"({"jsonrpc":"2.0","method":"notifications/resources/list_changed"})";
  const std::string updated = R"({"jsonrpc":"2.0","method":"notifications/resources/updated","params":{"uri":"t://a"}})";
  ASSERT_EQ(lines.size(), 8u);
  // The answer to the call comes before the notifications its change caused.
  EXPECT_LT(indexOf(lines, answer), indexOf(lines, listChanged));
  EXPECT_LT(indexOf(lines, listChanged), indexOf(lines, updated));
  EXPECT_EQ(indexOf(lines, updated), 7u);  // the last line, and t://new (unsubscribed) not told
  // Replies written before the touch keep request order: initialize, 4, 5, 6, then the refusal for
  // 7 at index 4.
  EXPECT_EQ(lines[4], R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"Invalid params: uri is required"}})");

  SurfaceServer early;  // a client that never sent notifications/initialized is told nothing
  ServerPipes q(early.server);
  q.send(init("2025-06-18"));
  q.send(req(2, "resources/subscribe", {{"uri", "t://a"}}));
  q.send(call(3, "touch"));
  // Only the three replies appear; without notifications/initialized no change notification is
  // sent.
  EXPECT_EQ(q.finish().size(), 3u);
}

TEST(ServerLogging, SetLevelFiltersWhatGoesOutAndMessagesWaitForTheClient) {
  SurfaceServer s;
  // This Warning is logged before Serve starts. It is held and written once the client sends
  // notifications/initialized. The Info below it is under the default level and is dropped.
  s.server.Log(LogLevel::Warning, "store", "before serving");
  s.server.Log(LogLevel::Info, "store", "below the default level");
  ServerPipes p(s.server);
  p.send(init("2025-06-18"));
  // An unknown level name is refused with the list of accepted names.
  p.send(req(2, "logging/setLevel", {{"level", "loud"}}));
  p.send(note("notifications/initialized"));
  // The held warning still goes out after the level is raised to error, because filtering happened
  // when it was logged.
  p.send(req(3, "logging/setLevel", {{"level", "error"}}));
  p.send(req(4, "ping"));
  auto lines = p.finish();
  s.server.Log(LogLevel::Emergency, "store", "after serving");  // taken nowhere, and harmless
  std::vector<std::string> rest(lines.begin() + 1, lines.end());
  // The lines are sorted because the log notification may come anywhere among the replies.
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{
                      R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"Invalid params: level must be one of debug, info, notice, warning, error, critical, alert, emergency"}})",
                      R"({"jsonrpc":"2.0","id":3,"result":{}})",
                      R"({"jsonrpc":"2.0","id":4,"result":{}})",
                      R"({"jsonrpc":"2.0","method":"notifications/message","params":{"level":"warning","logger":"store","data":"before serving"}})",
                  }));
}

TEST(ServerCompletion, TemplateArgumentsComeFromTheProviderAndPromptsHaveNone) {
  SurfaceServer s;
  ServerPipes p(s.server);
  auto complete = [](int id, json ref, const std::string& value) {
    return req(id, "completion/complete", {{"ref", std::move(ref)}, {"argument", {{"name", "name"}, {"value", value}}}});
  };
  // Completing the template's argument goes to the provider, which yields "name:ab" and a total of
  // 1.
  p.send(complete(1, {{"type", "ref/resource"}, {"uri", "t://{name}"}}, "ab"));
  // The prompt exists, but the provider is not asked, and the result is an empty list.
  p.send(complete(2, {{"type", "ref/prompt"}, {"name", "p"}}, "x"));
  p.send(complete(3, {{"type", "ref/prompt"}, {"name", "nope"}}, "x"));
  p.send(complete(4, {{"type", "ref/resource"}, {"uri", "t://a"}}, "x"));
  p.send(complete(5, {{"type", "ref/other"}}, "x"));
  // Without an argument object the request fails as a missing required field.
  p.send(req(6, "completion/complete", {{"ref", {{"type", "ref/prompt"}, {"name", "p"}}}}));
  auto lines = p.finish();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"({"jsonrpc":"2.0","id":1,"result":{"completion":{"values":["name:ab"],"total":1,"hasMore":false}}})",
                       R"({"jsonrpc":"2.0","id":2,"result":{"completion":{"values":[],"total":0,"hasMore":false}}})",
                       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"prompt 'nope' not found: prompt not found"}})",
                       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"resource template 't://a' not found"}})",
                       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"Invalid params: unknown reference type \"ref/other\""}})",
                       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"Invalid params: ref.type, argument.name and argument.value are required"}})",
                   }));
}

TEST(ServerBatches, AnsweredAsOneArrayOnlyUnderTheVersionThatHasThem) {
  SurfaceServer s;
  ServerPipes p(s.server);
  // The batch holds a ping, an echo call, a notification, a bare 7 that is not a request, and a
  // call to an unknown tool. Sent before any version is agreed, the batch is refused whole with
  // one Invalid Request and id null. Under the version agreed by the first initialize it is
  // answered as one array of four: the notification gets nothing and the 7 gets an Invalid Request
  // with id null.
  const std::string batch = "[" + req(2, "ping") + "," + call(3, "echo") + "," + note("notifications/initialized") +
                            ",7," + call(4, "nope") + "]";
  p.send(batch);  // nothing agreed yet
  p.send(init("2025-03-26"));
  p.send(batch);
  p.send(std::string("[]"));
  // After the first initialize, the lines give this sequence: "[]" gets "empty batch", a batch of
  // only notifications gets nothing, and the ping is answered. After the second initialize the
  // batch is refused whole again.
  p.send("[" + note("notifications/initialized") + "]");  // only notifications: no answer at all
  p.send(req(5, "ping"));
  p.send(init("2025-06-18"));
  p.send(batch);
  auto lines = p.finish();
  const std::string refused = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})";
  // Seven lines: the refusal, the array, the initialize reply, the empty-batch error, ping 5, the
  // second initialize reply and the second refusal.
  ASSERT_EQ(lines.size(), 7u);
  // The batch's array comes when its tool call is answered; the other lines keep their order.
  auto array = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.front() == '['; });
  ASSERT_NE(array, lines.end());
  auto answers = json::parse(*array);
  lines.erase(array);
  EXPECT_EQ(lines[0], refused);
  std::vector<std::string> got;
  for (const auto& a : answers) got.push_back(a.dump());
  // The answers are sorted because the two tool calls finish on workers in any order. dump() of a
  // parsed json writes keys alphabetically, which is why the expected strings order their keys
  // that way.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{
                     R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})",
                     R"({"error":{"code":-32602,"message":"tool 'nope' not found: tool not found"},"id":4,"jsonrpc":"2.0"})",
                     R"({"id":2,"jsonrpc":"2.0","result":{}})",
                     R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"echo","type":"text"}]}})",
                 }));
  EXPECT_EQ(lines[2], R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: empty batch"}})");
  EXPECT_EQ(lines[3], R"({"jsonrpc":"2.0","id":5,"result":{}})");
  EXPECT_EQ(lines[5], refused);
}

TEST(ServerBatches, ACallTheQueueHasNoRoomForIsRefusedInItsPlace) {
  Server server({"s", "1", ""}, "", ServerOptions{0, 1, 256, 0});  // no workers: every call is refused
  server.AddTool({{"echo", "", objectSchema({}, {}), "", {}},
                  [](const CallContext&, const ToolRequest&) { return ToolResult::text("echo"); }});
  ServerPipes p(server);
  p.send(init("2025-03-26"));
  // Both calls fail with -32000 at their own places in the array, the ping between them is
  // answered normally, and the array keeps request order.
  p.send("[" + call(2, "echo") + "," + req(3, "ping") + "," + call(4, "echo") + "]");
  auto lines = p.finish();
  ASSERT_EQ(lines.size(), 2u);
  auto answers = json::parse(lines[1]);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0]["id"], 2);
  EXPECT_EQ(answers[0]["error"]["code"], -32000);
  EXPECT_EQ(answers[1], json::parse(R"({"jsonrpc":"2.0","id":3,"result":{}})"));
  EXPECT_EQ(answers[2]["id"], 4);
  EXPECT_EQ(answers[2]["error"]["code"], -32000);
}

}  // namespace
}  // namespace tarnwick::mcp
