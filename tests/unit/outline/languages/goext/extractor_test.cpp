/*
 * Checks the Go extractor against small package sources: symbols and relations are rendered
 * through the shared dump helpers and compared with expected line lists. A table of cases drives
 * the main test, which also requires the single Extract call to return exactly the lists the two
 * separate calls give. Further tests cover sources that fail to parse, whose message carries the
 * path and position, and paths whose backslashes come out as slashes. The last test reuses one
 * extractor instance across calls and from two threads at once.
 */
#include "outline/languages/goext/extractor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../../dump.h"

namespace tarnwick::outline::goext {
namespace {

using testdump::Lines;

// The shared dump (../../dump.h) of a file under test.
Lines dumpSymbols(const std::vector<Symbol>& syms, const std::string& file = "store.go") {
  // The file name defaults to "store.go", the name every table case is extracted under.
  return testdump::dumpSymbols(syms, file);
}
Lines dumpRelations(const std::vector<Relation>& rels, const std::string& file = "store.go") {
  return testdump::dumpRelations(rels, file);
}

// One table row: name labels failures, and symbols and relations are dump lines in the order the
// extractor emits them.
struct Case {
  const char* name;
  const char* source;
  std::vector<std::string> symbols;
  std::vector<std::string> relations;
};

// The table is a function-local static, built on the first call and then shared by reference. The
// thread test reads it from both threads without copying it.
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
       {"struct store.Store:3 pkg=store", "method store.(*Store).Save:5 pkg=store",
        "method store.Store.Len:6 pkg=store", "method store.(*(*Store)).Deep:7 pkg=store",
        "method store.(*).Add:8 pkg=store", "method store..Get:9 pkg=store", "function store.New:10 pkg=store",
        "function store.Decl:11 pkg=store"},
       // The receiver is no parameter; New's result names Store, so the composite literal adds nothing.
       {"function store.New:10 pkg=store -uses-> struct store.Store:0 pkg=store"}},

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
       {"struct store.Base:5 pkg=store", "interface store.Other:6 pkg=store", "struct store.Item:7 pkg=store",
        "struct store.Alias:16 pkg=store"},
       {"unknown store.go:0 pkg=store -imports-> unknown sync:0",
        "struct store.Item:7 pkg=store -extends-> struct store.Base:0 pkg=store",
        "struct store.Item:7 pkg=store -extends-> interface store.Other:0 pkg=store",
        "struct store.Item:7 pkg=store -extends-> type sync.Mutex:0 pkg=store",
        "struct store.Item:7 pkg=store -extends-> type pkg.Ptr:0 pkg=store",
        "struct store.Item:7 pkg=store -extends-> type store.Elsewhere:0 pkg=store",
        "struct store.Alias:16 pkg=store -extends-> struct store.Base:0 pkg=store"}},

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
       {"function store.tidy:5 pkg=store", "function store.Run:7 pkg=store"},
       {"unknown store.go:0 pkg=store -imports-> unknown fmt:0",
        "function store.Run:7 pkg=store -calls-> function store.tidy:8 pkg=store",
        "function store.Run:7 pkg=store -calls-> function other:9 pkg=store",
        "function store.Run:7 pkg=store -calls-> function fmt.Println:10 pkg=store",
        "function store.Run:7 pkg=store -calls-> function s.Close:12 pkg=store",
        "function store.Run:7 pkg=store -calls-> function a.b.C:13 pkg=store",
        "function store.Run:7 pkg=store -calls-> function .M:14 pkg=store",
        "function store.Run:7 pkg=store -calls-> function f:14 pkg=store",
        "function store.Run:7 pkg=store -calls-> function Map:15 pkg=store",
        "function store.Run:7 pkg=store -calls-> function int:16 pkg=store",
        "function store.Run:7 pkg=store -calls-> function tidy2:19 pkg=store",
        "function store.Run:7 pkg=store -calls-> function store.Run:20 pkg=store"}},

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
       {"variable store.count:3 pkg=store", "constant store.limit:4 pkg=store", "variable store.a:6 pkg=store",
        "variable store.b:6 pkg=store", "variable store._:7 pkg=store", "function store.Work:10 pkg=store",
        "function store.Shadow:23 pkg=store", "function store.Read:28 pkg=store"},
       {"function store.Work:10 pkg=store -assigns-> variable store.count:11 pkg=store",
        "function store.Work:10 pkg=store -accesses-> constant store.limit:13 pkg=store",
        "function store.Work:10 pkg=store -accesses-> variable store.count:14 pkg=store",
        "function store.Work:10 pkg=store -assigns-> variable store._:15 pkg=store",
        "function store.Work:10 pkg=store -assigns-> variable store.a:17 pkg=store",
        "function store.Work:10 pkg=store -accesses-> variable store.b:18 pkg=store",
        "function store.Shadow:23 pkg=store -accesses-> variable store.count:24 pkg=store",
        "function store.Shadow:23 pkg=store -assigns-> variable store.count:25 pkg=store",
        "function store.Read:28 pkg=store -accesses-> variable store.count:29 pkg=store",
        "function store.Read:28 pkg=store -accesses-> constant store.limit:30 pkg=store"}},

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
       {"struct store.Item:3 pkg=store", "type store.Key:4 pkg=store", "interface store.Getter:5 pkg=store",
        "function store.Use:7 pkg=store", "variable store.g:9 pkg=store", "function store.Body:13 pkg=store",
        "variable store.f:16 pkg=store", "function store.Skip:19 pkg=store"},
       {"function store.Use:7 pkg=store -uses-> struct store.Item:0 pkg=store",
        "function store.Use:7 pkg=store -uses-> type store.Key:0 pkg=store",
        "function store.Use:7 pkg=store -uses-> interface store.Getter:0 pkg=store",
        "function store.Body:13 pkg=store -calls-> function Key:14 pkg=store",
        "function store.Body:13 pkg=store -uses-> struct store.Item:15 pkg=store",
        "function store.Body:13 pkg=store -uses-> interface store.Getter:16 pkg=store"}},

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
       {"unknown store.go:0 pkg=main -imports-> unknown fmtx:0 file=a/b/fmtx",
        "unknown store.go:0 pkg=main -imports-> unknown embed:0",
        "unknown store.go:0 pkg=main -imports-> unknown strings:0",
        "unknown store.go:0 pkg=main -imports-> unknown os:0",
        "unknown store.go:0 pkg=main -imports-> unknown http:0 file=net/http"}},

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
       {"function p.F:3 pkg=p", "constant p.c:4 pkg=p", "variable p.v:5 pkg=p", "variable p._:5 pkg=p",
        "struct p.T:6 pkg=p", "variable p.inner:7 pkg=p"},
       {}},

      {"other files of the package", "package p\n\nfunc F() { helper(); _ = Config{}; total = 1 }",
       {"function p.F:3 pkg=p"},
       // helper, Config and total are declared elsewhere: only the call is seen, unqualified.
       {"function p.F:3 pkg=p -calls-> function helper:3 pkg=p"}},

      {"no declarations", "package p\n", {}, {}},
  };
  return all;
}

