#include "outline/index.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "util/text.h"

namespace tarnwick::outline {

bool isFileScopedKind(std::string_view k) { return k == kinds::Template || k == kinds::Block || k == kinds::Macro; }

projectIndex::projectIndex(std::vector<Symbol> symbols, std::vector<Relation> relations, ResolveMode mode)
    : mode_(mode) {
  auto all = std::make_shared<FileExtraction>();
  all->symbols = std::move(symbols);
  all->relations = std::move(relations);
  files_.push_back(std::move(all));
  build();
}

projectIndex::projectIndex(std::vector<std::shared_ptr<const FileExtraction>> files, ResolveMode mode)
    : files_(std::move(files)), mode_(mode) {
  build();
}

projectIndex::projectIndex(std::vector<std::shared_ptr<const FileExtraction>> files, ResolveMode mode,
                           const projectIndex* before, size_t threads)
    : files_(std::move(files)), mode_(mode), threads_(std::max<size_t>(threads, 1)) {
  build(before);
  threads_ = 1;
}

void projectIndex::build(const projectIndex* before) {
  size_t symbolCount = 0, relationCount = 0;
  for (const auto& f : files_) {
    symbolCount += f->symbols.size();
    relationCount += f->relations.size();
  }
  symbols_.reserve(symbolCount);
  for (const auto& f : files_)
    for (const auto& s : f->symbols) symbols_.push_back(&s);
  // The symbol table is built beside the relations when the index is large enough to gain;
  // when it is to be bound on several threads, both name tables are built beside the binding.
  const bool large = symbolCount > 20000;
  const bool tablesAside = large && scoped() && threads_ > 1 && saved_ == nullptr;
  std::thread symbolsAside;
  if (!large) fileSymbols();
  else if (!tablesAside) symbolsAside = std::thread([this] { fileSymbols(); });

  // Under scoped resolution no reverse relation is listed: the collected ones are all.
  relations_.reserve(scoped() ? relationCount : relationCount * 2);
  for (const auto& f : files_)
    for (const auto& r : f->relations) {
      relations_.push_back(RelationEntry{&r, 0, false});
      if (r.Kind == kinds::Imports) importedPkgs_.insert(r.To.Name);
    }
  collected_ = relationCount;
  if (scoped()) {
    // Reverse relations are filed by the declarations their forward relations are bound to.
    std::thread tables;
    std::exception_ptr tablesFailed;  // what building them threw, thrown again here
    if (tablesAside) {
      auto both = [this, &tablesFailed] {
        try {
          fileSymbols();
          fileRelations();
        } catch (...) {
          tablesFailed = std::current_exception();
        }
      };
      try {
        tables = std::thread(both);
      } catch (const std::system_error&) {
        both();
      }
    } else {
      fileRelations();
      if (symbolsAside.joinable()) symbolsAside.join();
    }
    // A resolver that reads the tables waits for them; the index is complete with them. The
    // thread is waited for also when binding throws.
    struct Wait {
      std::thread& t;
      ~Wait() {
        if (t.joinable()) t.join();
      }
    } wait{tables};
    auto tablesReady = [&tables, &tablesFailed] {
      if (tables.joinable()) tables.join();
      if (tablesFailed) std::rethrow_exception(std::exchange(tablesFailed, nullptr));
    };
    if (saved_ == nullptr || !adopt()) resolve(before, tablesReady);
    tablesReady();
    return;
  }
  // The reverse of every relation of a kind that has one, in the same order.
  const std::unordered_set<std::string_view> imported(importedPkgs_.begin(), importedPkgs_.end());
  for (size_t i = 0; i < relationCount; ++i) {
    const Relation& r = *relations_[i].forward;
    std::string_view rev = reverseRelationKind(r.Kind);
    if (rev.empty()) continue;
    uint32_t skip = 0;
    if (rev == kinds::CalledBy) {
      size_t dot = r.To.Name.rfind('.');
      if (dot != std::string::npos && imported.count(std::string_view(r.To.Name).substr(0, dot)) == 0)
        skip = static_cast<uint32_t>(dot + 1);
    }
    relations_.push_back(RelationEntry{&r, skip, true});
  }
  relations_.shrink_to_fit();
  fileRelations();
  if (symbolsAside.joinable()) symbolsAside.join();
}

namespace {

enum class Case { Lower, AsciiUpper, Other };

Case caseOf(std::string_view s) {
  Case c = Case::Lower;
  for (char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x80) return Case::Other;
    if (b >= 'A' && b <= 'Z') c = Case::AsciiUpper;
  }
  return c;
}

}  // namespace

