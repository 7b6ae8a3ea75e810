#pragma once
// The tool calls waiting for a worker, and the workers that serve them: a bounded queue in
// arrival order, a fixed number of threads, and the three ways it ends (drained at the end of
// the input, stopped on a signal, destroyed).
//
// The reading thread never runs a call itself: a call that finds the queue full is refused
// (busyMessage), so the reader goes on reading, and a ping or a cancellation is never stuck
// behind calls.
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "mcp/tool.h"

namespace tarnwick::mcp {

// The answer to a call that finds the queue full (JSON-RPC error kServerBusy).
inline constexpr int kServerBusy = -32000;
std::string busyMessage(size_t inFlight);

// One tool call on its way through the server.
struct PendingCall {
  nlohmann::ordered_json id;
  std::string key;  // the id's text: its key among the calls in flight
  ToolRequest request;
  nlohmann::ordered_json progressToken;  // null when the client asked for no progress
  std::atomic<bool> cancelled{false};
  bool answered = false;  // guarded by the writer's lock
  std::chrono::steady_clock::time_point lastProgress{};
};

class CallQueue {
 public:
  using Run = std::function<void(const std::shared_ptr<PendingCall>&)>;

  CallQueue(size_t workers, size_t capacity, Run run);
  ~CallQueue();
  CallQueue(const CallQueue&) = delete;
  CallQueue& operator=(const CallQueue&) = delete;

  void start();

  enum class Push { Queued, Full, Closed };
  // Queues a call for the next free worker: Full when the queue holds `capacity` calls (or there
  // are no workers), Closed once the queue was dropped.
  Push push(std::shared_ptr<PendingCall> call);

  // The calls queued or running.
  size_t inFlight();

  // Takes a call out of the queue; true when it was still waiting (it will not run).
  bool remove(const PendingCall* call);

  // Takes every waiting call out and closes the queue; the workers end after their current call.
  // Returns the calls dropped. Safe from any thread.
  std::vector<std::shared_ptr<PendingCall>> dropAll();

  // The workers serve what is queued, then end; returns when they have. From the owner's thread.
  void drain();

 private:
  void workerLoop();

  const size_t workerCount_, capacity_;
  Run run_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<PendingCall>> queue_;
  size_t running_ = 0;
  bool closing_ = false;  // no more calls come; serve what is queued and end
  bool closed_ = false;   // dropped: nothing more is taken
  std::vector<std::thread> workers_;
};

}  // namespace tarnwick::mcp
