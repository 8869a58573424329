// Operator actions: how a click, a typed text or a selection reaches a
// window, with the notifications a real control would send.
#include <cstdio>

#include "ui/UiInternal.h"

namespace plat::ui {

using detail::ModelGuard;
using detail::ModelLock;

namespace {

// Takes a snapshot of one top-level window; the caller must hold ModelLock(). The copy is used
// after the lock is released, when the window may already be gone, so later code should go by
// `handle` and not follow the `window` pointer unchecked.
TopLevelInfo DescribeLocked(Window* w) {
  TopLevelInfo t;
  t.handle = w->Handle();
  t.window = w;
  t.kind = w->kind();
  t.caption = w->GetWindowText();
  t.queue = w->OwnerQueue();
  t.visible = w->IsWindowVisible();
  t.enabled = w->IsWindowEnabled();
  // By kind, not by dynamic type: another thread may be destroying the
  // derived parts of the window while it is still registered.
  if (w->kind() == WindowKind::Dialog) {
    auto* d = static_cast<Dialog*>(w);
    t.templateId = d->TemplateId();
    t.modal = UiAccess::IsModal(*d);
  } else if (w->kind() == WindowKind::Sheet) {
    // A sheet is known by its active page: `templateId` is that page's, while `pageTemplates`
    // lists those of all pages in order.
    auto* s = static_cast<PropertySheet*>(w);
    t.modal = UiAccess::SheetOpen(*s);
    for (auto* p : UiAccess::Pages(*s)) t.pageTemplates.push_back(p->TemplateId());
    // The active index can lie outside the page list, for example while no page is active;
    // `templateId` then keeps its default.
    int a = UiAccess::Active(*s);
    if (a >= 0 && a < static_cast<int>(UiAccess::Pages(*s).size())) t.templateId = UiAccess::Pages(*s)[a]->TemplateId();
  } else if (w->kind() == WindowKind::Popup) {
    // For a pop-up menu `templateId` carries the menu's id and `over` names the window it belongs
    // to. It always counts as modal.
    t.templateId = static_cast<detail::PopupMenuWindow*>(w)->MenuId();
    t.over = static_cast<detail::PopupMenuWindow*>(w)->OwnerTop();
    t.modal = true;
  }
  return t;
}

// The window whose controls an action addresses: a sheet's active page.
Window* ControlHost(Window* w) {
  // The result can be null for a sheet, so the callers test it before asking for controls.
  if (w->kind() == WindowKind::Sheet) return static_cast<PropertySheet*>(w)->GetActivePage();
  return w;
}

// Edits, lists and combo boxes report through a command notification, each with its own code,
// while grids and list views send a Notification to the parent. Other kinds, buttons among them,
// lose the focus silently.
void KillFocusNotify(Control* c) {
  switch (c->controlKind()) {
    case ControlKind::Edit: detail::NotifyCommand(c, kEnKillFocus); break;
    case ControlKind::ListBox: detail::NotifyCommand(c, kLbnKillFocus); break;
    case ControlKind::ComboBox: detail::NotifyCommand(c, kCbnKillFocus); break;
    case ControlKind::Grid:
    case ControlKind::ListView: {
      Notification n;
      n.code = kNmKillFocus;
      detail::NotifyParent(c, n);
      break;
    }
    default: break;
  }
}

// Not a mirror of KillFocusNotify: grids and list views announce only the loss of the focus.
void SetFocusNotify(Control* c) {
  switch (c->controlKind()) {
    case ControlKind::Edit: detail::NotifyCommand(c, kEnSetFocus); break;
    case ControlKind::ListBox: detail::NotifyCommand(c, kLbnSetFocus); break;
    case ControlKind::ComboBox: detail::NotifyCommand(c, kCbnSetFocus); break;
    default: break;
  }
}

// The operator moves the focus to `c`: the old control hears it lose the focus.
void MoveFocus(Window* host, Control* c) {
  // Acting again on the control that has the focus sends no notifications.
  Control* old = host->FocusedControl();
  if (old == c) return;
  {
    // The guard covers only the write of the id and ends before the notifications, so their
    // handlers do not run under this guard. The new focus is recorded first, and a handler already
    // finds it in place when the old control reports its loss.
    ModelGuard g(ModelLock());
    UiAccess::Focus(*host) = c->GetDlgCtrlID();
  }
  if (old != nullptr) KillFocusNotify(old);
  SetFocusNotify(c);
}

// A click on a button with the button's own behaviour.
void ClickButton(Window* host, Control* c) {
  // The button type sits in the low style bits. Only the automatic types change their own state
  // here; for the others the program's click handler has to do it.
  std::uint32_t type = c->GetStyle() & BS_TYPEMASK;
  if (c->controlKind() == ControlKind::CheckBox) {
    // A two-state box goes from 1 to 0 and from anything else to 1. A three-state box steps
    // through 0, 1, 2 and back to 0.
    if (type == BS_AUTOCHECKBOX) c->SetCheck(c->GetCheck() == 1 ? 0 : 1);
    else if (type == BS_AUTO3STATE) c->SetCheck((c->GetCheck() + 1) % 3);
  } else if (c->controlKind() == ControlKind::RadioButton && type == BS_AUTORADIOBUTTON) {
    // The group: from the previous WS_GROUP control up to the next one.
    auto kids = host->Children();
    std::size_t at = 0;
    while (at < kids.size() && kids[at] != c) ++at;
    // Walks back to the nearest control with WS_GROUP, or to the first child if none has it. With
    // radio buttons 10 (WS_GROUP), 11 and 12 and a push button 13 (WS_GROUP), a click on 12 starts
    // at 10, clears 10 and 11, sets 12 and stops at 13.
    std::size_t first = at;
    while (first > 0 && !(kids[first]->GetStyle() & WS_GROUP)) --first;
    for (std::size_t i = first; i < kids.size(); ++i) {
      // The first control usually carries WS_GROUP itself; without `i > first` the loop would end
      // before touching the group.
      if (i > first && (kids[i]->GetStyle() & WS_GROUP)) break;
      // Controls of other kinds inside the group are passed over and do not end it.
      if (kids[i]->controlKind() == ControlKind::RadioButton) kids[i]->SetCheck(kids[i] == c ? 1 : 0);
    }
  }
  // Sent after the state change, so a handler that reads the check state sees the new one.
  detail::NotifyCommand(c, kBnClicked);
}

// Returns the reason why the operator cannot use the control, or an empty string if nothing stands
// in the way. A control both hidden and disabled is reported as hidden.
std::string Usable(Control* c) {
  std::string id = std::to_string(c->GetDlgCtrlID());
  if (!c->IsWindowVisible()) return "control " + id + " is hidden";
  if (!c->IsWindowEnabled()) return "control " + id + " is disabled";
  return {};
}

// Changes the selection first and notifies afterwards, so a handler that asks for the selection
// gets the new item. The caller has already checked `index`. A list view's notification carries
// the item; a list or combo box sends only a code, and its handler has to ask the control.
void SelectItem(Control* c, int index) {
  if (auto* lv = dynamic_cast<ListView*>(c)) {
    lv->SetSelectedItem(index);
    Notification n;
    n.code = kLvnItemChanged;
    n.item = index;
    detail::NotifyParent(c, n);
    return;
  }
  c->SetCurSel(index);
  detail::NotifyCommand(c, c->controlKind() == ControlKind::ComboBox ? kCbnSelChange : kLbnSelChange);
}

// A list view keeps its own item count, so it must be asked through its own type, as in
// SelectItem.
int ItemCount(Control* c) {
  if (auto* lv = dynamic_cast<ListView*>(c)) return lv->GetItemCount();
  return c->GetCount();
}

}  // namespace

TopLevelInfo DescribeTopLevel(Window* window) {
  ModelGuard g(ModelLock());
  return DescribeLocked(window);
}

// One guard spans the whole walk, so no window can enter or leave the list between two
// descriptions.
std::vector<TopLevelInfo> TopLevelWindows() {
  ModelGuard g(ModelLock());
  std::vector<TopLevelInfo> out;
  for (Window* w : detail::TopLevelsLocked()) out.push_back(DescribeLocked(w));
  return out;
}

// Gives one line per menu entry or visible control: the id, the kind, the quoted text, the check
// mark, "(disabled)" and the colour, each part only where it applies. Menu entries are indented
// under a heading, except in a pop-up, which has nothing but its commands.
std::vector<std::string> DescribeControls(Window* window) {
  std::vector<std::string> out;
  // Menus first: a pop-up's commands, a menu bar, added system commands.
  const std::vector<res::MenuItem> menu = window->GetMenu().items;
  if (window->kind() == WindowKind::Popup) {
    detail::DescribeMenu(menu, "", out);
    return out;
  }
  if (!menu.empty()) {
    out.push_back("menu bar");
    detail::DescribeMenu(menu, "  ", out);
  }
  // Null means that the program never took the system menu, so no section is written for it.
  if (const WindowMenu* system = UiAccess::SystemMenu(*window)) {
    out.push_back("system menu");
    detail::DescribeMenu(system->Items(), "  ", out);
  }
  Window* host = ControlHost(window);
  // A sheet without an active page still has its menus described.
  if (host == nullptr) return out;
  for (Control* c : host->Children()) {
    if (!c->IsWindowVisible()) continue;
    std::string line = std::to_string(c->GetDlgCtrlID()) + " " + ControlKindName(c->controlKind());
    std::string text = c->GetWindowText();
    if (!text.empty()) line += " \"" + detail::Escape(text) + "\"";
    // Any state but 0 is shown as [x], so the third state of a three-state box looks the same as
    // checked.
    if (c->controlKind() == ControlKind::CheckBox || c->controlKind() == ControlKind::RadioButton)
      line += c->GetCheck() ? " [x]" : " [ ]";
    if (!c->IsWindowEnabled()) line += " (disabled)";
    // A text drawn in a colour of its owner's choice, as #RRGGBB.
    if (const std::int64_t color = host->OnCtlColor(c); color >= 0) {
      char rgb[16];
      // The lowest byte is red and is printed first: 0x0000FF becomes #FF0000. A negative colour
      // means that the owner chose none, and nothing is added.
      std::snprintf(rgb, sizeof rgb, " #%02X%02X%02X", static_cast<unsigned>(color & 0xFF),
                    static_cast<unsigned>((color >> 8) & 0xFF), static_cast<unsigned>((color >> 16) & 0xFF));
      line += rgb;
    }
    out.push_back(line);
  }
  return out;
}

// Puts an action into words for the event log. The fields change meaning with the kind: `control`
// is a command id for the menu kinds, `index` is a page, an item, a key or a wanted check state,
// and Resize takes its width and height from `col` and `row`.
std::string DescribeAction(const OperatorAction& a) {
  std::string ctl = std::to_string(a.control);
  switch (a.kind) {
    case OperatorAction::SetText: return "type \"" + detail::Escape(a.text) + "\" into " + ctl;
    case OperatorAction::Check: return std::string(a.index ? "check " : "uncheck ") + ctl;
    case OperatorAction::Select: return "select item " + std::to_string(a.index) + " of " + ctl;
    case OperatorAction::SelectText: return "select \"" + detail::Escape(a.text) + "\" in " + ctl;
    case OperatorAction::Click: return "click " + ctl;
    // A negative index stands for a double click on the control itself rather than on an item.
    case OperatorAction::DoubleClick: return "double-click " + ctl + (a.index >= 0 ? " item " + std::to_string(a.index) : "");
    case OperatorAction::SetCell:
      return "edit cell " + std::to_string(a.col) + "," + std::to_string(a.row) + " of " + ctl + " to \"" +
             detail::Escape(a.text) + "\"";
    case OperatorAction::SelectPage: return "select page " + std::to_string(a.index);
    case OperatorAction::Ok: return "press OK";
    case OperatorAction::Cancel: return "press Cancel";
    case OperatorAction::Close: return "close the window";
    case OperatorAction::Command: return "menu command " + ctl;
    case OperatorAction::SysCommand: return "system menu command " + ctl;
    case OperatorAction::Scroll: return "scroll " + ctl + " to item " + std::to_string(a.index);
    case OperatorAction::Resize: return "size the window to " + std::to_string(a.col) + " x " + std::to_string(a.row);
    case OperatorAction::Key: {
      // The mask limits the key to two hex digits, so the text always fits the buffer: key 13
      // gives 0x0D.
      char key[8];
      std::snprintf(key, sizeof key, "0x%02X", static_cast<unsigned>(a.index) & 0xFFu);
      return std::string("press key ") + key + " in " + ctl;
    }
  }
  return "action";
}

// Carries out one operator action on the calling thread and returns an empty string, or the reason
// why it could not be done. A page change or cell edit that the program refuses still counts as
// applied, with the refusal added to the event text through `note`. Most checks come before the
// focus moves, so an action rejected by them sends no notifications.
std::string ApplyAction(const OperatorAction& a) {
  // Looked up by handle, since the window may have been destroyed after the action was chosen.
  Window* w = Window::FromHandle(a.window);
  if (w == nullptr) return "the window is gone";
  // The window procedure and the handlers are called directly below, so this must be the thread
  // that owns the window.
  if (w->OwnerQueue() != CurrentQueue()) return "the window belongs to another thread";
  Window* top = w;
  std::string note;
  // Runs a command as the operator would: if the host has a control with this id, it must be
  // usable, takes the focus and reports a click. Otherwise the id goes straight to the window
  // procedure, so a dialog without an OK button still receives IDOK.
  auto command = [&](int id) {
    Window* host = ControlHost(w);
    if (host != nullptr) {
      if (Control* b = host->GetDlgItem(id)) {
        if (std::string why = Usable(b); !why.empty()) return why;
        MoveFocus(host, b);
        detail::NotifyCommand(b, kBnClicked);  // as a click on the button
        return std::string();
      }
    }
    w->WindowProc(kWmCommand, static_cast<std::uintptr_t>(id), 0);
    return std::string();
  };
  // A sheet's own OK and Cancel: the sheet's, even where the active page has
  // a control of its own with the same id.
  auto own = [&](int id) {
    if (w->kind() != WindowKind::Sheet) return command(id);
    w->WindowProc(kWmCommand, static_cast<std::uintptr_t>(id), 0);
    return std::string();
  };
  std::string err;
  switch (a.kind) {
    case OperatorAction::Ok:
      if (w->kind() == WindowKind::Popup) return "a menu has no OK";
      err = own(IDOK);
      break;
    case OperatorAction::Cancel:
      // A pop-up menu is dismissed.
      if (w->kind() == WindowKind::Popup) w->WindowProc(kWmClose, 0, 0);
      else err = own(IDCANCEL);
      break;
    case OperatorAction::Close: w->WindowProc(kWmClose, 0, 0); break;
    case OperatorAction::Command:
      // Only a pop-up is checked for the command; any other window gets the id even if its menu
      // bar does not list it.
      if (w->kind() == WindowKind::Popup && !detail::MenuHasCommand(w->GetMenu().items, a.control))
        return "the menu has no command " + std::to_string(a.control);
      // The command id fills the low word; the high word stays 0, as for a command from a menu.
      w->WindowProc(kWmCommand, static_cast<std::uintptr_t>(a.control) & 0xFFFF, 0);
      break;
    case OperatorAction::SysCommand: {
      // Looked at, not made: a window whose program never took its system
      // menu has the system's own, which holds Close.
      const WindowMenu* system = UiAccess::SystemMenu(*w);
      // With a system menu of its own the window must list the command; without one only kScClose
      // is accepted.
      if (system != nullptr ? !system->HasCommand(a.control) : a.control != kScClose)
        return "the system menu has no command " + std::to_string(a.control);
      w->WindowProc(kWmSysCommand, static_cast<std::uintptr_t>(a.control) & 0xFFFF, 0);
      break;
    }
    case OperatorAction::Resize: {
      // Only a frame has a sizing border; its OnSize lays out its controls.
      auto* frame = dynamic_cast<FrameWindow*>(w);
      if (frame == nullptr) return "the window has no sizing border";
      if (a.col <= 0 || a.row <= 0) return "no size " + std::to_string(a.col) + " x " + std::to_string(a.row);
      // The top left corner stays and only the far edges move: a frame at 100,50 sized to 300 x
      // 200 gets the rectangle 100, 50, 400, 250.
      const Rect r = frame->GetWindowRect();
      frame->MoveWindow({r.left, r.top, r.left + a.col, r.top + a.row});
      break;
    }
    case OperatorAction::SelectPage: {
      auto* s = dynamic_cast<PropertySheet*>(w);
      if (s == nullptr) return "not a property sheet";
      if (a.index < 0 || a.index >= s->GetPageCount()) return "no page " + std::to_string(a.index);
      // The index is valid here, so a false result is the sheet declining the change, which is
      // reported as a note and not as an error.
      if (!s->SetActivePage(a.index)) note = " (refused: the page stays)";
      break;
    }
    // The remaining kinds address a control by id, on the active page if the window is a sheet.
    default: {
      Window* host = ControlHost(w);
      Control* c = host != nullptr ? host->GetDlgItem(a.control) : nullptr;
      if (c == nullptr) {
        // OK and Cancel work even without a button of that id: `command` finds no control and
        // sends the id to the window procedure.
        if (a.kind == OperatorAction::Click && (a.control == IDOK || a.control == IDCANCEL)) {
          err = command(a.control);
          break;
        }
        return "no control " + std::to_string(a.control);
      }
      if (std::string why = Usable(c); !why.empty()) return why;
      switch (a.kind) {
        case OperatorAction::SetText: {
          // Typing needs a writable edit or a combo box with an edit part; a drop-down list offers
          // only its items.
          if (c->controlKind() == ControlKind::Edit) {
            if (c->IsReadOnly()) return "control " + std::to_string(a.control) + " is read-only";
          } else if (!(c->controlKind() == ControlKind::ComboBox && (c->GetStyle() & 0x3) != CBS_DROPDOWNLIST)) {
            return "cannot type into a " + std::string(ControlKindName(c->controlKind()));
          }
          MoveFocus(host, c);
          std::string text = a.text;
          // A limit of 0 or less means no limit. With a limit of 4, "ABCDEF" is entered as "ABCD"
          // and the event says so.
          int limit = c->GetLimitText();
          if (limit > 0 && static_cast<int>(text.size()) > limit) {
            text.resize(limit);
            note = " (cut to " + std::to_string(limit) + " characters)";
          }
          c->SetWindowText(text);
          break;
        }
        case OperatorAction::Check:
        case OperatorAction::Click: {
          ControlKind k = c->controlKind();
          // A static control reports a click only if it has SS_NOTIFY, and it never takes the
          // focus.
          if (k == ControlKind::Static) {
            if (!(c->GetStyle() & SS_NOTIFY)) return "control " + std::to_string(a.control) + " takes no clicks";
            detail::NotifyCommand(c, 0);
            break;
          }
          if (k != ControlKind::PushButton && k != ControlKind::CheckBox && k != ControlKind::RadioButton)
            return "control " + std::to_string(a.control) + " is not a button";
          MoveFocus(host, c);
          // Check asks for a state, not for a click: a box already at 1 and asked for 1 sends no
          // kBnClicked, although the focus has moved to it. A push button has no state to compare,
          // so Check clicks it.
          if (a.kind == OperatorAction::Check && k != ControlKind::PushButton && (c->GetCheck() == 1) == (a.index != 0))
            break;  // already as wanted
          ClickButton(host, c);
          break;
        }
        case OperatorAction::Select:
        case OperatorAction::SelectText: {
          ControlKind k = c->controlKind();
          if (k != ControlKind::ListBox && k != ControlKind::ComboBox && k != ControlKind::ListView)
            return "control " + std::to_string(a.control) + " has no items";
          int index = a.index;
          if (a.kind == OperatorAction::SelectText) {
            // Drops the index that came with the action, so that -1 can mean "not found".
            index = -1;
            // A list view is searched by the exact text of its first column; if several rows
            // match, the last one is taken.
            if (auto* lv = dynamic_cast<ListView*>(c)) {
              for (int i = 0; i < lv->GetItemCount(); ++i)
                if (lv->GetItemText(i, 0) == a.text) index = i;
            } else {
              index = c->FindStringExact(-1, a.text);
            }
            if (index < 0) return "control " + std::to_string(a.control) + " holds no item \"" + a.text + "\"";
          }
          // Also rejects a negative index given by Select itself, before the focus moves or the
          // selection changes.
          if (index < 0 || index >= ItemCount(c))
            return "control " + std::to_string(a.control) + " has no item " + std::to_string(index);
          MoveFocus(host, c);
          SelectItem(c, index);
          break;
        }
        case OperatorAction::DoubleClick: {
          MoveFocus(host, c);
          ControlKind k = c->controlKind();
          // An item is selected before the double click is reported, so the handler finds it
          // selected. With a negative index the selection stays as it was.
          if (a.index >= 0 && (k == ControlKind::ListBox || k == ControlKind::ListView || k == ControlKind::ComboBox)) {
            if (a.index >= ItemCount(c)) return "control " + std::to_string(a.control) + " has no item " + std::to_string(a.index);
            SelectItem(c, a.index);
          }
          if (k == ControlKind::ListBox) detail::NotifyCommand(c, kLbnDblClk);
          else if (k == ControlKind::ComboBox) detail::NotifyCommand(c, kCbnDblClk);
          else if (k == ControlKind::ListView || k == ControlKind::Grid) {
            Notification n;
            n.code = kNmDblClk;
            // May be negative, when no item was named. For a grid the value is passed on without a
            // range check.
            n.item = a.index;
            detail::NotifyParent(c, n);
          } else if (k == ControlKind::PushButton || k == ControlKind::RadioButton || k == ControlKind::CheckBox) {
            // Only the double click is reported; the check state does not change and no kBnClicked
            // is sent.
            detail::NotifyCommand(c, kBnDoubleClicked);
          } else {
            return "control " + std::to_string(a.control) + " takes no double clicks";
          }
          break;
        }
        case OperatorAction::Key: {
          MoveFocus(host, c);
          // The control's own handler sees the key first; if it returns true, Return and Escape
          // lose their dialog meaning.
          if (auto handler = c->KeyHandler(); handler && handler(a.index)) break;
          if (a.index == kVkReturn) {
            // 0 means that no default button was found; if several are marked, the last one wins.
            int id = 0;
            for (Control* b : host->Children())
              if (b->IsDefaultButton()) id = b->GetDlgCtrlID();
            // A default button is pressed through `command`, so a hidden or disabled one makes the
            // action fail. Without one, Return acts as OK.
            err = id != 0 ? command(id) : own(IDOK);
          } else if (a.index == kVkEscape) {
            err = own(IDCANCEL);
          }
          break;
        }
        // Scrolling leaves both focus and selection alone and sends no notification from here.
        case OperatorAction::Scroll: {
          if (c->controlKind() != ControlKind::ListBox)
            return "control " + std::to_string(a.control) + " is not a list box";
          if (a.index < 0 || a.index >= c->GetCount())
            return "control " + std::to_string(a.control) + " has no item " + std::to_string(a.index);
          c->SetTopIndex(a.index);
          break;
        }
        case OperatorAction::SetCell: {
          auto* grid = dynamic_cast<Grid*>(c);
          if (grid == nullptr) return "control " + std::to_string(a.control) + " is not a grid";
          MoveFocus(host, c);
          std::string why;
          // The grid explains a refusal through `why`; the action still counts as applied.
          if (!grid->EditCell(a.col, a.row, a.text, &why)) note = " (refused: " + why + ")";
          break;
        }
        default: break;
      }
    }
  }
  if (!err.empty()) return err;
  // A handler may have destroyed the window during the action, so `top` is used only if the handle
  // still leads to it. Otherwise the event goes to the backend with an empty description, because
  // filling one in would read the destroyed window.
  if (Window::FromHandle(a.window) == top)
    detail::Emit(UiEvent::ActionApplied, top, a.control, DescribeAction(a) + note);
  else
    CurrentBackend()->Event(UiEvent{UiEvent::ActionApplied, TopLevelInfo{}, a.control, DescribeAction(a) + note});
  return {};
}

namespace detail {

// Offers the calling thread's windows to the backend and applies the action it picks. Returns true
// if an action was tried, even one that failed, and false if there was nothing to do.
bool PollAction() {
  QueueId me = CurrentQueue();
  std::vector<TopLevelInfo> mine;
  {
    // The guard ends with the snapshot, so this lock is not held while the backend chooses or
    // while handlers run.
    ModelGuard g(ModelLock());
    for (Window* w : TopLevelsLocked()) {
      if (w->OwnerQueue() != me) continue;
      TopLevelInfo t = DescribeLocked(w);
      // A window disabled by a modal dialog is not offered, just as an operator could not reach
      // it.
      if (t.visible && t.enabled) mine.push_back(std::move(t));
    }
  }
  if (mine.empty()) return false;
  auto backend = CurrentBackend();
  auto action = backend->NextAction(mine);
  if (!action) return false;
  // Taken from the snapshot, since the window may be gone by the time a failure is reported. It
  // stays empty if the backend names a window that was not offered.
  TopLevelInfo target;
  for (auto& t : mine)
    if (t.handle == action->window) target = t;
  std::string err = ApplyAction(*action);
  // Only failures are reported here; ApplyAction has already sent the event for a success.
  if (!err.empty()) backend->Event(UiEvent{UiEvent::ActionFailed, target, action->control, DescribeAction(*action) + ": " + err});
  return true;
}

}  // namespace detail
}  // namespace plat::ui
