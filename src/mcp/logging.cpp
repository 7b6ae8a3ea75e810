/*
 * Keeps the client's log messages in a queue guarded by one mutex, limited by a token bucket: each
 * message taken costs one token, and tokens come back at perSecond up to burst. post drops what is
 * below the level, over the rate or over capacity, and counts the drops. The next message taken is
 * preceded by a warning with that count. next blocks the sending thread until the outbox is opened
 * and holds a message, or until it is closed.
 */
#include "mcp/logging.h"

#include <algorithm>
#include <array>

namespace tarnwick::mcp {

namespace {

constexpr std::array<std::string_view, 8> kLevelNames = {"debug", "info",     "notice", "warning",
                                                         "error", "critical", "alert",  "emergency"};

}  // namespace

// The array is indexed by the enum's value, so its order must stay the same as LogLevel's.
std::string_view logLevelName(LogLevel level) { return kLevelNames[static_cast<size_t>(level)]; }

std::optional<LogLevel> parseLogLevel(std::string_view name) {
  for (size_t i = 0; i < kLevelNames.size(); ++i)
    if (kLevelNames[i] == name) return static_cast<LogLevel>(i);
  return std::nullopt;
}

LogOutbox::LogOutbox(Limits limits, std::function<Clock::time_point()> now)
    : limits_(limits), now_(std::move(now)), tokens_(limits.burst) {}

void LogOutbox::setLevel(LogLevel level) {
  std::lock_guard<std::mutex> lock(mu_);
  level_ = level;
}

LogLevel LogOutbox::level() const {
  std::lock_guard<std::mutex> lock(mu_);
  return level_;
}

void LogOutbox::post(LogLevel level, std::string logger, std::string text) {
  std::lock_guard<std::mutex> lock(mu_);
  if (closed_ || level < level_) return;
  const Clock::time_point now = now_();
  // The first post has no earlier time and starts with the full burst. Example: with perSecond 10,
  // a post 0.25 s after one that left 0 tokens finds 2.5. A clock that went backwards adds
  // nothing.
  if (refilled_ != Clock::time_point{}) {
    const double seconds = std::chrono::duration<double>(now - refilled_).count();
    tokens_ = std::min(limits_.burst, tokens_ + std::max(0.0, seconds) * limits_.perSecond);
  }
  refilled_ = now;
  // A dropped message keeps only its logger, which names the later drop report.
  if (tokens_ < 1 || waiting_.size() >= limits_.capacity) {
    ++dropped_;
    droppedLogger_ = logger;
    return;
  }
  tokens_ -= 1;
  // The report costs no token of its own and may take the queue one past capacity.
  if (dropped_ > 0) {
    waiting_.push_back({LogLevel::Warning, droppedLogger_,
                        std::to_string(dropped_) + (dropped_ == 1 ? " log message was" : " log messages were") +
                            " dropped: more than the client is sent at once"});
    dropped_ = 0;
  }
  waiting_.push_back({level, std::move(logger), std::move(text)});
  cv_.notify_one();
}

void LogOutbox::open() {
  std::lock_guard<std::mutex> lock(mu_);
  open_ = true;
  cv_.notify_one();
}

void LogOutbox::close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

std::optional<LogMessage> LogOutbox::next() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return closed_ || (open_ && !waiting_.empty()); });
  // A queue closed before it was ever opened gives nothing, even if messages wait.
  if (!open_ || waiting_.empty()) return std::nullopt;
  LogMessage m = std::move(waiting_.front());
  waiting_.pop_front();
  return m;
}

}  // namespace tarnwick::mcp
