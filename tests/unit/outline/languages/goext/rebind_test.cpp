// An index built after another binds again only what a change can reach, and its bindings are
// those a fresh index of the same files makes: a chain of edits to a small module, each index
// built after the one before and compared, relation by relation, with a fresh one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "outline/index.h"
#include "outline/languages/goext/extractor.h"
#include "../../rebind_dump.h"

namespace tarnwick::outline {
namespace {

using rebind::Files;

// A small module of eight files. Two packages share the name url (url/ and neturl/), so an import
// can switch package without changing its name. wrapper embeds *http.Server, so Serve's
// w.ListenAndServe reaches a promoted method. loose calls methods on a value from an undeclared
// missing(), so its type is unknown.
const Files kModule = {
    {"cgi/cgi.go", R"(package cgi

import (
	"example.com/m/http"
	"example.com/m/util"
)

type wrapper struct {
	*http.Server
}

func Serve(r *http.Request) error {
	w := wrapper{}
	r.Header.Get("a")
	r.URL.String()
	util.Default.Close()
	return w.ListenAndServe()
}

func loose() {
	v := missing()
	v.Close()
	v.Get("k")
	s := http.NewServer()
	s.Serve(1)
}
)"},
    {"fcgi/fcgi.go", R"(package fcgi

import "example.com/m/http"

type child struct{}

func (c *child) Close() error { return nil }
func (c *child) Serve() error { return nil }

func Serve(h http.Handler) error {
	c := new(child)
	c.Serve()
	h.ServeHTTP()
	return http.NewServer().Close()
}
)"},
    {"http/header.go", R"(package http

type Header map[string][]string

func (h Header) Get(k string) string { return "" }
func (h Header) Set(k, v string)     {}
)"},
    {"http/request.go", R"(package http

import "example.com/m/url"

type Request struct {
	Header Header
	URL    *url.URL
}
)"},
    {"http/server.go", R"(package http

type Handler interface {
	ServeHTTP()
}

type Server struct {
	Handler Handler
}

func (srv *Server) Serve(l int) error { return nil }

func (srv *Server) ListenAndServe() error { return srv.Serve(1) }

func (srv *Server) Close() error { return nil }

func NewServer() *Server { return &Server{} }
)"},
    {"neturl/url.go", R"(package url

type URL struct{}

func (u *URL) Redacted() string { return "" }
func (u *URL) String() string   { return "" }
)"},
    {"url/url.go", R"(package url

type URL struct{ Host string }

func (u *URL) String() string { return u.Host }

func Parse(s string) *URL { return nil }
)"},
    {"util/util.go", R"(package util

import "example.com/m/http"

var Default = http.NewServer()
)"},
};

// One file of the module, as the engine keeps it.
std::shared_ptr<const FileExtraction> extract(const std::string& path, const std::string& text) {
  // One extractor is made on the first call and reused for every file. Each extraction is tagged
  // with the language "go" and kept as an immutable shared object.
  static const auto go = goext::NewExtractor();
  auto x = go->Extract(path, text);
  EXPECT_TRUE(x.ok()) << path;
  x->language = "go";
  return std::make_shared<const FileExtraction>(std::move(*x));
}

std::vector<std::shared_ptr<const FileExtraction>> extractAll(const Files& files, rebind::Held& held) {
  return rebind::extractAll(files, held, extract);
}

using rebind::dump;

// Only the first occurrence is replaced. If from is absent, a failure is recorded and the text
// comes back unchanged, so a mistyped edit cannot pass unnoticed.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The edits build on one another: each one is applied to the files as the previous edits left
// them.
TEST(GoRebinding, EachEditBindsAsAFreshIndexAndRedoesOnlyWhatItReaches) {
  struct Edit {
    const char* what;
    std::function<void(Files&)> apply;
    size_t mostBound;  // files bound again at most (the module has 8 to 10)
  };
  const std::vector<Edit> edits = {
      {"a body changes: only its file", [](Files& f) {
         f["cgi/cgi.go"] = replaced(f["cgi/cgi.go"], "\ts.Serve(1)\n", "\ts.Serve(2)\n\ts.Close()\n");
       }, 1},
      {"an unexported function appended: only its file",
       [](Files& f) { f["http/server.go"] += "\nfunc helper() { helper() }\n"; }, 1},
      {"a new method of a name called on values of unknown type",
       [](Files& f) { f["fcgi/fcgi.go"] += "\nfunc (c *child) Get(k string) string { return k }\n"; }, 3},
      {"a new file whose method shadows a promoted one",
       [](Files& f) { f["cgi/extra.go"] = "package cgi\n\nfunc (w wrapper) ListenAndServe() error { return nil }\n"; },
       2},
      {"a field's type changes",
       [](Files& f) { f["http/request.go"] = replaced(f["http/request.go"], "Header Header", "Header *url.URL"); }, 3},
      {"an import's package changes under the same name",
       [](Files& f) {
         f["http/request.go"] = replaced(f["http/request.go"], "import \"example.com/m/url\"",
                                         "import url \"example.com/m/neturl\"");
       },
       3},
      {"a declaration inserted first: the others move",
       [](Files& f) {
         f["http/header.go"] = replaced(f["http/header.go"], "type Header", "func Canonical(k string) string { return k }\n\ntype Header");
       },
       2},
      {"a called function removed",
       [](Files& f) {
         f["http/server.go"] = replaced(f["http/server.go"], "func NewServer() *Server { return &Server{} }\n", "");
       },
       4},
      {"two declarations swap places",
       [](Files& f) {
         f["url/url.go"] = "package url\n\nfunc Parse(s string) *URL { return nil }\n\ntype URL struct{ Host string }\n\n"
                           "func (u *URL) String() string { return u.Host }\n";
       },
       4},
      {"an interface's method moves down",
       [](Files& f) { f["http/server.go"] = replaced(f["http/server.go"], "type Handler", "\n\ntype Handler"); }, 4},
      {"a file removed", [](Files& f) { f.erase("fcgi/fcgi.go"); }, 10},
      {"a new package", [](Files& f) { f["extra/extra.go"] = "package extra\n\nfunc Close() {}\n"; }, 10},
  };

  Files files = kModule;
  rebind::Held held;
  auto before = std::make_unique<projectIndex>(extractAll(files, held), ResolveMode::Scoped);
  EXPECT_EQ(before->filesBound(), files.size());
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    e.apply(files);
    auto chunks = extractAll(files, held);
    // The third argument is the previous index. fresh is built from the same extractions without
    // one, and the two dumps must be identical.
    auto after = std::make_unique<projectIndex>(chunks, ResolveMode::Scoped, before.get());
    const projectIndex fresh(chunks, ResolveMode::Scoped);
    EXPECT_EQ(dump(*after), dump(fresh));
    // The bound is an upper limit. For the last two edits it is 10, which is no fewer than the
    // module's files, so those edits may rebind everything.
    EXPECT_LE(after->filesBound(), e.mostBound);
    // The new index becomes the base for the next edit, so each edit is measured against the one
    // before it.
    before = std::move(after);
  }
}

TEST(GoRebinding, AnIndexAfterOneOfNameMatchingBindsEverything) {
  rebind::Held held;
  auto chunks = extractAll(kModule, held);
  // A name-matching index offers no scoped bindings to reuse, so the scoped index built after it
  // must bind all eight files.
  const projectIndex byName(chunks, ResolveMode::Name);
  const projectIndex after(chunks, ResolveMode::Scoped, &byName);
  EXPECT_EQ(after.filesBound(), kModule.size());
  EXPECT_EQ(dump(after), dump(projectIndex(chunks, ResolveMode::Scoped)));
}

// The module copied under `copies` roots, each importing its own packages and with a file that
// calls the methods of two interfaces: enough files for the resolver to bind them on several
// threads, each making targets of its own.
Files copiesOf(const Files& module, int copies) {
  // Each root c0, c1, … gets io.go, with two interfaces and a Copy that calls their methods, plus
  // every module file. With 40 copies that makes 360 files.
  Files out;
  for (int c = 0; c < copies; ++c) {
    const std::string root = "c" + std::to_string(c);
    out[root + "/io/io.go"] =
        "package io\n\ntype Reader interface{ Read() int }\n\ntype Writer interface{ Write() int }\n\n"
        "func Copy(r Reader, w Writer) {\n\tw.Write()\n\tr.Read()\n\tw.Write()\n}\n";
    for (const auto& [path, text] : module) {
      std::string t = text;
      for (size_t at; (at = t.find("example.com/m/")) != std::string::npos;)
        t.replace(at, 14, "example.com/" + root + "/");
      out[root + "/" + path] = t;
    }
  }
  return out;
}

// Everything a scoped index's binding made, position for position.
void expectSameResolution(const projectIndex& a, const projectIndex& b) {
  // Every part of the resolution is compared, so the order of targets made during binding must
  // match too.
  const auto x = a.resolution(), y = b.resolution();
  EXPECT_EQ(x.bindings, y.bindings);
  EXPECT_EQ(x.targets, y.targets);
  EXPECT_EQ(x.extra, y.extra);
  EXPECT_EQ(x.withSites, y.withSites);
  EXPECT_EQ(x.sites, y.sites);
  EXPECT_EQ(x.boundStart, y.boundStart);
  EXPECT_EQ(x.boundList, y.boundList);
  EXPECT_EQ(x.memos, y.memos);
}

TEST(GoRebinding, SeveralThreadsBindAsOne) {
  Files files = copiesOf(kModule, 40);
  rebind::Held held;
  auto chunks = extractAll(files, held);
  // No previous index and one thread: the baseline that every thread count must reproduce exactly.
  const projectIndex one(chunks, ResolveMode::Scoped, nullptr, 1);
  // Copy's calls on interface values must produce targets while binding, or the comparisons below
  // would not test them.
  ASSERT_GT(one.resolution().extra.size(), 0u);  // interface methods: targets made while binding
  for (size_t threads : {2, 3, 8}) {
    SCOPED_TRACE(threads);
    expectSameResolution(projectIndex(chunks, ResolveMode::Scoped, nullptr, threads), one);
  }

  // Built after an index: an edit that every file's bindings reach, then one that few reach.
  const std::vector<std::function<void(Files&)>> edits = {
      [](Files& f) { f["extra/extra.go"] = "package extra\n\nfunc Close() {}\n"; },
      [](Files& f) { f["c7/http/request.go"] = replaced(f["c7/http/request.go"], "Header Header", "Header *url.URL"); },
  };
  // Two chains run side by side, one built on one thread and one on two, each index based on its
  // own predecessor.
  auto beforeOne = std::make_unique<projectIndex>(chunks, ResolveMode::Scoped, nullptr, 1);
  auto beforeTwo = std::make_unique<projectIndex>(chunks, ResolveMode::Scoped, nullptr, 2);
  for (const auto& edit : edits) {
    edit(files);
    chunks = extractAll(files, held);
    auto afterOne = std::make_unique<projectIndex>(chunks, ResolveMode::Scoped, beforeOne.get(), 1);
    auto afterTwo = std::make_unique<projectIndex>(chunks, ResolveMode::Scoped, beforeTwo.get(), 2);
    expectSameResolution(*afterTwo, *afterOne);
    EXPECT_EQ(afterTwo->filesBound(), afterOne->filesBound());
    // After each edit, the two-thread chain must also match a fresh index of the same extractions.
    EXPECT_EQ(dump(*afterTwo), dump(projectIndex(chunks, ResolveMode::Scoped)));
    beforeOne = std::move(afterOne);
    beforeTwo = std::move(afterTwo);
  }
}

}  // namespace
}  // namespace tarnwick::outline
