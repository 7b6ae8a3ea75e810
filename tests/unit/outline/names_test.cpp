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

Symbol of(std::string name, std::string kind, std::string file, long long line) {
  return Symbol{std::move(name), std::move(kind), std::move(file), line, ""};
}

// The names an assistant knows: template names as templates write them, PHP class names with
// their namespaces, and Class::method / Class.method.
TEST(OutlineNames, NameFormsAsCodeAndTemplatesWriteThem) {
  const std::string sf = "usr/share/php/Symfony/Bundle/WebProfilerBundle/Resources/views/Profiler/layout.html.twig";
  const std::string sfOther = "usr/share/php/Symfony/Bundle/TwigBundle/Resources/views/Profiler/layout.html.twig";
  const std::string appOverride = "templates/bundles/WebProfilerBundle/Profiler/layout.html.twig";
  const std::string sw = "vendor/shopware/storefront/Resources/views/storefront/base.html.twig";
  const std::string plugin = "custom/plugins/AcmeTheme/src/Resources/views/storefront/base.html.twig";
  const std::string eloquent = "vendor/laravel/framework/src/Illuminate/Database/Eloquent/Builder.php";
  const std::string query = "vendor/laravel/framework/src/Illuminate/Database/Query/Builder.php";
  const projectIndex idx({of(sf, "template", sf, 0), of(sfOther, "template", sfOther, 0),
                          of(appOverride, "template", appOverride, 0), of(sw, "template", sw, 0),
                          of(plugin, "template", plugin, 0), of("Builder", "struct", eloquent, 20),
                          of("where", "function", eloquent, 40), of("Builder", "struct", query, 30),
                          of("where", "function", query, 700), of("User", "struct", "app/Models/User.php", 7),
                          of("posts", "function", "app/Models/User.php", 9),
                          of("QueryClient", "type", "src/queryClient.ts", 5),
                          of("fetchQuery", "function", "src/queryClient.ts", 12),
                          of("fetchQuery", "function", "src/other.ts", 3)},
                         {});
  auto files = [&](std::string_view name) {
    std::string out;
    for (uint32_t p : resolveSymbolName(idx, name)) out += idx.symbol(p).File + ":" + std::to_string(idx.symbol(p).Line) + " ";
    return out;
  };
  const struct {
    std::string_view asked;
    std::string want;
  } cases[] = {
      // Twig: "@Name/…" is the bundle's views or the application's override; "@!Name/…" only the bundle's.
      {"@WebProfiler/Profiler/layout.html.twig", sf + ":0 " + appOverride + ":0 "},
      {"@!WebProfiler/Profiler/layout.html.twig", sf + ":0 "},
      {"@Twig/Profiler/layout.html.twig", sfOther + ":0 "},
      {"@Storefront/storefront/base.html.twig", sw + ":0 "},
      {"@AcmeTheme/storefront/base.html.twig", plugin + ":0 "},
      {"@Nope/Profiler/layout.html.twig", ""},
      {"@WebProfiler/layout.html.twig", ""},  // the path below the views must be whole
      // A path suffix counts at a "/" only.
      {"Profiler/layout.html.twig", sf + ":0 " + sfOther + ":0 " + appOverride + ":0 "},
      {"storefront/base.html.twig", sw + ":0 " + plugin + ":0 "},
      {"filer/layout.html.twig", ""},
      {"ase.html.twig", ""},
      // PHP: fully or partly qualified (leading "\\" optional), the qualifiers as the file's directories.
      {"Illuminate\\Database\\Eloquent\\Builder", eloquent + ":20 "},
      {"\\Illuminate\\Database\\Eloquent\\Builder", eloquent + ":20 "},
      {"Eloquent\\Builder", eloquent + ":20 "},
      {"App\\Models\\User", "app/Models/User.php:7 "},
      {"Vendor\\Eloquent\\Builder", eloquent + ":20 "},  // a vendor prefix the directories leave out
      {"Foo\\Builder", ""},
      {"Illuminate\\Database\\Builder", ""},
      // Members: "Class::method", also qualified, and "Class.method".
      {"Builder::where", eloquent + ":40 " + query + ":700 "},
      {"Query\\Builder::where", query + ":700 "},
      {"User::posts", "app/Models/User.php:9 "},
      {"User::where", ""},
      {"QueryClient.fetchQuery", "src/queryClient.ts:12 "},
      {"Other.fetchQuery", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(files(c.asked), c.want) << c.asked;
  // Close names: the same last segment first (a template's file name, not its extension), then
  // by the distance of the whole names, then by path.
  std::string close;
  for (const Symbol* s : closeSymbolNames(idx, "@WebProfiler/Profiler/layot.html.twig", 5)) close += s->File + " ";
  EXPECT_EQ(close, appOverride + " " + sfOther + " " + sf + " ");
  close.clear();
  for (const Symbol* s : closeSymbolNames(idx, "Bundle/Profiler/layout.html.twig", 2)) close += s->File + " ";
  EXPECT_EQ(close, appOverride + " " + sfOther + " ");
}

TEST(OutlineNames, CloseNamesForANameThatMeansNothing) {
  const auto idx = serveIndex();
  auto close = [&](std::string_view name, size_t limit = 5) {
    std::string out;
    for (const Symbol* s : closeSymbolNames(idx, name, limit)) out += s->Name + "@" + s->File + " ";
    return out;
  };
  // The same last part under another qualification, the closest whole name first, then by path.
  EXPECT_EQ(close("Handler.ServeHTTP"),
            "http.HandlerFunc.ServeHTTP@net/http/server.go http.(*ServeMux).ServeHTTP@net/http/server.go "
            "httputil.(*ReverseProxy).ServeHTTP@net/http/httputil/proxy.go ");
  EXPECT_EQ(close("Handler.ServeHTTP", 2),
            "http.HandlerFunc.ServeHTTP@net/http/server.go http.(*ServeMux).ServeHTTP@net/http/server.go ");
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