TEST(GoExtractor, SymbolsAndRelationsOfSmallSources) {
  // One extractor instance serves every case, so a case also checks that nothing carries over from
  // the case before it.
  auto ex = NewExtractor();
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string file = "store.go";
    auto syms = ex->ExtractSymbols(file, c.source);
    // ASSERT_TRUE returns from the whole test body, so a case that fails to parse stops the cases
    // after it.
    ASSERT_TRUE(syms.ok()) << syms.error().message;
    EXPECT_EQ(dumpSymbols(*syms), c.symbols);
    auto rels = ex->ExtractRelations(file, c.source);
    ASSERT_TRUE(rels.ok()) << rels.error().message;
    EXPECT_EQ(dumpRelations(*rels), c.relations);
    // The one-parse form gives both lists exactly.
    auto both = ex->Extract(file, c.source);
    ASSERT_TRUE(both.ok()) << both.error().message;
    // Symbol and Relation are compared with their own equality, element by element, so order
    // matters too.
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
    // Both operations must fail with the same message for the same source.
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
  // The Symbol fields here are name, kind, file, line and package.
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
  // Symbols and then relations for different content under the same path: the relations must
  // reflect only the second source.
  ASSERT_TRUE(ex->ExtractSymbols("a.go", "package p\nfunc f() {}\n").ok());
  auto rels = ex->ExtractRelations("a.go", "package p\nfunc f() { g() }\n");
  ASSERT_TRUE(rels.ok());
  EXPECT_EQ(dumpRelations(*rels, "a.go"), Lines{"function p.f:2 pkg=p -calls-> function g:2 pkg=p"});
  // Another file and package in a later call: the result must show q, not p left over from before.
  auto again = ex->ExtractSymbols("b.go", "package q\nfunc f() {}\n");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(dumpSymbols(*again, "b.go"), Lines{"function q.f:2 pkg=q"});

  // The expected relations are computed once, before any thread starts, and the threads only read
  // them afterwards.
  std::vector<std::vector<std::string>> want;
  for (const auto& c : cases()) {
    auto r = ex->ExtractRelations("store.go", c.source);
    want.push_back(dumpRelations(*r));
  }
  // Twenty rounds over every case, recording the index of each case whose symbols or relations
  // differ or fail. Each thread appends only to its own vector, so the two need no lock, while
  // both share ex.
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
  // std::thread copies its arguments, so std::ref is needed for the threads to fill m1 and m2
  // themselves. Without it, both would stay empty and the test would pass whatever happened.
  std::thread t1(work, std::ref(m1)), t2(work, std::ref(m2));
  // Both threads are joined before their vectors are read.
  t1.join();
  t2.join();
  EXPECT_TRUE(m1.empty());
  EXPECT_TRUE(m2.empty());
}

}  // namespace
}  // namespace tarnwick::outline::goext