void projectIndex::fileSymbols() {
  // The lower-cased names go to one buffer first (views into it are taken once it is complete);
  // a name that is lower case already is filed as it is.
  constexpr uint32_t kSame = UINT32_MAX;
  std::vector<std::pair<uint32_t, uint32_t>> lowered(symbols_.size(), {kSame, 0});
  std::string buf;
  buf.reserve(64);  // never inside the string object, so views stay valid when the index moves
  for (size_t p = 0; p < symbols_.size(); ++p) {
    const std::string& name = symbols_[p]->Name;
    const Case c = caseOf(name);
    if (c == Case::Lower) continue;
    lowered[p].first = static_cast<uint32_t>(buf.size());
    if (c == Case::AsciiUpper) {
      for (char ch : name) buf += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    } else {
      buf += util::toLower(name);
    }
    lowered[p].second = static_cast<uint32_t>(buf.size() - lowered[p].first);
  }
  if (buf.size() > 64) buf.shrink_to_fit();  // stays outside the string object
  lowerNames_ = std::move(buf);
  symbolsByName_.reserve(symbols_.size(), symbols_.size() * 2);
  for (size_t p = 0; p < symbols_.size(); ++p) {
    const std::string_view key = lowered[p].first == kSame
                                     ? std::string_view(symbols_[p]->Name)
                                     : std::string_view(lowerNames_).substr(lowered[p].first, lowered[p].second);
    // Lower-casing neither makes nor removes a ".", so the last part of the key is the key of
    // the name's last part.
    const size_t dot = key.rfind('.');
    if (dot != std::string_view::npos) symbolsByName_.add(key.substr(dot + 1), static_cast<uint32_t>(p));
    symbolsByName_.add(key, static_cast<uint32_t>(p));
  }
  symbolsByName_.finish();
}

void projectIndex::fileRelations() {
  relationsByFrom_.reserve(relations_.size() / 4, relations_.size());
  for (uint32_t i = 0; i < relations_.size(); ++i) relationsByFrom_.add(fromName(relations_[i]), i);
  relationsByFrom_.finish();
}

std::string_view projectIndex::fromName(const RelationEntry& e) const {
  if (!e.reverse) return e.forward->From.Name;
  return std::string_view(e.forward->To.Name).substr(e.skip);
}

std::string_view projectIndex::relationKind(uint32_t pos) const {
  const RelationEntry& e = relations_[pos];
  return e.reverse ? reverseRelationKind(e.forward->Kind) : std::string_view(e.forward->Kind);
}

const Relation* projectIndex::collectedRelation(uint32_t pos) const {
  const RelationEntry& e = relations_[pos];
  return e.reverse ? nullptr : e.forward;
}

Relation projectIndex::reverseRelation(uint32_t pos) const {
  const RelationEntry& e = relations_[pos];
  const Relation& r = *e.forward;
  Relation out;
  out.From.Name.assign(r.To.Name, e.skip);
  out.From.Kind = r.To.Kind;
  if (isFileScopedKind(r.To.Kind)) out.From.File = r.To.File;
  out.From.Line = r.To.Line;
  out.From.Package = r.To.Package;
  out.To = r.From;
  out.Kind = reverseRelationKind(r.Kind);
  return out;
}

std::string_view projectIndex::relationFromFile(uint32_t pos) const {
  const RelationEntry& e = relations_[pos];
  const Relation& r = *e.forward;
  if (!e.reverse) return r.From.File;
  return isFileScopedKind(r.To.Kind) ? std::string_view(r.To.File) : std::string_view();
}

Relation projectIndex::relation(uint32_t pos) const {
  if (const Relation* r = collectedRelation(pos)) return *r;
  return reverseRelation(pos);
}

std::string_view projectIndex::languageOf(std::string_view file) const {
  FileLanguages& l = *fileLanguages_;
  std::call_once(l.made, [this, &l] {
    for (const auto& f : files_) {
      std::string_view last;
      auto note = [&](const std::string& path) {
        if (path == last) return;
        last = path;
        l.byFile.try_emplace(path, f->language);
      };
      for (const Symbol& s : f->symbols) note(s.File);
      for (const Relation& r : f->relations) note(r.From.File);
    }
  });
  auto it = l.byFile.find(file);
  return it == l.byFile.end() ? std::string_view() : it->second;
}

projectIndex filterProjectIndexByFile(const projectIndex& full, const std::string& rel) {
  projectIndex idx;
  idx.files_ = full.files_;
  idx.fileLanguages_ = full.fileLanguages_;
  idx.importedPkgs_ = full.importedPkgs_;
  for (const Symbol* s : full.symbols_)
    if (s->File == rel) idx.symbols_.push_back(s);
  idx.fileSymbols();
  for (const auto& e : full.relations_) {
    const Relation& r = *e.forward;
    const bool fromHere =
        e.reverse ? (isFileScopedKind(r.To.Kind) ? r.To.File == rel : rel.empty()) : r.From.File == rel;
    if (fromHere) idx.relations_.push_back(e);
  }
  idx.fileRelations();
  return idx;
}

}  // namespace tarnwick::outline
