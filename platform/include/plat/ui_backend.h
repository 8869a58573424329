// The interface between the window model (plat/ui.h) and whatever shows it to
// an operator.  It is kept narrow: the backend hears what is shown and what
// changes, hands operator actions back to the thread that owns the window,
// and answers message boxes and the folder browser.  A graphical backend
// would draw from the model and produce the same actions.
#pragma once
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/ui.h"

namespace plat::ui {

// A top-level window as the backend sees it.
struct TopLevelInfo {
  WindowHandle handle = 0;
  Window* window = nullptr;      // use only on the owner thread
  WindowKind kind = WindowKind::Dialog;
  unsigned templateId = 0;       // dialogs; sheets: the active page's template
  std::vector<unsigned> pageTemplates;  // sheets: every page
  std::string caption;
  QueueId queue = 0;
  bool visible = false;
  bool enabled = false;
  bool modal = false;
  WindowHandle over = 0;         // a pop-up menu: the top-level window it shows over
};

// What an operator does to a window.
struct OperatorAction {
  enum Kind {
    SetText,      // type `text` into control `control`
    Check,        // set a check box or radio button to `index` (0/1)
    Select,       // select item `index` of a list, combo box or list view
    SelectText,   // select the item reading `text`
    Click,        // click button `control`
    DoubleClick,  // double-click control `control` (item `index` of a list)
    SetCell,      // edit grid cell (`col`, `row`) of `control` to `text`
    SelectPage,   // activate page `index` of a sheet
    Ok,           // Enter / the OK button
    Cancel,       // Escape / the Cancel button
    Close,        // the window's close box
    Command,      // menu command `control` (menu bar or pop-up menu)
    SysCommand,   // command `control` of the window's system menu
    Key,          // press key `index` (kVk...) in control `control`
    Scroll,       // scroll list `control` so that item `index` is the first shown
    Resize,       // the operator sizes a frame window to `col` x `row` pixels
  };
  Kind kind = Click;
  WindowHandle window = 0;
  int control = 0;
  int index = -1;
  int col = 0, row = 0;
  std::string text;
};
PLAT_API std::string DescribeAction(const OperatorAction& a);

struct UiEvent {
  enum Kind { Shown, Hidden, Destroyed, TextChanged, PageActivated, ActionApplied, ActionFailed } kind;
  TopLevelInfo top;
  int control = 0;     // 0: the window itself
  std::string text;    // new text, or the action / failure description
};

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  unsigned flags = 0;
  std::vector<int> buttons;
  int defaultButton = IDOK;
  QueueId queue = 0;
};

class PLAT_API Backend {
 public:
  virtual ~Backend();
  virtual const char* Name() const = 0;
  // What is shown and what changes (called on the window's thread, no lock held).
  virtual void Event(const UiEvent& event) = 0;
  // The next operator action for one of `windows` (the visible and enabled
  // top-level windows of the calling thread), if any.  Never blocks.
  virtual std::optional<OperatorAction> NextAction(const std::vector<TopLevelInfo>& windows) = 0;
  // How long a modal window may wait for the operator without any progress
  // (real milliseconds); after that OperatorAbsent runs and it is cancelled.
  virtual std::uint32_t PatienceMs(const TopLevelInfo& modal) = 0;
  virtual void OperatorAbsent(const TopLevelInfo& modal) = 0;
  // Blocking answers (any thread).
  virtual int MessageBox(const MessageBoxRequest& request) = 0;
  virtual bool BrowseForFolder(const std::string& title, std::string& folder) = 0;
};

// The backend in force: chosen by HUBRIX_UI at first use ("qt", "scripted"
// or "console"; with none, "qt" when DISPLAY or WAYLAND_DISPLAY is set, else
// "console"), or the one set last.  The graphical backend is loaded from
// libhubrix-ui-qt beside the platform library; when it cannot start, the
// console takes over with one line on standard error.
PLAT_API std::shared_ptr<Backend> CurrentBackend();
// Replaces it; returns the previous one.  Null restores the HUBRIX_UI choice.
PLAT_API std::shared_ptr<Backend> SetBackend(std::shared_ptr<Backend> backend);
// The console backend: message boxes on `out` answered with the default
// button, or asked on `in` when `interactive`; a modal window that needs an
// operator is cancelled at once, with a note on `out`.
PLAT_API std::shared_ptr<Backend> MakeConsoleBackend(std::FILE* in, std::FILE* out, bool interactive);

// Wakes every thread that waits for messages so it asks the backend again
// (a backend calls this when new operator actions are available).
PLAT_API void WakeUiThreads();
// The top-level windows, shown or not.
PLAT_API std::vector<TopLevelInfo> TopLevelWindows();
PLAT_API TopLevelInfo DescribeTopLevel(Window* window);
// The texts of a window's visible controls, one line each ("10001 static \"X\"").
PLAT_API std::vector<std::string> DescribeControls(Window* window);
// Applies an action on the calling thread (the window's owner); "" on
// success, else why it could not be done.
PLAT_API std::string ApplyAction(const OperatorAction& action);

}  // namespace plat::ui
