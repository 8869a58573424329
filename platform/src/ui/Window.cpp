// The window model: windows, their registry, child controls and their state.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <unordered_map>

#include "plat/number.h"
#include "plat/text.h"
#include "ui/UiInternal.h"

namespace plat::ui {
namespace detail {
namespace {

// Holds the state of windows and controls in memory, with no native windows behind it. Windows
// register here under a numeric handle, and handle_ stays 0 before registration and after
// destruction. The accessors read and change fields under one recursive model lock; owner-draw
// callbacks, notifications and backend events run after the method has released its own hold on
// it. Changes in visibility, text and lifetime go to the current backend through Emit, while
// controls reach their parent by a direct WindowProc call. A parent owns its controls, and a
// destroyed control's object remains until the parent creates another control or is itself torn
// down.
std::unordered_map<WindowHandle, Window*>& Windows() {
  static auto* m = new std::unordered_map<WindowHandle, Window*>;
  return *m;
}
// Handles in order of registration, newest last.
std::vector<WindowHandle>& TopOrder() {
  static auto* v = new std::vector<WindowHandle>;
  return *v;
}
// Starts at 1 because 0 means no window throughout the model.
std::atomic<WindowHandle> g_nextHandle{1};

}  // namespace

// Created on first use and not freed, so a window destroyed during static destruction can still
// lock it and reach the registry. It is recursive because locked methods call one another, as
// FocusedControl calls GetDlgItem.
std::recursive_mutex& ModelLock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

WindowHandle RegisterWindow(Window* w, bool topLevel) {
  ModelGuard g(ModelLock());
  WindowHandle h = g_nextHandle++;
  Windows()[h] = w;
  if (topLevel) TopOrder().push_back(h);
  return h;
}

void UnregisterWindow(WindowHandle h) {
  ModelGuard g(ModelLock());
  Windows().erase(h);
  std::erase(TopOrder(), h);
}

// The caller must hold the model lock, and the returned pointer can be relied on only while it
// does.
Window* LookupLocked(WindowHandle h) {
  auto it = Windows().find(h);
  return it == Windows().end() ? nullptr : it->second;
}

std::vector<Window*> TopLevelsLocked() {
  std::vector<Window*> out;
  for (auto h : TopOrder())
    if (auto* w = LookupLocked(h)) out.push_back(w);
  return out;
}

// The backend receives a description of the window made at this moment. A null window is ignored.
void Emit(UiEvent::Kind kind, Window* top, int control, std::string text) {
  if (top == nullptr) return;
  UiEvent e{kind, DescribeTopLevel(top), control, std::move(text)};
  CurrentBackend()->Event(e);
}

// Runs the parent's handler before returning, so the handler may already have changed or destroyed
// windows when the caller goes on.
void NotifyCommand(Control* c, int code) {
  Window* parent = c->GetParent();
  if (parent == nullptr) return;
  // The code goes into the high word and the control id into the low one, which WindowProc splits
  // again: code 2 and id 5 give 0x00020005.
  auto wp = static_cast<std::uintptr_t>((static_cast<unsigned>(code) & 0xFFFFu) << 16 |
                                        (static_cast<unsigned>(c->GetDlgCtrlID()) & 0xFFFFu));
  parent->WindowProc(kWmCommand, wp, reinterpret_cast<std::intptr_t>(c));
}

void NotifyParent(Control* c, Notification n) {
  Window* parent = c->GetParent();
  if (parent == nullptr) return;
  // n is this function's own copy and the parent gets its address, so a handler must not keep the
  // pointer after it returns.
  n.id = c->GetDlgCtrlID();
  n.control = c;
  parent->WindowProc(kWmNotify, static_cast<std::uintptr_t>(n.id), reinterpret_cast<std::intptr_t>(&n));
}

// Cuts by length before the conversion to UTF-8. An escape counts as two characters and may
// overshoot by one: at 199 of 200 a newline brings the text to 201, and the next character turns
// into the dots. A text of exactly 200 plain characters gets no dots.
std::string Escape(std::string_view text, std::size_t max) {
  std::string out;
  for (char ch : text) {
    if (out.size() >= max) {
      out += "...";
      break;
    }
    if (ch == '\n') out += "\\n";
    else if (ch == '\r') out += "\\r";
    else if (ch == '\t') out += "\\t";
    else out += ch;
  }
  return AnsiToUtf8(out);
}

const char* KindWord(WindowKind k) {
  switch (k) {
    case WindowKind::Dialog: return "dialog";
    case WindowKind::Sheet: return "sheet";
    case WindowKind::Frame: return "frame";
    case WindowKind::Control: return "control";
    case WindowKind::Popup: return "menu";
  }
  return "window";
}

// Accepts a class as a number or a name; the standard names are mapped to their number so that
// both share the switch below. An unrecognised class yields Static with known set to false, and
// callers must test known because Static is also a real kind.
ControlKind KindOfClass(const res::Id& cls, std::uint32_t style, std::string* name, bool* known) {
  *known = true;
  unsigned atom = 0;
  if (cls.IsNumber()) {
    atom = cls.num;
  } else {
    std::string n = Utf16ToAnsi(cls.name);
    struct Named { const char* name; unsigned atom; };
    static const Named kNames[] = {
        {"Button", CLASS_BUTTON},     {"Edit", CLASS_EDIT},         {"Static", CLASS_STATIC},
        {"ListBox", CLASS_LISTBOX},   {"ScrollBar", CLASS_SCROLLBAR}, {"ComboBox", CLASS_COMBOBOX},
    };
    for (auto& k : kNames)
      if (EqualNoCase(n, k.name)) atom = k.atom;
    if (atom == 0) {
      *name = n;
      if (EqualNoCase(n, PROGRESS_CLASS)) return ControlKind::Progress;
      if (EqualNoCase(n, WC_LISTVIEW)) return ControlKind::ListView;
      if (EqualNoCase(n, "va32Spread25")) return ControlKind::Grid;
      *known = false;
      return ControlKind::Static;
    }
  }
  switch (atom) {
    case CLASS_BUTTON:
      *name = "Button";
      // Check boxes, radio buttons and group boxes share the Button class, so the type bits of the
      // style tell them apart. Other types count as push buttons.
      switch (style & BS_TYPEMASK) {
        case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_3STATE: case BS_AUTO3STATE:
          return ControlKind::CheckBox;
        case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON:
          return ControlKind::RadioButton;
        case BS_GROUPBOX:
          return ControlKind::GroupBox;
        default:
          return ControlKind::PushButton;
      }
    case CLASS_EDIT: *name = "Edit"; return ControlKind::Edit;
    case CLASS_STATIC: *name = "Static"; return ControlKind::Static;
    case CLASS_LISTBOX: *name = "ListBox"; return ControlKind::ListBox;
    case CLASS_SCROLLBAR: *name = "ScrollBar"; return ControlKind::ScrollBar;
    case CLASS_COMBOBOX: *name = "ComboBox"; return ControlKind::ComboBox;
    default:
      *name = "#" + std::to_string(atom);
      *known = false;
      return ControlKind::Static;
  }
}

}  // namespace detail

using detail::ModelGuard;
using detail::ModelLock;

const char* ControlKindName(ControlKind k) {
  switch (k) {
    case ControlKind::Static: return "static";
    case ControlKind::Edit: return "edit";
    case ControlKind::PushButton: return "button";
    case ControlKind::CheckBox: return "check";
    case ControlKind::RadioButton: return "radio";
    case ControlKind::GroupBox: return "group";
    case ControlKind::ComboBox: return "combo";
    case ControlKind::ListBox: return "list";
    case ControlKind::ListView: return "listview";
    case ControlKind::Progress: return "progress";
    case ControlKind::Grid: return "grid";
    case ControlKind::ScrollBar: return "scrollbar";
  }
  return "control";
}

// ---- metrics ---------------------------------------------------------------

namespace {
// Fixed proportions stand in for real font metrics, which makes layouts the same on each machine.
// At 8 points a character is 8*3/4 = 6 wide and 8*5/3 = 13 high; the minimum of 1 keeps sizes from
// becoming zero.
int CharWidth(const Font& f) { return std::max(1, f.pointSize * 3 / 4); }
int CharHeight(const Font& f) { return std::max(1, f.pointSize * 5 / 3); }
}  // namespace

// With an 8-point font "ab\ncdef" has two lines and a longest line of 4, giving 24 by 26. Carriage
// returns take no width, and an empty text is still one line high.
Size TextExtent(const Font& font, std::string_view text) {
  int lines = 1, longest = 0, cur = 0;
  for (char ch : text) {
    if (ch == '\n') {
      ++lines;
      longest = std::max(longest, cur);
      cur = 0;
    } else if (ch != '\r') {
      ++cur;
    }
  }
  // The last line has no newline after it, so it is compared here.
  longest = std::max(longest, cur);
  return Size{longest * CharWidth(font), lines * CharHeight(font)};
}

Size TextExtent(const Window& window, std::string_view text) { return TextExtent(window.GetFont(), text); }

// Dialog units are quarters of the character width and eighths of its height. At 8 points, x 40
// becomes 40*6/4 = 60 and y 16 becomes 16*13/8 = 26.
Rect MapDialogRect(const Font& font, const Rect& u) {
  int bx = CharWidth(font), by = CharHeight(font);
  return Rect{u.left * bx / 4, u.top * by / 8, u.right * bx / 4, u.bottom * by / 8};
}

// ---- Window ----------------------------------------------------------------

Window::Window() = default;

// Does its work only if DestroyWindow has not already run, as that leaves handle_ at 0. No events
// are sent from here.
Window::~Window() {
  if (handle_ != 0) {
    // The derived parts are gone: only the model's own clean-up runs.
    DestroyChildren();
    detail::KillTimersOf(handle_);
    detail::PurgeMessagesOf(handle_);
    detail::UnregisterWindow(handle_);
    handle_ = 0;
  }
}

Window* Window::FromHandle(WindowHandle handle) {
  ModelGuard g(ModelLock());
  return detail::LookupLocked(handle);
}

void Window::Register(WindowKind kind, Window* parent) {
  kind_ = kind;
  parent_ = parent;
  // The window belongs to the queue of the thread that registers it.
  queue_ = CurrentQueue();
  // The handle last: a thread that finds it set finds the queue set too.
  handle_ = detail::RegisterWindow(this, parent == nullptr && kind != WindowKind::Control);
}

Window* Window::TopLevel() {
  ModelGuard g(ModelLock());
  Window* w = this;
  while (w->parent_ != nullptr) w = w->parent_;
  return w;
}

std::string Window::GetWindowText() const {
  ModelGuard g(ModelLock());
  return text_;
}

// Stores the text without an event or a change notification.
void Window::SetTextSilently(std::string_view text) {
  ModelGuard g(ModelLock());
  text_ = std::string(text);
}

void Window::SetWindowText(std::string_view text) {
  bool shown;
  {
    ModelGuard g(ModelLock());
    text_ = std::string(text);
    // Before the window exists the text is simply stored; there is no one to tell.
    if (handle_ == 0) return;
    Window* top = this;
    while (top->parent_ != nullptr) top = top->parent_;
    shown = top->visible_;
  }
  // Sent after the lock is released. Control number 0 marks a window's own caption, and
  // Script::Event reads it that way. Changes inside a top-level window that is hidden are not
  // reported.
  if (shown) detail::Emit(UiEvent::TextChanged, TopLevel(), kind_ == WindowKind::Control ? id_ : 0, std::string(text));
  if (kind_ == WindowKind::Control) {
    auto* c = static_cast<Control*>(this);
    // A single-line edit reports a text set by the program too; a multi-line one does not.
    if (c->controlKind() == ControlKind::Edit && !c->IsMultiLine()) detail::NotifyCommand(c, kEnChange);
  }
}

bool Window::IsWindowEnabled() const {
  ModelGuard g(ModelLock());
  return enabled_;
}

// The flag and the WS_DISABLED style bit are changed together so that IsWindowEnabled and GetStyle
// agree.
void Window::EnableWindow(bool enable) {
  ModelGuard g(ModelLock());
  enabled_ = enable;
  if (enable) style_ &= ~static_cast<std::uint32_t>(WS_DISABLED);
  else style_ |= WS_DISABLED;
}

bool Window::IsWindowVisible() const {
  ModelGuard g(ModelLock());
  return visible_;
}

void Window::ShowWindow(bool show) {
  bool changed;
  {
    ModelGuard g(ModelLock());
    // Events are sent for real changes alone, so showing a visible window again logs nothing.
    // Controls change state silently, because they have a parent.
    changed = visible_ != show;
    visible_ = show;
    if (show) style_ |= WS_VISIBLE;
    else style_ &= ~static_cast<std::uint32_t>(WS_VISIBLE);
  }
  if (changed && handle_ != 0 && parent_ == nullptr)
    detail::Emit(show ? UiEvent::Shown : UiEvent::Hidden, this, 0, {});
}

std::uint32_t Window::GetStyle() const {
  ModelGuard g(ModelLock());
  return style_;
}

void Window::ModifyStyle(std::uint32_t remove, std::uint32_t add) {
  ModelGuard g(ModelLock());
  // Bits are removed before others are added, so a bit named in both ends up set.
  style_ = (style_ & ~remove) | add;
}

Rect Window::GetWindowRect() const {
  ModelGuard g(ModelLock());
  return rect_;
}

// The model has no borders or title bar: the client area is the window's size moved to the origin.
Rect Window::GetClientRect() const {
  ModelGuard g(ModelLock());
  return Rect{0, 0, rect_.Width(), rect_.Height()};
}

void Window::MoveWindow(const Rect& r) {
  ModelGuard g(ModelLock());
  rect_ = r;
}

// Centres over the given window, or over a 1024 by 768 screen when that is null or has no handle.
// A 300 by 200 window then lands at left 362, top 284. The size is kept.
void Window::CenterWindow(Window* over) {
  ModelGuard g(ModelLock());
  Rect area{0, 0, 1024, 768};
  if (over != nullptr && over->handle_ != 0) area = over->rect_;
  int w = rect_.Width(), h = rect_.Height();
  rect_.left = area.left + (area.Width() - w) / 2;
  rect_.top = area.top + (area.Height() - h) / 2;
  rect_.right = rect_.left + w;
  rect_.bottom = rect_.top + h;
}

// Focus is stored in the parent as a control id. The generation rises even when the same control
// is focused again, so an observer can notice the repeated request. On a window that is not a
// control this does nothing.
void Window::SetFocus() {
  ModelGuard g(ModelLock());
  if (parent_ != nullptr && kind_ == WindowKind::Control) {
    parent_->focus_ = id_;
    ++parent_->focusGen_;
  }
}

unsigned Window::FocusGeneration() const {
  ModelGuard g(ModelLock());
  return focusGen_;
}

void Window::SetIcon(std::shared_ptr<const IconImage> icon, bool big) {
  ModelGuard g(ModelLock());
  (big ? bigIcon_ : smallIcon_) = std::move(icon);
}

std::shared_ptr<const IconImage> Window::GetIcon(bool big) const {
  ModelGuard g(ModelLock());
  return big ? bigIcon_ : smallIcon_;
}

// Searches the direct children and skips those whose window is destroyed but whose object still
// exists. With duplicate ids the first one created wins.
Control* Window::GetDlgItem(int id) const {
  ModelGuard g(ModelLock());
  for (auto& c : children_)
    if (c->id_ == id && c->handle_ != 0) return c.get();
  return nullptr;
}

std::vector<Control*> Window::Children() const {
  ModelGuard g(ModelLock());
  std::vector<Control*> out;
  for (auto& c : children_)
    if (c->handle_ != 0) out.push_back(c.get());
  return out;
}

// ---- Menus -------------------------------------------------------------------

namespace {
res::MenuItem MakeItem(std::uint32_t flags, int id, std::string_view text) {
  res::MenuItem item;
  // Only the grayed and checked flags are kept. A separator is left with id 0 and no text, which
  // is how DescribeMenu recognises it.
  item.flags = static_cast<std::uint16_t>(flags & (MF_GRAYED | MF_CHECKED));
  if (!(flags & MF_SEPARATOR)) {
    item.id = static_cast<std::uint16_t>(id);
    item.text = AnsiToUtf16(text);
  }
  return item;
}
}  // namespace

bool WindowMenu::AppendMenu(std::uint32_t flags, int id, std::string_view text) {
  ModelGuard g(ModelLock());
  items_.push_back(MakeItem(flags, id, text));
  return true;
}

// Position is an index with MF_BYPOSITION and otherwise the id of the item to insert before. An
// index out of range or an id not found appends the item. Items inside submenus are not searched.
bool WindowMenu::InsertMenu(int position, std::uint32_t flags, int id, std::string_view text) {
  ModelGuard g(ModelLock());
  auto at = items_.end();
  if (flags & MF_BYPOSITION) {
    if (position >= 0 && position < static_cast<int>(items_.size())) at = items_.begin() + position;
  } else {
    at = std::find_if(items_.begin(), items_.end(), [&](const res::MenuItem& m) { return m.id == position; });
  }
  items_.insert(at, MakeItem(flags, id, text));
  return true;
}

int WindowMenu::GetMenuItemCount() const {
  ModelGuard g(ModelLock());
  return static_cast<int>(items_.size());
}

// Returns -1 for a position out of range; a separator gives 0.
int WindowMenu::GetMenuItemID(int position) const {
  ModelGuard g(ModelLock());
  if (position < 0 || position >= static_cast<int>(items_.size())) return -1;
  return items_[position].id;
}

std::string WindowMenu::GetMenuString(int position) const {
  ModelGuard g(ModelLock());
  if (position < 0 || position >= static_cast<int>(items_.size())) return {};
  return Utf16ToAnsi(items_[position].text);
}

bool WindowMenu::HasCommand(int id) const {
  ModelGuard g(ModelLock());
  return detail::MenuHasCommand(items_, id);
}

// Returns a copy, so the caller can walk the items without the lock.
std::vector<res::MenuItem> WindowMenu::Items() const {
  ModelGuard g(ModelLock());
  return items_;
}

void Window::SetMenu(const res::MenuTemplate& menu) {
  ModelGuard g(ModelLock());
  menuBar_ = menu;
}

res::MenuTemplate Window::GetMenu() const {
  ModelGuard g(ModelLock());
  return menuBar_;
}

// Made on the first GetSystemMenu, which may run on any thread.
const WindowMenu* UiAccess::SystemMenu(const Window& w) {
  ModelGuard g(ModelLock());
  return w.sysMenuMade_ ? &w.sysMenu_ : nullptr;
}

// Builds the menu on the first call, or afresh when revert is set, which discards items the
// program had added. The pointer is to a member of the window and must not outlive it.
WindowMenu* Window::GetSystemMenu(bool revert) {
  ModelGuard g(ModelLock());
  if (revert || !sysMenuMade_) {
    sysMenu_.items_.clear();
    sysMenu_.items_.push_back(MakeItem(0, kScClose, "&Close"));
    sysMenuMade_ = true;
  }
  return &sysMenu_;
}

namespace detail {

// A submenu's own id does not count; its items are searched at each depth. A command must have a
// text and not be grayed, so a separator does not match id 0.
bool MenuHasCommand(const std::vector<res::MenuItem>& items, int id) {
  for (const res::MenuItem& m : items) {
    if (m.flags & MF_POPUP) {
      if (MenuHasCommand(m.children, id)) return true;
    } else if (m.id == id && !m.text.empty() && !(m.flags & MF_GRAYED)) {
      return true;
    }
  }
  return false;
}

// Each nested level is indented by two more spaces.
void DescribeMenu(const std::vector<res::MenuItem>& items, const std::string& indent, std::vector<std::string>& out) {
  for (const res::MenuItem& m : items) {
    const std::string text = "\"" + Escape(Utf16ToAnsi(m.text)) + "\"";
    if (m.flags & MF_POPUP) {
      out.push_back(indent + "popup " + text);
      DescribeMenu(m.children, indent + "  ", out);
    } else if (m.id == 0 && m.text.empty()) {
      out.push_back(indent + "separator");
    } else {
      out.push_back(indent + std::to_string(m.id) + " " + text + ((m.flags & MF_GRAYED) ? " (disabled)" : ""));
    }
  }
}

PopupMenuWindow::PopupMenuWindow(const std::vector<res::MenuItem>& items, unsigned menuId, Point at, Window* owner)
    : menuId_(menuId), ownerTop_(owner != nullptr && owner->IsWindow() ? owner->TopLevel()->Handle() : 0) {
  ModelGuard g(ModelLock());
  // Registered without a parent, so the menu is a top-level window of its own and can be addressed
  // by the operator. The owner is kept as a handle, not as a parent.
  Register(WindowKind::Popup, nullptr);
  style_ = WS_POPUP;
  // The items live in the menu bar field, where OnCommand looks them up through GetMenu.
  menuBar_.items = items;
  rect_ = Rect{at.x, at.y, at.x, at.y};
}

PopupMenuWindow::~PopupMenuWindow() {
  // Runs while this class's part of the object still exists; afterwards the base destructor finds
  // handle_ 0 and skips its clean-up.
  if (handle_ != 0) Window::DestroyWindow();
}

// An unknown or disabled command is refused and the menu stays open, since done_ remains false.
bool PopupMenuWindow::OnCommand(int id, int) {
  if (!MenuHasCommand(GetMenu().items, id)) return false;
  chosen_ = id;
  done_ = true;
  return true;
}

}  // namespace detail

// Shows the menu and blocks in a modal loop until a command is chosen or the menu is dismissed; 0
// stands for dismissed. With kTpmReturnCmd the result is the command id, otherwise the command is
// posted to the owner and the result is just 1 or 0.
int TrackPopupMenu(const std::vector<res::MenuItem>& items, std::uint32_t flags, Point at, Window* owner,
                   unsigned menuId) {
  detail::PopupMenuWindow popup(items, menuId, at, owner);
  popup.ShowWindow(true);
  detail::RunModal(
      popup, [&popup] { return popup.Done(); }, [&popup] { popup.OnClose(); }, [&popup] { popup.OnClose(); });
  const int chosen = popup.Chosen();
  popup.DestroyWindow();
  if (flags & kTpmReturnCmd) return chosen;
  // Posted after the menu has been destroyed, so the owner handles the command with the modal loop
  // already over.
  if (chosen != 0 && owner != nullptr && owner->IsWindow()) owner->PostMessage(kWmCommand, static_cast<std::uintptr_t>(chosen));
  return chosen != 0 ? 1 : 0;
}

Control* Window::FocusedControl() const {
  ModelGuard g(ModelLock());
  if (focus_ == 0) return nullptr;
  return GetDlgItem(focus_);
}

void Window::DestroyChildren() {
  std::vector<std::unique_ptr<Control>> kids;
  {
    ModelGuard g(ModelLock());
    // The children are taken out under the lock but destroyed after it is released, so their
    // clean-up does not run inside this hold. From this point GetDlgItem no longer finds them.
    kids.swap(children_);
    focus_ = 0;
  }
  kids.clear();
}

void Window::DestroyWindow() {
  if (handle_ == 0) return;
  // Called first, while the handle, the children and their contents can still be used by the
  // handler.
  OnDestroy();
  bool wasShown;
  {
    ModelGuard g(ModelLock());
    wasShown = visible_ && parent_ == nullptr;
  }
  // A shown top-level window reports Hidden before Destroyed. Timers and queued messages go before
  // the handle is unregistered, so none is left that refers to it.
  if (wasShown) ShowWindow(false);
  if (parent_ == nullptr) detail::Emit(UiEvent::Destroyed, this, 0, {});
  DestroyChildren();
  detail::KillTimersOf(handle_);
  detail::PurgeMessagesOf(handle_);
  detail::UnregisterWindow(handle_);
  ModelGuard g(ModelLock());
  handle_ = 0;
  visible_ = false;
  // Clears the parent's focus if this control had it, so the parent does not keep the id of a
  // destroyed control.
  if (parent_ != nullptr && kind_ == WindowKind::Control && parent_->focus_ == id_) parent_->focus_ = 0;
}

// Commands and notifications return 1 when the handler took them and 0 when it did not; other
// messages return 0.
std::intptr_t Window::WindowProc(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  switch (message) {
    case kWmTimer:
      OnTimer(wParam);
      return 0;
    case kWmCommand:
      // The inverse of the packing in NotifyCommand. Both halves come out unsigned, so a control
      // id of -1 arrives as 65535.
      return OnCommand(static_cast<int>(wParam & 0xFFFFu), static_cast<int>((wParam >> 16) & 0xFFFFu)) ? 1 : 0;
    case kWmSysCommand:
      OnSysCommand(static_cast<int>(wParam & 0xFFFFu));
      return 0;
    case kWmNotify:
      // lParam must point to a live Notification; it is dereferenced without a check.
      return OnNotify(*reinterpret_cast<const Notification*>(lParam)) ? 1 : 0;
    case kWmClose:
      OnClose();
      return 0;
    default:
      return 0;
  }
}

Control* Window::CreateControl(std::string_view className, int id, std::string_view text, std::uint32_t style,
                               const Rect& rect) {
  res::Id cls(Utf8ToUtf16(className));
  std::string name;
  bool known;
  ControlKind kind = detail::KindOfClass(cls, style, &name, &known);
  // Returns null for an unknown class, or when this window is not registered yet.
  if (!known || handle_ == 0) return nullptr;
  std::unique_ptr<Control> c;
  if (kind == ControlKind::Grid) c = std::make_unique<Grid>();
  else if (kind == ControlKind::ListView) c = std::make_unique<ListView>();
  else c = std::make_unique<Control>();
  c->ckind_ = kind;
  c->className_ = name;
  c->id_ = id;
  c->text_ = std::string(text);
  c->style_ = style;
  c->enabled_ = (style & WS_DISABLED) == 0;
  c->visible_ = (style & WS_VISIBLE) != 0;
  c->rect_ = rect;
  c->font_ = font_;
  // Registered once the fields above are filled in, because from here on another thread can find
  // the control by its handle.
  c->Register(WindowKind::Control, this);
  Control* raw = c.get();
  // Declared before the guard and therefore destroyed after it, so the old controls are deleted
  // once this lock has been released. A pointer to a destroyed control stays usable until the next
  // CreateControl on the same parent.
  std::vector<std::unique_ptr<Control>> gone;
  ModelGuard g(ModelLock());
  // Controls destroyed earlier go now (their objects outlived their windows until here).
  for (auto& k : children_)
    if (k->handle_ == 0) gone.push_back(std::move(k));
  // Moving the pointers out left nulls behind, which are removed here.
  std::erase(children_, nullptr);
  children_.push_back(std::move(c));
  return raw;
}

// ---- Control ---------------------------------------------------------------

bool Control::IsDefaultButton() const {
  ModelGuard g(ModelLock());
  return ckind_ == ControlKind::PushButton && (style_ & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

int Control::GetCheck() const {
  ModelGuard g(ModelLock());
  return check_;
}

// Sets the state without notifying the parent.
void Control::SetCheck(int state) {
  ModelGuard g(ModelLock());
  check_ = state;
}

namespace {
bool LessNoCase(const std::string& a, const std::string& b) { return ToUpper(a) < ToUpper(b); }
}  // namespace

int Control::MeasureLocked(int index) {
  if (index < 0 || index >= static_cast<int>(items_.size())) return 0;
  int h = CharHeight(font_);
  if (measure_) h = measure_(index, items_[index].data);
  items_[index].height = std::max(1, h);
  return items_[index].height;
}

// Returns the position used, or -1 when index is beyond the end. A negative index means sorted
// order for a list or combo with the sort style and the end otherwise; an explicit index is obeyed
// even in a sorted control.
int Control::InsertString(int index, std::string_view text) {
  MeasureFn measure;
  int at;
  {
    ModelGuard g(ModelLock());
    Item it{std::string(text), 0, CharHeight(font_)};
    bool sorted = (ckind_ == ControlKind::ListBox && (style_ & LBS_SORT)) ||
                  (ckind_ == ControlKind::ComboBox && (style_ & CBS_SORT));
    if (sorted && index < 0) {
      // Case is ignored and equal texts go after the existing ones: "banana" added to "apple" and
      // "Pear" lands at 1. The search relies on the list being in order already.
      auto pos = std::upper_bound(items_.begin(), items_.end(), it,
                                  [](const Item& a, const Item& b) { return LessNoCase(a.text, b.text); });
      at = static_cast<int>(pos - items_.begin());
    } else if (index < 0 || index > static_cast<int>(items_.size())) {
      if (index > static_cast<int>(items_.size())) return -1;
      at = static_cast<int>(items_.size());
    } else {
      at = index;
    }
    items_.insert(items_.begin() + at, std::move(it));
    // Keeps the selection on the same item: with item 2 selected, an insert at 1 makes it 3. No
    // selection, -1, stays as it is.
    if (sel_ >= at) ++sel_;
    measure = measure_;
  }
  if (measure) {
    // The callback runs unlocked and sees item data 0, because the caller can set the data only
    // after this returns.
    int h = measure(at, 0);
    ModelGuard g(ModelLock());
    // The callback may have removed items meanwhile, so the index is tested again. Heights are at
    // least 1 so that Paint moves down with each item.
    if (at < static_cast<int>(items_.size())) items_[at].height = std::max(1, h);
  }
  return at;
}

int Control::AddString(std::string_view text) { return InsertString(-1, text); }

// Returns the number of items left, or -1 for a bad index. Deleting the selected item clears the
// selection; deleting one before it shifts the selection down by one.
int Control::DeleteString(int index) {
  ModelGuard g(ModelLock());
  if (index < 0 || index >= static_cast<int>(items_.size())) return -1;
  items_.erase(items_.begin() + index);
  if (sel_ == index) sel_ = -1;
  else if (sel_ > index) --sel_;
  return static_cast<int>(items_.size());
}

void Control::ResetContent() {
  ModelGuard g(ModelLock());
  items_.clear();
  sel_ = -1;
  top_ = 0;
}

int Control::GetCount() const {
  ModelGuard g(ModelLock());
  return static_cast<int>(items_.size());
}

std::string Control::GetItemText(int index) const {
  ModelGuard g(ModelLock());
  if (index < 0 || index >= static_cast<int>(items_.size())) return {};
  return items_[index].text;
}

int Control::GetCurSel() const {
  ModelGuard g(ModelLock());
  return sel_;
}

// An index out of range clears the selection and returns -1. In a combo box the text follows the
// selection; it is written directly, so no event is sent and the parent is not notified.
int Control::SetCurSel(int index) {
  std::string shown;
  {
    ModelGuard g(ModelLock());
    if (index < 0 || index >= static_cast<int>(items_.size())) {
      sel_ = -1;
      if (ckind_ == ControlKind::ComboBox) text_.clear();
      return -1;
    }
    sel_ = index;
    if (ckind_ != ControlKind::ComboBox) return index;
    shown = items_[index].text;
    text_ = shown;
  }
  return index;
}

bool Control::SetItemData(int index, std::uintptr_t data) {
  ModelGuard g(ModelLock());
  if (index < 0 || index >= static_cast<int>(items_.size())) return false;
  items_[index].data = data;
  return true;
}

std::uintptr_t Control::GetItemData(int index) const {
  ModelGuard g(ModelLock());
  if (index < 0 || index >= static_cast<int>(items_.size())) return 0;
  return items_[index].data;
}

// The search begins after start and wraps round to end at start itself. With 3 items, start 1
// tries 2, 0, 1 and a negative start tries 0, 1, 2. Case is ignored, but the whole text must
// match.
int Control::FindStringExact(int start, std::string_view text) const {
  ModelGuard g(ModelLock());
  int n = static_cast<int>(items_.size());
  for (int k = 1; k <= n; ++k) {
    int i = ((start < 0 ? -1 : start) + k) % n;
    if (EqualNoCase(items_[i].text, text)) return i;
  }
  return -1;
}

void Control::SetLimitText(int chars) {
  ModelGuard g(ModelLock());
  // A negative limit becomes 0. Text already in the control is not shortened.
  limit_ = std::max(0, chars);
}

int Control::GetLimitText() const {
  ModelGuard g(ModelLock());
  return limit_;
}

bool Control::IsReadOnly() const {
  ModelGuard g(ModelLock());
  return ckind_ == ControlKind::Edit && (style_ & ES_READONLY) != 0;
}

void Control::SetReadOnly(bool readOnly) {
  ModelGuard g(ModelLock());
  if (readOnly) style_ |= ES_READONLY;
  else style_ &= ~static_cast<std::uint32_t>(ES_READONLY);
}

bool Control::IsMultiLine() const {
  ModelGuard g(ModelLock());
  return ckind_ == ControlKind::Edit && (style_ & ES_MULTILINE) != 0;
}

int Control::GetLineCount() const {
  ModelGuard g(ModelLock());
  // Counts newlines plus one, so an empty text has one line and long lines are not wrapped.
  return 1 + static_cast<int>(std::count(text_.begin(), text_.end(), '\n'));
}

int Control::GetFirstVisibleLine() const {
  ModelGuard g(ModelLock());
  return firstLine_;
}

// Moves relative to the current first line and stops at the ends: with 3 lines and the first
// visible line at 1, scrolling by 5 gives 2. The generation rises even if nothing moved.
void Control::LineScroll(int lines) {
  ModelGuard g(ModelLock());
  int count = 1 + static_cast<int>(std::count(text_.begin(), text_.end(), '\n'));
  firstLine_ = std::clamp(firstLine_ + lines, 0, count - 1);
  ++scrollGen_;
}

unsigned Control::ScrollGeneration() const {
  ModelGuard g(ModelLock());
  return scrollGen_;
}

// The bounds are cut to 16 bits, so 40000 becomes -25536. They may be given in either order, which
// is why the clamps here and in SetPos take their minimum and maximum. The position is pulled into
// the new range.
void Control::SetRange(int lower, int upper) {
  ModelGuard g(ModelLock());
  lower_ = static_cast<std::int16_t>(lower);
  upper_ = static_cast<std::int16_t>(upper);
  pos_ = std::clamp(pos_, std::min(lower_, upper_), std::max(lower_, upper_));
}

void Control::GetRange(int& lower, int& upper) const {
  ModelGuard g(ModelLock());
  lower = lower_;
  upper = upper_;
}

int Control::SetPos(int pos) {
  ModelGuard g(ModelLock());
  int prev = pos_;
  pos_ = std::clamp(pos, std::min(lower_, upper_), std::max(lower_, upper_));
  return prev;
}

int Control::GetPos() const {
  ModelGuard g(ModelLock());
  return pos_;
}

int Control::OffsetPos(int delta) {
  ModelGuard g(ModelLock());
  int prev = pos_;
  pos_ = std::clamp(pos_ + delta, std::min(lower_, upper_), std::max(lower_, upper_));
  return prev;
}

int Control::SetStep(int step) {
  ModelGuard g(ModelLock());
  int prev = step_;
  step_ = step;
  return prev;
}

int Control::StepIt() {
  ModelGuard g(ModelLock());
  int prev = pos_;
  // With range 0 to 100, position 95 and step 10, next is 105 and wraps to 0 + 5 = 5. A negative
  // step does not wrap but stops at the lower end through the clamp below.
  int next = pos_ + step_;
  // The bar wraps to the lower bound when a step passes the upper one.
  if (next > std::max(lower_, upper_)) next = lower_ + (next - std::max(lower_, upper_));
  pos_ = std::clamp(next, std::min(lower_, upper_), std::max(lower_, upper_));
  return prev;
}

// Existing items get their heights from the new callback at once. Remeasure is called outside the
// lock because it runs that callback.
void Control::SetOwnerDraw(MeasureFn measure, DrawFn draw) {
  {
    ModelGuard g(ModelLock());
    measure_ = std::move(measure);
    draw_ = std::move(draw);
  }
  Remeasure();
}

bool Control::IsOwnerDrawVariable() const {
  ModelGuard g(ModelLock());
  return (ckind_ == ControlKind::ListBox && (style_ & LBS_OWNERDRAWVARIABLE)) ||
         (ckind_ == ControlKind::ComboBox && (style_ & CBS_OWNERDRAWVARIABLE));
}

// A bad index gives the default line height of the font instead of an error.
int Control::GetItemHeight(int index) const {
  ModelGuard g(ModelLock());
  if (index < 0 || index >= static_cast<int>(items_.size())) return CharHeight(font_);
  return items_[index].height;
}

void Control::SetItemHeight(int index, int height) {
  ModelGuard g(ModelLock());
  if (index >= 0 && index < static_cast<int>(items_.size())) items_[index].height = std::max(1, height);
}

// Coordinates start at the top visible item: with top_ 2 and heights of 10, item 4 spans 20 to 30.
// Items above the top give an empty rectangle, while items below the visible area still get one.
Rect Control::GetItemRect(int index) const {
  ModelGuard g(ModelLock());
  if (index < top_ || index >= static_cast<int>(items_.size())) return {};
  int y = 0;
  for (int i = top_; i < index; ++i) y += items_[i].height;
  return Rect{0, y, rect_.Width(), y + items_[index].height};
}

int Control::GetTopIndex() const {
  ModelGuard g(ModelLock());
  return top_;
}

void Control::SetTopIndex(int index) {
  ModelGuard g(ModelLock());
  if (index >= 0 && index < static_cast<int>(items_.size())) top_ = index;
}

// Copies the callback and the item data under the lock and then measures without it. The list can
// change between calls, so each result is stored only if its index still exists.
void Control::Remeasure() {
  MeasureFn measure;
  std::vector<std::uintptr_t> data;
  {
    ModelGuard g(ModelLock());
    measure = measure_;
    for (auto& it : items_) data.push_back(it.data);
  }
  if (!measure) return;
  for (std::size_t i = 0; i < data.size(); ++i) {
    int h = measure(static_cast<int>(i), data[i]);
    ModelGuard g(ModelLock());
    if (i < items_.size()) items_[i].height = std::max(1, h);
  }
}

void Control::Paint(Canvas& canvas) {
  // The visible items are gathered under the lock and drawn after it, so that a draw callback does
  // not run while the model is held.
  std::vector<DrawItemInfo> visible;
  DrawFn draw;
  {
    ModelGuard g(ModelLock());
    draw = draw_;
    int y = 0;
    int bottom = rect_.Height();
    // Stops at the first item that would start at or below the bottom edge, so the last one drawn
    // may be cut off.
    for (int i = top_; i < static_cast<int>(items_.size()) && y < bottom; ++i) {
      DrawItemInfo d;
      d.index = i;
      d.data = items_[i].data;
      d.rect = Rect{0, y, rect_.Width(), y + items_[i].height};
      d.selected = i == sel_;
      d.focused = i == sel_;
      d.canvas = &canvas;
      visible.push_back(d);
      y += items_[i].height;
    }
  }
  for (auto& d : visible) {
    if (draw) draw(d);
    else canvas.DrawText(d.rect, GetItemText(d.index));
  }
}

// The positions are stored as given, without a check against the text. The generation changes with
// each call, so repeating the same selection is still noticeable.
void Control::SetSel(int start, int end) {
  ModelGuard g(ModelLock());
  selStart_ = start;
  selEnd_ = end;
  ++selGen_;
}

void Control::GetSel(int& start, int& end) const {
  ModelGuard g(ModelLock());
  start = selStart_;
  end = selEnd_;
}

unsigned Control::SelGeneration() const {
  ModelGuard g(ModelLock());
  return selGen_;
}

std::shared_ptr<const IconImage> Control::Icon() const {
  ModelGuard g(ModelLock());
  return icon_;
}

void Control::SetIcon(std::shared_ptr<const IconImage> icon) {
  ModelGuard g(ModelLock());
  icon_ = std::move(icon);
}

void Control::SetKeyHandler(KeyFn handler) {
  ModelGuard g(ModelLock());
  key_ = std::move(handler);
}

// Returns a copy, so the caller can run the handler without holding the lock.
Control::KeyFn Control::KeyHandler() const {
  ModelGuard g(ModelLock());
  return key_;
}

// ---- Grid ------------------------------------------------------------------

void Grid::Resize(int cols, int rows) {
  // The caller holds the model lock. Cells are stored row by row, so a new column count moves
  // them: going from 2 to 3 columns, the first cell of the second row goes from index 2 to 3.
  // Cells outside the new size are lost.
  std::vector<Cell> cells(static_cast<std::size_t>(cols) * rows);
  for (int r = 0; r < std::min(rows, rows_); ++r)
    for (int c = 0; c < std::min(cols, cols_); ++c)
      cells[static_cast<std::size_t>(r) * cols + c] = std::move(cells_[static_cast<std::size_t>(r) * cols_ + c]);
  cells_ = std::move(cells);
  cols_ = cols;
  rows_ = rows;
  // One slot more than the count, because columns and rows are numbered from 1 and slot 0 holds
  // the header's own entry.
  colHeads_.resize(cols + 1);
  rowHeads_.resize(rows + 1);
  colTypes_.resize(cols + 1);
  colTyped_.resize(cols + 1, false);
  widths_.resize(cols + 1, 64);
}

void Grid::SetMaxCols(int cols) {
  ModelGuard g(ModelLock());
  Resize(std::max(0, cols), rows_);
}

void Grid::SetMaxRows(int rows) {
  ModelGuard g(ModelLock());
  Resize(cols_, std::max(0, rows));
}

int Grid::GetMaxCols() const {
  ModelGuard g(ModelLock());
  return cols_;
}

int Grid::GetMaxRows() const {
  ModelGuard g(ModelLock());
  return rows_;
}

void Grid::SetColHeader(int col, std::string_view text) {
  ModelGuard g(ModelLock());
  if (col >= 0 && col <= cols_) colHeads_[col] = std::string(text);
}

void Grid::SetRowHeader(int row, std::string_view text) {
  ModelGuard g(ModelLock());
  if (row >= 0 && row <= rows_) rowHeads_[row] = std::string(text);
}

std::string Grid::GetColHeader(int col) const {
  ModelGuard g(ModelLock());
  return col >= 0 && col <= cols_ ? colHeads_[col] : std::string();
}

std::string Grid::GetRowHeader(int row) const {
  ModelGuard g(ModelLock());
  return row >= 0 && row <= rows_ ? rowHeads_[row] : std::string();
}

// Cells are numbered from 1, so with 5 columns, column 2 of row 3 is index 2*5 + 1 = 11. Headers
// and positions outside the grid give null. The pointer is invalid after a resize.
Grid::Cell* Grid::CellAt(int col, int row) {
  if (col < 1 || row < 1 || col > cols_ || row > rows_) return nullptr;
  return &cells_[static_cast<std::size_t>(row - 1) * cols_ + (col - 1)];
}

const Grid::Cell* Grid::CellAt(int col, int row) const {
  return const_cast<Grid*>(this)->CellAt(col, row);
}

// A cell's own type comes first, then its column's type, then the default CellType. The caller
// holds the lock.
CellType Grid::TypeOf(int col, int row) const {
  if (const Cell* c = CellAt(col, row); c != nullptr && c->hasType) return c->type;
  if (col >= 1 && col <= cols_ && colTyped_[col]) return colTypes_[col];
  return CellType{};
}

// Column 0 means each column and row 0 means the whole column. A type set for a column is also
// remembered for rows added later.
void Grid::SetCellType(int col, int row, const CellType& type) {
  ModelGuard g(ModelLock());
  for (int c = 1; c <= cols_; ++c) {
    if (col != 0 && c != col) continue;
    if (row == 0) {
      colTypes_[c] = type;
      colTyped_[c] = true;
      // Dropping the cells' own types lets the new column type take effect, as TypeOf would
      // otherwise prefer the older ones.
      for (int r = 1; r <= rows_; ++r) CellAt(c, r)->hasType = false;
    } else if (Cell* cell = CellAt(c, row)) {
      cell->type = type;
      cell->hasType = true;
    }
  }
}

CellType Grid::GetCellType(int col, int row) const {
  ModelGuard g(ModelLock());
  return TypeOf(col, row);
}

namespace {

std::string Trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// Integers lose their fraction, so 3.9 becomes "3"; decimals are written with the type's number of
// places, kept between 0 and 15.
std::string FormatNumber(const CellType& t, double v) {
  char buf[64];
  if (t.kind == CellType::Integer) std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  else FormatDecimal(buf, sizeof buf, "%.*f", std::clamp(t.decimals, 0, 15), v);
  return buf;
}

// Reads a cell text as a value of its type; "" when it is one, else why not.
std::string CheckCell(const CellType& t, std::string_view text, double* value) {
  if (t.kind == CellType::Text) {
    // A limit of 0 means no limit. The length is taken before trimming, in bytes.
    if (t.maxChars > 0 && static_cast<int>(text.size()) > t.maxChars)
      return "more than " + std::to_string(t.maxChars) + " characters";
    return {};
  }
  std::string s = Trim(text);
  if (s.empty()) return "not a number";
  double v;
  std::size_t used = 0;  // characters read as the number (0: none)
  if (t.kind == CellType::Integer) {
    char* end = nullptr;
    v = static_cast<double>(std::strtoll(s.c_str(), &end, 10));
    used = static_cast<std::size_t>(end - s.c_str());
  } else {
    v = ReadDecimal(s, &used).value_or(0.0);
  }
  // The number must use up the whole trimmed text: "12abc" reads 2 of 5 characters and is refused.
  if (used != s.size()) return "not a number";
  if (t.kind == CellType::Decimal) {
    std::size_t dot = s.find('.');
    std::size_t digits = s.find_first_of("0123456789");
    // Places are counted as typed, so "1.250" has three even though the last one is zero.
    if (dot != std::string::npos && static_cast<int>(s.size() - dot - 1) > t.decimals)
      return "more than " + std::to_string(t.decimals) + " decimal places";
    // Counts from the first digit to the point, which leaves out a sign: in "-12.5" the first
    // digit is at 1 and the point at 3, giving 2.
    std::size_t intLen = (dot == std::string::npos ? s.size() : dot) - (digits == std::string::npos ? 0 : digits);
    if (t.intDigits > 0 && digits != std::string::npos && static_cast<int>(intLen) > t.intDigits)
      return "more than " + std::to_string(t.intDigits) + " digits before the point";
  }
  // A minimum above the maximum switches the range check off; SetCellText uses this.
  if (t.min <= t.max && (v < t.min || v > t.max)) {
    return "outside " + FormatNumber(t, t.min) + " to " + FormatNumber(t, t.max);
  }
  *value = v;
  return {};
}

}  // namespace

// For values set by the program: range and digit limits are waived, a readable number is
// reformatted to the cell's type and other text is stored as it is. With 2 decimals "3.14159"
// becomes "3.14". The parent is not notified, unlike in EditCell.
bool Grid::SetCellText(int col, int row, std::string_view text) {
  ModelGuard g(ModelLock());
  Cell* c = CellAt(col, row);
  if (c == nullptr) return false;
  CellType t = TypeOf(col, row);
  double v;
  if (t.kind != CellType::Text) {
    CellType loose = t;
    loose.min = 1;
    loose.max = 0;  // no range check for the program's own values
    loose.decimals = 15;
    loose.intDigits = 0;
    if (CheckCell(loose, text, &v).empty()) {
      c->text = FormatNumber(t, v);
      return true;
    }
  }
  c->text = std::string(text);
  return true;
}

bool Grid::SetCellValue(int col, int row, double value) {
  ModelGuard g(ModelLock());
  Cell* c = CellAt(col, row);
  if (c == nullptr) return false;
  CellType t = TypeOf(col, row);
  // A text cell gets the number with three decimals, so 2.5 is stored as "2.500". t is a copy, and
  // the cell's type stays text.
  if (t.kind == CellType::Text) t.decimals = 3, t.kind = CellType::Decimal;
  c->text = FormatNumber(t, value);
  return true;
}

std::string Grid::GetCellText(int col, int row) const {
  ModelGuard g(ModelLock());
  // Row 0 is tested first, so position 0, 0 returns the column header's entry and not the row
  // header's.
  if (row == 0) return GetColHeader(col);
  if (col == 0) return GetRowHeader(row);
  const Cell* c = CellAt(col, row);
  return c == nullptr ? std::string() : c->text;
}

// The operator's way in, with the full checks of CheckCell. A refused entry leaves the old text in
// place, but the parent is told of it as well as of a change. A position with no cell returns
// false without a notification.
bool Grid::EditCell(int col, int row, std::string_view text, std::string* why) {
  bool refused = false;
  {
    ModelGuard g(ModelLock());
    Cell* c = CellAt(col, row);
    if (c == nullptr) {
      if (why) *why = "no cell at column " + std::to_string(col) + " row " + std::to_string(row);
      return false;
    }
    CellType t = TypeOf(col, row);
    double v = 0;
    std::string bad = CheckCell(t, text, &v);
    if (!bad.empty()) {
      if (why) *why = "\"" + std::string(text) + "\" " + bad;
      refused = true;
    } else {
      c->text = t.kind == CellType::Text ? std::string(text) : FormatNumber(t, v);
    }
  }
  // Sent after the lock is released, since the parent's handler may do arbitrary work, including
  // calls back into the grid.
  Notification n;
  n.code = refused ? kGridCellRefused : kGridCellChanged;
  n.col = col;
  n.row = row;
  detail::NotifyParent(this, n);
  return !refused;
}

void Grid::SetColWidth(int col, int pixels) {
  ModelGuard g(ModelLock());
  if (col >= 0 && col <= cols_) widths_[col] = std::max(0, pixels);
  else if (col == 0 && widths_.empty()) widths_.push_back(pixels);
}

int Grid::GetColWidth(int col) const {
  ModelGuard g(ModelLock());
  if (col >= 0 && col < static_cast<int>(widths_.size())) return widths_[col];
  return 64;
}

// ---- ListView --------------------------------------------------------------

int ListView::InsertColumn(int index, std::string_view heading, int width) {
  ModelGuard g(ModelLock());
  // Positions out of range are moved to the nearest end, and the position used is returned.
  index = std::clamp(index, 0, static_cast<int>(columns_.size()));
  columns_.insert(columns_.begin() + index, std::string(heading));
  widths_.insert(widths_.begin() + index, width);
  // Texts from the new column onwards shift right: "a", "b" with a column inserted at 1 becomes
  // "a", "", "b". Shorter rows need no change, because GetItemText returns an empty string for a
  // missing text.
  for (auto& r : rows_)
    if (static_cast<int>(r.texts.size()) > index) r.texts.insert(r.texts.begin() + index, std::string());
  return index;
}

int ListView::GetColumnWidth(int index) const {
  ModelGuard g(ModelLock());
  return index >= 0 && index < static_cast<int>(widths_.size()) ? widths_[index] : 0;
}

int ListView::GetColumnCount() const {
  ModelGuard g(ModelLock());
  return static_cast<int>(columns_.size());
}

std::string ListView::GetColumnText(int index) const {
  ModelGuard g(ModelLock());
  return index >= 0 && index < static_cast<int>(columns_.size()) ? columns_[index] : std::string();
}

// The index is clamped, so a negative one inserts at the front, unlike Control::InsertString,
// where it appends or sorts. The selection stays on the same row.
int ListView::InsertItem(int index, std::string_view text) {
  ModelGuard g(ModelLock());
  index = std::clamp(index, 0, static_cast<int>(rows_.size()));
  Row r;
  r.texts.push_back(std::string(text));
  rows_.insert(rows_.begin() + index, std::move(r));
  if (selected_ >= index) ++selected_;
  return index;
}

// Text 0 can be set even before a column exists; other texts need their column.
bool ListView::SetItemText(int item, int sub, std::string_view text) {
  ModelGuard g(ModelLock());
  if (item < 0 || item >= static_cast<int>(rows_.size()) || sub < 0 ||
      sub >= std::max<int>(1, static_cast<int>(columns_.size())))
    return false;
  auto& t = rows_[item].texts;
  // Rows hold just the texts set so far; the gap up to sub is filled with empty strings.
  if (static_cast<int>(t.size()) <= sub) t.resize(sub + 1);
  t[sub] = std::string(text);
  return true;
}

std::string ListView::GetItemText(int item, int sub) const {
  ModelGuard g(ModelLock());
  if (item < 0 || item >= static_cast<int>(rows_.size()) || sub < 0) return {};
  auto& t = rows_[item].texts;
  return sub < static_cast<int>(t.size()) ? t[sub] : std::string();
}

bool ListView::SetItemData(int item, std::uintptr_t data) {
  ModelGuard g(ModelLock());
  if (item < 0 || item >= static_cast<int>(rows_.size())) return false;
  rows_[item].data = data;
  return true;
}

std::uintptr_t ListView::GetItemData(int item) const {
  ModelGuard g(ModelLock());
  if (item < 0 || item >= static_cast<int>(rows_.size())) return 0;
  return rows_[item].data;
}

// Deleting the selected row clears the selection; deleting one above it moves the index down by
// one, so the same row stays selected.
bool ListView::DeleteItem(int item) {
  ModelGuard g(ModelLock());
  if (item < 0 || item >= static_cast<int>(rows_.size())) return false;
  rows_.erase(rows_.begin() + item);
  if (selected_ == item) selected_ = -1;
  else if (selected_ > item) --selected_;
  return true;
}

void ListView::DeleteAllItems() {
  ModelGuard g(ModelLock());
  rows_.clear();
  selected_ = -1;
}

int ListView::GetItemCount() const {
  ModelGuard g(ModelLock());
  return static_cast<int>(rows_.size());
}

int ListView::GetSelectedItem() const {
  ModelGuard g(ModelLock());
  return selected_;
}

// -1 clears the selection. Other values out of range are refused and leave it unchanged, and the
// parent is not notified.
bool ListView::SetSelectedItem(int item) {
  ModelGuard g(ModelLock());
  if (item < -1 || item >= static_cast<int>(rows_.size())) return false;
  selected_ = item;
  return true;
}

}  // namespace plat::ui
