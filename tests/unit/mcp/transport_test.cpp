/*
 * Tests that LineReader reports the same lines however its input is cut into chunks, and that
 * LineWriter writes each line followed by a line feed. The reader gets its input through feed(),
 * one chunk at a time, and reports through a Sink: line for each complete line, tooLong for a line
 * over the limit, and stop to end early. finish() then reports the text left after the last line
 * feed. The reader tests also check that no more than the limit is ever held between feeds.
 */
#include "mcp/transport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

namespace tarnwick::mcp {
namespace {

// What the reader reported, in order: each line as it came, "<too long>" for a skipped line.
struct ReadRun {
  std::vector<std::string> events;
  size_t mostHeld = 0;  // the most bytes the reader held between two feeds
};

// Feeds the input in slices of `chunk` bytes, where the last slice may be shorter, and samples
// pending() after each slice. The run therefore records both what was reported and the most the
// reader buffered.
ReadRun readInChunks(const std::string& input, size_t chunk, size_t maxLine) {
  ReadRun r;
  LineReader reader(maxLine);
  LineReader::Sink sink;
  sink.line = [&](Line& l) { r.events.push_back(l.str()); };
  sink.tooLong = [&] { r.events.emplace_back("<too long>"); };
  for (size_t off = 0; off < input.size(); off += chunk) {
    EXPECT_TRUE(reader.feed(std::string_view(input).substr(off, chunk), sink));
    r.mostHeld = std::max(r.mostHeld, reader.pending());
  }
  reader.finish(sink);
  return r;
}

TEST(LineReader, SameLinesHoweverTheInputIsCut) {
  const size_t kMax = 64;
  const std::string atLimit(kMax, 'a'), overLimit(kMax + 1, 'b'), huge(10 * kMax, 'c');
  struct Case {
    std::string input;
    std::vector<std::string> want;
  } cases[] = {
      {"one\ntwo\n", {"one", "two"}},
      {"one\n\nthree", {"one", "", "three"}},  // an empty line, and a last line without its line feed
      {"crlf\r\n", {"crlf\r"}},
      {atLimit + "\nnext\n", {atLimit, "next"}},
      {overLimit + "\nnext\n", {"<too long>", "next"}},
      {huge + "\n" + huge + "\nping\n", {"<too long>", "<too long>", "ping"}},
      {"first\n" + huge, {"first", "<too long>"}},  // cut off by the end of the input
      {"x\n" + huge + "\n\n", {"x", "<too long>", ""}},
      {std::string("nul\0byte\n", 9), {std::string("nul\0byte", 8)}},
  };
  for (const auto& c : cases) {
    // Cuts lines at every byte, mid-line, at the limit, and not at all. With chunk 3, "one\ntwo\n"
    // arrives as "one", "\ntw", "o\n".
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{kMax}, size_t{1} << 16}) {
      ReadRun r = readInChunks(c.input, chunk, kMax);
      EXPECT_EQ(r.events, c.want) << "chunk " << chunk << " input " << c.input.substr(0, 20);
      // Even a 640-byte line must never make the reader buffer more than 64 bytes.
      EXPECT_LE(r.mostHeld, kMax) << "chunk " << chunk;
    }
  }
}

TEST(LineReader, StopDropsTheRestOfTheInput) {
  LineReader reader(100);
  std::vector<std::string> got;
  LineReader::Sink sink;
  sink.line = [&](Line& l) { got.push_back(l.str()); };
  // Turns true once two lines have been reported. feed then returns false, and finish reports
  // nothing, so "c" and "d" are dropped.
  sink.stop = [&] { return got.size() == 2; };
  EXPECT_FALSE(reader.feed("a\nb\nc\nd\n", sink));
  reader.finish(sink);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
}

TEST(LineWriter, SilencedWriterWritesNothing) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  LineWriter w(fds[1]);
  std::string err;
  EXPECT_TRUE(w.write("before", err));
  w.silence();
  EXPECT_FALSE(w.write("after", err));
  EXPECT_EQ(err, "");
  close(fds[1]);
  char buf[64];
  ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  // A failed read returns -1, which is clamped to an empty string rather than used as a length.
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "before\n");
}

TEST(LineWriter, FailedWriteSaysWhy) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  // With SIGPIPE ignored, writing to a pipe with no reader fails with EPIPE instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  LineWriter w(fds[1]);
  std::string err;
  EXPECT_FALSE(w.write("x", err));
  EXPECT_EQ(err, "Broken pipe");
  close(fds[1]);
}

}  // namespace
}  // namespace tarnwick::mcp
