// Windows, dialogs, controls, property sheets, message boxes, timers and the
// per-thread message queue.
//
// The model is headless: every window and control keeps its state here
// (text, enabled, visible, check, items, selection, ...), and a backend
// (plat/ui_backend.h) shows it to an operator and turns the operator's
// actions into the standard notifications.  HUBRIX_UI selects the backend:
// "qt" (windows; the default with a display), "console" (the default
// without one) or "scripted" (tests, see plat/ui_script.h).
//
// Texts are ANSI (Windows-1252) as the system's code uses them.  Each window
// belongs to the thread that created it; its handlers run on that thread.
// State accessors may be called from any thread (they lock briefly).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/clock.h"
#include "plat/export.h"
#include "plat/module.h"
#include "plat/rc.h"
#include "plat/resource.h"

namespace plat::ui {

// ---- Messages -------------------------------------------------------------

enum : std::uint32_t {
  kWmNull = 0x0000,
  kWmDestroy = 0x0002,
  kWmClose = 0x0010,
  kWmQuit = 0x0012,
  kWmNotify = 0x004E,
  kWmCommand = 0x0111,
  kWmSysCommand = 0x0112,
  kWmTimer = 0x0113,
  kWmLButtonDown = 0x0201,
  kWmLButtonUp = 0x0202,
  kWmLButtonDblClk = 0x0203,
  kWmUser = 0x0400,
};

// Notification codes of the standard controls (WM_COMMAND high word).
enum : int {
  kBnClicked = 0,
  kBnDoubleClicked = 5,
  kEnSetFocus = 0x0100,
  kEnKillFocus = 0x0200,
  kEnChange = 0x0300,
  kLbnSelChange = 1,
  kLbnDblClk = 2,
  kLbnSetFocus = 4,
  kLbnKillFocus = 5,
  kCbnSelChange = 1,
  kCbnDblClk = 2,
  kCbnSetFocus = 3,
  kCbnKillFocus = 4,
};

// Notification codes carried by OnNotify.
enum : int {
  kNmDblClk = -3,
  kNmKillFocus = -8,
  kLvnItemChanged = -101,
  kGridCellChanged = 0x508,  // a finished cell edit: column and row
  kGridCellRefused = 0x509,  // an operator's edit the cell's type refused: column and row
};

// Keys an operator presses (virtual-key codes).
enum : int { kVkReturn = 0x0D, kVkEscape = 0x1B, kVkUp = 0x26, kVkDown = 0x28, kVkF2 = 0x71 };

// Property sheet flags (PropertySheet::flags()).
enum : std::uint32_t {
  kPshPropTitle = 0x00000001,   // caption becomes "<title> Properties"
  kPshNoApplyNow = 0x00000080,
  kPshHasHelp = 0x00000200,
};
// Property page flags (PropertyPage::flags()).
enum : std::uint32_t { kPspHasHelp = 0x00000020 };

// Ids of the sheet's own buttons.
enum : int { kIdApplyNow = 0x3021, kIdHelp = 0x0009 };

using QueueId = std::uint64_t;  // a thread's message queue
using WindowHandle = std::uint64_t;

struct Point {
  int x = 0, y = 0;
};
struct Size {
  int cx = 0, cy = 0;
  bool operator==(const Size&) const = default;
};
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

class Window;
class Control;
class Dialog;
struct IconImage;

// ---- The message queue ----------------------------------------------------

struct Msg {
  WindowHandle window = 0;  // 0: a thread message
  std::uint32_t message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
  std::function<void()> call;  // a closure posted to the thread
};

// The calling thread's queue (created on first use).
PLAT_API QueueId CurrentQueue();
// Posts a message to the queue of the window's thread; false when the window is gone.
PLAT_API bool PostMessage(Window* window, std::uint32_t message, std::uintptr_t wParam = 0,
                          std::intptr_t lParam = 0);
PLAT_API bool PostThreadMessage(QueueId queue, std::uint32_t message, std::uintptr_t wParam = 0,
                                std::intptr_t lParam = 0);
// Posts a closure to run on another thread when that thread pumps its queue;
// false when the queue no longer exists.
PLAT_API bool PostToThread(QueueId queue, std::function<void()> call);
// Runs a closure on the queue's thread and waits for it (at most `ms` of scaled
// time).  On the calling thread's own queue it runs at once.  False when the
// queue is gone, ends before running it, or the time runs out.
PLAT_API bool CallOnThread(QueueId queue, std::function<void()> call, std::uint32_t ms = kInfinite);
// Takes one message (or one operator action) from the calling thread's queue
// and dispatches it; a left-button double click is taken and dropped.
// Returns at once; false when nothing was waiting.
PLAT_API bool PumpOneMessage();
// Pumps until the queue is empty; returns the number handled.
PLAT_API int PumpMessages();
// Blocks until a message, a due timer or an operator action is waiting, or
// `ms` of scaled time pass.  True when something is waiting.
PLAT_API bool WaitMessage(std::uint32_t ms = kInfinite);
// Runs the calling thread's message loop until PostQuitMessage; returns its code.
PLAT_API int RunMessageLoop();
PLAT_API void PostQuitMessage(int code = 0);
PLAT_API bool PostQuitMessage(QueueId queue, int code);

// A thread of its own with a message loop, for windows that must stay
// responsive (the framework's user-interface thread).
class PLAT_API UiThread {
 public:
  UiThread();
  ~UiThread();  // quits the loop and joins
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;
  // Starts the thread; `init` runs on it first (false ends the thread at once).
  // Returns after `init` ran, with its result.
  bool Start(std::function<bool()> init);
  QueueId Queue() const { return queue_; }
  bool Post(std::function<void()> call) { return PostToThread(queue_, std::move(call)); }
  bool Call(std::function<void()> call, std::uint32_t ms = kInfinite) {
    return CallOnThread(queue_, std::move(call), ms);
  }
  void Quit();
  bool Join(std::uint32_t ms = kInfinite);
  bool Running() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  QueueId queue_ = 0;
};

// ---- Windows --------------------------------------------------------------

struct Font {
  int pointSize = 8;
  std::string face = "MS Sans Serif";
  bool operator==(const Font&) const = default;
};

struct Notification {
  int id = 0;                  // control id
  int code = 0;                // kGridCellChanged, kLvnItemChanged, ...
  Control* control = nullptr;
  int col = 0, row = 0;        // grid cell (1-based data cells)
  int item = -1;               // list item
};

// Commands of the system menu that the system itself handles.
enum : int { kScClose = 0xF060 };

// TrackPopupMenu flags.
enum : std::uint32_t { kTpmCenterAlign = 0x0004, kTpmReturnCmd = 0x0100 };

// Popup: a pop-up menu on show (TrackPopupMenu), a top-level window of its own.
enum class WindowKind { Dialog, Sheet, Frame, Control, Popup };

// A window's system menu: the system's own commands and those a program
// adds.  The operator's choice reaches the window as WM_SYSCOMMAND with
// the command id (Window::OnSysCommand).
class PLAT_API WindowMenu {
 public:
  // MF_STRING (0) or MF_SEPARATOR, MF_GRAYED; text with "&" mnemonics.
  bool AppendMenu(std::uint32_t flags, int id = 0, std::string_view text = {});
  // Before the item at `position` (MF_BYPOSITION) or before the item with
  // command `position`; an item that is not there appends.
  bool InsertMenu(int position, std::uint32_t flags, int id = 0, std::string_view text = {});
  int GetMenuItemCount() const;
  int GetMenuItemID(int position) const;  // -1: no such item
  std::string GetMenuString(int position) const;
  bool HasCommand(int id) const;
  std::vector<res::MenuItem> Items() const;

