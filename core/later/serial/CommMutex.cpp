/*
 * Opens one handle on the named mutex at first use and keeps it for the module; each lock object
 * waits on it and releases only what it obtained.
 */
#include "serial/CommMutex.h"

#include <memory>
#include <mutex>

namespace {

std::mutex g_handleLock;
// Destroyed with the module's other globals when it unloads.
std::unique_ptr<plat::NamedMutex> g_hCommMutex;

}  // namespace

plat::NamedMutex& OpenCommMutex() {
  std::lock_guard lock(g_handleLock);
  if (!g_hCommMutex) g_hCommMutex = std::make_unique<plat::NamedMutex>(kCommMutexName);
  return *g_hCommMutex;
}

CCommMutexLock::CCommMutexLock() {
  const std::uint32_t r = OpenCommMutex().Lock(plat::kInfinite);
  // An abandoned wait also grants ownership, so it too must be unlocked.
  m_owned = r == plat::kWaitObject0 || r == plat::kWaitAbandoned;
  m_abandoned = r == plat::kWaitAbandoned;
}

CCommMutexLock::~CCommMutexLock() {
  if (m_owned) OpenCommMutex().Unlock();
}
