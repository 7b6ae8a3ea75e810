// A scoped index's bindings kept beside its records: an index built from them is the one built
// fresh, a later index after it binds again only what a change reaches, and bindings that do not
// fit the records (whatever part of them is damaged) are never taken.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "outline/index.h"
#include "outline/index_file.h"
#include "outline/languages/goext/extractor.h"
#include "outline/languages/phpext/extractor.h"

namespace tarnwick::outline {
namespace {

using Saved = projectIndex::SavedResolution;

const std::map<std::string, std::string> kModule = {
    {"app/app.go", R"(package app

import "example.com/m/store"

func Run() error {
	s := store.Open("x")
	s.Put("k")
	return s.Close()
}
)"},
    {"store/store.go", R"(package store

type Closer interface {
	Close() error
}

type Store struct{ name string }

func Open(name string) *Store { return &Store{name} }

func (s *Store) Put(k string) { s.flush() }
func (s *Store) flush()       {}
func (s *Store) Close() error { return nil }
)"},
    {"store/memo.go", R"(package store

func Cached(c Closer) error { return c.Close() }
)"},
};

const std::map<std::string, std::string> kPhpApp = {
    {"app/Job.php", R"(<?php
namespace App;

use App\Store\Store;

class Job
{
    public function run(Store $s): void
    {
        $s->put('k');
        $s->close();
    }
}
)"},
    {"app/Store/Store.php", R"(<?php
namespace App\Store;

class Store
{
    public function put(string $k): void { $this->flush(); }
    private function flush(): void {}
    public function close(): void {}
}
)"},
    {"app/Store/Memo.php", R"(<?php
namespace App\Store;

function cached(Store $s): void { $s->close(); }
)"},
};

std::vector<std::shared_ptr<const FileExtraction>> extractAll(const std::map<std::string, std::string>& files,
                                                              std::string_view language = "go") {
  static const std::shared_ptr<const SymbolExtractor> go = goext::NewExtractor();
  static const std::shared_ptr<const SymbolExtractor> php = phpext::NewExtractor(ResolveMode::Scoped);
  std::vector<std::shared_ptr<const FileExtraction>> out;
  for (const auto& [path, text] : files) {
    auto x = (language == "go" ? go : php)->Extract(path, text);
    EXPECT_TRUE(x.ok()) << path;
    x->language = std::string(language);
    out.push_back(std::make_shared<const FileExtraction>(std::move(*x)));
  }
  return out;
}

bool same(const Saved& a, const Saved& b) {
  return a.bindings == b.bindings && a.targets == b.targets && a.withSites == b.withSites &&
         a.sitesStart == b.sitesStart && a.sites == b.sites && a.boundStart == b.boundStart &&
         a.boundList == b.boundList && a.extra == b.extra && a.memos == b.memos;
}

// Every relation's binding and every declaration's bound relations, as queries read them.
std::string bindingsOf(const projectIndex& idx) {
  std::string out;
  for (uint32_t r = 0; r < idx.collectedCount(); ++r) {
    const auto b = idx.binding(r);
    out += std::to_string(r) + " " + std::to_string(static_cast<int>(b.how)) + ":";
    for (uint32_t t : b.targets) out += " " + idx.target(t).Name + "@" + std::to_string(idx.target(t).Line);
    for (uint32_t l : b.moreLines) out += " +" + std::to_string(l);
    out += "\n";
  }
  for (uint32_t t = 0; t < idx.targetCount(); ++t) {
    out += idx.target(t).Name + " <-";
    for (uint32_t r : idx.boundTo(t)) out += " " + std::to_string(r);
    out += "\n";
  }
  return out;
}

TEST(SavedBindings, AnIndexFromThemIsTheOneBuiltFreshAndKeepsItsMemo) {
  const auto chunks = extractAll(kModule);
  const projectIndex fresh(chunks, ResolveMode::Scoped);
  const Saved saved = fresh.resolution();
  ASSERT_FALSE(saved.bindings.empty());
  ASSERT_FALSE(saved.memos.empty());  // the Go resolver keeps what each file looked up
  const projectIndex taken(chunks, saved);
  EXPECT_TRUE(taken.adoptedResolution());
  EXPECT_TRUE(same(taken.resolution(), saved));
  EXPECT_EQ(bindingsOf(taken), bindingsOf(fresh));

  // Through the cache file and back.
  SavedIndex file;
  file.root = "/p";
  file.key = "go";
  file.registry = "Go\n";
  for (size_t k = 0; k < chunks.size(); ++k)
    file.files.push_back(SavedFile{"f" + std::to_string(k), 0, FileStamp{}, chunks[k], std::nullopt});
  file.binding = SavedBinding{{0, 1, 2}, saved};
  auto back = decodeIndexFile(encodeIndexFile(file), file);
  ASSERT_TRUE(back.ok()) << back.error().message;
  ASSERT_TRUE(back->binding.has_value());
  EXPECT_EQ(back->binding->files, file.binding->files);
  EXPECT_TRUE(same(back->binding->resolution, saved));

  // An edit after it binds again only the files it reaches, as after a fresh index.
  auto edited = kModule;
  edited["store/memo.go"] += "\nfunc Again(c Closer) error { return c.Close() }\n";
  const auto chunks2 = extractAll(edited);
  // The unchanged files keep their records (app/app.go, store/store.go); store/memo.go is new.
  const std::vector<std::shared_ptr<const FileExtraction>> reused{chunks[0], chunks2[1], chunks[2]};
  const projectIndex after(reused, ResolveMode::Scoped, &taken);
  const projectIndex afterFresh(reused, ResolveMode::Scoped, &fresh);
  EXPECT_EQ(bindingsOf(after), bindingsOf(projectIndex(reused, ResolveMode::Scoped)));
  EXPECT_EQ(after.filesBound(), afterFresh.filesBound());
  EXPECT_LT(after.filesBound(), kModule.size());
}

// The PHP resolver keeps what each file looked up too: a session that took the saved bindings
// binds an edit again where a session that bound them itself would.
TEST(SavedBindings, PhpBindingsKeepTheirMemo) {
  const auto chunks = extractAll(kPhpApp, "php");
  const projectIndex fresh(chunks, ResolveMode::Scoped);
  const Saved saved = fresh.resolution();
  ASSERT_FALSE(saved.memos.empty());
  const projectIndex taken(chunks, saved);
  ASSERT_TRUE(taken.adoptedResolution());
  EXPECT_EQ(bindingsOf(taken), bindingsOf(fresh));

  // app/Store/Memo.php gains a function; app/Job.php and app/Store/Store.php keep their records.
  auto edited = kPhpApp;
  edited["app/Store/Memo.php"] += "\nfunction again(Store $s): void { $s->put('x'); }\n";
  const auto chunks2 = extractAll(edited, "php");
  const std::vector<std::shared_ptr<const FileExtraction>> reused{chunks[0], chunks2[1], chunks[2]};
  const projectIndex after(reused, ResolveMode::Scoped, &taken);
  const projectIndex afterFresh(reused, ResolveMode::Scoped, &fresh);
  EXPECT_EQ(bindingsOf(after), bindingsOf(projectIndex(reused, ResolveMode::Scoped)));
  EXPECT_EQ(after.filesBound(), afterFresh.filesBound());
  EXPECT_LT(after.filesBound(), kPhpApp.size());
}

TEST(SavedBindings, ThoseThatDoNotFitTheRecordsAreNeverTaken) {
  const auto chunks = extractAll(kModule);
  const projectIndex fresh(chunks, ResolveMode::Scoped);
  const Saved good = fresh.resolution();
  ASSERT_GT(good.targets.size(), 1u);
  struct Case {
    const char* name;
    std::function<void(Saved&)> damage;
  };
  const Case cases[] = {
      {"a relation fewer", [](Saved& s) { s.bindings.pop_back(); }},
      {"a binding past the targets",
       [](Saved& s) { s.bindings.back() = {static_cast<uint32_t>(s.targets.size()), 1u << 2 | 1u}; }},
      {"a binding of no known kind", [](Saved& s) { s.bindings.front().second |= 3; }},
      {"a target past the declarations", [](Saved& s) { s.targets.front() = 1u << 30; }},
      {"a target filing short", [](Saved& s) { s.boundStart.pop_back(); }},
      {"a target filing out of order", [](Saved& s) { s.boundStart[1] = s.boundStart.back() + 1; }},
      {"a filed relation past the relations", [](Saved& s) {
         s.boundList.push_back(1u << 30);
         ++s.boundStart.back();
       }},
      {"sites without their starts", [](Saved& s) { s.sitesStart.clear(); }},
      {"a site past the relations",
       [](Saved& s) {
         s.withSites.push_back(1u << 30);
         s.sitesStart.push_back(s.sitesStart.back());
       }},
      {"the extra targets of another index", [](Saved& s) { s.extra.push_back(Symbol{"X", "method", "", 0, ""}); }},
  };
  for (const auto& c : cases) {
    Saved bad = good;
    c.damage(bad);
    const projectIndex idx(chunks, bad);
    EXPECT_FALSE(idx.adoptedResolution()) << c.name;
    EXPECT_TRUE(same(idx.resolution(), good)) << c.name;
  }

  // A cache file whose bindings name files without records, or out of order, is refused whole.
  SavedIndex file;
  file.root = "/p";
  file.key = "go";
  file.registry = "Go\n";
  file.files.push_back(SavedFile{"a.go", 0, FileStamp{}, chunks[0], std::nullopt});
  file.files.push_back(SavedFile{"b.go", 0, FileStamp{}, nullptr, util::Error("failed")});
  file.files.push_back(SavedFile{"c.go", 0, FileStamp{}, chunks[1], std::nullopt});
  for (const std::vector<uint32_t>& places : {std::vector<uint32_t>{0, 1}, {2, 0}, {0, 3}}) {
    file.binding = SavedBinding{places, good};
    EXPECT_FALSE(decodeIndexFile(encodeIndexFile(file), file).ok()) << ::testing::PrintToString(places);
  }
}

}  // namespace
}  // namespace tarnwick::outline
