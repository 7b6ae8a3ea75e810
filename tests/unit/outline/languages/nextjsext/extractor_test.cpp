/*
 * Tests the NextJS extractor's name, its file extensions and the symbols and relations it reads
 * from script text. The `Declarations` and `Relations` tables run through
 * `scripttest::runScriptCases`. The interface test loops over file names to show that only
 * TypeScript extensions, in any letter case, give interface symbols and extends relations. The
 * last test calls `Extract` directly on one layout file in `ResolveMode::Scoped` and
 * `ResolveMode::Name` and compares the two.
 */
#include "outline/languages/nextjsext/extractor.h"

#include <gtest/gtest.h>

#include "../script_cases.h"

namespace tarnwick::outline::nextjsext {
namespace {

using scripttest::ScriptCase;

// Besides the name, this test fixes the extension list in its exact order, since the vector
// comparison is order-sensitive.
TEST(NextjsExtractor, Identity) {
  EXPECT_EQ(patternError(), "");
  auto e = NewExtractor();
  EXPECT_EQ(e->Language(), "NextJS");
  EXPECT_EQ(e->FileExtensions(), (std::vector<std::string>{"jsx", "tsx", "js", "ts"}));
}

TEST(NextjsExtractor, Declarations) {
  // The expected symbols are not in source order. Convention exports such as `getServerSideProps`
  // and route handlers come before arrow handlers, pages and other functions, and classes come
  // last as types. Directives appear once each, only at a line start (after optional spaces), with
  // or without a semicolon.
  const std::vector<ScriptCase> cases = {
      {"empty file", "app/page.tsx", "", {}, {}},
      {"directives once each", "app/page.tsx", "'use client';\n\"use client\";\n  'use server'\nx = 'use client'\n",
       {"constant use client:1", "constant use server:3"}, {}},
      {"convention names first; default before async is a plain function", "app/page.tsx",
       "export default async function generateMetadata() {}\nexport async function getServerSideProps(ctx) {}\n"
       "export default function middleware(req) {}\n",
       {"function getServerSideProps:2", "function middleware:3", "function generateMetadata:1"}, {}},
      {"route handlers, and a capitalised arrow handler", "app/page.tsx",
       "export const DELETE = async () => {}\nexport async function GET(request: Request) {\n}\n"
       "export function POST(req) {\n}\n",
       {"function GET:2", "function POST:4", "function DELETE:1"}, {}},
      {"pages, arrow components, other functions, classes", "app/page.tsx",
       "function formatDate(d) {\n}\nconst Sidebar = () => (\n  <Nav />\n);\nexport default function Page({ params }) {\n}\n"
       "class Store {}\n",
       {"function Page:6", "function Sidebar:3", "function formatDate:1", "type Store:8"},
       {"function formatDate:1 -uses-> function Nav:4"}},
  };
  // The third argument is the slash path the expected lines are written against; every case here
  // uses it, and the CRLF case below passes it a backslashed path.
  scripttest::runScriptCases(*NewExtractor(), cases, "app/page.tsx");
}

TEST(NextjsExtractor, Relations) {
  // In these expectations, rendered elements become uses and hooks become calls. A function
  // rendering itself gives no relation, `require` calls give no import, and two imports from one
  // module give one import line.
  const std::vector<ScriptCase> cases = {
      {"rendered elements and hooks of a page", "app/page.tsx",
       "export default function Page() { const router = useRouter(); return <Layout><Header /></Layout> }\n",
       {"function Page:1"}, {"function Page:1 -uses-> function Layout:1", "function Page:1 -uses-> function Header:1",
                           "function Page:1 -calls-> function useRouter:1"}},
      {"arrow components are never sources; requires are not imports", "app/page.tsx",
       "import Link from 'next/link'\nimport Link2 from 'next/link'\nconst x = require('y')\n"
       "const Nav = () => <Link href=\"/\">Home</Link>;\n",
       {"function Nav:4"}, {"unknown app/page.tsx:0 -imports-> unknown link:0 file=next/link"}},
      {"every declared function is a source, self left out", "app/page.tsx",
       "function helper() {\n  useThing();\n  return <helper />;\n}\nfunction Card() {\n  return <Card><Body /></Card>;\n}\n",
       {"function helper:1", "function Card:5"}, {"function helper:1 -calls-> function useThing:2",
                                              "function Card:5 -uses-> function Body:6"}},
      {"CRLF line ends and backslashes in the path", "app\\page.tsx",
       "'use client'\r\nimport a from './a'\r\n\r\nexport default function Page() {\r\n  useState();\r\n}\r\n",
       {"constant use client:1", "function Page:4"}, {"unknown app/page.tsx:0 -imports-> unknown a:0 file=./a",
                                                  "function Page:4 -calls-> function useState:5"}},
  };
  scripttest::runScriptCases(*NewExtractor(), cases, "app/page.tsx");
}

// In .ts and .tsx files interfaces with an extends list become symbols after the rest, and
// their inheritance follows every other relation; .js and .jsx files have no interfaces.
TEST(NextjsExtractor, InterfaceInheritance) {
  const char* content =
      "import type { Metadata } from 'next'\n/* interface Old extends Gone { */\n"
      "export interface PageProps extends Base<{ id: string }> {}\n"
      "export default function Page(p: PageProps) {\n  return <Shell />;\n}\n";
  // The upper-case .TSX entry shows that the extension test ignores letter case.
  for (const char* file : {"app/page.ts", "app/page.tsx", "app/page.TSX"}) {
    // The import's source is the file symbol, which is named by the path, so the expected line is
    // rebuilt for each file.
    const std::string imports = "unknown " + std::string(file) + ":0 -imports-> unknown next:0";
    scripttest::runScriptCases(*NewExtractor(),
                               {{file, file, content, {"function Page:4", "interface PageProps:3"},
                                 {imports, "function Page:4 -uses-> function Shell:5",
                                  "interface PageProps:3 -extends-> unknown Base:3"}}},
                               file);
  }
  // The same text under .js and .jsx gives neither the interface symbol nor its extends relation,
  // while the function and its relations stay the same.
  for (const char* file : {"app/page.js", "app/page.jsx"}) {
    const std::string imports = "unknown " + std::string(file) + ":0 -imports-> unknown next:0";
    scripttest::runScriptCases(
        *NewExtractor(),
        {{file, file, content, {"function Page:4"}, {imports, "function Page:4 -uses-> function Shell:5"}}}, file);
  }
}

// Arrow components whose headers the line pattern cannot read are symbols under scoped
// resolution only; there the bodies say what each renders, by name matching nothing.
TEST(NextjsExtractor, TypedArrowComponentsUnderScopedResolution) {
  // `Shell`'s typed header spans three lines, and `Avatar` wraps its arrow in `forwardRef` with
  // type arguments. `Sidebar` is the plain arrow form, and `theme = memo(Inner)` is expected to
  // give no symbol in either mode.
  const char* content =
      "export const Shell = ({\n  children,\n}: { children: React.ReactNode }): React.JSX.Element => {\n"
      "  return <Frame>{children}</Frame>;\n};\nconst Avatar = forwardRef<HTMLImageElement, Props>((p, ref) => <img />);\n"
      "const Sidebar = () => (\n  <Nav />\n);\nconst theme = memo(Inner);\n";
  auto scoped = NewExtractor(ResolveMode::Scoped)->Extract("app/layout.tsx", content);
  auto byName = NewExtractor(ResolveMode::Name)->Extract("app/layout.tsx", content);
  // Both results are checked together, so a failure does not show which mode failed.
  ASSERT_TRUE(scoped.ok() && byName.ok());
  EXPECT_EQ(testdump::dumpSymbols(scoped->symbols, "app/layout.tsx"),
            (testdump::Lines{"function Shell:1", "function Avatar:6", "function Sidebar:7"}));
  // By name, only the plain arrow `Sidebar` is read, as its symbol list shows.
  EXPECT_EQ(testdump::dumpSymbols(byName->symbols, "app/layout.tsx"), (testdump::Lines{"function Sidebar:7"}));
  EXPECT_EQ(
      testdump::dumpRelations(scoped->relations, "app/layout.tsx"),
      (testdump::Lines{"function Avatar:6 -calls-> function forwardRef:6", "function Shell:1 -uses-> function Frame:4",
                       "function Sidebar:7 -uses-> function Nav:8"}));
  // By name, not even `Sidebar`'s rendering of `Nav` becomes a relation, while scoped mode gives
  // all three.
  EXPECT_EQ(byName->relations, std::vector<Relation>{});
}

}  // namespace
}  // namespace tarnwick::outline::nextjsext
