/*
 * These tests cover render edges: relations from a PHP method to a template name, found through
 * render calls or a Template attribute. renderEdges extracts a source under one fixed path and
 * keeps only the relations isRenderEdge accepts, as dump lines. The form cases are run through the
 * Symfony, Laravel and plain PHP extractors in scoped mode, and each must give the same lines.
 * Name mode must give no render edges, while its scoped twin finds them. commentAndStringSpans is
 * checked on its own by overwriting every byte inside a returned span.
 */
#include "outline/languages/phpext/render.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../dump.h"
#include "outline/languages/laravelext/extractor.h"
#include "outline/languages/phpext/extractor.h"
#include "outline/languages/symfonyext/extractor.h"

namespace tarnwick::outline::phpext {
namespace {

using testdump::Lines;

// Every case is extracted under this one path, and the dumps are written relative to it.
const std::string kFile = "src/Controller/BlogController.php";

// The render edges an extractor reports for a file.
Lines renderEdges(const SymbolExtractor& e, const std::string& content) {
  auto got = e.Extract(kFile, content);
  EXPECT_TRUE(got.ok());
  std::vector<Relation> edges;
  for (const auto& r : got->relations)
    if (isRenderEdge(r)) edges.push_back(r);
  return testdump::dumpRelations(edges, kFile);
}

// The compile check stands as its own test, so a broken pattern shows up by name rather than only
// as missing edges below.
TEST(RenderEdges, PatternsCompile) { EXPECT_TRUE(renderPatternsCompiled()); }

TEST(RenderEdges, Forms) {
  struct Case {
    const char* what;
    const char* content;
    Lines want;
  };
  const std::vector<Case> cases = {
      {"render, renderView and renderStorefront on $this; each pair once, in text order",
       "<?php\nclass BlogController {\n    public function index(): Response\n    {\n"
       "        return $this->render('blog/index.html.twig', ['posts' => $posts]);\n    }\n"
       "    public function feed()\n    {\n        $a = $this->renderView(\"blog/feed.xml.twig\");\n"
       "        $b = $this->renderView('blog/feed.xml.twig');\n"
       "        return $this->renderStorefront('@Storefront/storefront/page/content/index.html.twig', []);\n    }\n}\n",
       {"method BlogController.index:3 -uses-> template blog/index.html.twig:5",
        "method BlogController.feed:7 -uses-> template blog/feed.xml.twig:9",
        "method BlogController.feed:7 -uses-> template @Storefront/storefront/page/content/index.html.twig:11"}},
      {"a Twig environment's render, white space and line ends around the call",
       "<?php\nfinal class Mailer {\n    public function send(Environment $twig) {\n"
       "        $html = $this->twig\n            ->render(\n                'emails/welcome.html.twig',\n"
       "                ['user' => $u]\n            );\n        $twig->render('emails/footer.html.twig');\n    }\n}\n",
       {"method Mailer.send:3 -uses-> template emails/welcome.html.twig:5",
        "method Mailer.send:3 -uses-> template emails/footer.html.twig:9"}},
      {"the template attribute names the method declared after it, short, qualified or named",
       "<?php\nclass PageController {\n    #[Route('/about')]\n    #[Template('page/about.html.twig')]\n"
       "    public function about(): array { return []; }\n"
       "    #[\\Symfony\\Bridge\\Twig\\Attribute\\Template(template: 'page/team.html.twig', vars: ['a'])]\n"
       "    public function team(): array { return []; }\n}\n",
       {"method PageController.about:5 -uses-> template page/about.html.twig:4",
        "method PageController.team:7 -uses-> template page/team.html.twig:6"}},
      {"must not match: comments, strings, heredocs",
       "<?php\nclass C {\n    public function a() {\n        // return $this->render('x/line.html.twig');\n"
       "        # $this->render('x/hash.html.twig');\n        /* $this->render('x/block.html.twig'); */\n"
       "        $s = \"$this->render('x/string.html.twig')\";\n"
       "        $h = <<<EOT\n        $this->render('x/heredoc.html.twig')\n        EOT;\n"
       "        return $this->render('x/real.html.twig');\n    }\n}\n",
       {"method C.a:3 -uses-> template x/real.html.twig:11"}},
      {"must not match: names built at run time, variables, other extensions, other methods",
       "<?php\nclass C {\n    public function a($name) {\n        $this->render('blog/' . $name . '.html.twig');\n"
       "        $this->render(\"blog/{$name}.html.twig\");\n        $this->render($name);\n"
       "        $this->render(self::TEMPLATE);\n        $this->render('blog/show.html.php');\n"
       "        $this->renderBlock('blog/x.html.twig', 'b');\n        render('blog/y.html.twig');\n"
       "        $this->render('blog/' . 'z.html.twig');\n    }\n}\n",
       {}},
      // Read by tokens, an attribute before a method on its own line is that method's.
      {"a call outside any method and an attribute after the last give nothing",
       "<?php\n$app->render('boot.html.twig');\nclass C {\n    #[Template('inline.html.twig')] public function a() {}\n"
       "    public function b() {}\n    #[Template('late.html.twig')]\n}\n",
       {"method C.a:4 -uses-> template inline.html.twig:4"}},
  };
  const auto symfony = symfonyext::NewExtractor(ResolveMode::Scoped);
  const auto laravel = laravelext::NewExtractor(ResolveMode::Scoped);
  const auto php = NewExtractor(ResolveMode::Scoped);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All three extractors must produce the same lines from the same content.
    EXPECT_EQ(renderEdges(*symfony, c.content), c.want);
    // Every PHP flavour reads them alike.
    EXPECT_EQ(renderEdges(*laravel, c.content), c.want);
    EXPECT_EQ(renderEdges(*php, c.content), c.want);
  }
}

// Name matching keeps the PHP answers: no render edge in any flavour, the rest unchanged.
TEST(RenderEdges, NotUnderNameMatching) {
  // The method list carries a Template attribute and index calls render. So the scoped reading has
  // two render edges to find.
  const std::string content =
      "<?php\nclass BlogController {\n    #[Template('blog/list.html.twig')]\n    public function list() {}\n"
      "    public function index() {\n        return $this->render('blog/index.html.twig');\n    }\n}\n";
  // Each pair is one flavour in name mode and in scoped mode, so both modes of every flavour read
  // the same content.
  const std::vector<std::pair<std::shared_ptr<const SymbolExtractor>, std::shared_ptr<const SymbolExtractor>>> pairs = {
      {NewExtractor(ResolveMode::Name), NewExtractor(ResolveMode::Scoped)},
      {symfonyext::NewExtractor(ResolveMode::Name), symfonyext::NewExtractor(ResolveMode::Scoped)},
      {laravelext::NewExtractor(ResolveMode::Name), laravelext::NewExtractor(ResolveMode::Scoped)},
  };
  for (const auto& [byName, scoped] : pairs) {
    SCOPED_TRACE(byName->Language());
    auto n = byName->Extract(kFile, content);
    auto s = scoped->Extract(kFile, content);
    ASSERT_TRUE(n.ok() && s.ok());
    // Name mode yields no render edge at all for this content.
    EXPECT_EQ(renderEdges(*byName, content), Lines{});
    // The scoped reading names methods by their class; both render edges are its own.
    size_t edges = 0;
    // The scoped count is 2: one edge from the attribute on list and one from the render call in
    // index.
    for (const auto& r : s->relations) edges += isRenderEdge(r) ? 1 : 0;
    EXPECT_EQ(edges, 2u);
  }
}

TEST(RenderEdges, CommentAndStringSpans) {
  struct Case {
    const char* in;
    const char* marked;  // "x" over every byte inside a span
  };
  // "#[A]" is an attribute and stays unmarked, while "# c" is a comment. In the heredoc cases,
  // everything from "<<<" through the closing label is marked, but the ";" after it is not.
  const std::vector<Case> cases = {
      {"a // b\nc", "a xxxx\nc"},
      {"#[A] # c\nd", "#[A] xxx\nd"},
      {"'a\\'b' \"c\" d", "xxxxxx xxx d"},
      {"/* a\nb */ c", "xxxx\nxxxx c"},
      {"<<<EOT\na\n  EOT;\nb", "xxxxxx\nx\nxxxxx;\nb"},
      {"<<<'N'\na\nN\nb", "xxxxxx\nx\nx\nb"},
  };
  for (const auto& c : cases) {
    std::string got(c.in);
    // Each span is a half-open byte range [a, b) into the input.
    for (const auto& [a, b] : commentAndStringSpans(c.in))
      for (size_t i = a; i < b; ++i)
        if (got[i] != '\n') got[i] = 'x';
    EXPECT_EQ(got, c.marked) << c.in;
  }
}

}  // namespace
}  // namespace tarnwick::outline::phpext
