#pragma once
// Log messages for the client (notifications/message). Whoever logs only posts into a bounded,
// rate-limited outbox and goes on: a slow or silent client can never hold up a call. One sender
// thread of the server takes the messages out and writes them.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::mcp {

// The levels of the protocol, least severe first.
enum class LogLevel { Debug, Info, Notice, Warning, Error, Critical, Alert, Emergency };

std::string_view logLevelName(LogLevel level);
std::optional<LogLevel> parseLogLevel(std::string_view name);

struct LogMessage {
  LogLevel level = LogLevel::Info;
  std::string logger;
  std::string text;
};

class LogOutbox {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    size_t capacity = 100;   // messages waiting at most; more are dropped
    double perSecond = 10;   // messages taken a second in the long run …
    double burst = 20;       // … and at once
  };

  explicit LogOutbox(Limits limits, std::function<Clock::time_point()> now = Clock::now);

  // The least severe level posted from now on (warning at first).
  void setLevel(LogLevel level);
  LogLevel level() const;

  // Takes the message when it is at or above the level, the rate allows it and there is room;
  // otherwise drops it (counted, and told to the client with the next message that goes out).
  void post(LogLevel level, std::string logger, std::string text);

  // Messages wait until the client is ready for them.
  void open();
  // Nothing more is taken; next() gives what waits (when open), then nothing.
  void close();

  // Waits for the next message to send; nullopt once closed and empty. A message telling how
  // many were dropped comes before the first one taken after a drop.
  std::optional<LogMessage> next();

 private:
  Limits limits_;
  std::function<Clock::time_point()> now_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<LogMessage> waiting_;
  LogLevel level_ = LogLevel::Warning;
  bool open_ = false, closed_ = false;
  double tokens_;
  Clock::time_point refilled_{};
  size_t dropped_ = 0;      // since the last report
  std::string droppedLogger_;
};

}  // namespace tarnwick::mcp
