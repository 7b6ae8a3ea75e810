// Which symbols a name means, the close names offered when it means none, and which relation
// kinds a filter may name.
#include <gtest/gtest.h>

#include "outline/names.h"

namespace tarnwick::outline {
namespace {

Symbol sym(std::string name, std::string file, long long line) {
  return Symbol{std::move(name), "method", std::move(file), line, ""};
}

projectIndex serveIndex() {
  return projectIndex({sym("http.(*ServeMux).ServeHTTP", "net/http/server.go", 2500),
                             sym("http.HandlerFunc.ServeHTTP", "net/http/server.go", 2100),
                             sym("httputil.(*ReverseProxy).ServeHTTP", "net/http/httputil/proxy.go", 300),
                             sym("Run", "app/run.go", 1), sym("Run", "cmd/run.go", 4),
                             sym("app.(*Service).Start", "app/service.go", 9)},
                            {});
}

std::vector<std::string> resolved(const projectIndex& idx, std::string_view name) {
  std::vector<std::string> out;
  for (uint32_t p : resolveSymbolName(idx, name)) out.push_back(idx.symbol(p).Name);
  return out;
}

TEST(OutlineNames, QualifiedNamesResolveBySuffixAtADot) {
  const auto idx = serveIndex();
  const std::string mux = "http.(*ServeMux).ServeHTTP";
  const struct {
    std::string_view asked;
    std::vector<std::string> want;
  } cases[] = {
      {"http.(*ServeMux).ServeHTTP", {mux}},
      {"ServeMux.ServeHTTP", {mux}},
      {"(*ServeMux).ServeHTTP", {mux}},
      {"http.ServeMux.ServeHTTP", {mux}},
      {"servemux.SERVEHTTP", {mux}},
      {"HandlerFunc.ServeHTTP", {"http.HandlerFunc.ServeHTTP"}},
      {"ReverseProxy.ServeHTTP", {"httputil.(*ReverseProxy).ServeHTTP"}},
      {"Service.Start", {"app.(*Service).Start"}},
      // The short name keeps finding every declaration of it, as before.
      {"ServeHTTP", {mux, "http.HandlerFunc.ServeHTTP", "httputil.(*ReverseProxy).ServeHTTP"}},
      // A suffix counts only at a "." boundary, and the qualifiers must agree.
      {"Mux.ServeHTTP", {}},
      {"http.ServeHTTP", {}},
      {"util.ReverseProxy.ServeHTTP", {}},
      {"net.http.ServeMux.ServeHTTP", {}},
      {" Run", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(resolved(idx, c.asked), c.want) << c.asked;
}

TEST(OutlineNames, CloseNamesForANameThatMeansNothing) {
  const auto idx = serveIndex();
  auto close = [&](std::string_view name, size_t limit = 5) {
    std::string out;
    for (const Symbol* s : closeSymbolNames(idx, name, limit)) out += s->Name + "@" + s->File + " ";
    return out;
  };
  // The same last part under another qualification, in name order.
  EXPECT_EQ(close("Handler.ServeHTTP"),
            "http.(*ServeMux).ServeHTTP@net/http/server.go http.HandlerFunc.ServeHTTP@net/http/server.go "
            "httputil.(*ReverseProxy).ServeHTTP@net/http/httputil/proxy.go ");
  EXPECT_EQ(close("Handler.ServeHTTP", 2),
            "http.(*ServeMux).ServeHTTP@net/http/server.go http.HandlerFunc.ServeHTTP@net/http/server.go ");
  // A typo in the last part; a name declared twice is offered once, at its first place.
  EXPECT_EQ(close("Runn"), "Run@app/run.go ");
  EXPECT_EQ(close("ServeMux.ServeHTPP"), "http.(*ServeMux).ServeHTTP@net/http/server.go "
                                         "http.HandlerFunc.ServeHTTP@net/http/server.go "
                                         "httputil.(*ReverseProxy).ServeHTTP@net/http/httputil/proxy.go ");
  // Whole-name typos come before last-part ones.
  EXPECT_EQ(close("app.Service.Stat"), "app.(*Service).Start@app/service.go ");
  // Spaces around the name are no reason to find nothing to offer.
  EXPECT_EQ(close(" Run "), "Run@app/run.go ");
  EXPECT_EQ(close("Zebra"), "");
  EXPECT_EQ(close("Rn"), "Run@app/run.go ");
  EXPECT_EQ(close("xy"), "");
}

TEST(OutlineNames, RelationKindsOutsideTheFourteenAreRefused) {
  EXPECT_TRUE(checkRelationKinds({}).ok());
  EXPECT_TRUE(checkRelationKinds({"calls", "calledBy", "imports", "declares", "implementedBy"}).ok());
  const std::string valid =
      "; valid kinds: declares, calls, calledBy, accesses, accessedBy, assigns, assignedBy, uses, usedBy, extends, "
      "extendedBy, implements, implementedBy, imports";
  for (const char* bad : {"called_by", "Calls", "", "calls "}) {
    auto st = checkRelationKinds({"calls", bad});
    ASSERT_FALSE(st.ok()) << bad;
    EXPECT_EQ(st.error().message, "unknown relation kind \"" + std::string(bad) + "\"" + valid);
  }
}

}  // namespace
}  // namespace tarnwick::outline
