// Go's resolver on a small module of several packages, against pairs written by hand: every
// call, use and embedding of the fixture is bound to the declarations the Go toolchain would
// bind it to, or marked as matched by name, or left outside.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "outline/languages/goext/extractor.h"
#include "outline/manager.h"
#include "outline/renderer.h"
#include "../../tree_record.h"

namespace fs = std::filesystem;

namespace tarnwick::outline {
namespace {

const std::pair<const char*, const char*> kModule[] = {
    {"go.mod", "module example.com/m\n"},
    {"http/server.go", R"(package http

type Handler interface {
	ServeHTTP(w ResponseWriter, r *Request)
}

type ResponseWriter interface {
	Header() Header
}

type Header map[string][]string

func (h Header) Get(k string) string { return "" }
func (h Header) Set(k, v string)     {}

type Request struct {
	Header Header
}

type Server struct {
	Handler Handler
}

type conn struct {
	srv *Server
}

func (c *conn) serve() {
	c.srv.Handler.ServeHTTP(nil, nil)
}

func (srv *Server) Serve(l int) error {
	c := &conn{srv: srv}
	c.serve()
	c.serve()
	c.serve()
	return nil
}

func (srv *Server) ListenAndServe() error { return srv.Serve(1) }

func (srv *Server) Close() error { return nil }

func NewServer() *Server { return &Server{} }

func helper() {}

func Serve(l int, h Handler) error {
	srv := NewServer()
	helper()
	return srv.Serve(l)
}

func headerOf(r *Request, w ResponseWriter) string {
	w.Header().Set("a", "b")
	return r.Header.Get("x")
}
)"},
    {"http/dot_test.go", R"(package http_test

import . "example.com/m/http"

func TestServe() {
	var s Server
	s.Close()
	Serve(1, nil)
}
)"},
    {"cgi/cgi.go", R"(package cgi

import "example.com/m/http"

type wrapper struct {
	*http.Server
}

func Serve(h http.Handler) error {
	w := wrapper{}
	return w.ListenAndServe()
}

func run(x interface{ Close() error }, n func()) {
	x.Close()
	n()
	len("")
}
)"},
    {"cgi/cgi_test.go", R"(package cgi

func TestServe() { Serve(nil) }
)"},
    {"fcgi/fcgi.go", R"(package fcgi

import (
	"fmt"

	"example.com/m/http"
	"example.com/m/text/template"
)

type child struct{}

func (c *child) Close() error { return nil }
func (c *child) Serve() error { return nil }

func Serve(l int, h http.Handler) error {
	s := http.NewServer()
	s.ListenAndServe()
	c := new(child)
	c.Serve()
	template.New()
	fmt.Println()
	return http.Serve(l, h)
}
)"},
    {"cgi/chain.go", R"(package cgi

import "example.com/m/http"

func chain() {
	unused, i := 1, 2
	a := http.NewServer()
	b := a
	c := b
	c.ListenAndServe()
}
)"},
    {"http/default.go", R"(package http

func (srv *Server) Shutdown() error { return nil }

var DefaultServer = NewServer()
var plain Server
var ptr = &Server{}
var (
	pair, other = NewServer(), 1
	made        = func() *Server { return nil }()
)

func useDefaults() {
	DefaultServer.Shutdown()
	plain.Shutdown()
	ptr.Shutdown()
	pair.Shutdown()
}

func madeUnknown() { made.Shutdown() }
)"},
    {"fcgi/default.go", R"(package fcgi

import "example.com/m/http"

var srv = http.DefaultServer

func (c *child) Shutdown() error { return nil }

func shutdown() {
	http.DefaultServer.Shutdown()
	srv.Shutdown()
	var local = http.NewServer()
	local.Shutdown()
}
)"},
    {"fcgi/errors.go", R"(package fcgi

import "fmt"

var errOut = fmt.Errorf("x")

func useErr() error { return errOut }
)"},
    {"text/template/template.go", "package template\n\nfunc New() {}\n"},
    {"html/template/template.go", R"(package template

import "example.com/m/text/template"

func New() { template.New() }
)"},
};

class GoResolution : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("go-resolve-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const auto& [rel, text] : kModule) {
      fs::create_directories((root_ / rel).parent_path());
      std::ofstream(root_ / rel) << text;
    }
    m_ = NewOutlineManager(root_.string());
    m_->RegisterExtractor(goext::NewExtractor());
  }
  void TearDown() override { fs::remove_all(root_); }

