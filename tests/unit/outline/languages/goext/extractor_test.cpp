#include "outline/languages/goext/extractor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::outline::goext {
namespace {

// "name kind line" per symbol.
std::vector<std::string> dumpSymbols(const std::vector<Symbol>& syms) {
  std::vector<std::string> out;
  for (const auto& s : syms) out.push_back(s.Name + " " + s.Kind + " " + std::to_string(s.Line));
  return out;
}

// "kind from(kind:line) -> to(kind) file:line [package]" per relation.
std::vector<std::string> dumpRelations(const std::vector<Relation>& rels) {
  std::vector<std::string> out;
  for (const auto& r : rels)
    out.push_back(r.Kind + " " + r.From.Name + "(" + r.From.Kind + ":" + std::to_string(r.From.Line) + ") -> " +
                  r.To.Name + "(" + r.To.Kind + ") " + r.To.File + ":" + std::to_string(r.To.Line) + " [" +
                  r.To.Package + "]");
  return out;
}

struct Case {
  const char* name;
  const char* source;
  std::vector<std::string> symbols;
  std::vector<std::string> relations;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"receivers",
       R"(package store

type Store struct{}

func (s *Store) Save() {}
func (s Store) Len() int { return 0 }
func (s **Store) Deep() {}
func (l *List[T]) Add(v T) {}
func (l List[K, V]) Get() {}
func New() *Store { return &Store{} }
func Decl()
)",
       {"store.Store struct 3", "store.(*Store).Save method 5", "store.Store.Len method 6",
        "store.(*(*Store)).Deep method 7", "store.(*).Add method 8", "store..Get method 9", "store.New function 10",
        "store.Decl function 11"},
       // The receiver is no parameter; New's result names Store, so the composite literal adds nothing.
       {"uses store.New(function:10) -> store.Store(struct) store.go:0 [store]"}},

      {"embedding",
       R"(package store

import "sync"

type Base struct{}
type Other interface{}
type Item struct {
	Base
	*Other
	sync.Mutex
	*pkg.Ptr
	Gen[int]
	*Elsewhere
	name string
}
type Alias = struct{ Base }
)",
       {"store.Base struct 5", "store.Other interface 6", "store.Item struct 7", "store.Alias struct 16"},
       {"imports store.go(unknown:0) -> sync(unknown) sync:0 []",
        "extends store.Item(struct:7) -> store.Base(struct) store.go:0 [store]",
        "extends store.Item(struct:7) -> store.Other(interface) store.go:0 [store]",
        "extends store.Item(struct:7) -> sync.Mutex(type) store.go:0 [store]",
        "extends store.Item(struct:7) -> pkg.Ptr(type) store.go:0 [store]",
        "extends store.Item(struct:7) -> store.Elsewhere(type) store.go:0 [store]",
        "extends store.Alias(struct:16) -> store.Base(struct) store.go:0 [store]"}},

      {"calls",
       R"(package store

import "fmt"

func tidy() {}

func Run(xs []int) {
	tidy()
	other()
	fmt.Println("a")
	fmt.Println("b")
	s.Close()
	a.b.C()
	f().M()
	Map[int](xs)
	int(3)
	[]byte("x")
	(*T)(nil)
	func() { tidy() ; tidy2() }()
	defer Run(nil)
}
)",
       {"store.tidy function 5", "store.Run function 7"},
       {"imports store.go(unknown:0) -> fmt(unknown) fmt:0 []",
        "calls store.Run(function:7) -> store.tidy(function) store.go:8 [store]",
        "calls store.Run(function:7) -> other(function) store.go:9 [store]",
        "calls store.Run(function:7) -> fmt.Println(function) store.go:10 [store]",
        "calls store.Run(function:7) -> s.Close(function) store.go:12 [store]",
        "calls store.Run(function:7) -> a.b.C(function) store.go:13 [store]",
        "calls store.Run(function:7) -> .M(function) store.go:14 [store]",
        "calls store.Run(function:7) -> f(function) store.go:14 [store]",
        "calls store.Run(function:7) -> Map(function) store.go:15 [store]",
        "calls store.Run(function:7) -> int(function) store.go:16 [store]",
        "calls store.Run(function:7) -> tidy2(function) store.go:19 [store]",
        "calls store.Run(function:7) -> store.Run(function) store.go:20 [store]"}},

      {"values",
       R"(package store

var count int
const limit = 3
var (
	a, b = 1, 2
	_    = limit
)

func Work(ch chan int) {
	count = 1
	count = 2
	x := limit
	count++
	_ = x
	select {
	case a = <-ch:
	case b := <-ch:
		_ = b
	}
}

func Shadow() {
	count := 1
	count += 2
}

func Read(p *int) int {
	*p = count
	limit.x = 1
	return count + limit
}
)",
       {"store.count variable 3", "store.limit constant 4", "store.a variable 6", "store.b variable 6",
        "store._ variable 7", "store.Work function 10", "store.Shadow function 23", "store.Read function 28"},
       {"assigns store.Work(function:10) -> store.count(variable) store.go:11 [store]",
        "accesses store.Work(function:10) -> store.limit(constant) store.go:13 [store]",
        "accesses store.Work(function:10) -> store.count(variable) store.go:14 [store]",
        // Names match by text alone: the top-level `var _` makes `_ = x` an assignment of it.
        "assigns store.Work(function:10) -> store._(variable) store.go:15 [store]",
        "assigns store.Work(function:10) -> store.a(variable) store.go:17 [store]",
        "accesses store.Work(function:10) -> store.b(variable) store.go:18 [store]",
        // := declares a local: its name counts as a read of the package-level value.
        "accesses store.Shadow(function:23) -> store.count(variable) store.go:24 [store]",
        "assigns store.Shadow(function:23) -> store.count(variable) store.go:25 [store]",
        "accesses store.Read(function:28) -> store.count(variable) store.go:29 [store]",
        "accesses store.Read(function:28) -> store.limit(constant) store.go:30 [store]"}},

      {"parameter and body types",
       R"(package store

type Item struct{}
type Key string
type Getter interface{ Get() Item }

func Use(items []*Item, m map[Key]chan Getter, opts ...Item) (out [2]Item, err error) {
	_ = Item{}
	var g Getter
	return
}

func Body() {
	k := Key("a")
	_ = []Item{{}}
	var f func(Getter)
}

func Skip(a other.Item, f func(Item), g List[Item], s struct{ x Item }) {}
)",
       {"store.Item struct 3", "store.Key type 4", "store.Getter interface 5", "store.Use function 7",
        "store.g variable 9", "store.Body function 13", "store.f variable 16", "store.Skip function 19"},
       {"uses store.Use(function:7) -> store.Item(struct) store.go:0 [store]",
        "uses store.Use(function:7) -> store.Key(type) store.go:0 [store]",
        "uses store.Use(function:7) -> store.Getter(interface) store.go:0 [store]",
        // A conversion Key(...) is a call, so Key is no type reference there.
        "calls store.Body(function:13) -> Key(function) store.go:14 [store]",
        "uses store.Body(function:13) -> store.Item(struct) store.go:15 [store]",
        "uses store.Body(function:13) -> store.Getter(interface) store.go:16 [store]"}},

      {"import aliases",
       R"(package main

import (
	f "a/b/fmtx"
	_ "embed"
	. "strings"
	"os"
)
import "net/http"
)",
       {},
       {"imports store.go(unknown:0) -> fmtx(unknown) a/b/fmtx:0 []",
        "imports store.go(unknown:0) -> embed(unknown) embed:0 []",
        "imports store.go(unknown:0) -> strings(unknown) strings:0 []",
        "imports store.go(unknown:0) -> os(unknown) os:0 []",
        "imports store.go(unknown:0) -> http(unknown) net/http:0 []"}},

      {"declarations inside bodies",
       R"(package p

func F() {
	const c = 1
	var v, _ = 2, 3
	type T struct{}
	g := func() { var inner int; _ = inner }
	_ = g
}
)",
       {"p.F function 3", "p.c constant 4", "p.v variable 5", "p._ variable 5", "p.T struct 6",
        "p.inner variable 7"},
       {}},

      {"other files of the package", "package p\n\nfunc F() { helper(); _ = Config{}; total = 1 }",
       {"p.F function 3"},
       // helper, Config and total are declared elsewhere: only the call is seen, unqualified.
       {"calls p.F(function:3) -> helper(function) store.go:3 [p]"}},

      {"no declarations", "package p\n", {}, {}},
  };
  return all;
}

