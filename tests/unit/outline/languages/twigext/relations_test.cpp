// Relations of whole Twig projects, through the plain extractor's ExtractProject.
#include "outline/languages/twigext/relations.h"

#include <gtest/gtest.h>

#include "outline/languages/twigext/extractor.h"
#include "twig_fixture.h"

namespace tarnwick::outline::twigext {
namespace {

using testing::dumpRelations;
using testing::dumpSymbols;
using testing::tempProject;

const std::string forms = "{% macro input(name) %}{% endmacro %}";

// Writes the files into a fresh temporary project, extracts it with the plain extractor, and
// prints the relations or the error text.
std::string projectRelations(const std::map<std::string, std::string>& files) {
  tempProject p(files);
  auto r = NewExtractor()->ExtractProject(p.root());
  if (!r.ok()) return "error: " + r.error().message;
  return dumpRelations(r->relations);
}

// In the expected text, templates appear in walk order, each with its relations in document order.
// Block-to-block extends edges come after all the others, as in the parent() case where solo's
// declares edge precedes page's block extends edge.
TEST(TwigRelations, ProjectTable) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;
    std::string want;
  } cases[] = {
      {"extends a missing parent: synthesized template and block",
       {{"templates/page.html.twig", "{% extends 'base.html.twig' %}\n{% block content %}{% endblock %}"}},
       "template templates/page.html.twig:0 -extends-> template templates/base.html.twig:0\n"
       "template templates/page.html.twig:0 -declares-> block content:2 file=templates/page.html.twig\n"
       "block content:2 file=templates/page.html.twig -extends-> block content:0 file=templates/base.html.twig\n"},
      {"extends a known parent",
       {{"templates/base.html.twig", "<html>\n\n{% block content %}{% endblock %}"},
        {"templates/page.html.twig", "{% extends 'base.html.twig' %}\n{% block content %}{% endblock %}"}},
       "template templates/base.html.twig:0 -declares-> block content:3 file=templates/base.html.twig\n"
       "template templates/page.html.twig:0 -extends-> template templates/base.html.twig:0\n"
       "template templates/page.html.twig:0 -declares-> block content:2 file=templates/page.html.twig\n"
       "block content:2 file=templates/page.html.twig -extends-> block content:3 file=templates/base.html.twig\n"},
      {"import as alias, then macro calls through it",
       {{"templates/forms.html.twig", forms},
        {"templates/page.html.twig", "{% import 'forms.html.twig' as forms %}\n{{ forms.input('q') }}\n{{ forms.missing() }}"}},
       "template templates/forms.html.twig:0 -declares-> macro input:1 file=templates/forms.html.twig\n"
       "template templates/page.html.twig:0 -imports-> template templates/forms.html.twig:0\n"
       "template templates/page.html.twig:0 -calls-> macro input:1 file=templates/forms.html.twig\n"
       "template templates/page.html.twig:0 -calls-> macro missing:3 file=templates/forms.html.twig\n"},
      {"_self: an alias of _self binds nothing, _self.x() calls the own macro",
       {{"templates/page.html.twig",
         "{% macro field() %}{% endmacro %}\n{% import _self as m %}{{ m.field() }}\n{{ _self.field() }}{{ _self.other() }}"}},
       "template templates/page.html.twig:0 -declares-> macro field:1 file=templates/page.html.twig\n"
       "template templates/page.html.twig:0 -calls-> macro field:1 file=templates/page.html.twig\n"
       "template templates/page.html.twig:0 -calls-> macro other:3 file=templates/page.html.twig\n"},
      {"from-import with alias",
       {{"templates/forms.html.twig", forms},
        {"templates/page.html.twig", "{% from 'forms.html.twig' import input as field, nope %}\n{{ field() }}{{ nope() }}{{ input() }}"}},
       "template templates/forms.html.twig:0 -declares-> macro input:1 file=templates/forms.html.twig\n"
       "template templates/page.html.twig:0 -imports-> macro input:1 file=templates/forms.html.twig\n"
       "template templates/page.html.twig:0 -imports-> macro nope:1 file=templates/forms.html.twig\n"
       "template templates/page.html.twig:0 -calls-> macro input:1 file=templates/forms.html.twig\n"
       "template templates/page.html.twig:0 -calls-> macro nope:2 file=templates/forms.html.twig\n"},
      {"parent() inside a block only, and only with a parent",
       {{"templates/base.html.twig", "{% block b %}{% endblock %}"},
        {"templates/page.html.twig", "{% extends 'base.html.twig' %}{% block b %}{{ parent() }}{% endblock %}{{ parent() }}"},
        {"templates/solo.html.twig", "{% block b %}{{ parent() }}{% endblock %}"}},
       "template templates/base.html.twig:0 -declares-> block b:1 file=templates/base.html.twig\n"
       "template templates/page.html.twig:0 -extends-> template templates/base.html.twig:0\n"
       "template templates/page.html.twig:0 -declares-> block b:1 file=templates/page.html.twig\n"
       "block b:1 file=templates/page.html.twig -calls-> block b:1 file=templates/base.html.twig\n"
       "template templates/solo.html.twig:0 -declares-> block b:1 file=templates/solo.html.twig\n"
       "block b:1 file=templates/page.html.twig -extends-> block b:1 file=templates/base.html.twig\n"},
      {"block(): own block, else the parent's, never a variable",
       {{"templates/base.html.twig", "{% block title %}{% endblock %}"},
        {"templates/page.html.twig",
         "{% extends 'base.html.twig' %}{% block body %}{{ block('body') }}{{ block('title') }}{{ block('none') }}"
         "{{ block(var) }}{% endblock %}"},
        {"templates/solo.html.twig", "{{ block('x') }}"}},
       "template templates/base.html.twig:0 -declares-> block title:1 file=templates/base.html.twig\n"
       "template templates/page.html.twig:0 -extends-> template templates/base.html.twig:0\n"
       "template templates/page.html.twig:0 -declares-> block body:1 file=templates/page.html.twig\n"
       "block body:1 file=templates/page.html.twig -calls-> block body:1 file=templates/page.html.twig\n"
       "block body:1 file=templates/page.html.twig -calls-> block title:1 file=templates/base.html.twig\n"
       "block body:1 file=templates/page.html.twig -calls-> block none:0 file=templates/base.html.twig\n"
       "block body:1 file=templates/page.html.twig -extends-> block body:0 file=templates/base.html.twig\n"},
      {"include() and source() functions; include arrays; repeated includes count once",
       {{"templates/page.html.twig",
         "{{ include('partials/nav.html.twig') }}{{ source('x.svg') }}{{ include(name) }}\n"
         "{% include ['a.html.twig', 'b.html.twig'] with {x: 'no.html.twig'} %}\n"
         "{% block b %}{% include 'a.html.twig' %}{% include 'a.html.twig' only %}{% endblock %}"}},
       "template templates/page.html.twig:0 -uses-> template templates/partials/nav.html.twig:0\n"
       "template templates/page.html.twig:0 -uses-> template templates/x.svg:0\n"
       "template templates/page.html.twig:0 -uses-> template templates/a.html.twig:0\n"
       "template templates/page.html.twig:0 -uses-> template templates/b.html.twig:0\n"
       "template templates/page.html.twig:0 -declares-> block b:3 file=templates/page.html.twig\n"
       "block b:3 file=templates/page.html.twig -uses-> template templates/a.html.twig:0\n"},
      {"an import inside a body is visible only there; one after a block not inside it",
       {{"templates/forms.html.twig", forms},
        {"templates/page.html.twig",
         "{% block b %}{{ f.input() }}{% endblock %}{% if x %}{% import 'forms.html.twig' as f %}{{ f.input() }}"
         "{% endif %}{{ f.input() }}"}},
       "template templates/forms.html.twig:0 -declares-> macro input:1 file=templates/forms.html.twig\n"
       "template templates/page.html.twig:0 -declares-> block b:1 file=templates/page.html.twig\n"
       "template templates/page.html.twig:0 -imports-> template templates/forms.html.twig:0\n"
       "template templates/page.html.twig:0 -calls-> macro input:1 file=templates/forms.html.twig\n"},
      {"own macros by plain name; filters are no relations, calls in their arguments are",
       {{"templates/forms.html.twig", forms},
        {"templates/page.html.twig",
         "{% import 'forms.html.twig' as forms %}{% macro m() %}{{ m() }}{% endmacro %}{{ x|trans }}"
         "{{ x|default(forms.input()) }}{{ unknown() }}"}},
       "template templates/forms.html.twig:0 -declares-> macro input:1 file=templates/forms.html.twig\n"
       "template templates/page.html.twig:0 -imports-> template templates/forms.html.twig:0\n"
       "template templates/page.html.twig:0 -declares-> macro m:1 file=templates/page.html.twig\n"
       "macro m:1 file=templates/page.html.twig -calls-> macro m:1 file=templates/page.html.twig\n"
       "template templates/page.html.twig:0 -calls-> macro input:1 file=templates/forms.html.twig\n"},
      {"embed uses its template; blocks in its body belong to the template; use tags",
       {{"templates/page.html.twig",
         "{% use 'blocks.html.twig' %}{% embed 'card.html.twig' with {title: 'T'} %}{% block inner %}"
         "{% endblock %}{% endembed %}"}},
       "template templates/page.html.twig:0 -uses-> template templates/blocks.html.twig:0\n"
       "template templates/page.html.twig:0 -uses-> template templates/card.html.twig:0\n"
       "template templates/page.html.twig:0 -declares-> block inner:1 file=templates/page.html.twig\n"},
      {"an extends tag nested in a body still sets the parent",
       {{"templates/base.html.twig", "{% block b %}{% endblock %}"},
        {"templates/page.html.twig", "{% if c %}{% extends 'base.html.twig' %}{% endif %}{% block b %}{% endblock %}"}},
       "template templates/base.html.twig:0 -declares-> block b:1 file=templates/base.html.twig\n"
       "template templates/page.html.twig:0 -extends-> template templates/base.html.twig:0\n"
       "template templates/page.html.twig:0 -declares-> block b:1 file=templates/page.html.twig\n"
       "block b:1 file=templates/page.html.twig -extends-> block b:1 file=templates/base.html.twig\n"},
      {"the short block form is analysed like a print",
       {{"templates/forms.html.twig", forms},
        {"templates/page.html.twig", "{% import 'forms.html.twig' as f %}\n{% block title f.input('x') %}"}},
       "template templates/forms.html.twig:0 -declares-> macro input:1 file=templates/forms.html.twig\n"
       "template templates/page.html.twig:0 -imports-> template templates/forms.html.twig:0\n"
       "template templates/page.html.twig:0 -declares-> block title:2 file=templates/page.html.twig\n"
       "block title:2 file=templates/page.html.twig -calls-> macro input:1 file=templates/forms.html.twig\n"},
  };
  // The call inside block b comes before the import and gives nothing, and the later
  // template-level calls collapse into a single edge. A recursive call inside macro m starts from
  // the macro. A filter alone gives no edge, but a macro call in a filter's argument does, and an
  // unknown function gives nothing. Blocks inside an embed are declared by the page. An extends
  // inside an if still sets the parent, and a short block's expression gives calls from the block.
  for (const auto& c : cases) EXPECT_EQ(projectRelations(c.files), c.want) << c.name;
}