 private:
  friend class Window;
  std::vector<res::MenuItem> items_;
};

class PLAT_API Window {
 public:
  Window();
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowKind kind() const { return kind_; }
  WindowHandle Handle() const { return handle_; }
  // A window from its handle; null when it no longer exists.
  static Window* FromHandle(WindowHandle handle);
  bool IsWindow() const { return handle_ != 0; }
  QueueId OwnerQueue() const { return queue_; }

  std::string GetWindowText() const;
  void SetWindowText(std::string_view text);
  bool IsWindowEnabled() const;
  void EnableWindow(bool enable);
  bool IsWindowVisible() const;
  void ShowWindow(bool show);
  int GetDlgCtrlID() const { return id_; }
  std::uint32_t GetStyle() const;
  void ModifyStyle(std::uint32_t remove, std::uint32_t add);
  Window* GetParent() const { return parent_; }
  // The top-level window this one belongs to (itself for a top-level window).
  Window* TopLevel();

  // Position and size in pixels, in the parent's client coordinates.
  Rect GetWindowRect() const;
  Rect GetClientRect() const;  // origin 0,0
  void MoveWindow(const Rect& r);
  void CenterWindow(Window* over = nullptr);
  const Font& GetFont() const { return font_; }
  void SetFont(const Font& f) { font_ = f; }
  // Nothing to repaint in the model; kept for the callers' sake.
  void UpdateWindow() {}
  void Invalidate(bool erase = true) { (void)erase; }
  void RedrawWindow() {}
  void SetFocus();
  // Counts the focus changes the program made in this window (SetFocus of a
  // child, GotoDlgCtrl), so that a backend moves the operator's focus again
  // even when the program names the control that had it last.
  unsigned FocusGeneration() const;

