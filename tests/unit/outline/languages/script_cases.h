#pragma once
// The table runner the JavaScript-family extractor tests share: one row is a file and
// everything the extractor should report for it, in the shared dump form (../dump.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../dump.h"
#include "outline/extractor.h"

namespace tarnwick::outline::scripttest {

struct ScriptCase {
  const char* what;
  const char* path;  // every row's path normalises to the table's file
  const char* content;
  testdump::Lines symbols;
  testdump::Lines relations;
};

// Checks every row through the one call the engine makes and through the two single lists.
inline void runScriptCases(const SymbolExtractor& extractor, const std::vector<ScriptCase>& cases,
                           const std::string& file) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto all = extractor.Extract(c.path, c.content);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(testdump::dumpSymbols(all->symbols, file), c.symbols);
    EXPECT_EQ(testdump::dumpRelations(all->relations, file), c.relations);
    auto syms = extractor.ExtractSymbols(c.path, c.content);
    auto rels = extractor.ExtractRelations(c.path, c.content);
    ASSERT_TRUE(syms.ok());
    ASSERT_TRUE(rels.ok());
    EXPECT_EQ(*syms, all->symbols);
    EXPECT_EQ(*rels, all->relations);
  }
}

}  // namespace tarnwick::outline::scripttest
