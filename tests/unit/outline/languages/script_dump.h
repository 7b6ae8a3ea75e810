#pragma once
// Compact dumps of what the JavaScript-family extractors return, so a table row states a
// whole result in one line, plus the checks every row shares: paths, kinds and packages.
//
//   symbols:   "function gen@1; type A@3"
//   relations: "imports react[react]; A@1 extends B; f@1 calls g@2;
//               interface I@3 extends unknown ns.J@3"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outline/extractor.h"

namespace tarnwick::outline::scripttest {

inline std::string dumpSymbols(const std::vector<Symbol>& syms, const std::string& file) {
  std::string out;
  for (const auto& s : syms) {
    EXPECT_EQ(s.File, file) << s.Name;
    EXPECT_EQ(s.Package, "") << s.Name;
    if (!out.empty()) out += "; ";
    out += s.Kind + " " + s.Name + "@" + std::to_string(s.Line);
  }
  return out;
}

// Checks the shape each relation kind has in this family and dumps the relations.
inline std::string dumpRelations(const std::vector<Relation>& rels, const std::string& file) {
  std::string out;
  for (const auto& r : rels) {
    std::string line;
    EXPECT_EQ(r.From.Package, "");
    EXPECT_EQ(r.To.Package, "");
    if (r.Kind == "imports") {
      EXPECT_EQ(r.From, fileSymbol(file));
      EXPECT_EQ(r.To.Kind, "unknown");
      EXPECT_EQ(r.To.Line, 0);
      line = "imports " + r.To.Name + "[" + r.To.File + "]";
    } else {
      EXPECT_EQ(r.From.File, file);
      EXPECT_EQ(r.To.File, file);
      if (r.Kind == "extends" && r.To.Kind != "type") {
        // Interface inheritance: both ends with kind and line.
        EXPECT_TRUE(r.To.Kind == "interface" || r.To.Kind == "unknown") << r.To.Kind;
        line = r.From.Kind + " " + r.From.Name + "@" + std::to_string(r.From.Line) + " extends " + r.To.Kind + " " +
               r.To.Name + "@" + std::to_string(r.To.Line);
      } else if (r.Kind == "extends" || r.Kind == "implements") {
        EXPECT_EQ(r.From.Kind, "type");
        EXPECT_EQ(r.To.Kind, r.Kind == "extends" ? "type" : "interface");
        EXPECT_EQ(r.To.Line, 0);
        line = r.From.Name + "@" + std::to_string(r.From.Line) + " " + r.Kind + " " + r.To.Name;
      } else {
        EXPECT_TRUE(r.Kind == "calls" || r.Kind == "uses") << r.Kind;
        EXPECT_EQ(r.From.Kind, "function");
        EXPECT_EQ(r.To.Kind, "function");
        line = r.From.Name + "@" + std::to_string(r.From.Line) + " " + r.Kind + " " + r.To.Name + "@" +
               std::to_string(r.To.Line);
      }
    }
    if (!out.empty()) out += "; ";
    out += line;
  }
  return out;
}

// One row of an extractor table: a file and everything the extractor should report for it.
struct ScriptCase {
  const char* what;
  const char* path;  // every row's path normalises to the table's file
  const char* content;
  const char* symbols;
  const char* relations;
};

template <class E>
void runScriptCases(const E& extractor, const std::vector<ScriptCase>& cases, const std::string& file) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto syms = extractor.ExtractSymbols(c.path, c.content);
    auto rels = extractor.ExtractRelations(c.path, c.content);
    ASSERT_TRUE(syms.ok());
    ASSERT_TRUE(rels.ok());
    EXPECT_EQ(dumpSymbols(*syms, file), c.symbols);
    EXPECT_EQ(dumpRelations(*rels, file), c.relations);
  }
}

}  // namespace tarnwick::outline::scripttest
