/*
 * Gives each test its own knowledge store under a fresh temporary root, with helpers that write
 * and read files in that store byte for byte. It also offers a way to read the process's
 * file-creation mask. The directory is created on construction and removed with everything in it
 * on destruction.
 */
#pragma once
// A throw-away project directory for knowledge store tests.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tarnwick::knowledge::testing {

class TempProject {
 public:
  TempProject() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "knowledge-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the buffer itself, so the buffer must be writable; on failure
    // the test is marked failed but construction goes on with the unchanged template.
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = tmpl;
  }
  ~TempProject() {
    std::error_code ec;
    // Owner rights are added back first, so a test that made the store unreadable or unwritable
    // still gets cleaned up; any errors are dropped through ec.
    std::filesystem::permissions(store(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }
  std::string store() const { return root_ + "/.ai-knowledge"; }
  std::string path(const std::string& name) const { return store() + "/" + name; }

  void put(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(store());
    // Creating the store first lets put work before the store is initialized; binary mode keeps
    // the bytes exactly as given.
    std::ofstream(path(name), std::ios::binary) << text;
  }
  std::string get(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::string root_;
};

}  // namespace tarnwick::knowledge::testing

namespace tarnwick::knowledge::testing {
// The process's file-creation mask (read by setting and restoring it; tests run single-threaded here).
inline mode_t currentUmask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}
}  // namespace tarnwick::knowledge::testing
