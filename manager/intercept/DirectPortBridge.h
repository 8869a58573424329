// A plain relay between a virtual serial port and a physical port, without
// an instrument object: what the application writes goes to the instrument
// and back, unchanged.  Errors end a relay thread with a message, but for a
// physical line that hangs up: it is opened again once it is back under its
// name (see CRelayLine).  Also offers a search for a free virtual port.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <plat/vserial.h>

#include "RelayLine.h"

namespace plat::serial {
class Port;
}

namespace hubrix::intercept {

class CDirectPortBridge {
 public:
  // Chunks of at most this many bytes are relayed each way.
  static constexpr int kChunkSize = 4096;

  CDirectPortBridge(std::string virtualPort, std::string physicalPort);
  ~CDirectPortBridge();  // Stop
  CDirectPortBridge(const CDirectPortBridge&) = delete;
  CDirectPortBridge& operator=(const CDirectPortBridge&) = delete;

  // Opens the virtual port (time-outs 50, 0, 100, 0, 0; a library result
  // on failure) and the physical port (1), starts both threads (1).  0.
  int Start();
  // Ends both threads (joined), closes both ports; 0.
  int Stop();
  bool IsRunning() const;

  void SetBaudRate(int baud) { m_baudRate = baud; }
  int GetBaudRate() const { return m_baudRate; }

  // The first of "COM1" to "COM256" that the library can open (closed
  // again); "" when none.
  static std::string FindVirtualPort();

 private:
  int OpenPhysicalPort();
  static int SetUpPhysical(plat::serial::Port& port, int baudRate, int byteSize);
  void VirtualToPhysical();
  void PhysicalToVirtual();
  // Shows `text` as the thread ends.
  static void Say(const char* text);

  std::string m_virtualPort;
  std::string m_physicalPort;
  int m_baudRate = 9600;
  int m_byteSize = 8;
  CRelayLine m_line;  // the physical port
  plat::VspApi m_virtual;
  std::atomic<bool> m_run{false};
  std::thread m_toPhysical;
  std::thread m_toVirtual;
};

}  // namespace hubrix::intercept
