// The traffic monitor in a real window (run under a virtual X display with
// the graphical backend): a module-wide monitor, as the bridges keep it,
// shows a relay's lines with the last one in view, then the program returns
// from main with the window still open.  The process must end by itself
// (the test's time limit catches a hang at exit); the exit code says
// whether the window followed the text.  With "--keep <seconds>" it goes on
// relaying a line every fifth of a second that long first, for a person to
// scroll and size the window.
#include <plat/rc.h>
#include <plat/ui.h>
#include <plat/ui_backend.h>

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "ManagerResourceIds.h"
#include "MonitorThread.h"
#include "ui/qt/QtBackend.h"

// On an X display the toolkit talks to the session bus, whose library keeps
// a buffer it never frees; that is not ours to find.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1\n";
}

namespace {

hubrix::intercept::CMonitorThread& Monitor() {
  static hubrix::intercept::CMonitorThread monitor;  // module-wide, as the bridges' monitors
  return monitor;
}

// The monitor's edit as drawn: its last text line and whether the view is at the end.
bool ShowsTheEnd(const std::string& last) {
  bool ok = false;
  plat::ui::qt::RunOnGui([&] {
    auto* wnd = Monitor().Window();
    QWidget* top = wnd != nullptr ? plat::ui::qt::WidgetOf(wnd->Handle()) : nullptr;
    auto* edit = top != nullptr ? top->findChild<QPlainTextEdit*>(QString::number(IDC_MONITOR_EDIT)) : nullptr;
    if (edit == nullptr || !edit->isVisible()) return;
    QScrollBar* bar = edit->verticalScrollBar();
    ok = edit->toPlainText().contains(QString::fromStdString(last)) && bar->maximum() > 0 &&
         bar->value() == bar->maximum();
  });
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::string(plat::ui::CurrentBackend()->Name()) != "qt") {
    std::fprintf(stderr, "monitor: the graphical backend is not in use\n");
    return 2;
  }
  if (!Monitor().Start()) {
    std::fprintf(stderr, "monitor: no window\n");
    return 3;
  }
  std::string last;
  for (int i = 0; i < 60; ++i) {
    last = "From Spectro: reply " + std::to_string(i);
    Monitor().AddText(0, 0, (i % 2 ? last : "To Spectro: M" + std::to_string(i)).c_str());
  }
  last = "From Spectro: reply 59";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ShowsTheEnd(last)) {
    if (std::chrono::steady_clock::now() > end) {
      std::fprintf(stderr, "monitor: the last line is not in view\n");
      return 4;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (argc == 3 && std::string(argv[1]) == "--keep") {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    for (int i = 60; std::chrono::steady_clock::now() < until; ++i) {
      Monitor().AddText(0, 0, ("From Spectro: reply " + std::to_string(i)).c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  std::printf("monitor: the last line is in view; ending with the window open\n");
  std::fflush(stdout);
  return 0;  // the window stays open: the process ends anyway
}
