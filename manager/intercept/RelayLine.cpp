/*
 * Keeps one port shared between threads and replaces it after a failed transfer. The port pointer
 * is read and changed under m_, and callers get their own shared_ptr, so a port that was replaced
 * or released lives until its last user lets go. Reopen opens a port only after Use has given a
 * name and Allow a setup, and no longer after Shut.
 */
#include "RelayLine.h"

#include <utility>

#include <plat/serial.h>

namespace hubrix::intercept {

std::shared_ptr<plat::serial::Port> CRelayLine::Port() const {
  std::lock_guard lock(m_);
  return port_;
}

bool CRelayLine::IsOpen() const {
  std::lock_guard lock(m_);
  return port_ != nullptr && port_->IsOpen();
}

void CRelayLine::Use(std::unique_ptr<plat::serial::Port> port, std::string name) {
  std::shared_ptr<plat::serial::Port> old;
  {
    std::lock_guard lock(m_);
    old = std::exchange(port_, std::shared_ptr<plat::serial::Port>(std::move(port)));
    name_ = std::move(name);
  }
  if (old != nullptr) old->Close();
}

void CRelayLine::Allow(Setup setup) {
  std::lock_guard lock(m_);
  setup_ = std::move(setup);
  allowed_ = true;
}

std::shared_ptr<plat::serial::Port> CRelayLine::Reopen(const std::shared_ptr<plat::serial::Port>& failed) {
  std::lock_guard lock(m_);
  if (port_ != failed) return port_;  // the other thread opened it again
  if (!allowed_ || name_.empty() || !setup_) return nullptr;
  if (port_ != nullptr) port_->Close();
  auto fresh = std::make_shared<plat::serial::Port>();
  // Not back yet: the dead port stays the one in use, so the next try
  // opens the line again.
  if (!fresh->Open(name_) || !setup_(*fresh)) return nullptr;
  port_ = std::move(fresh);
  changed_.Set();
  return port_;
}

void CRelayLine::WaitForChange(std::uint32_t ms) { changed_.Wait(ms); }

void CRelayLine::Shut() {
  std::shared_ptr<plat::serial::Port> port;
  {
    std::lock_guard lock(m_);
    allowed_ = false;
    port = port_;
  }
  // Closed outside m_, so Port and IsOpen need not wait for it; allowed_ is already false, so a
  // transfer failing because of it cannot reopen the line.
  if (port != nullptr) port->Close();
  changed_.Set();
}

void CRelayLine::Release() {
  Shut();
  std::lock_guard lock(m_);
  port_.reset();
}

}  // namespace hubrix::intercept
