#pragma once
// Runs a server over two pipes for a test: feed it lines, then close the input and collect every
// line it wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "mcp/server.h"

namespace tarnwick::mcp::testing {

class ServerPipes {
 public:
  explicit ServerPipes(Server& server) {
    EXPECT_EQ(pipe(in_), 0);
    EXPECT_EQ(pipe(out_), 0);
    serving_ = std::async(std::launch::async, [&server, this] { return server.Serve(in_[0], out_[1]); });
  }
  void send(const nlohmann::json& msg) { send(msg.dump()); }
  void send(const std::string& line) {
    std::string l = line + "\n";
    ASSERT_EQ(write(in_[1], l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
  // The lines written, as written.
  std::vector<std::string> finish() {
    close(in_[1]);
    EXPECT_TRUE(serving_.get().ok());
    close(out_[1]);
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = read(out_[0], buf, sizeof buf)) > 0;) all.append(buf, n);
    close(out_[0]);
    close(in_[0]);
    std::vector<std::string> lines;
    std::istringstream s(all);
    for (std::string l; std::getline(s, l);) lines.push_back(l);
    return lines;
  }

 private:
  int in_[2], out_[2];
  std::future<util::Status> serving_;
};

}  // namespace tarnwick::mcp::testing
