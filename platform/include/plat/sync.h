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

// A manual- or auto-reset event.  Set() on an auto-reset event releases one
// waiter (or stays set until one comes); on a manual-reset event every waiter
// until Reset().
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

// Waits for any (or all) of `count` events (1 to kMaxWaitEvents):
// kWaitObject0 + the lowest signalled index (any), kWaitObject0 (all), or
// kWaitTimeout after `ms` of scaled time.  Auto-reset events are reset as
// they satisfy the wait; with waitAll they are taken only all together.
// kWaitFailed for no events, too many, a null entry, or one event named
// twice in a wait for all.  Blocks on a condition variable.
constexpr std::size_t kMaxWaitEvents = 64;
PLAT_API std::uint32_t WaitForEvents(Event* const* events, std::size_t count, bool waitAll,
                                     std::uint32_t ms);

// A thread with a cooperative stop: the body is handed a flag to watch;
// a thread is never killed.  The body should also wait on StopEvent() (or
// check the flag) in every blocking wait, so a stop takes effect promptly.
class PLAT_API Thread {
 public:
  Thread();
  ~Thread();  // requests a stop and joins (waits as long as the body runs)
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  using Body = std::function<void(const std::atomic<bool>& stopRequested)>;
  // Starts the body on a new thread; false while a body still runs, for an
  // empty body, or when no thread can be created.  A finished thread may be
  // started again (the stop flag and StopEvent() are cleared).
  bool Start(Body body);
  // Sets the stop flag and StopEvent().
  void RequestStop();
  // Joins within `ms` of scaled time; false when the thread still runs (or
  // when called from the thread itself).  True when no thread was started.
  bool Join(std::uint32_t ms = kInfinite);
  bool Running() const;
  // A manual-reset event that is set when the stop is requested, for bodies that wait.
  Event& StopEvent();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
  std::mutex joinMutex_;
};

// A mutex shared across processes by name: a recursive lock per name in this
// process plus an exclusive flock on $HUBRIX_HOME/locks/<name>, which the
// kernel releases when the holding process dies.
//
// - Every NamedMutex of one name (under one home folder) in a process is the
//   same lock; it is owned by a thread and recursive on that thread.
// - Lock() returns kWaitObject0 when the caller now owns it, kWaitAbandoned
//   when it owns it but the previous owner (a process, or a thread of this
//   process) ended without unlocking, kWaitTimeout after `ms` of scaled time,
//   kWaitFailed when the lock file cannot be used (errno tells why).
// - A wait with a time-out never spins: threads of this process wait on a
//   condition variable; the cross-process wait is a blocking flock() made by
//   one helper thread per lock file, whose result the waiting thread takes
//   when it comes before the deadline.  A helper that outlives its waiter
//   releases the file lock at once when it finally gets it (no one wants it
//   then), or hands it to the next thread that waits in the meantime.
// - An empty name gives a lock of this process only.
// - Unlock() by a thread that does not own the lock fails.
class PLAT_API NamedMutex {
 public:
  explicit NamedMutex(std::string name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  std::uint32_t Lock(std::uint32_t ms = kInfinite);
  bool Unlock();
  const std::string& name() const { return name_; }
  // The lock file ("" for an unnamed lock).
  const std::string& path() const;

  struct Record;

 private:
  std::string name_;
  std::shared_ptr<Record> rec_;
};

}  // namespace plat
