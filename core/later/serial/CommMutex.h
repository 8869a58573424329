// The transaction guard of the later generations: the named mutex
// "VarneoMutex", shared by every later driver in every process on the
// machine, so only one of them talks to an instrument at a time.
//
// A driver module opens its handle once, at its first guarded transaction
// or connection, and closes it when the module unloads.  A transaction takes
// the guard before it frames its command and releases it after its last
// exchange on every path; the port object's critical section nests inside.
// A holder that died without releasing hands the guard on: the next waiter
// owns it.
#pragma once
#include <plat/sync.h>

constexpr char kCommMutexName[] = "VarneoMutex";

// The module's handle on the guard, opened on the first call and closed
// when the module unloads.
plat::NamedMutex& OpenCommMutex();

// Holds the guard for its lifetime; waits without time-out.
class CCommMutexLock {
 public:
  CCommMutexLock();
  ~CCommMutexLock();
  CCommMutexLock(const CCommMutexLock&) = delete;
  CCommMutexLock& operator=(const CCommMutexLock&) = delete;

  // True when the guard is held: owned outright, or handed on by a holder
  // that died.  False only when the lock file cannot be used; the
  // transaction then runs unguarded, as the only way to reach the
  // instrument.
  bool Owned() const { return m_owned; }
  // True when the previous holder died holding it.
  bool Abandoned() const { return m_abandoned; }

 private:
  bool m_owned = false;
  bool m_abandoned = false;
};