TEST(GoExtractor, SymbolsAndRelationsOfSmallSources) {
  auto ex = NewExtractor();
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string file = "store.go";
    auto syms = ex->ExtractSymbols(file, c.source);
    ASSERT_TRUE(syms.ok()) << syms.error().message;
    EXPECT_EQ(dumpSymbols(*syms), c.symbols);
    auto rels = ex->ExtractRelations(file, c.source);
    ASSERT_TRUE(rels.ok()) << rels.error().message;
    EXPECT_EQ(dumpRelations(*rels), c.relations);
    // The one-parse form gives both lists exactly.
    auto both = ex->Extract(file, c.source);
    ASSERT_TRUE(both.ok()) << both.error().message;
    EXPECT_EQ(both->symbols, *syms);
    EXPECT_EQ(both->relations, *rels);
  }
}

TEST(GoExtractor, FileThatDoesNotParseFailsBothOperations) {
  struct Bad {
    const char* source;
    const char* message;
  };
  const Bad bad[] = {
      {"package p\n\nfunc f() {\n\tif x {\n\t\treturn\n}\n",
       "parse error in a\\bad.go: a\\bad.go:6:3: expected '}', found 'EOF'"},
      {"package p\nfunc f() { x := }\n", "parse error in a\\bad.go: a\\bad.go:2:17: expected operand, found '}'"},
      {"package p\nfunc f() { a b }\n", "parse error in a\\bad.go: a\\bad.go:2:14: expected ';', found b"},
      {"package p\nimport \"fmt\n", "parse error in a\\bad.go: a\\bad.go:2:8: string literal not terminated"},
      {"package p\nfunc f() {}\nfunc", "parse error in a\\bad.go: a\\bad.go:3:5: expected 'IDENT', found 'EOF'"},
      // The Go toolchain rejects a file without package clause, an empty one included.
      {"", "parse error in a\\bad.go: a\\bad.go:1:1: expected 'package', found 'EOF'"},
  };
  auto ex = NewExtractor();
  for (const auto& b : bad) {
    SCOPED_TRACE(b.source);
    auto syms = ex->ExtractSymbols("a\\bad.go", b.source);
    ASSERT_FALSE(syms.ok());
    EXPECT_EQ(syms.error().message, b.message);
    auto rels = ex->ExtractRelations("a\\bad.go", b.source);
    ASSERT_FALSE(rels.ok());
    EXPECT_EQ(rels.error().message, b.message);
  }
}