  // The window's icon (big: the task switcher's and the minimised window's;
  // small: the caption's); null when none was set.
  void SetIcon(std::shared_ptr<const IconImage> icon, bool big);
  std::shared_ptr<const IconImage> GetIcon(bool big) const;

  // The colour of a child control's text (0x00BBGGRR), asked on the
  // window's thread whenever the control is drawn; -1: the default colour.
  virtual std::int64_t OnCtlColor(Control* control) { (void)control; return -1; }

  // Child controls.
  Control* GetDlgItem(int id) const;
  std::vector<Control*> Children() const;

  // Timers: WM_TIMER reaches OnTimer on the window's thread every `ms` of
  // scaled time.  Setting an id again restarts it.  0 when the window is gone.
  std::uintptr_t SetTimer(std::uintptr_t id, std::uint32_t ms);
  bool KillTimer(std::uintptr_t id);

  bool PostMessage(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) {
    return plat::ui::PostMessage(this, message, wParam, lParam);
  }
  // Handles a message now, on the calling thread.
  std::intptr_t SendMessage(std::uint32_t message, std::uintptr_t wParam = 0,
                            std::intptr_t lParam = 0) {
    return WindowProc(message, wParam, lParam);
  }

  // Ends the window (and its children): OnDestroy runs first.
  virtual void DestroyWindow();

  // Handlers.
  virtual std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wParam,
                                   std::intptr_t lParam);
  virtual void OnTimer(std::uintptr_t id) { (void)id; }
  // WM_COMMAND from a control or a menu; true when handled.
  virtual bool OnCommand(int id, int code) { (void)id; (void)code; return false; }
  virtual bool OnNotify(const Notification& n) { (void)n; return false; }
  virtual void OnDestroy() {}
  virtual void OnClose() { DestroyWindow(); }

  // Creates a child control in pixels (frames and code-built windows).  A
  // control's DestroyWindow takes it out of GetDlgItem and Children; its
  // object lives on until the parent creates another control or goes.
  Control* CreateControl(std::string_view className, int id, std::string_view text,
                         std::uint32_t style, const Rect& rect);
  Control* FocusedControl() const;

  // The menu bar: a dialog's template menu, a frame's menu, or one set at
  // run time (an empty one removes it).
  void SetMenu(const res::MenuTemplate& menu);
  res::MenuTemplate GetMenu() const;
  // The system menu of a top-level window (revert: back to the system's own).
  WindowMenu* GetSystemMenu(bool revert = false);
  // A command of the system menu; the system's Close closes the window.
  virtual void OnSysCommand(int id) {
    if (id == kScClose) OnClose();
  }

 protected:
  friend struct UiAccess;
  void Register(WindowKind kind, Window* parent);
  void DestroyChildren();
  void SetTextSilently(std::string_view text);

  WindowKind kind_ = WindowKind::Control;
  // Read by other threads without the model's lock (a second caller finding
  // a window still being made): the queue is set before the handle.
  std::atomic<WindowHandle> handle_{0};
  std::atomic<QueueId> queue_{0};
  int id_ = 0;
  Window* parent_ = nullptr;
  std::string text_;
  std::uint32_t style_ = 0;
  bool enabled_ = true;
  bool visible_ = false;
  Rect rect_;
  Font font_;
  std::vector<std::unique_ptr<Control>> children_;
  int focus_ = 0;  // id of the focused child (0: none)
  unsigned focusGen_ = 0;
  std::shared_ptr<const IconImage> bigIcon_, smallIcon_;
  res::MenuTemplate menuBar_;
  WindowMenu sysMenu_;
  bool sysMenuMade_ = false;
};

