// A file's facts as the index keeps them: every fact reads back as it was given, whatever the
// texts (empty, shared between facts, longer than one length byte holds), after a rewrite of the
// buffer and after the list moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outline/extractor.h"

namespace tarnwick::outline {
namespace {

using W = DeclFact::What;

std::vector<DeclFact> sample() {
  const std::string long1(130, 'a'), long2(20000, 'b');  // lengths of two and three bytes
  return {
      {W::Import, "", "", "net/http", 3},
      {W::Import, "tmpl", "", "html/template", 4},
      {W::Field, "Server", "Handler", "Handler", 10},
      {W::Field, "Server", "Addr", "string", 11},
      {W::Local, "Server.Serve", "srv", "*Server", 0},
      {W::Local, "Server.Serve", long1, long2, 0},
      {W::Receiver, "Server.Serve", ".Set", "=w.Header()", 40},
      {W::Result, "NewServer", "0", "*Server", 0},
      {W::Var, "Server", "", "Server", 7},  // a text one fact uses as owner, another as type
      {W::Scope, "", "", "", 1},
      {W::Export, "default", "Store", "", 5},  // the last kind
      {W::Local, "f", "x", "", 4294967295LL},   // the largest line kept
  };
}

TEST(FactList, ReadsBackWhatItWasGiven) {
  const std::vector<DeclFact> facts = sample();
  // Made at once, appended one by one, rewritten after appending, and moved.
  FactList whole(facts), appended;
  for (const DeclFact& f : facts) appended.push_back(f);
  FactList rewritten = appended;
  rewritten.shrink_to_fit();
  for (const FactList* l : {&whole, &appended, &rewritten}) {
    EXPECT_EQ(l->toVector(), facts);
    EXPECT_EQ(*l, whole);
  }
  const FactList::View kept = whole[5];
  FactList moved = std::move(whole);
  EXPECT_EQ(kept.type, std::string(20000, 'b'));
  EXPECT_EQ(moved[5].type.data(), kept.type.data());
}

TEST(FactList, DropsWhatItIsToldAndKeepsTheOrder) {
  FactList l(sample());
  l.eraseIf([](const FactList::View& f) { return f.what == W::Local || f.what == W::Import; });
  std::vector<DeclFact> want;
  for (const DeclFact& f : sample())
    if (f.what != W::Local && f.what != W::Import) want.push_back(f);
  EXPECT_EQ(l.toVector(), want);
  // A fact made of the list's own texts.
  const FactList::View last = l[l.size() - 1];
  for (int i = 0; i < 200; ++i) l.add(W::Field, last.owner, std::string(100, 'c'), last.member, 1);
  EXPECT_EQ(l[l.size() - 1].owner, "default");
  EXPECT_EQ(l[l.size() - 1].type, "Store");
  l.clear();
  EXPECT_TRUE(l.empty());
  l.push_back({W::Var, "v", "", "=f()", 2});
  EXPECT_EQ(l.toVector(), (std::vector<DeclFact>{{W::Var, "v", "", "=f()", 2}}));
}

TEST(FactList, DiffersWhereAnyPartDiffers) {
  const FactList base(sample());
  for (size_t part = 0; part < 5; ++part) {
    std::vector<DeclFact> facts = sample();
    DeclFact& f = facts[2];
    switch (part) {
      case 0: f.what = W::Embedded; break;
      case 1: f.owner += "x"; break;
      case 2: f.member = ""; break;
      case 3: f.type = "*Handler"; break;
      default: f.line = 12; break;
    }
    EXPECT_FALSE(FactList(facts) == base) << part;
  }
}

}  // namespace
}  // namespace tarnwick::outline
