/*
 * Checks the Symfony extractor by what it reports beyond the PHP extractor. Each case runs through
 * both with the same backslashed path, and addedAfter keeps only the symbols and relations that
 * follow the PHP ones. Every dumped file must read with forward slashes. A second test requires
 * the extractor's patterns to compile with no error text.
 */
#include "outline/languages/symfonyext/extractor.h"

#include <gtest/gtest.h>

#include "outline/languages/phpext/extractor.h"
#include "../../dump.h"

namespace tarnwick::outline::symfonyext {
namespace {

using testdump::addedAfter;
using testdump::dumpRelations;
using testdump::dumpSymbols;
using Lines = std::vector<std::string>;

// Given with backslashes, stored with slashes.
const std::string kIn = R"(src\Controller\Blog.php)";
const std::string kOut = "src/Controller/Blog.php";

// Expected lines use the shared dump forms: "kind name:line" for symbols and "from -kind-> to" for
// relations.
struct Case {
  const char* name;
  std::string content;
  Lines symbols;    // added after the PHP symbols
  Lines relations;  // added after the PHP relations
};

TEST(SymfonyExtractor, Cases) {
  const Case cases[] = {
      {"routes are labelled by name when one follows the path, even empty, else by path",
       "#[Route('/blog/{slug}', name: 'blog_show')]\n"
       "#[Route('/blog')]\n"
       "#[Route('/x', methods: ['GET'], name: 'x')]\n"
       "#[Route(path: '/y', name: 'y')]\n"
       "#[Route(\"/empty\", name: \"\")]\n",
       {"function route:blog_show:1", "function route:/blog:2", "function route:/x:3", "function route::5"},
       {}},
      {"commands: properties first, then attributes not named yet",
       "#[AsCommand(name: 'app:create-user', description: 'Creates a user')]\n"
       "class CreateUser extends Command {\n"
       "    protected static $defaultName = 'app:create-user';\n"
       "    protected static $defaultDescription = 'Creates a user';\n"
       "}\n"
       "#[AsCommand('app:positional')]\n",
       {"constant command:app:create-user:3", "constant command:Creates a user:4",
        "constant command:app:positional:6"},
       {}},
      {"event subscriptions: any dotted lower-case key mapped to a method name, every entry",
       "public static function getSubscribedEvents(): array\n"
       "{\n"
       "    return [\n"
       "        'kernel.request' => 'onKernelRequest',\n"
       "        KernelEvents::RESPONSE => 'onResponse',\n"
       "        'kernel.request' => 'onKernelRequest',\n"
       "    ];\n"
       "}\n"
       "$conn = ['driver' => 'pdo_mysql'];\n",
       {},
       {"function onKernelRequest:4 -uses-> type kernel.request:0",
        "function onKernelRequest:6 -uses-> type kernel.request:0", "function pdo_mysql:9 -uses-> type driver:0"}},
      {"constructor injection: class types once per constructor as written, then shortened",
       "class S {\n"
       "    public function __construct(private readonly LoggerInterface $logger, private string $env, "
       R"(?\App\Service\Mailer $mailer = null, Mailer $backup, LoggerInterface $again) {})"
       "\n}\n",
       {},
       {"unknown src/Controller/Blog.php:0 -uses-> type LoggerInterface:0",
        "unknown src/Controller/Blog.php:0 -uses-> type Mailer:0",
        "unknown src/Controller/Blog.php:0 -uses-> type Mailer:0"}},
      {"built-in types in any letter case are no services",
       "public function __construct(int $a, Array $b, CALLABLE $c, Iterable $d, NULL $e) {}\n",
       {},
       {}},
      {"a parameter list ends at its first parenthesis; each constructor reports its own types",
       "public function __construct(Foo $a = new Foo(), Bar $b) {}\n"
       "function __construct(Foo $c) {}\n",
       {},
       {"unknown src/Controller/Blog.php:0 -uses-> type Foo:0",
        "unknown src/Controller/Blog.php:0 -uses-> type Foo:0"}},
  };
  // The PHP extractor gives the baseline whose output every case subtracts.
  const auto php = phpext::NewExtractor();
  const auto ex = NewExtractor();
  for (const auto& c : cases) {
    auto phpSyms = php->ExtractSymbols(kIn, c.content);
    auto syms = ex->ExtractSymbols(kIn, c.content);
    ASSERT_TRUE(syms.ok()) << c.name;
    // Only the tail past the PHP output is compared, so symbols both extractors report are not
    // checked here.
    EXPECT_EQ(dumpSymbols(addedAfter(*phpSyms, *syms), kOut), c.symbols) << c.name;
    auto phpRels = php->ExtractRelations(kIn, c.content);
    auto rels = ex->ExtractRelations(kIn, c.content);
    ASSERT_TRUE(rels.ok()) << c.name;
    EXPECT_EQ(dumpRelations(addedAfter(*phpRels, *rels), kOut), c.relations) << c.name;
  }
}

// An empty string from patternError means every pattern compiled.
TEST(SymfonyExtractor, PatternsCompile) { EXPECT_EQ(patternError(), ""); }

}  // namespace
}  // namespace tarnwick::outline::symfonyext