// ---- Controls ---------------------------------------------------------------

enum class ControlKind {
  Static, Edit, PushButton, CheckBox, RadioButton, GroupBox, ComboBox, ListBox,
  ListView, Progress, Grid, ScrollBar,
};
PLAT_API const char* ControlKindName(ControlKind k);

// Canvas of an owner-drawn item: records what the owner draws (tests read it).
struct PLAT_API Canvas {
  struct Op {
    std::string what;  // "fill", "text", "line", "focus"
    Rect rect;
    std::string text;
    std::uint32_t color = 0;
    bool operator==(const Op&) const = default;
  };
  std::vector<Op> ops;
  void FillRect(const Rect& r, std::uint32_t color) { ops.push_back({"fill", r, {}, color}); }
  void DrawText(const Rect& r, std::string_view text) { ops.push_back({"text", r, std::string(text), 0}); }
  void Line(const Rect& r, std::uint32_t color) { ops.push_back({"line", r, {}, color}); }
  void FocusRect(const Rect& r) { ops.push_back({"focus", r, {}, 0}); }
  // The colour of the texts drawn from here on (0x00BBGGRR).
  void TextColor(std::uint32_t color) { ops.push_back({"textcolor", {}, {}, color}); }
};

// An icon as a picture: ARGB pixels (0xAARRGGBB) row by row from the top,
// or a PNG image as the icon resource holds it.
struct IconImage {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;
  std::vector<std::uint8_t> png;
};
// The image of the module's icon `id` (a group-icon resource) nearest to
// `size` pixels; null when the module has none or it is malformed.
PLAT_API std::shared_ptr<const IconImage> LoadIconImage(HMODULE module, unsigned id, int size = 32);

struct DrawItemInfo {
  int index = -1;
  std::uintptr_t data = 0;
  Rect rect;
  bool selected = false;
  bool focused = false;
  Canvas* canvas = nullptr;
};

class PLAT_API Control : public Window {
 public:
  ControlKind controlKind() const { return ckind_; }
  std::string className() const { return className_; }
  // Position and size in dialog units as the template gave them.
  Rect DialogUnits() const { return dlgRect_; }
  bool IsDefaultButton() const;

  // Check boxes and radio buttons: 0 clear, 1 checked, 2 indeterminate.
  int GetCheck() const;
  void SetCheck(int state);

  // List box and combo box items (sorted styles insert in order).
  int AddString(std::string_view text);
  int InsertString(int index, std::string_view text);
  int DeleteString(int index);  // count left, or -1
  void ResetContent();
  int GetCount() const;
  std::string GetItemText(int index) const;  // "" when out of range
  int GetCurSel() const;
  int SetCurSel(int index);  // -1 clears; returns -1 when out of range
  bool SetItemData(int index, std::uintptr_t data);
  std::uintptr_t GetItemData(int index) const;
  int FindStringExact(int start, std::string_view text) const;  // no case

  // Edit controls.
  void SetLimitText(int chars);  // 0: no limit
  int GetLimitText() const;
  bool IsReadOnly() const;
  void SetReadOnly(bool readOnly);
  bool IsMultiLine() const;
  int GetLineCount() const;
  int GetFirstVisibleLine() const;
  void LineScroll(int lines);
  // Counts LineScroll calls, so that a backend shows each scroll once.
  unsigned ScrollGeneration() const;

  // The selected characters of an edit [start, end); end -1: to the end.
  void SetSel(int start, int end);
  void GetSel(int& start, int& end) const;
  // Counts SetSel calls, so that a backend shows each selection once.
  unsigned SelGeneration() const;

  // An icon static (SS_ICON): the icon its template names, from the
  // dialog's module; null when there is none.
  std::shared_ptr<const IconImage> Icon() const;
  void SetIcon(std::shared_ptr<const IconImage> icon);

  // Progress bar.
  void SetRange(int lower, int upper);
  void GetRange(int& lower, int& upper) const;
  int SetPos(int pos);  // previous position
  int GetPos() const;
  int OffsetPos(int delta);
  int SetStep(int step);
  int StepIt();