TEST(GoExtractor, PathsUseSlashesAndTheLastLineNeedsNoLineFeed) {
  auto ex = NewExtractor();
  auto syms = ex->ExtractSymbols("a\\b.go", "package p\nfunc f() {}");
  ASSERT_TRUE(syms.ok()) << syms.error().message;
  ASSERT_EQ(syms->size(), 1u);
  EXPECT_EQ((*syms)[0], (Symbol{"p.f", "function", "a/b.go", 2, "p"}));
  auto rels = ex->ExtractRelations("a\\b.go", "package p\nimport \"x/y\"\nfunc f() { g() }");
  ASSERT_TRUE(rels.ok()) << rels.error().message;
  ASSERT_EQ(rels->size(), 2u);
  EXPECT_EQ((*rels)[0].From, (Symbol{"a/b.go", "unknown", "a/b.go", 0, "p"}));
  EXPECT_EQ((*rels)[1].From, (Symbol{"p.f", "function", "a/b.go", 3, "p"}));
}

// The extractor keeps nothing between calls: results follow the content, on any thread.
TEST(GoExtractor, ResultsFollowTheContentAcrossCallsAndThreads) {
  auto ex = NewExtractor();
  ASSERT_TRUE(ex->ExtractSymbols("a.go", "package p\nfunc f() {}\n").ok());
  auto rels = ex->ExtractRelations("a.go", "package p\nfunc f() { g() }\n");
  ASSERT_TRUE(rels.ok());
  EXPECT_EQ(dumpRelations(*rels), std::vector<std::string>{"calls p.f(function:2) -> g(function) a.go:2 [p]"});
  auto again = ex->ExtractSymbols("b.go", "package q\nfunc f() {}\n");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(dumpSymbols(*again), std::vector<std::string>{"q.f function 2"});

  std::vector<std::vector<std::string>> want;
  for (const auto& c : cases()) {
    auto r = ex->ExtractRelations("store.go", c.source);
    want.push_back(dumpRelations(*r));
  }
  auto work = [&](std::vector<int>& mismatches) {
    for (int round = 0; round < 20; ++round)
      for (size_t i = 0; i < cases().size(); ++i) {
        auto syms = ex->ExtractSymbols("store.go", cases()[i].source);
        auto r = ex->ExtractRelations("store.go", cases()[i].source);
        if (!syms.ok() || dumpSymbols(*syms) != cases()[i].symbols || !r.ok() || dumpRelations(*r) != want[i])
          mismatches.push_back(static_cast<int>(i));
      }
  };
  std::vector<int> m1, m2;
  std::thread t1(work, std::ref(m1)), t2(work, std::ref(m2));
  t1.join();
  t2.join();
  EXPECT_TRUE(m1.empty());
  EXPECT_TRUE(m2.empty());
}

}  // namespace
}  // namespace tarnwick::outline::goext
