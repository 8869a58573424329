// Shared by the bridges' tests: an application's end of a port, and the
// text of a monitor's window.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include <plat/serial.h>

#include "MonitorThread.h"
#include "MonitorWnd.h"

namespace bridge_test {

// An application's end of a port (a virtual port's linked side).
class Application {
 public:
  explicit Application(const char* port) { ok_ = port_.Open(port); }
  bool Ok() const { return ok_; }
  void Write(const std::string& bytes) {
    plat::DWORD written = 0;
    ASSERT_TRUE(port_.Write(bytes.data(), static_cast<plat::DWORD>(bytes.size()), &written));
    ASSERT_EQ(written, bytes.size());
  }
  // Exactly `count` bytes, or what came within the time limit (scaled ms).
  std::string Read(std::size_t count, plat::DWORD limitMs = 50000) {
    port_.SetTimeouts({0, 0, limitMs, 0, 0});
    std::string bytes(count, '\0');
    plat::DWORD got = 0;
    port_.Read(bytes.data(), static_cast<plat::DWORD>(count), &got);
    bytes.resize(got);
    return bytes;
  }
  // `count` bytes however many reads they take, or what came before a read
  // brought nothing within its time limit.
  std::string ReadAll(std::size_t count, plat::DWORD limitMs = 50000) {
    std::string bytes;
    while (bytes.size() < count) {
      const std::string part = Read(count - bytes.size(), limitMs);
      if (part.empty()) break;
      bytes += part;
    }
    return bytes;
  }
  // What is queued now (after a short quiet time).
  std::string Rest() { return Read(1 << 16, 200); }

 private:
  plat::serial::Port port_;
  bool ok_ = false;
};

// The text of the monitor's newest window.
inline std::string MonitorText(hubrix::intercept::CMonitorThread& monitor) {
  std::string text;
  if (monitor.Thread() == nullptr) return text;
  monitor.Thread()->Call([&] {
    if (monitor.Window() != nullptr) text = monitor.Window()->Text();
  });
  return text;
}

}  // namespace bridge_test