  // Owner-drawn variable-height list box: the owner measures each item when
  // it is added and draws the visible ones on Paint.
  using MeasureFn = std::function<int(int index, std::uintptr_t data)>;
  using DrawFn = std::function<void(const DrawItemInfo&)>;
  void SetOwnerDraw(MeasureFn measure, DrawFn draw);
  bool IsOwnerDrawVariable() const;
  int GetItemHeight(int index) const;
  void SetItemHeight(int index, int height);
  Rect GetItemRect(int index) const;  // client coordinates; empty when not shown
  int GetTopIndex() const;
  void SetTopIndex(int index);
  void Remeasure();
  void Paint(Canvas& canvas);

  // Keys pressed while the control has the focus reach this first; true
  // means handled.  Otherwise Enter presses the default button (or OK) and
  // Escape presses Cancel.
  using KeyFn = std::function<bool(int key)>;
  void SetKeyHandler(KeyFn handler);
  KeyFn KeyHandler() const;

 protected:
  friend class Window;
  friend struct UiAccess;
  struct Item {
    std::string text;
    std::uintptr_t data = 0;
    int height = 0;
  };
  ControlKind ckind_ = ControlKind::Static;
  std::string className_;
  Rect dlgRect_;
  int check_ = 0;
  std::vector<Item> items_;
  int sel_ = -1;
  int top_ = 0;
  int limit_ = 0;
  int firstLine_ = 0;
  unsigned scrollGen_ = 0;
  int selStart_ = 0, selEnd_ = 0;
  unsigned selGen_ = 0;
  std::shared_ptr<const IconImage> icon_;
  int lower_ = 0, upper_ = 100, pos_ = 0, step_ = 10;
  MeasureFn measure_;
  DrawFn draw_;
  KeyFn key_;
  int MeasureLocked(int index);
};

// A grid of cells: rows x columns of data cells (1-based), row 0 holds the
// column headings and column 0 the row headings.
struct CellType {
  enum Kind { Text, Integer, Decimal } kind = Text;
  double min = 0, max = 0;  // numeric range (inclusive); min > max: none
  int decimals = 2;         // Decimal cells
  int intDigits = 0;        // digits before the point (0: any)
  int maxChars = 0;         // Text cells (0: any)
  static CellType MakeText(int maxChars = 0) { CellType t; t.maxChars = maxChars; return t; }
  static CellType MakeInteger(double lo, double hi) { CellType t; t.kind = Integer; t.min = lo; t.max = hi; return t; }
  static CellType MakeDecimal(double lo, double hi, int decimals, int intDigits = 0) {
    CellType t; t.kind = Decimal; t.min = lo; t.max = hi; t.decimals = decimals; t.intDigits = intDigits; return t;
  }
};

class PLAT_API Grid : public Control {
 public:
  void SetMaxCols(int cols);
  void SetMaxRows(int rows);
  int GetMaxCols() const;
  int GetMaxRows() const;
  void SetColHeader(int col, std::string_view text);
  void SetRowHeader(int row, std::string_view text);
  std::string GetColHeader(int col) const;
  std::string GetRowHeader(int row) const;
  // col 0 (or row 0) addresses every column (row).
  void SetCellType(int col, int row, const CellType& type);
  CellType GetCellType(int col, int row) const;
  // Programmatic access: no check, no notification.  Numbers are formatted
  // by the cell type.
  bool SetCellText(int col, int row, std::string_view text);
  bool SetCellValue(int col, int row, double value);
  std::string GetCellText(int col, int row) const;
  // An operator's edit: refused (false, nothing changes) when the text is not
  // a value of the cell's type or lies outside its range, and reported to
  // the parent as kGridCellRefused with column and row (the cell shows its
  // value again); otherwise stored and reported as kGridCellChanged.
  bool EditCell(int col, int row, std::string_view text, std::string* why = nullptr);
  void SetColWidth(int col, int pixels);
  int GetColWidth(int col) const;  // col 0: the row-heading column

 private:
  friend class Window;
  struct Cell {
    std::string text;
    bool hasType = false;
    CellType type;
  };
  int cols_ = 0, rows_ = 0;
  std::vector<std::string> colHeads_, rowHeads_;
  std::vector<CellType> colTypes_;
  std::vector<bool> colTyped_;
  std::vector<Cell> cells_;  // rows_ x cols_
  std::vector<int> widths_;
  Cell* CellAt(int col, int row);
  const Cell* CellAt(int col, int row) const;
  CellType TypeOf(int col, int row) const;
  void Resize(int cols, int rows);
};