TEST(TwigRelations, SymbolsInWalkAndDocumentOrder) {
  // The walk sorts names within each directory and enters a directory at its name's place. In
  // templates/, "a" sorts before "a.html.twig", which it prefixes, so templates/a/c.html.twig is
  // listed first. Within a file, symbols follow the document, with the outer block y before the
  // nested x, and the repeated block q is listed once.
  tempProject p({{"templates/b.html.twig", "{% macro z() %}{% endmacro %}\n{% block y %}{% block x %}{% endblock %}{% endblock %}"},
                 {"templates/a/c.html.twig", "{% block q %}{% endblock %}{% block q %}{% endblock %}"},
                 {"templates/a.html.twig", ""}});
  auto r = NewExtractor()->ExtractProject(p.root());
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(dumpSymbols(r->symbols),
            "template templates/a/c.html.twig:0\n"
            "block q:1 file=templates/a/c.html.twig\n"
            "template templates/a.html.twig:0\n"
            "template templates/b.html.twig:0\n"
            "macro z:1 file=templates/b.html.twig\n"
            "block y:2 file=templates/b.html.twig\n"
            "block x:2 file=templates/b.html.twig\n");
}

TEST(TwigRelations, BuilderKeepsTheFirstOfEachKey) {
  relationBuilder b;
  Symbol t{"a.twig", "template", "a.twig", 0, ""};
  b.add(t, Symbol{"m", "macro", "f.twig", 3, ""}, "calls");
  b.add(t, Symbol{"m", "macro", "f.twig", 9, ""}, "calls");   // same key: lines do not count
  b.add(t, Symbol{"m", "macro", "f.twig", 9, ""}, "imports");  // another kind
  b.add(t, Symbol{"m", "macro", "g.twig", 9, ""}, "calls");    // another file
  b.add(Symbol{"a.twig", "template", "", 0, ""}, Symbol{"x", "macro", "", 0, ""}, "calls");
  ASSERT_EQ(b.relations().size(), 4u);
  EXPECT_EQ(b.relations()[0].To.Line, 3);
}

}  // namespace
}  // namespace tarnwick::outline::twigext
