// Couples two virtual serial ports of this process: what an application
// writes on one reaches the application on the other, both ways, without
// any processing.  Messages go to the standard output; every chunk is also
// shown in the virtual bridge's own monitor window, started when the bridge
// is made.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <plat/vserial.h>

namespace hubrix::intercept {

class CMonitorThread;

// The virtual bridge's monitor thread (one for the module).
CMonitorThread& VirtualBridgeMonitor();

class CVirtualPortBridge {
 public:
  // Chunks of at most this many bytes are relayed.
  static constexpr int kChunkSize = 1000;

  // Port names "COM9" and "COM8"; starts the monitor window.
  CVirtualPortBridge();
  // Stop.
  ~CVirtualPortBridge();
  CVirtualPortBridge(const CVirtualPortBridge&) = delete;
  CVirtualPortBridge& operator=(const CVirtualPortBridge&) = delete;

  // Both names (null keeps a name); 0.
  int SetPorts(const wchar_t* a, const wchar_t* b);
  // Opens both ports through the library (time-outs 50, 0, 100, 0, 0) and
  // starts the A-to-B and B-to-A threads.  0; a library result when a port
  // does not open; 1 when a thread cannot start.  Nothing stays open or
  // running after a failure.
  int Start();
  // Ends both threads (joined) and closes both ports; 0.
  int Stop();
  bool IsRunning() const;

  const std::string& PortA() const { return m_portA; }
  const std::string& PortB() const { return m_portB; }

 private:
  // Relays `from` to `to` until the run flag clears or a port fails.
  void Relay(plat::VspApi& from, plat::VspApi& to, const char* fromName, const char* toName,
             const char* goodbye);

  std::string m_portA = "COM9";
  std::string m_portB = "COM8";
  plat::VspApi m_vspA;
  plat::VspApi m_vspB;
  std::atomic<bool> m_run{false};
  std::thread m_aToB;
  std::thread m_bToA;
};

}  // namespace hubrix::intercept
