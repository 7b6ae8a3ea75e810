/*
 * These tests cover the React extractor on .jsx and .tsx sources. Each ScriptCase row gives a
 * trace name, a path, the content, and the symbol and relation dump lines it must produce, and
 * runScriptCases checks every row against one extractor. The Identity test checks that the
 * extractor's own patterns and the shared arrow-component patterns compiled. Further tests show
 * that interfaces are read only in .tsx files, and that scoped mode finds typed arrow components
 * the line pattern misses while name mode keeps the pattern's answer. The last test shows that
 * such a component still gets a region of its own.
 */
#include "outline/languages/reactext/extractor.h"

#include <gtest/gtest.h>

#include "../script_cases.h"
#include "outline/languages/arrow_components.h"

namespace tarnwick::outline::reactext {
namespace {

using scripttest::ScriptCase;

TEST(ReactExtractor, Identity) {
  // An empty pattern error means every pattern compiled. The shared arrow-component patterns are
  // checked along with React's own.
  EXPECT_EQ(patternError(), "");
  EXPECT_EQ(scriptcommon::arrowComponentPatternError(), "");
  auto e = NewExtractor();
  EXPECT_EQ(e->Language(), "React");
  EXPECT_EQ(e->FileExtensions(), (std::vector<std::string>{"jsx", "tsx"}));
}

TEST(ReactExtractor, Declarations) {
  // Symbols are listed in pass order, not source order. The last row shows this: B:4, then A:3,
  // then K:2, then useX:1. Hooks such as useAuth become symbols, but the useContext call inside
  // one yields no relation. Lower-case function and arrow names yield no symbol.
  const std::vector<ScriptCase> cases = {
      {"empty file", "src/App.tsx", "", {}, {}},
      {"capitalised function components only", "src/App.tsx", "export default function App() {\n}\nfunction app() {\n}\n",
       {"function App:1"}, {}},
      {"arrow components, wrapped or typed; a plain wrapper call is none", "src/App.tsx",
       "const Button = React.memo((props) => {\n});\nexport const Card: FC<Props> = ({ title }) => {\n};\n"
       "const Input = React.forwardRef((props, ref) => (\n  <input />\n));\nconst Wrapped = memo(Inner);\n",
       {"function Button:1", "function Card:3", "function Input:5"}, {}},
      {"class components and what they extend", "src/App.tsx",
       "class Clock extends React.Component {\n}\nclass Timer extends PureComponent {\n}\nclass Store extends Base {\n}\n",
       {"type Clock:1", "type Timer:3"}, {"type Clock:1 -extends-> type React.Component:0",
                                      "type Timer:3 -extends-> type PureComponent:0",
                                      "type Timer:3 -extends-> type Base:0"}},
      {"hooks are symbols but never sources", "src/App.tsx",
       "function useAuth() {\n  useContext(Ctx);\n}\nexport const useCart = () => {\n};\nfunction useful() {\n}\n",
       {"function useAuth:1", "function useCart:4"}, {}},
      {"passes in order: components, arrows, classes, hooks", "src/App.tsx",
       "const useX = () => 1;\nclass K extends Component {}\nconst A = () => null;\nfunction B() {}\n",
       {"function B:4", "function A:3", "type K:2", "function useX:1"}, {"type K:2 -extends-> type Component:0"}},
  };
  scripttest::runScriptCases(*NewExtractor(), cases, "src/App.tsx");
}

TEST(ReactExtractor, Relations) {
  const std::vector<ScriptCase> cases = {
      {"imports, not requires", "src/App.tsx",
       "import x from \"./components/Nav\"\nimport React from 'react'\nimport 'react'\nconst y = require('y')\n", {},
       {"unknown src/App.tsx:0 -imports-> unknown Nav:0 file=./components/Nav",
        "unknown src/App.tsx:0 -imports-> unknown react:0"}},
      {"a component's region ends where the next one is declared", "src/App.tsx",
       "const Header = () => (\n  <div><Logo /></div>\n);\nexport default function Page() {\n  return <Header />;\n}\n",
       {"function Page:4", "function Header:1"}, {"function Header:1 -uses-> function Logo:2",
                                              "function Page:4 -uses-> function Header:5"}},
      {"capitalised tags once each, dotted whole, self left out", "src/App.tsx",
       "function List() {\n  return <div><Header /><Header title=\"x\" /><Modal.Footer></div>;\n  <List />\n}\n",
       {"function List:1"}, {"function List:1 -uses-> function Header:2",
                           "function List:1 -uses-> function Modal.Footer:2"}},
      {"every callee starting with use, uses before calls", "src/App.tsx",
       "function Form() {\n  const [a, setA] = useState(0); useEffect(() => {}, []); user(); fetchData();\n"
       "  useState(1);\n  return <Field />;\n}\n",
       {"function Form:1"},
       {"function Form:1 -uses-> function Field:4", "function Form:1 -calls-> function useState:2",
        "function Form:1 -calls-> function useEffect:2", "function Form:1 -calls-> function user:2"}},
      {"CRLF line ends and backslashes in the path", "src\\App.tsx",
       "import a from './a'\r\n\r\nexport const Box = ({ x }) => {\r\n  useMemo(x);\r\n  return <Inner />;\r\n};\r\n",
       {"function Box:3"}, {"unknown src/App.tsx:0 -imports-> unknown a:0 file=./a",
                          "function Box:3 -uses-> function Inner:5", "function Box:3 -calls-> function useMemo:4"}},
  };
  scripttest::runScriptCases(*NewExtractor(), cases, "src/App.tsx");
}

// In .tsx files interfaces with an extends list become symbols, after the components and
// hooks, and their inheritance follows every other relation; .jsx files have no interfaces.
TEST(ReactExtractor, InterfaceInheritance) {
  // BaseProps has no extends list, so it is no symbol, yet the relation from Props still names it
  // as an interface. React.HTMLAttributes is not declared here and comes out unknown.
  const char* content =
      "interface Props extends BaseProps, React.HTMLAttributes<HTMLDivElement> {\n  title: string;\n}\n"
      "interface BaseProps {}\nexport function Card(p: Props) {\n  return <Box />;\n}\n";
  scripttest::runScriptCases(*NewExtractor(),
                             {{"tsx", "src/Card.tsx", content, {"function Card:5", "interface Props:1"},
                               {"function Card:5 -uses-> function Box:6",
                                "interface Props:1 -extends-> interface BaseProps:4",
                                "interface Props:1 -extends-> unknown React.HTMLAttributes:1"}}},
                             "src/Card.tsx");
  // The same content as a .jsx file gives only the component and its tag. No interface symbol or
  // inheritance appears.
  scripttest::runScriptCases(
      *NewExtractor(),
      {{"jsx", "src/Card.jsx", content, {"function Card:5"}, {"function Card:5 -uses-> function Box:6"}}},
      "src/Card.jsx");
}

// A `;` between the members of an object type argument does not end the header.
TEST(ReactExtractor, InterfaceWithObjectTypeArgument) {
  // The ";" characters sit inside the braces of the type argument. The header is still read to its
  // end, so the extends target is found.
  scripttest::runScriptCases(
      *NewExtractor(),
      {{"tsx", "src/Ctx.tsx", "export interface Provider<T> extends FunctionComponent<{ value: T; children?: Node; }> {}\n",
        {"interface Provider:1"}, {"interface Provider:1 -extends-> unknown FunctionComponent:1"}}},
      "src/Ctx.tsx");
}

// Arrow components whose headers the line pattern cannot read: scoped resolution reads them,
// name matching keeps the pattern's answer. Each row: the file, then the components each mode
// lists.
TEST(ReactExtractor, TypedArrowComponentsUnderScopedResolution) {
  struct Case {
    const char* what;
    const char* content;
    testdump::Lines scoped;
    testdump::Lines byName;
  };
  // Most rows list nothing under name mode, because the line pattern cannot read these headers.
  // The Card row is one the pattern reads, and both modes list it. The last row must yield no
  // component in either mode.
  const std::vector<Case> cases = {
      {"parameters over several lines and a return type",
       "export const QueryClientProvider = ({\n  client,\n  children,\n}: QueryClientProviderProps): React.JSX.Element => {\n"
       "  useEffect(() => {});\n  return <Ctx.Provider value={client}>{children}</Ctx.Provider>;\n};\n",
       {"function QueryClientProvider:1"}, {}},
      {"generic parameters, with and without a constraint",
       "export const List = <T,>({ items }: ListProps<T>) => <ul />;\n"
       "const Table = <R extends Row = Row>(props: { rows: R[]; onPick: (r: R) => void }): JSX.Element | null =>\n  null;\n",
       {"function List:1", "function Table:2"}, {}},
      {"a parameter default holding parentheses and a string with a bracket",
       "const Field = ({ value = f(1) + 2, label = \")\" }) => <input />;\n", {"function Field:1"}, {}},
      {"memo and forwardRef wrappers, with type arguments, around anything",
       "const Wrapped = memo(Inner);\nexport const Box = forwardRef<HTMLDivElement, React.ComponentProps<'div'>>(function Box(\n"
       "  props,\n  ref,\n) {\n  return <div ref={ref} />;\n});\nconst Row = React.memo(\n  RowImpl,\n);\n",
       {"function Wrapped:1", "function Box:2", "function Row:8"}, {}},
      {"the line pattern's own matches keep their entry",
       "export const Card: FC<Props> = ({ title }) => {\n};\n", {"function Card:1"}, {"function Card:1"}},
      {"must not match: lower-case names, other values, calls, plain expressions, a comparison",
       "const button = () => null;\nconst Theme = createContext<Value | null>(null);\nconst Styled = styled.div`\n`;\n"
       "const Pair = (a, b);\nconst Config = { a: () => 1 };\nconst Big = a < b;\nconst Lazy = lazyLoad(() => 1);\n",
       {}, {}},
  };
  const auto scoped = NewExtractor(ResolveMode::Scoped);
  const auto byName = NewExtractor(ResolveMode::Name);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same content is read in both modes and each dump is compared with its own column.
    auto s = scoped->Extract("src/App.tsx", c.content);
    auto n = byName->Extract("src/App.tsx", c.content);
    ASSERT_TRUE(s.ok() && n.ok());
    EXPECT_EQ(testdump::dumpSymbols(s->symbols, "src/App.tsx"), c.scoped);
    EXPECT_EQ(testdump::dumpSymbols(n->symbols, "src/App.tsx"), c.byName);
  }
}

// A component found only by the scoped reading is a source like any other: its region starts
// after its header and ends at the next component.
TEST(ReactExtractor, TypedArrowComponentRegions) {
  const char* content =
      "export const Provider = ({\n  children,\n}: Props): JSX.Element => {\n  useStore();\n  return <Shell>{children}</Shell>;\n};\n"
      "export function Page() {\n  return <Provider><Body /></Provider>;\n}\n";
  auto got = NewExtractor(ResolveMode::Scoped)->Extract("src/App.tsx", content);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(testdump::dumpRelations(got->relations, "src/App.tsx"),
            (testdump::Lines{
                "function Provider:1 -calls-> function useStore:4", "function Provider:1 -uses-> function Shell:5",
                "function Page:7 -uses-> function Provider:8", "function Page:7 -uses-> function Body:8"}));
}

}  // namespace
}  // namespace tarnwick::outline::reactext
