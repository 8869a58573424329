/*
 * Passes bytes between two virtual serial ports with one thread for each direction, and shows
 * every chunk it has passed on in a shared monitor. Start opens both ports, raises m_run and
 * launches two Relay loops; Stop lowers m_run, closes the ports and joins the threads. Both loops
 * share the run flag and the two port objects. Names given to SetPorts take effect at the next
 * Start.
 */
#include "VirtualPortBridge.h"

#include <cstdio>
#include <system_error>
#include <vector>

#include "MonitorThread.h"

namespace hubrix::intercept {
namespace {

constexpr plat::VSP_TIMEOUTS kTimeouts{50, 0, 100, 0, 0};

// Keeps the low byte of each character, so 0x0141 becomes 0x41, 'A'.
std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; *text != L'\0'; ++text) out += static_cast<char>(*text & 0xff);
  return out;
}

}  // namespace

CMonitorThread& VirtualBridgeMonitor() {
  static CMonitorThread monitor;
  return monitor;
}

CVirtualPortBridge::CVirtualPortBridge() { VirtualBridgeMonitor().Start(); }

CVirtualPortBridge::~CVirtualPortBridge() { Stop(); }

int CVirtualPortBridge::SetPorts(const wchar_t* a, const wchar_t* b) {
  if (a != nullptr) m_portA = Narrow(a);
  if (b != nullptr) m_portB = Narrow(b);
  return 0;
}

int CVirtualPortBridge::Start() {
  // Joins the threads of an earlier run; assigning to a std::thread that is still joinable would
  // terminate the process.
  Stop();
  int result = m_vspA.Open(m_portA.c_str());
  if (result == 0) {
    result = m_vspB.Open(m_portB.c_str());
    if (result != 0) m_vspA.Close();
  }
  if (result != 0) return result;
  m_vspA.SetTimeouts(&kTimeouts);
  m_vspB.SetTimeouts(&kTimeouts);
  // Raised before the threads exist, since Relay leaves at once when it finds the flag down.
  m_run = true;
  try {
    m_aToB = std::thread([this] {
      Relay(m_vspA, m_vspB, "A", "B", "Note: ThreadReadAWriteB says goodbye\n");
    });
    m_bToA = std::thread([this] {
      Relay(m_vspB, m_vspA, "B", "A", "Note: ThreadReadBWriteA says goodbye\n");
    });
  } catch (const std::system_error&) {
    // The first thread may already be running when the second fails to start; Stop joins it and
    // closes both ports.
    Stop();
    return 1;
  }
  return 0;
}

int CVirtualPortBridge::Stop() {
  // Lowered before the ports close, so a read that the closing breaks off is not reported as an
  // error.
  m_run = false;
  // Closing a port ends a read blocked on it.
  m_vspA.Close();
  m_vspB.Close();
  if (m_aToB.joinable()) m_aToB.join();
  if (m_bToA.joinable()) m_bToA.join();
  return 0;
}

bool CVirtualPortBridge::IsRunning() const { return m_run.load() && m_aToB.joinable() && m_bToA.joinable(); }

void CVirtualPortBridge::Relay(plat::VspApi& from, plat::VspApi& to, const char* fromName, const char* toName,
                               const char* goodbye) {
  // The extra byte holds the terminator that AddText needs after a full chunk of 1000 bytes.
  std::vector<unsigned char> chunk(kChunkSize + 1);
  while (m_run.load()) {
    unsigned long count = 0;
    // Waits up to the read time-outs for the first byte.
    int result = from.Read(chunk.data(), kChunkSize, &count);
    if (!m_run.load()) break;
    if (result != 0) {
      std::printf("Error: hVsp%s.Read (), code %d\n", fromName, result);
      break;
    }
    // A read that timed out with nothing goes round again, which lets the loop notice a lowered
    // run flag.
    if (count == 0) continue;
    unsigned long written = 0;
    result = to.Write(chunk.data(), static_cast<int>(count), &written);
    if (result != 0) {
      if (!m_run.load()) break;
      std::printf("Error: hVsp%s.Write (), code %d\n", toName, result);
      break;
    }
    if (written != count)
      std::printf("Warning: %lu bytes read from COM %s, %lu bytes were written to Com %s.\n", count, fromName,
                  written, toName);
    chunk[count] = '\0';
    VirtualBridgeMonitor().AddText(0, 0, reinterpret_cast<const char*>(chunk.data()));
  }
  std::printf("%s", goodbye);
  std::fflush(stdout);
}

}  // namespace hubrix::intercept
