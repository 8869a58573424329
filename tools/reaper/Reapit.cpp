// Reapit: ends the running program named on the command line.
//
//   Reapit <program name>     e.g.  Reapit ravlet   Reapit C:\Apps\ravlet.exe
//
// The arguments, joined by single spaces, are the name (with or without
// folder and extension, any case).  Only a process whose own name equals it
// is ended; of several, the one enumerated last; this program never ends
// itself.  It shows nothing, writes its steps to the diagnostics log named
// by DiagnosticsFileName under HKLM Software\Tavrell\Reapit, and always
// exits with 0.
#include <plat/resource.h>

#include <cstdint>
#include <string>

#include "DiagnosticsLog.h"
#include "ProcessFinder.h"
#include "ReapitIds.h"
#include "ReapitWindow.h"

namespace {

constexpr int kTextRoom = 100;  // title and class name buffers

// Class styles, cursor and colour of the window class (the standard values).
constexpr std::uint32_t kCsVRedraw = 0x0001;
constexpr std::uint32_t kCsHRedraw = 0x0002;
constexpr unsigned kIdcArrow = 32512;
constexpr int kColorWindow = 5;

// The window class as it is registered: the record a window is created from.
struct WindowClass {
  std::uint32_t size = 48;
  std::uint32_t style = 0;
  unsigned icon = 0;
  unsigned cursor = 0;
  int background = 0;
  unsigned menuName = 0;
  std::string className;
  unsigned smallIcon = 0;
};

WindowClass g_class;  // the registered class; no name: none

bool RegisterReapitClass(const char* className) {
  g_class = WindowClass{48,  kCsHRedraw | kCsVRedraw, IDI_REAPIT,       kIdcArrow, kColorWindow + 1,
                        IDS_REAPIT_CLASS, className,  IDI_REAPIT_SMALL};
  return !g_class.className.empty();
}

// A window of the registered class, shown hidden; false when it cannot be made.
bool CreateReapitWindow(CReapitWindow& window, const char* className, const char* title) {
  if (g_class.className.empty() || g_class.className != className) return false;
  // The class's menu name names no menu: the window has none.
  if (!window.Create(title, WS_OVERLAPPEDWINDOW, 0)) return false;
  window.ShowWindow(false);
  window.UpdateWindow();
  return true;
}

CDiagnosticsLog g_log;  // the program's diagnostics log

}  // namespace

int main(int argc, char** argv) {
  char title[kTextRoom];
  char className[kTextRoom];
  plat::res::LoadString(&plat::ThisModule(), IDS_REAPIT_TITLE, title, kTextRoom);
  plat::res::LoadString(&plat::ThisModule(), IDS_REAPIT_CLASS, className, kTextRoom);
  RegisterReapitClass(className);

  CReapitWindow window;
  if (!CreateReapitWindow(window, className, title)) return 0;

  g_log.Init("Reapit");
  std::string target;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) target += ' ';
    target += argv[i];
  }
  int found = 0;
  TerminateProcessByName(target.c_str(), &found, &g_log, OwnProcess::Skip);
  return 0;
}
