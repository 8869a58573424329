#include <stdio.h>

#include <exception>
#include <system_error>

#include "plat/sync.h"

namespace plat {

// Shared with the running body, so the body may outlive a wait for it and
// the end of the thread never touches the Thread object.
struct Thread::State {
  std::atomic<bool> stop{false};
  std::atomic<bool> done{true};
  Event stopEvent{true, false};
  Event doneEvent{true, true};
};

Thread::Thread() : state_(std::make_shared<State>()) {}

Thread::~Thread() {
  RequestStop();
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // destroyed by its own body: the body ends on its own
    return;
  }
  Join(kInfinite);
}

bool Thread::Start(Body body) {
  std::lock_guard<std::mutex> lock(joinMutex_);
  if (!body || !state_->done.load()) return false;
  if (thread_.joinable()) thread_.join();  // the previous body has finished
  state_->stop.store(false);
  state_->stopEvent.Reset();
  state_->doneEvent.Reset();
  state_->done.store(false);
  try {
    thread_ = std::thread([state = state_, body = std::move(body)] {
      try {
        body(state->stop);
      } catch (const std::exception& e) {
        fprintf(stderr, "hubrix: a thread ended with an exception: %s\n", e.what());
      } catch (...) {
        fprintf(stderr, "hubrix: a thread ended with an exception\n");
      }
      state->done.store(true);
      state->doneEvent.Set();
    });
  } catch (const std::system_error& e) {
    fprintf(stderr, "hubrix: cannot start a thread: %s\n", e.what());
    state_->done.store(true);
    state_->doneEvent.Set();
    return false;
  }
  return true;
}

void Thread::RequestStop() {
  state_->stop.store(true);
  state_->stopEvent.Set();
}

bool Thread::Join(std::uint32_t ms) {
  {
    std::lock_guard<std::mutex> lock(joinMutex_);
    if (!thread_.joinable()) return true;
    if (thread_.get_id() == std::this_thread::get_id()) return false;
  }
  // Wait outside the lock, so concurrent joins each keep their own deadline.
  if (state_->doneEvent.Wait(ms) != kWaitObject0) return false;
  std::lock_guard<std::mutex> lock(joinMutex_);
  if (thread_.joinable()) thread_.join();
  return true;
}

bool Thread::Running() const { return !state_->done.load(); }

Event& Thread::StopEvent() { return state_->stopEvent; }

}  // namespace plat
