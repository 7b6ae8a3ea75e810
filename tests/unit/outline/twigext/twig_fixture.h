/*
 * Test helpers. tempProject makes a fresh directory under the system temp path, fills it from a
 * relative-path-to-content map, and deletes it recursively when it goes out of scope. The dump
 * functions render extracted Symbols and Relations one per line, so a test can compare a whole
 * extraction result as a single string.
 */
#pragma once
// A throw-away project directory built from {path: content}, removed again at the end of a test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "outline/extractor.h"

namespace tarnwick::outline::twigext::testing {

class tempProject {
 public:
  explicit tempProject(const std::map<std::string, std::string>& files) {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the template is a mutable string
    // passed through data().
    std::string tmpl = (std::filesystem::temp_directory_path() / "twig-test-XXXXXX").string();
    // A failure is only recorded, and construction goes on.
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = tmpl;
    for (const auto& [path, content] : files) write(path, content);
  }
  ~tempProject() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing, even when the directory is
    // already gone.
    std::filesystem::remove_all(root_, ec);
  }
  // Copying is deleted so that only one object ever removes the directory.
  tempProject(const tempProject&) = delete;
  tempProject& operator=(const tempProject&) = delete;

  void write(const std::string& path, const std::string& content) const {
    auto p = std::filesystem::path(root_) / path;
    // Missing parents are created, so a nested key such as "a/b/x" works; write may also be called
    // after construction to add or overwrite a file.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// "T:path" for templates, "B:file#name@line" for blocks, "M:file#name@line" for macros.
inline std::string dumpSymbol(const Symbol& s) {
  if (s.Kind == "template" && s.Name == s.File && s.Line == 0) return "T:" + s.File;
  std::string tag = s.Kind == "block" ? "B:" : s.Kind == "macro" ? "M:" : s.Kind + ":";
  return tag + s.File + "#" + s.Name + "@" + std::to_string(s.Line);
}

inline std::string dumpRelations(const std::vector<Relation>& rels) {
  std::string out;
  // Each relation becomes "<from> <kind> <to>", with both ends in dumpSymbol's form.
  for (const auto& r : rels) out += dumpSymbol(r.From) + " " + r.Kind + " " + dumpSymbol(r.To) + "\n";
  return out;
}

inline std::string dumpSymbols(const std::vector<Symbol>& syms) {
  std::string out;
  for (const auto& s : syms) out += dumpSymbol(s) + "\n";
  return out;
}

}  // namespace tarnwick::outline::twigext::testing