// A list view in report mode: columns with headings, rows of texts.
class PLAT_API ListView : public Control {
 public:
  int InsertColumn(int index, std::string_view heading, int width = 80);
  int GetColumnCount() const;
  std::string GetColumnText(int index) const;
  int GetColumnWidth(int index) const;  // pixels; 0 when there is no such column
  int InsertItem(int index, std::string_view text);
  bool SetItemText(int item, int sub, std::string_view text);
  std::string GetItemText(int item, int sub) const;
  bool SetItemData(int item, std::uintptr_t data);
  std::uintptr_t GetItemData(int item) const;
  bool DeleteItem(int item);
  void DeleteAllItems();
  int GetItemCount() const;
  int GetSelectedItem() const;  // -1: none
  bool SetSelectedItem(int item);

 private:
  friend class Window;
  struct Row {
    std::vector<std::string> texts;
    std::uintptr_t data = 0;
  };
  std::vector<std::string> columns_;
  std::vector<int> widths_;
  std::vector<Row> rows_;
  int selected_ = -1;
};

// ---- Dialogs --------------------------------------------------------------

class DataExchange;

class PLAT_API Dialog : public Window {
 public:
  // From the dialog resource `templateId` of `module` (the caller's module by
  // default); the window is created through the module's import table
  // (plat/imports.h, CreateDialogIndirectParamA).
  explicit Dialog(unsigned templateId, Window* parent = nullptr, HMODULE module = &ThisModule());
  // From a template in memory (for example one the translation runtime
  // rewrote); `module` holds the resources it names (icons).
  explicit Dialog(const res::DialogTemplate& tpl, Window* parent = nullptr, HMODULE module = nullptr);
  ~Dialog() override;

  unsigned TemplateId() const { return templateId_; }
  // Modal: runs its own loop until EndDialog; returns the result, or -1 when
  // the template is missing or malformed (LastUiError() says why).
  virtual std::intptr_t DoModal();
  // Modeless: creates the window (visible when the template says WS_VISIBLE).
  virtual bool Create(Window* parent = nullptr);
  void EndDialog(std::intptr_t result);
  bool IsEnded() const { return ended_; }
  std::intptr_t Result() const { return result_; }
  bool IsModal() const { return modal_; }

  virtual bool OnInitDialog();  // true: focus the first control
  virtual void OnOK();          // UpdateData(true), then EndDialog(IDOK)
  virtual void OnCancel();      // EndDialog(IDCANCEL)
  virtual void DoDataExchange(DataExchange& dx) { (void)dx; }
  // Exchanges the members with the controls; false (and the dialog stays as
  // it is) when a value was refused.
  bool UpdateData(bool save = true);

  bool OnCommand(int id, int code) override;
  void OnClose() override;

  // Control helpers in the framework's style.
  void SetDlgItemText(int id, std::string_view text);
  std::string GetDlgItemText(int id) const;
  void SetDlgItemInt(int id, int value);
  int GetDlgItemInt(int id, bool* ok = nullptr) const;
  void CheckDlgButton(int id, int state);
  int IsDlgButtonChecked(int id) const;
  void CheckRadioButton(int first, int last, int id);
  int GetCheckedRadioButton(int first, int last) const;  // 0: none
  void GotoDlgCtrl(int id);
  template <class T>
  T* Item(int id) const { return dynamic_cast<T*>(GetDlgItem(id)); }

  // Owner disabling around modal loops and while windows show.
  Window* GetOwner() const { return owner_; }

  // The template as it was used (after creation).
  const res::DialogTemplate& Template() const { return tpl_; }

 protected:
  friend class PropertySheet;
  friend struct UiAccess;
  bool Build(Window* parent, bool child);  // the window and its controls from the template
  void InitDialog();                       // OnInitDialog, then the focus
  bool LoadTemplate();

  unsigned templateId_ = 0;
  HMODULE module_ = nullptr;
  bool haveTemplate_ = false;
  res::DialogTemplate tpl_;
  Window* owner_ = nullptr;
  bool modal_ = false;
  bool ended_ = false;
  std::intptr_t result_ = 0;
  int baseX_ = 6, baseY_ = 13;  // pixels per 4 x and 8 y dialog units
};

// Data exchange between a dialog's members and its controls.
class PLAT_API DataExchange {
 public:
  DataExchange(Dialog* dialog, bool saving) : dialog_(dialog), saving_(saving) {}
  bool saving() const { return saving_; }
  Dialog* dialog() const { return dialog_; }
  // Refuses the exchange: the focus goes to the last control exchanged.
  [[noreturn]] void Fail();
  void PrepareControl(int id) { last_ = id; }
  int lastControl() const { return last_; }

