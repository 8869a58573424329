// The instrument's line of a relay: a physical port that the relay's two
// threads use at once, and that is opened again under its name when it
// hangs up (a USB adapter pulled and put back, a pseudo-terminal made again),
// as the drivers' ports do.
//
// A thread whose transfer fails hands the port it used to Reopen: unless the
// other thread has already opened the line again, the dead port is closed
// (a device that goes away keeps its name only once nothing holds it) and
// the line opened and set up anew.  Reopening is allowed only while the
// relay runs (from Allow); Shut closes the port, which ends a transfer blocked on
// it, and allows no further reopening.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <plat/sync.h>

namespace plat::serial {
class Port;
}

namespace hubrix::intercept {

class CRelayLine {
 public:
  // Makes a port that was just opened ready for relaying; false: unusable.
  using Setup = std::function<bool(plat::serial::Port& port)>;

  // The port in use (null: none).
  std::shared_ptr<plat::serial::Port> Port() const;
  bool IsOpen() const;
  // Uses `port` (open) for the line `name`; a port used before is closed.
  void Use(std::unique_ptr<plat::serial::Port> port, std::string name);
  // While the relay runs: transfers that fail may open the line again, and
  // `setup` readies the port each time.
  void Allow(Setup setup);
  // For a thread whose transfer on `failed` failed: the port to use now
  // (the line opened again by this call or by the other thread), or null
  // while the line is not back or once it is shut.
  std::shared_ptr<plat::serial::Port> Reopen(const std::shared_ptr<plat::serial::Port>& failed);
  // Waits up to `ms` (scaled) until the line is opened again or shut.
  void WaitForChange(std::uint32_t ms);
  // Closes the port and allows no reopening; the port is kept until Release.
  void Shut();
  // Shut, and forgets the port.
  void Release();

 private:
  mutable std::mutex m_;
  std::shared_ptr<plat::serial::Port> port_;
  std::string name_;
  Setup setup_;
  bool allowed_ = false;
  plat::Event changed_{false, false};
};

}  // namespace hubrix::intercept
