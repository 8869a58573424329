// Critical sections, events, threads and named mutexes.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "plat/clock.h"
#include "plat/export.h"

namespace plat {

// Wait results, with the original numbers.
enum : std::uint32_t {
  kWaitObject0 = 0,
  kWaitAbandoned = 0x80,
  kWaitTimeout = 258,
  kWaitFailed = 0xFFFFFFFFu,
};

// A recursive lock.
class PLAT_API CriticalSection {
 public:
  void Lock() { m_.lock(); }
  bool TryLock() { return m_.try_lock(); }
  void Unlock() { m_.unlock(); }
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  std::recursive_mutex m_;
};

// A manual- or auto-reset event.
class PLAT_API Event {
 public:
  explicit Event(bool manualReset = true, bool initialState = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  void Set();
  void Reset();
  bool IsSet() const;
  // kWaitObject0 or kWaitTimeout; `ms` is scaled time.
  std::uint32_t Wait(std::uint32_t ms = kInfinite);

  struct Impl;
  Impl* impl() const { return impl_.get(); }

 private:
  std::shared_ptr<Impl> impl_;
};

// Waits for any (or all) of `count` events: kWaitObject0 + index, or kWaitTimeout.
PLAT_API std::uint32_t WaitForEvents(Event* const* events, std::size_t count, bool waitAll,
                                     std::uint32_t ms);

// A thread with a cooperative stop: the body is handed a flag to watch;
// a thread is never killed.
class PLAT_API Thread {
 public:
  Thread() = default;
  ~Thread();  // requests a stop and joins
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  using Body = std::function<void(const std::atomic<bool>& stopRequested)>;
  bool Start(Body body);
  void RequestStop();
  // Joins within `ms` of scaled time; false when the thread still runs.
  bool Join(std::uint32_t ms = kInfinite);
  bool Running() const;
  // An event that is set when the stop is requested, for bodies that wait.
  Event& StopEvent() { return stopEvent_; }

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::shared_ptr<std::atomic<bool>> done_ = std::make_shared<std::atomic<bool>>(true);
  Event stopEvent_{true, false};
  Event doneEvent_{true, true};
};

// A mutex shared across processes by name: a recursive lock per name in this
// process plus an exclusive flock on $HUBRIX_HOME/locks/<name>, which the
// kernel releases when the holding process dies.
class PLAT_API NamedMutex {
 public:
  explicit NamedMutex(std::string name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  // kWaitObject0, kWaitTimeout or kWaitFailed; `ms` is scaled time.
  std::uint32_t Lock(std::uint32_t ms = kInfinite);
  bool Unlock();
  const std::string& name() const { return name_; }

 private:
  struct Impl;
  std::string name_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
