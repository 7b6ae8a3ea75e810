#pragma once
// The line transport under the server: messages are lines of bytes ending in a line feed, read
// from one file descriptor and written to another.
//
// Reading is bounded: a line longer than the limit is reported once and skipped up to its line
// feed without being held, and every byte is looked at once, however the input is cut into reads.
// Writing sends each line whole under one lock, and stops for good once the transport is silenced.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>
#include <iterator>

#include "util/error.h"

namespace tarnwick::mcp {

// The longest line read by default (64 MiB).
inline constexpr size_t kDefaultMaxLineBytes = size_t{64} << 20;

// One whole input line without its line feed: a view into the read it came in whole, or the
// pieces it came in over several reads, one a read.
class Line {
 public:
  explicit Line(std::string_view whole) : whole_(whole) {}
  explicit Line(std::vector<std::string>&& pieces) : pieces_(std::move(pieces)) {}
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  size_t pieceCount() const { return pieces_.empty() ? 1 : pieces_.size(); }
  std::string_view piece(size_t i) const { return pieces_.empty() ? whole_ : std::string_view(pieces_[i]); }
  std::string str() const;

  // Reads the line once, front to back, and gives each piece's memory back once it has passed
  // it: a line of many megabytes is not held whole while it is turned into a value. The line's
  // bytes cannot be read again after that.
  class Consumer {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Consumer() = default;
    const char& operator*() const { return data_[off_]; }
    Consumer& operator++() {
      if (++off_ == len_) next();
      return *this;
    }
    bool operator==(const Consumer& o) const { return piece_ == o.piece_ && off_ == o.off_; }
    bool operator!=(const Consumer& o) const { return !(*this == o); }

   private:
    friend class Line;
    Consumer(Line* line, size_t piece);
    void settle();  // moves past empty pieces
    void next();

    Line* line_ = nullptr;
    size_t piece_ = 0, off_ = 0, len_ = 0;
    const char* data_ = nullptr;
  };
  Consumer consume() { return Consumer(this, 0); }
  Consumer consumed() { return Consumer(this, pieceCount()); }

 private:
  std::string_view whole_;
  std::vector<std::string> pieces_;
};

// Cuts a byte stream into lines. `feed` takes the bytes as they come; `finish` takes the end of
// the input (a last line without its line feed is still a line).
class LineReader {
 public:
  struct Sink {
    // One whole line, without its line feed. It lives until the call returns.
    std::function<void(Line& line)> line;
    // A line went over the limit; it is skipped up to and with its line feed.
    std::function<void()> tooLong;
    // Asked before each line; true drops the rest of the input.
    std::function<bool()> stop;
  };

  explicit LineReader(size_t maxLineBytes = kDefaultMaxLineBytes) : max_(maxLineBytes) {}

  // False when the sink asked to stop; the bytes not yet cut into lines are dropped.
  bool feed(std::string_view bytes, const Sink& sink);
  void finish(const Sink& sink);

  // Bytes of an unfinished line held now (the bound's subject; a skipped line holds none).
  size_t pending() const { return held_; }

 private:
  void hold(std::string_view bytes);
  void emit(std::string_view last, const Sink& sink);
  void drop();

  size_t max_;
  std::vector<std::string> partial_;  // the start of a line whose line feed has not come yet
  size_t held_ = 0;                   // its length
  bool skipping_ = false;             // inside a line that went over the limit
};

// Writes whole lines to a file descriptor, one writer at a time.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}

  // Writes the line and a line feed. False with `err` set when the write failed; false without
  // an error when the writer is silenced.
  bool write(std::string_view line, std::string& err);

  // Runs `fn` holding the writer's lock (what is checked there and then written stays together).
  template <class Fn>
  auto locked(Fn&& fn) {
    std::lock_guard<std::mutex> lock(mu_);
    return fn();
  }
  // As `write`, for a caller inside `locked`.
  bool writeLocked(std::string_view line, std::string& err);

  // No line starts after this returns (one being written is finished).
  void silence();
  bool silenced() const { return silenced_.load(); }

 private:
  int fd_;
  std::mutex mu_;
  std::atomic<bool> silenced_{false};
};

// Reads `inFd` into `reader` until the input ends (ok, after the last line), reading fails (the
// system's message), or `stopFd` (when not -1) becomes readable or the sink asks to stop (the
// error "context canceled").
util::Status readLines(int inFd, int stopFd, LineReader& reader, const LineReader::Sink& sink);

}  // namespace tarnwick::mcp