 private:
  Dialog* dialog_;
  bool saving_;
  int last_ = 0;
};

PLAT_API void DDX_Text(DataExchange& dx, int id, std::string& value);
PLAT_API void DDX_Text(DataExchange& dx, int id, int& value);
PLAT_API void DDX_Text(DataExchange& dx, int id, short& value);
PLAT_API void DDX_Text(DataExchange& dx, int id, double& value);
PLAT_API void DDX_Check(DataExchange& dx, int id, int& value);
// Radio group starting at `firstId` (up to the next WS_GROUP): index or -1.
PLAT_API void DDX_Radio(DataExchange& dx, int firstId, int& index);
PLAT_API void DDX_CBIndex(DataExchange& dx, int id, int& index);
PLAT_API void DDX_CBString(DataExchange& dx, int id, std::string& value);
PLAT_API void DDX_LBIndex(DataExchange& dx, int id, int& index);
PLAT_API void DDV_MinMaxInt(DataExchange& dx, int value, int min, int max);
PLAT_API void DDV_MinMaxDouble(DataExchange& dx, double value, double min, double max);
PLAT_API void DDV_MaxChars(DataExchange& dx, const std::string& value, int count);
// Binds a member pointer to a control of the dialog.
template <class T>
void DDX_Control(DataExchange& dx, int id, T*& control) {
  if (control == nullptr) control = dx.dialog()->template Item<T>(id);
}

// ---- Property sheets ------------------------------------------------------

class PropertySheet;

class PLAT_API PropertyPage : public Dialog {
 public:
  explicit PropertyPage(unsigned templateId, HMODULE module = &ThisModule());
  explicit PropertyPage(const res::DialogTemplate& tpl);
  ~PropertyPage() override;
  PropertySheet* Sheet() const { return sheet_; }
  std::uint32_t& flags() { return flags_; }
  // The tab's text: the template's caption.
  std::string Caption() const;

  // Default: from the second activation on, reload the controls (UpdateData(false)).
  virtual bool OnSetActive();
  // Default: UpdateData(true); false keeps the page active.
  virtual bool OnKillActive();
  // Called on every page that was created when the sheet ends with OK.
  virtual bool OnApply() { OnOK(); return true; }
  void OnOK() override {}
  void OnCancel() override {}
  virtual bool OnQueryCancel() { return true; }

  bool OnCommand(int id, int code) override;

 private:
  friend class PropertySheet;
  PropertySheet* sheet_ = nullptr;
  std::uint32_t flags_ = 0;
  bool firstSetActive_ = true;
};

class PLAT_API PropertySheet : public Window {
 public:
  explicit PropertySheet(std::string_view caption = "", Window* parent = nullptr);
  ~PropertySheet() override;

  void AddPage(PropertyPage* page);  // also while the sheet is open
  void RemovePage(PropertyPage* page);
  void RemovePage(int index);
  int GetPageCount() const;
  PropertyPage* GetPage(int index) const;
  int GetPageIndex(const PropertyPage* page) const;  // -1: not held
  PropertyPage* GetActivePage() const;
  int GetActiveIndex() const;
  // Kill-active on the current page, then activation of the new one; false
  // when the current page refused to leave.
  bool SetActivePage(int index);
  bool SetActivePage(PropertyPage* page);
  void SetTitle(std::string_view title, std::uint32_t style = 0);  // kPshPropTitle
  std::uint32_t& flags() { return flags_; }

  // Runs the sheet: 1 (IDOK) or 2 (IDCANCEL); -1 when it cannot be created.
  // It runs through the import table (PropertySheetA) of the first page's
  // module, with a header naming each page's template.
  virtual std::intptr_t DoModal();
  virtual bool OnInitDialog() { return true; }
  // The sheet's buttons: IDOK and IDCANCEL end it through the pages.
  bool OnCommand(int id, int code) override;
  void OnClose() override;
  void EndDialog(std::intptr_t result);
  bool PressOk();      // kill-active, OnApply on every created page, end with IDOK
  void PressCancel();  // OnQueryCancel, OnCancel on every created page, end with IDCANCEL

