#include "outline/languages/reactext/extractor.h"

#include <gtest/gtest.h>

#include "../script_cases.h"

namespace tarnwick::outline::reactext {
namespace {

using scripttest::ScriptCase;

TEST(ReactExtractor, Identity) {
  EXPECT_EQ(patternError(), "");
  auto e = NewExtractor();
  EXPECT_EQ(e->Language(), "React");
  EXPECT_EQ(e->FileExtensions(), (std::vector<std::string>{"jsx", "tsx"}));
}

TEST(ReactExtractor, Declarations) {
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
  const char* content =
      "interface Props extends BaseProps, React.HTMLAttributes<HTMLDivElement> {\n  title: string;\n}\n"
      "interface BaseProps {}\nexport function Card(p: Props) {\n  return <Box />;\n}\n";
  scripttest::runScriptCases(*NewExtractor(),
                             {{"tsx", "src/Card.tsx", content, {"function Card:5", "interface Props:1"},
                               {"function Card:5 -uses-> function Box:6",
                                "interface Props:1 -extends-> interface BaseProps:4",
                                "interface Props:1 -extends-> unknown React.HTMLAttributes:1"}}},
                             "src/Card.tsx");
  scripttest::runScriptCases(
      *NewExtractor(),
      {{"jsx", "src/Card.jsx", content, {"function Card:5"}, {"function Card:5 -uses-> function Box:6"}}},
      "src/Card.jsx");
}

}  // namespace
}  // namespace tarnwick::outline::reactext