  // The relations of the root named `name` in `file`, one line each: "kind target file:line",
  // then " (by name)", " xN", or for a leaf of many candidates "kind NAME (by name: N)".
  std::vector<std::string> pairs(const std::string& name, const std::string& file,
                                 std::vector<RelationKind> kinds = {"calls", "calledBy", "uses", "extends"}) {
    QueryOptions o;
    o.depth = 0;
    o.relations = KindSet(kinds.begin(), kinds.end());
    auto q = m_->PrepareSymbol(name, "", "go", o);
    EXPECT_TRUE(q.ok());
    std::vector<std::string> out;
    for (const auto& node : treesOf(*q, o)) {
      if (node.symbol.File != file) continue;
      EXPECT_NE(node.notes, nullptr);
      for (std::string& line : notedRelations(node, true)) out.push_back(std::move(line));
    }
    return out;
  }

  fs::path root_;
  std::shared_ptr<OutlineManager> m_;
};

using Lines = std::vector<std::string>;

TEST_F(GoResolution, CallsReachWhatScopeAllows) {
  struct Case {
    const char* name;
    const char* file;
    Lines want;
  };
  const Case cases[] = {
      // A same-named function of another package is never a caller's target.
      {"cgi.Serve", "cgi/cgi.go",
       {"uses cgi.wrapper cgi/cgi.go:5", "calls http.(*Server).ListenAndServe http/server.go:40",
        "calledBy cgi.TestServe cgi/cgi_test.go:3"}},
      // A caller that calls three times is one line.
      {"http.(*Server).Serve", "http/server.go",
       {"uses http.conn http/server.go:24", "calls http.(*conn).serve http/server.go:28 x3",
        "calledBy http.(*Server).ListenAndServe http/server.go:40", "calledBy http.Serve http/server.go:48"}},
      // Local type evidence: a result's declared type, a field of a known value, an interface's
      // method, a call on a call's result; an unexported name of the own package.
      {"http.Serve", "http/server.go",
       {"uses http.Handler http/server.go:3", "calls http.NewServer http/server.go:44",
        "calls http.helper http/server.go:46", "calls http.(*Server).Serve http/server.go:32",
        "calledBy fcgi.Serve fcgi/fcgi.go:15", "calledBy http_test.TestServe http/dot_test.go:5"}},
      {"http.(*conn).serve", "http/server.go",
       {"calls http.Handler.ServeHTTP http/server.go:4", "uses http.Handler http/server.go:3",
        "calledBy http.(*Server).Serve http/server.go:32 x3"}},
      {"http.headerOf", "http/server.go",
       {"uses http.Request http/server.go:16", "uses http.ResponseWriter http/server.go:7",
        "calls http.Header.Set http/server.go:14", "calls http.ResponseWriter.Header http/server.go:8",
        "calls http.Header.Get http/server.go:13", "uses http.Header http/server.go:11"}},
      // Imports name directories: text/template's New, not html/template's own; new(T); a
      // package outside the project and a built-in stay as written.
      {"fcgi.Serve", "fcgi/fcgi.go",
       {"calls http.NewServer http/server.go:44", "calls http.(*Server).ListenAndServe http/server.go:40",
        "calls new fcgi/fcgi.go:18", "uses fcgi.child fcgi/fcgi.go:10", "calls fcgi.(*child).Serve fcgi/fcgi.go:13",
        "calls template.New text/template/template.go:3", "calls fmt.Println fcgi/fcgi.go:21",
        "calls http.Serve http/server.go:48"}},
      {"template.New", "html/template/template.go", {"calls template.New text/template/template.go:3"}},
      // A method call on a value of unknown type reaches methods only, marked; a function
      // value and a built-in stay as written.
      {"cgi.run", "cgi/cgi.go",
       {"calls fcgi.(*child).Close fcgi/fcgi.go:12 (by name)", "calls http.(*Server).Close http/server.go:42 (by name)",
        "calls n cgi/cgi.go:16", "calls len cgi/cgi.go:17"}},
      // A dot import: unqualified names of the imported package.
      {"http_test.TestServe", "http/dot_test.go",
       {"calls http.(*Server).Close http/server.go:42", "calls http.Serve http/server.go:48"}},
      // A value passed from local to local keeps its type.
      {"cgi.chain", "cgi/chain.go",
       {"calls http.NewServer http/server.go:44", "calls http.(*Server).ListenAndServe http/server.go:40"}},
      // Package-level variables: declared with a type, set to a composite, to a call's result,
      // as one of several; through the package that declares them (and a local declared with
      // `var` and a value); one whose type the text does not tell stays matched by name.
      {"http.useDefaults", "http/default.go", {"calls http.(*Server).Shutdown http/default.go:3 x4"}},
      {"fcgi.shutdown", "fcgi/default.go",
       {"calls http.(*Server).Shutdown http/default.go:3 x3", "calls http.NewServer http/server.go:44"}},
      {"http.madeUnknown", "http/default.go",
       {"calls fcgi.(*child).Shutdown fcgi/default.go:7 (by name)",
        "calls http.(*Server).Shutdown http/default.go:3 (by name)"}},
      // Embedding: the embedded type, and the method promoted through it (cgi.Serve above).
      {"cgi.wrapper", "cgi/cgi.go", {"extends http.Server http/server.go:20", "usedBy cgi.Serve cgi/cgi.go:9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pairs(c.name, c.file, {"calls", "calledBy", "uses", "usedBy", "extends"}), c.want);
  }
}

// A variable is its declaration wherever it is read, whatever its value: one of the project's
// types, another module's, or one the text does not tell.
TEST_F(GoResolution, VariablesAreReadAtTheirDeclaration) {
  EXPECT_EQ(pairs("fcgi.useErr", "fcgi/errors.go", {"accesses"}), (Lines{"accesses fcgi.errOut fcgi/errors.go:5"}));
  EXPECT_EQ(pairs("http.useDefaults", "http/default.go", {"accesses"}),
            (Lines{"accesses http.DefaultServer http/default.go:5", "accesses http.plain http/default.go:6",
                   "accesses http.ptr http/default.go:7", "accesses http.pair http/default.go:9"}));
  EXPECT_EQ(pairs("http.madeUnknown", "http/default.go", {"accesses"}), (Lines{"accesses http.made http/default.go:10"}));
}

TEST_F(GoResolution, CallersOfAMethodByNameAreMarkedAndCountedApart) {
  EXPECT_EQ(pairs("http.(*Server).Close", "http/server.go", {"calledBy"}),
            (Lines{"calledBy cgi.run cgi/cgi.go:14 (by name)", "calledBy http_test.TestServe http/dot_test.go:5"}));
  QueryOptions o;
  o.depth = 0;
  o.relations = {"calledBy"};
  auto q = m_->PrepareSymbol("http.(*Server).Close", "", "go", o);
  ASSERT_TRUE(q.ok());
  auto list = StreamRenderer::New("list", 0);
  q->walk(*list, o);
  EXPECT_EQ(list->finish(), "http.(*Server).Close [http/server.go:42] (http) \xE2\x80\x94 method; calledBy 1 (+1 by name)");
}

TEST_F(GoResolution, NameModeKeepsTheBareNameAnswers) {
  m_->SetResolveMode(ResolveMode::Name);
  QueryOptions o;
  o.depth = 1;
  o.relations = {"calledBy"};
  auto q = m_->PrepareSymbol("cgi.Serve", "", "go", o);
  ASSERT_TRUE(q.ok());
  // Name matching files `srv.Serve` and `w.ListenAndServe` under the bare names: cgi.Serve
  // collects the callers of every Serve.
  size_t callers = 0;
  for (const auto& node : treesOf(*q, o))
    if (node.symbol.File == "cgi/cgi.go") callers = node.Relations.size();
  EXPECT_GT(callers, 3u);
}

}  // namespace
}  // namespace tarnwick::outline
