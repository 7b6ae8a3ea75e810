#pragma once
// A throw-away project directory built from {path: content}, removed again at the end of a test,
// and the dumps of whole projects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "../../dump.h"
#include "outline/extractor.h"

namespace tarnwick::outline::twigext::testing {

class tempProject {
 public:
  explicit tempProject(const std::map<std::string, std::string>& files) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "twig-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = tmpl;
    for (const auto& [path, content] : files) write(path, content);
  }
  ~tempProject() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  tempProject(const tempProject&) = delete;
  tempProject& operator=(const tempProject&) = delete;

  void write(const std::string& path, const std::string& content) const {
    auto p = std::filesystem::path(root_) / path;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// A whole project's symbols or relations in the shared dump form (../../dump.h), one line each,
// every symbol with its file.
inline std::string dumpRelations(const std::vector<Relation>& rels) {
  std::string out;
  for (const auto& line : testdump::dumpRelations(rels)) out += line + "\n";
  return out;
}

inline std::string dumpSymbols(const std::vector<Symbol>& syms) {
  std::string out;
  for (const auto& line : testdump::dumpSymbols(syms)) out += line + "\n";
  return out;
}

}  // namespace tarnwick::outline::twigext::testing
