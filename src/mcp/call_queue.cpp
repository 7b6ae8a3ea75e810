/*
 * Runs tool calls on a fixed pool of threads that take them from one bounded deque in arrival
 * order, all under a single mutex. closing_ lets the workers finish what is queued and then end,
 * while closed_ makes them stop taking calls and makes push refuse. running_ is raised and lowered
 * by the workers so that inFlight counts calls that have left the queue but not finished.
 */
#include "mcp/call_queue.h"

#include <algorithm>
#include <string>

namespace tarnwick::mcp {

std::string busyMessage(size_t inFlight) {
  return "server busy: " + std::to_string(inFlight) + " calls in flight; retry later";
}

CallQueue::CallQueue(size_t workers, size_t capacity, Run run)
    : workerCount_(workers), capacity_(capacity), run_(std::move(run)) {}

// The queue is dropped first, so waiting calls are discarded rather than run before the workers
// are joined.
CallQueue::~CallQueue() {
  dropAll();
  drain();
}

void CallQueue::start() {
  std::lock_guard<std::mutex> lock(mu_);
  closing_ = closed_ = false;
  for (size_t i = 0; i < workerCount_; ++i) workers_.emplace_back([this] { workerLoop(); });
}

CallQueue::Push CallQueue::push(std::shared_ptr<PendingCall> call) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return Push::Closed;
    // With no workers a queued call would never run, so it is refused as Full.
    if (workers_.empty() || queue_.size() >= capacity_) return Push::Full;
    queue_.push_back(std::move(call));
  }
  cv_.notify_one();
  return Push::Queued;
}

size_t CallQueue::inFlight() {
  std::lock_guard<std::mutex> lock(mu_);
  return queue_.size() + running_;
}

bool CallQueue::remove(const PendingCall* call) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = std::find_if(queue_.begin(), queue_.end(), [call](const auto& c) { return c.get() == call; });
  if (it == queue_.end()) return false;
  queue_.erase(it);
  return true;
}

std::vector<std::shared_ptr<PendingCall>> CallQueue::dropAll() {
  std::vector<std::shared_ptr<PendingCall>> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    dropped.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
  }
  cv_.notify_all();
  return dropped;
}

void CallQueue::drain() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closing_ = true;
  }
  cv_.notify_all();
  for (auto& t : workers_) t.join();
  workers_.clear();
}

void CallQueue::workerLoop() {
  while (true) {
    std::shared_ptr<PendingCall> call;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [&] { return closing_ || closed_ || !queue_.empty(); });
      // After a drop a worker ends at once; when closing, it ends only once the queue is empty.
      if (closed_ || queue_.empty()) return;
      call = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    // The call runs outside the lock, so push, remove and dropAll are not held up while it runs.
    run_(call);
    std::lock_guard<std::mutex> lock(mu_);
    --running_;
  }
}

}  // namespace tarnwick::mcp
