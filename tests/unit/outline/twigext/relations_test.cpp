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

// Writes the files under a temporary root, runs the plain extractor's ExtractProject on it and
// returns the relation dump. A failure comes back as "error: " plus the message, so it shows up as
// a mismatch against the expected text and the rest of the table still runs.
std::string projectRelations(const std::map<std::string, std::string>& files) {
  tempProject p(files);
  auto r = NewExtractor()->ExtractProject(p.root());
  if (!r.ok()) return "error: " + r.error().message;
  return dumpRelations(r->relations);
}

TEST(TwigRelations, ProjectTable) {
  struct Case {
    std::string name;
    // Paths are relative to the project root, and each file is written with exactly the content
    // given.
    std::map<std::string, std::string> files;
    // The cases show that relations are grouped file by file. Each block-to-parent-block extends
    // relation comes after all of them: in the parent() case, page's b extends base's b is listed
    // only after solo's declares.
    std::string want;
  } cases[] = {
      {"extends a missing parent: synthesized template and block",
       {{"templates/page.html.twig", "{% extends 'base.html.twig' %}\n{% block content %}{% endblock %}"}},
       "T:templates/page.html.twig extends T:templates/base.html.twig\n"
       "T:templates/page.html.twig declares B:templates/page.html.twig#content@2\n"
       "B:templates/page.html.twig#content@2 extends B:templates/base.html.twig#content@0\n"},
      {"extends a known parent",
       {{"templates/base.html.twig", "<html>\n\n{% block content %}{% endblock %}"},
        {"templates/page.html.twig", "{% extends 'base.html.twig' %}\n{% block content %}{% endblock %}"}},
       "T:templates/base.html.twig declares B:templates/base.html.twig#content@3\n"
       "T:templates/page.html.twig extends T:templates/base.html.twig\n"
       "T:templates/page.html.twig declares B:templates/page.html.twig#content@2\n"
       "B:templates/page.html.twig#content@2 extends B:templates/base.html.twig#content@3\n"},
      {"import as alias, then macro calls through it",
       {{"templates/forms.html.twig", forms},
        {"templates/page.html.twig", "{% import 'forms.html.twig' as forms %}\n{{ forms.input('q') }}\n{{ forms.missing() }}"}},
       "T:templates/forms.html.twig declares M:templates/forms.html.twig#input@1\n"
       "T:templates/page.html.twig imports T:templates/forms.html.twig\n"
       "T:templates/page.html.twig calls M:templates/forms.html.twig#input@1\n"
       "T:templates/page.html.twig calls M:templates/forms.html.twig#missing@3\n"},
      {"_self: an alias of _self binds nothing, _self.x() calls the own macro",
       {{"templates/page.html.twig",
         "{% macro field() %}{% endmacro %}\n{% import _self as m %}{{ m.field() }}\n{{ _self.field() }}{{ _self.other() }}"}},
       "T:templates/page.html.twig declares M:templates/page.html.twig#field@1\n"
       "T:templates/page.html.twig calls M:templates/page.html.twig#field@1\n"
       "T:templates/page.html.twig calls M:templates/page.html.twig#other@3\n"},
      {"from-import with alias",
       {{"templates/forms.html.twig", forms},
        {"templates/page.html.twig", "{% from 'forms.html.twig' import input as field, nope %}\n{{ field() }}{{ nope() }}{{ input() }}"}},
       "T:templates/forms.html.twig declares M:templates/forms.html.twig#input@1\n"
       "T:templates/page.html.twig imports M:templates/forms.html.twig#input@1\n"
       "T:templates/page.html.twig imports M:templates/forms.html.twig#nope@1\n"
       "T:templates/page.html.twig calls M:templates/forms.html.twig#input@1\n"
       "T:templates/page.html.twig calls M:templates/forms.html.twig#nope@2\n"},
      {"parent() inside a block only, and only with a parent",
       {{"templates/base.html.twig", "{% block b %}{% endblock %}"},
        {"templates/page.html.twig", "{% extends 'base.html.twig' %}{% block b %}{{ parent() }}{% endblock %}{{ parent() }}"},
        {"templates/solo.html.twig", "{% block b %}{{ parent() }}{% endblock %}"}},
       "T:templates/base.html.twig declares B:templates/base.html.twig#b@1\n"
       "T:templates/page.html.twig extends T:templates/base.html.twig\n"
       "T:templates/page.html.twig declares B:templates/page.html.twig#b@1\n"
       "B:templates/page.html.twig#b@1 calls B:templates/base.html.twig#b@1\n"
       "T:templates/solo.html.twig declares B:templates/solo.html.twig#b@1\n"
       "B:templates/page.html.twig#b@1 extends B:templates/base.html.twig#b@1\n"},
      {"block(): own block, else the parent's, never a variable",
       {{"templates/base.html.twig", "{% block title %}{% endblock %}"},
        {"templates/page.html.twig",
         "{% extends 'base.html.twig' %}{% block body %}{{ block('body') }}{{ block('title') }}{{ block('none') }}"
         "{{ block(var) }}{% endblock %}"},
        {"templates/solo.html.twig", "{{ block('x') }}"}},
       "T:templates/base.html.twig declares B:templates/base.html.twig#title@1\n"
       "T:templates/page.html.twig extends T:templates/base.html.twig\n"
       "T:templates/page.html.twig declares B:templates/page.html.twig#body@1\n"
       "B:templates/page.html.twig#body@1 calls B:templates/page.html.twig#body@1\n"
       "B:templates/page.html.twig#body@1 calls B:templates/base.html.twig#title@1\n"
       "B:templates/page.html.twig#body@1 calls B:templates/base.html.twig#none@0\n"
       "B:templates/page.html.twig#body@1 extends B:templates/base.html.twig#body@0\n"},
      {"include() and source() functions; include arrays; repeated includes count once",
       {{"templates/page.html.twig",
         "{{ include('partials/nav.html.twig') }}{{ source('x.svg') }}{{ include(name) }}\n"
         "{% include ['a.html.twig', 'b.html.twig'] with {x: 'no.html.twig'} %}\n"
         "{% block b %}{% include 'a.html.twig' %}{% include 'a.html.twig' only %}{% endblock %}"}},
       "T:templates/page.html.twig uses T:templates/partials/nav.html.twig\n"
       "T:templates/page.html.twig uses T:templates/x.svg\n"
       "T:templates/page.html.twig uses T:templates/a.html.twig\n"
       "T:templates/page.html.twig uses T:templates/b.html.twig\n"
       "T:templates/page.html.twig declares B:templates/page.html.twig#b@3\n"
       "B:templates/page.html.twig#b@3 uses T:templates/a.html.twig\n"},
      {"an import inside a body is visible only there; one after a block not inside it",
       {{"templates/forms.html.twig", forms},
        {"templates/page.html.twig",
         "{% block b %}{{ f.input() }}{% endblock %}{% if x %}{% import 'forms.html.twig' as f %}{{ f.input() }}"
         "{% endif %}{{ f.input() }}"}},
       "T:templates/forms.html.twig declares M:templates/forms.html.twig#input@1\n"
       "T:templates/page.html.twig declares B:templates/page.html.twig#b@1\n"
       "T:templates/page.html.twig imports T:templates/forms.html.twig\n"
       "T:templates/page.html.twig calls M:templates/forms.html.twig#input@1\n"},
      {"own macros by plain name; filters are no relations, calls in their arguments are",
       {{"templates/forms.html.twig", forms},
        {"templates/page.html.twig",
         "{% import 'forms.html.twig' as forms %}{% macro m() %}{{ m() }}{% endmacro %}{{ x|trans }}"
         "{{ x|default(forms.input()) }}{{ unknown() }}"}},
       "T:templates/forms.html.twig declares M:templates/forms.html.twig#input@1\n"
       "T:templates/page.html.twig imports T:templates/forms.html.twig\n"
       "T:templates/page.html.twig declares M:templates/page.html.twig#m@1\n"
       "M:templates/page.html.twig#m@1 calls M:templates/page.html.twig#m@1\n"
       "T:templates/page.html.twig calls M:templates/forms.html.twig#input@1\n"},
      {"embed uses its template; blocks in its body belong to the template; use tags",
       {{"templates/page.html.twig",
         "{% use 'blocks.html.twig' %}{% embed 'card.html.twig' with {title: 'T'} %}{% block inner %}"
         "{% endblock %}{% endembed %}"}},
       "T:templates/page.html.twig uses T:templates/blocks.html.twig\n"
       "T:templates/page.html.twig uses T:templates/card.html.twig\n"
       "T:templates/page.html.twig declares B:templates/page.html.twig#inner@1\n"},
      {"an extends tag nested in a body still sets the parent",
       {{"templates/base.html.twig", "{% block b %}{% endblock %}"},
        {"templates/page.html.twig", "{% if c %}{% extends 'base.html.twig' %}{% endif %}{% block b %}{% endblock %}"}},
       "T:templates/base.html.twig declares B:templates/base.html.twig#b@1\n"
       "T:templates/page.html.twig extends T:templates/base.html.twig\n"
       "T:templates/page.html.twig declares B:templates/page.html.twig#b@1\n"
       "B:templates/page.html.twig#b@1 extends B:templates/base.html.twig#b@1\n"},
      {"the short block form is analysed like a print",
       {{"templates/forms.html.twig", forms},
        {"templates/page.html.twig", "{% import 'forms.html.twig' as f %}\n{% block title f.input('x') %}"}},
       "T:templates/forms.html.twig declares M:templates/forms.html.twig#input@1\n"
       "T:templates/page.html.twig imports T:templates/forms.html.twig\n"
       "T:templates/page.html.twig declares B:templates/page.html.twig#title@2\n"
       "B:templates/page.html.twig#title@2 calls M:templates/forms.html.twig#input@1\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(projectRelations(c.files), c.want) << c.name;
}

TEST(TwigRelations, SymbolsInWalkAndDocumentOrder) {
  tempProject p({{"templates/b.html.twig", "{% macro z() %}{% endmacro %}\n{% block y %}{% block x %}{% endblock %}{% endblock %}"},
                 {"templates/a/c.html.twig", "{% block q %}{% endblock %}{% block q %}{% endblock %}"},
                 {"templates/a.html.twig", ""}});
  auto r = NewExtractor()->ExtractProject(p.root());
  ASSERT_TRUE(r.ok()) << r.error().message;
  // a/c.html.twig is listed before a.html.twig although '.' sorts before '/', so files come in the
  // project walk's order, not in the string order of their paths.
  EXPECT_EQ(dumpSymbols(r->symbols),
            "T:templates/a/c.html.twig\n"
            "B:templates/a/c.html.twig#q@1\n"
            "T:templates/a.html.twig\n"
            "T:templates/b.html.twig\n"
            "M:templates/b.html.twig#z@1\n"
            "B:templates/b.html.twig#y@2\n"
            "B:templates/b.html.twig#x@2\n");
}

TEST(TwigRelations, BuilderKeepsTheFirstOfEachKey) {
  relationBuilder b;
  Symbol t{"a.twig", "template", "a.twig", 0, ""};
  b.add(t, Symbol{"m", "macro", "f.twig", 3, ""}, "calls");
  b.add(t, Symbol{"m", "macro", "f.twig", 9, ""}, "calls");   // same key: lines do not count
  b.add(t, Symbol{"m", "macro", "f.twig", 9, ""}, "imports");  // another kind
  b.add(t, Symbol{"m", "macro", "g.twig", 9, ""}, "calls");    // another file
  // Both ends have empty files and this target name appears nowhere else, so this add counts as a
  // key of its own.
  b.add(Symbol{"a.twig", "template", "", 0, ""}, Symbol{"x", "macro", "", 0, ""}, "calls");
  ASSERT_EQ(b.relations().size(), 4u);
  EXPECT_EQ(b.relations()[0].To.Line, 3);
}

}  // namespace
}  // namespace tarnwick::outline::twigext
