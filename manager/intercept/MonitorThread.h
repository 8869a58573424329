// The traffic monitor's own user-interface thread.  Each Start opens a new
// window on a new thread; AddText goes to the newest one.  AddText only
// queues the text to the window's thread and returns at once, so a relay
// never waits on a window; texts appear in the order of the calls.
#pragma once
#include <memory>
#include <mutex>
#include <vector>

#include <plat/ui.h>

#include "MonitorWnd.h"

namespace hubrix::intercept {

class CMonitorThread {
 public:
  CMonitorThread() = default;
  ~CMonitorThread();  // closes the windows and ends their threads
  CMonitorThread(const CMonitorThread&) = delete;
  CMonitorThread& operator=(const CMonitorThread&) = delete;

  // Starts a thread with a new monitor window (menu 206, shown, focused).
  bool Start();
  // Appends `text` to the newest window; the integers are not used.  0.
  int AddText(int, int, const char* text);

  // The newest window (for tests: use it on its own thread only).
  CMonitorWnd* Window() const;
  plat::ui::UiThread* Thread() const;

 private:
  struct Instance {
    plat::ui::UiThread thread;
    std::unique_ptr<CMonitorWnd> window;
  };
  // InitInstance of the newest thread.
  static bool InitInstance(Instance& instance);

  mutable std::mutex m_lock;
  std::vector<std::unique_ptr<Instance>> m_instances;
};

}  // namespace hubrix::intercept
