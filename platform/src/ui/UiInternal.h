// Internals shared by the window model, the queues and the backends.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "plat/imports.h"
#include "plat/ui.h"
#include "plat/ui_backend.h"

namespace plat::ui {

// Friend of the model classes: the internals reach their fields through it.
struct UiAccess {
  // Builds the dialog's window from `tpl` (this creation only).
  static bool BuildWith(Dialog& d, res::DialogTemplate tpl, Window* parent, bool child);
  // The page's template from a sheet header's page: in memory or its resource.
  static bool TemplateOfPage(Dialog& d, const SheetPageHeader& page);
  // The sheet's modal run, once its pages have their templates.
  static std::intptr_t RunSheet(PropertySheet& s);
  static bool& HasTemplate(Dialog& d) { return d.haveTemplate_; }
  static res::DialogTemplate& Template(Dialog& d) { return d.tpl_; }
  static Window*& Parent(Window& w) { return w.parent_; }
  static std::vector<std::unique_ptr<Control>>& Children(Window& w) { return w.children_; }
  static int& Focus(Window& w) { return w.focus_; }
  static bool& Visible(Window& w) { return w.visible_; }
  static std::uint32_t& Style(Window& w) { return w.style_; }
  static void SetTextSilently(Window& w, std::string_view t) { w.SetTextSilently(t); }
  static bool IsModal(const Dialog& d) { return d.modal_; }
  static bool SheetOpen(const PropertySheet& s) { return s.open_; }
  static const std::vector<PropertyPage*>& Pages(const PropertySheet& s) { return s.pages_; }
  static int Active(const PropertySheet& s) { return s.active_; }
  static std::vector<Control::Item>& Items(Control& c) { return c.items_; }
  static int& Sel(Control& c) { return c.sel_; }
  static Rect& DlgRect(Control& c) { return c.dlgRect_; }
  // The system menu when the window has one of its own (else null).
  PLAT_API static const WindowMenu* SystemMenu(const Window& w);
};

namespace detail {

// A pop-up menu on show: a top-level window of its own, modal until the
// operator chooses one of its commands or dismisses it.
class PopupMenuWindow : public Window {
 public:
  PopupMenuWindow(const std::vector<res::MenuItem>& items, unsigned menuId, Point at, Window* owner);
  ~PopupMenuWindow() override;
  unsigned MenuId() const { return menuId_; }
  // The top-level window it shows over (0: none).
  WindowHandle OwnerTop() const { return ownerTop_; }
  int Chosen() const { return chosen_; }
  bool Done() const { return done_; }
  bool OnCommand(int id, int code) override;
  void OnClose() override { done_ = true; }

 private:
  unsigned menuId_;
  WindowHandle ownerTop_ = 0;
  int chosen_ = 0;
  bool done_ = false;
};

// Whether the menu items hold the command `id` (enabled, at any depth).
bool MenuHasCommand(const std::vector<res::MenuItem>& items, int id);
// Lines describing menu items ("100 \"&Open\"", "popup \"&File\"" with its
// items indented, "separator").
void DescribeMenu(const std::vector<res::MenuItem>& items, const std::string& indent, std::vector<std::string>& out);

// The lock of the window model: held briefly by accessors, never while a
// handler runs or a thread waits.
std::recursive_mutex& ModelLock();
using ModelGuard = std::lock_guard<std::recursive_mutex>;

WindowHandle RegisterWindow(Window* w, bool topLevel);
void UnregisterWindow(WindowHandle h);
Window* LookupLocked(WindowHandle h);
std::vector<Window*> TopLevelsLocked();

// Tells the backend (no lock may be held).
void Emit(UiEvent::Kind kind, Window* top, int control, std::string text);
// Notifies a control's parent of a WM_COMMAND code.
void NotifyCommand(Control* c, int code);
void NotifyParent(Control* c, Notification n);

// Queue services used by the windows.
void KillTimersOf(WindowHandle h);
void PurgeMessagesOf(WindowHandle h);
// Takes the next operator action for this thread's windows and applies it.
bool PollAction();
// Runs a modal loop for `top` until `ended` says so; an absent operator
// makes `cancel` run (and, when that does not end it, `forceEnd`).
void RunModal(Window& top, const std::function<bool()>& ended, const std::function<void()>& cancel,
              const std::function<void()>& forceEnd);

void SetLastError(std::string text);
std::string Escape(std::string_view text, std::size_t max = 200);
const char* KindWord(WindowKind k);
ControlKind KindOfClass(const res::Id& cls, std::uint32_t style, std::string* name, bool* known);

}  // namespace detail
}  // namespace plat::ui