 private:
  friend struct UiAccess;
  friend class PropertyPage;
  std::intptr_t RunModalSheet();  // the modal run, once the pages have their templates
  bool Activate(int index, bool validate);
  void DestroyPages();
  void ForgetPage(PropertyPage* page);
  std::vector<PropertyPage*> pages_;
  int active_ = -1;
  std::uint32_t flags_ = 0;
  Window* owner_ = nullptr;
  bool ended_ = false;
  std::intptr_t result_ = 0;
  bool open_ = false;
};

// ---- Frame windows ----------------------------------------------------------

// A plain top-level window with a caption, an optional menu and child controls.
class PLAT_API FrameWindow : public Window {
 public:
  FrameWindow();
  ~FrameWindow() override;
  // Creates and shows the window on the calling thread; the menu, when given,
  // is a menu resource of `module`.  OnCreate runs, then OnSize.
  bool Create(std::string_view title, std::uint32_t style = WS_OVERLAPPEDWINDOW,
              unsigned menuId = 0, HMODULE module = &ThisModule(), Rect rect = {0, 0, 640, 480});
  virtual void OnCreate() {}
  virtual void OnSize(int cx, int cy) { (void)cx; (void)cy; }
  const res::MenuTemplate& Menu() const { return menuBar_; }
  void MoveWindow(const Rect& r);
};

// ---- Message boxes and the rest ------------------------------------------

// Shows a message box (MB_* flags: buttons, icon, default button) and returns
// the button pressed: IDOK 1, IDCANCEL 2, IDABORT 3, IDRETRY 4, IDIGNORE 5,
// IDYES 6, IDNO 7.  Any thread may call it.
PLAT_API int MessageBox(Window* owner, std::string_view text, std::string_view caption,
                        unsigned flags = MB_OK);
PLAT_API int MessageBox(std::string_view text, unsigned flags = MB_OK,
                        std::string_view caption = "");
// A text of the module's string table in a message box (the caption is the module's name).
PLAT_API int MessageBoxById(unsigned textId, unsigned flags = MB_OK, HMODULE module = &ThisModule());
// The buttons of a flag set, in order, and the default one.
PLAT_API std::vector<int> MessageBoxButtons(unsigned flags);
PLAT_API int MessageBoxDefault(unsigned flags);
PLAT_API const char* ButtonName(int id);  // "OK", "Cancel", ... ("" when unknown)

// Shows the pop-up menu `items` (a pop-up's contents) at `at` (screen
// pixels; kTpmCenterAlign centres it there) and waits until the operator
// chooses a command or dismisses it.  With kTpmReturnCmd the command comes
// back (0: none); otherwise it goes to `owner` as WM_COMMAND and the result
// is 1 when one was chosen.  `menuId` names the menu resource it came from.
PLAT_API int TrackPopupMenu(const std::vector<res::MenuItem>& items, std::uint32_t flags, Point at,
                            Window* owner, unsigned menuId = 0);

// The folder browser: true and the chosen folder, or false when cancelled.
PLAT_API bool BrowseForFolder(Window* owner, std::string_view title, std::string& folder);

// The wait cursor has no effect here.
class WaitCursor {
 public:
  WaitCursor() = default;
  ~WaitCursor() = default;
  void Restore() {}
};
inline void BeginWaitCursor() {}
inline void EndWaitCursor() {}

// Text size with fixed metrics: per character max(1, pt*3/4) pixels wide,
// pt*5/3 high (8 pt: 6 x 13); lines split at '\n'.
PLAT_API Size TextExtent(const Font& font, std::string_view text);
PLAT_API Size TextExtent(const Window& window, std::string_view text);
// Dialog units to pixels for a font.
PLAT_API Rect MapDialogRect(const Font& font, const Rect& units);

// The reason of the last failed DoModal/Create on this thread.
PLAT_API std::string LastUiError();
// True when the last modal dialog, sheet or message loop run on this thread
// was cancelled for want of an operator (the console backend, or a script
// that had no action for it) rather than by an operator's own action.
PLAT_API bool LastModalEndedUnattended();

// A per-module hook through which dialog templates of that module pass
// before a dialog or page is built (the translation runtime rewrites texts
// there).  An empty function removes it.
using TemplateHook = std::function<void(HMODULE module, unsigned templateId, res::DialogTemplate& tpl)>;
PLAT_API void SetTemplateHook(HMODULE module, TemplateHook hook);

}  // namespace plat::ui
