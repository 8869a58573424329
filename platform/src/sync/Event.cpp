/*
 * Implements manual-reset and auto-reset events, and waits for one or several of them. Set and
 * Reset change an event's flag under one process-wide lock, and each waiter tests the flag again
 * when it wakes, so a wake-up alone proves nothing. A single wait sleeps on the event's own
 * condition variable; a multiple wait registers a local one with its events and withdraws it
 * before returning.
 */
#include <algorithm>
#include <vector>

#include "plat/sync.h"
#include "sync/Deadline.h"

namespace plat {

// Every event of the process shares one lock, so a wait for several events
// sees their states at one instant and takes auto-reset events atomically.
struct Event::Impl {
  bool manual = true;
  bool signaled = false;
  std::condition_variable cv;                     // waiters on this event alone
  std::vector<std::condition_variable*> watchers;  // waits on several events
};

namespace {

std::mutex& EventsLock() {
  static std::mutex* m = new std::mutex;  // never destroyed: used up to the last thread
  return *m;
}

// The caller holds EventsLock() from the test of `signaled` to this reset, so one auto-reset
// signal cannot satisfy two waits.
void Consume(Event::Impl& e) {
  if (!e.manual) e.signaled = false;
}

}  // namespace

Event::Event(bool manualReset, bool initialState) : impl_(std::make_shared<Impl>()) {
  impl_->manual = manualReset;
  impl_->signaled = initialState;
}

Event::~Event() = default;

void Event::Set() {
  std::lock_guard<std::mutex> lock(EventsLock());
  impl_->signaled = true;
  if (impl_->manual) {
    impl_->cv.notify_all();
  } else {
    impl_->cv.notify_one();
  }
  // Multiple waits compete with single ones: whichever gets the lock first consumes an auto-reset
  // signal, and the others find it cleared and sleep on. The lock must still be held here, because
  // each pointer leads to a local variable of a running WaitForEvents.
  for (std::condition_variable* w : impl_->watchers) w->notify_one();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(EventsLock());
  impl_->signaled = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(EventsLock());
  return impl_->signaled;
}

std::uint32_t Event::Wait(std::uint32_t ms) {
  detail::Deadline deadline = detail::Deadline::After(ms);
  std::unique_lock<std::mutex> lock(EventsLock());
  if (!detail::WaitUntil(impl_->cv, lock, deadline, [this] { return impl_->signaled; })) {
    return kWaitTimeout;
  }
  Consume(*impl_);
  return kWaitObject0;
}

std::uint32_t WaitForEvents(Event* const* events, std::size_t count, bool waitAll,
                            std::uint32_t ms) {
  if (events == nullptr || count == 0 || count > kMaxWaitEvents) return kWaitFailed;
  std::vector<Event::Impl*> set(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (events[i] == nullptr) return kWaitFailed;
    set[i] = events[i]->impl();
  }
  // Waiting for all refuses an event listed twice; waiting for any accepts it and reports the
  // lower index.
  if (waitAll) {
    std::vector<Event::Impl*> sorted = set;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return kWaitFailed;
  }

  detail::Deadline deadline = detail::Deadline::After(ms);
  std::condition_variable cv;
  std::uint32_t result = kWaitTimeout;
  auto satisfied = [&] {
    if (waitAll) {
      if (!std::all_of(set.begin(), set.end(), [](Event::Impl* e) { return e->signaled; })) {
        return false;
      }
      // Nothing is consumed until all are signaled, so an incomplete set keeps its signals for
      // other waits.
      for (Event::Impl* e : set) Consume(*e);
      result = kWaitObject0;
      return true;
    }
    for (std::size_t i = 0; i < set.size(); ++i) {
      if (set[i]->signaled) {
        Consume(*set[i]);
        result = kWaitObject0 + static_cast<std::uint32_t>(i);
        return true;
      }
    }
    return false;
  };

  std::unique_lock<std::mutex> lock(EventsLock());
  // A satisfied wait or a mere poll (ms 0) ends here without registering; `result` is still
  // kWaitTimeout if nothing was signaled.
  if (satisfied() || (!deadline.infinite && ms == 0)) return result;
  for (Event::Impl* e : set) e->watchers.push_back(&cv);
  detail::WaitUntil(cv, lock, deadline, satisfied);
  // The lock is held again after the wait, on time-out too, so no Set can notify `cv` between its
  // removal and its destruction.
  for (Event::Impl* e : set) {
    auto it = std::find(e->watchers.begin(), e->watchers.end(), &cv);
    if (it != e->watchers.end()) e->watchers.erase(it);
  }
  return result;
}

}  // namespace plat
