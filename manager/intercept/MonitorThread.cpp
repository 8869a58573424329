#include "MonitorThread.h"

#include <plat/rc.h>

#include <string>

#include "ManagerResourceIds.h"

namespace hubrix::intercept {

CMonitorThread::~CMonitorThread() {
  std::vector<std::unique_ptr<Instance>> instances;
  {
    std::lock_guard guard(m_lock);
    instances.swap(m_instances);
  }
  for (auto& instance : instances) {
    Instance* i = instance.get();
    // The window ends on its own thread, then the thread.  Posted, not
    // called: a module-wide monitor goes at the process's exit, when the
    // calling thread may have no message queue any more.
    if (!i->thread.Post([i] {
          i->window.reset();
          plat::ui::PostQuitMessage(0);
        }))
      i->thread.Quit();
    i->thread.Join();
  }
}

bool CMonitorThread::InitInstance(Instance& instance) {
  instance.window = std::make_unique<CMonitorWnd>();
  if (!instance.window->Create("", WS_OVERLAPPEDWINDOW, IDR_MONITOR_MENU, &plat::ThisModule())) {
    instance.window.reset();
    return false;
  }
  instance.window->ShowWindow(true);
  instance.window->SetFocus();
  return true;
}

bool CMonitorThread::Start() {
  auto instance = std::make_unique<Instance>();
  Instance* i = instance.get();
  if (!i->thread.Start([i] { return InitInstance(*i); })) return false;
  std::lock_guard guard(m_lock);
  m_instances.push_back(std::move(instance));
  return true;
}

int CMonitorThread::AddText(int, int, const char* text) {
  std::lock_guard guard(m_lock);
  if (m_instances.empty() || text == nullptr) return 0;
  Instance* i = m_instances.back().get();
  // Posted under the lock, so texts queue in the order of the calls.
  i->thread.Post([i, line = std::string(text)] {
    if (i->window != nullptr && i->window->IsWindow()) i->window->AppendText(line);
  });
  return 0;
}

CMonitorWnd* CMonitorThread::Window() const {
  std::lock_guard guard(m_lock);
  return m_instances.empty() ? nullptr : m_instances.back()->window.get();
}

plat::ui::UiThread* CMonitorThread::Thread() const {
  std::lock_guard guard(m_lock);
  return m_instances.empty() ? nullptr : &m_instances.back()->thread;
}

}  // namespace hubrix::intercept
