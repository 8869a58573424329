// Dialogs built from templates, their modal and modeless life, and data exchange.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "plat/imports.h"
#include "plat/number.h"
#include "plat/text.h"
#include "ui/UiInternal.h"

namespace plat::ui {

using detail::ModelGuard;
using detail::ModelLock;

namespace {

// Turns dialog templates into windows with controls, runs them modally or modelessly, and moves
// values between controls and variables. DoModal and Create both call Build, then InitDialog, then
// show the window. Build uses the template held by the object, or goes out through the module's
// import table to the resource and comes back by UiAccess::BuildWith. A modal loop runs until
// EndDialog sets ended_. UpdateData drives the DDX and DDV functions, and a refused value leaves
// them by an exception that UpdateData catches. Reasons for failed loads and builds are kept per
// thread for LastUiError.
thread_local std::string t_lastError;

std::mutex g_hookMutex;
// The map is allocated once and never freed, so it can still be used while static objects are
// being destroyed. Callers hold g_hookMutex.
std::map<HMODULE, TemplateHook>& Hooks() {
  static auto* m = new std::map<HMODULE, TemplateHook>;
  return *m;
}

// Thrown by DataExchange::Fail and caught in Dialog::UpdateData. It carries no message because
// Refuse shows one before the throw.
struct ExchangeFailed {};

constexpr int kIconSize = 32;  // the system's icon metrics

// Classic templates store 16-bit ids, so their "no id" value 0xFFFF must be widened to -1 by hand.
// Extended templates hold 32 bits: there 0xFFFFFFFF becomes -1 by the cast, and 0xFFFF stays the
// ordinary id 65535.
int NormaliseId(const res::DialogTemplate& tpl, std::uint32_t id) {
  if (!tpl.extended && id == 0xFFFF) return -1;
  return static_cast<int>(id);
}

}  // namespace

namespace detail {
void SetLastError(std::string text) { t_lastError = std::move(text); }
}  // namespace detail

std::string LastUiError() { return t_lastError; }

// One hook per module: a new one replaces the old, and an empty one removes the entry.
void SetTemplateHook(HMODULE module, TemplateHook hook) {
  std::lock_guard<std::mutex> g(g_hookMutex);
  if (hook) Hooks()[module] = std::move(hook);
  else Hooks().erase(module);
}

// ---- Dialog ------------------------------------------------------------------

Dialog::Dialog(unsigned templateId, Window* parent, HMODULE module)
    : templateId_(templateId), module_(module), owner_(parent) {
  kind_ = WindowKind::Dialog;
}

Dialog::Dialog(const res::DialogTemplate& tpl, Window* parent, HMODULE module)
    : module_(module), haveTemplate_(true), tpl_(tpl), owner_(parent) {
  kind_ = WindowKind::Dialog;
}

Dialog::~Dialog() {
  // Virtual calls made here no longer reach a derived class, so the base version is named
  // outright.
  if (handle_ != 0) Window::DestroyWindow();
}

namespace {

// The dialog resource `id` of a module; null (and the reason) when missing.
const res::Resource* FindDialogResource(HMODULE module, unsigned id) {
  const res::Resource* r = module != nullptr ? res::Find(module, res::kDialog, res::Id(static_cast<std::uint16_t>(id))) : nullptr;
  if (r == nullptr) {
    detail::SetLastError("no dialog resource " + std::to_string(id) + " in module " +
                         (module != nullptr && module->name ? module->name : "?"));
  }
  return r;
}

// Template bytes parsed, then given to the module's template hook.
bool ParseTemplate(HMODULE module, unsigned id, const std::uint8_t* data, std::size_t size,
                   res::DialogTemplate& tpl) {
  std::string why;
  if (data == nullptr || !res::ParseDialog(data, size, tpl, &why)) {
    detail::SetLastError("dialog resource " + std::to_string(id) + " is malformed: " +
                         (data == nullptr ? std::string("no template") : why));
    return false;
  }
  // The hook is copied under the lock and called after its release. A hook that itself calls
  // SetTemplateHook would otherwise deadlock on this non-recursive mutex.
  TemplateHook hook;
  {
    std::lock_guard<std::mutex> g(g_hookMutex);
    auto it = Hooks().find(module);
    if (it != Hooks().end()) hook = it->second;
  }
  if (hook) hook(module, id, tpl);
  return true;
}

}  // namespace

// Parses into a local first, so a malformed resource leaves tpl_ as it was. haveTemplate_ stays
// false, which means that a later call reads the resource and runs the hook again.
bool Dialog::LoadTemplate() {
  if (haveTemplate_) return true;
  const res::Resource* r = FindDialogResource(module_, templateId_);
  if (r == nullptr) return false;
  res::DialogTemplate tpl;
  if (!ParseTemplate(module_, templateId_, r->data, r->size, tpl)) return false;
  tpl_ = std::move(tpl);
  return true;
}

// A template handed over for one creation only: the next one reads the
// resource again.
bool UiAccess::BuildWith(Dialog& d, res::DialogTemplate tpl, Window* parent, bool child) {
  // Setting haveTemplate_ makes Build take the template as given instead of going out through the
  // import table once more, which would recurse. The old value is put back whether or not the
  // build succeeds, while tpl_ keeps the new template for later readers such as Create.
  const bool had = d.haveTemplate_;
  d.tpl_ = std::move(tpl);
  d.haveTemplate_ = true;
  const bool built = d.Build(parent, child);
  d.haveTemplate_ = had;
  return built;
}

// An indirect page brings its template bytes with it; otherwise they come from the page's own
// module, not the dialog's. The result goes straight into d.tpl_ and haveTemplate_ is not touched.
bool UiAccess::TemplateOfPage(Dialog& d, const SheetPageHeader& page) {
  const std::uint8_t* data = page.tmpl;
  std::size_t size = page.size;
  if (!(page.flags & kPspDlgIndirect)) {
    const res::Resource* r = FindDialogResource(page.instance, page.templateId);
    if (r == nullptr) return false;
    data = r->data;
    size = r->size;
  }
  return ParseTemplate(page.instance, page.templateId, data, size, d.tpl_);
}

}  // namespace plat::ui

// The system's CreateDialogIndirectParamA: the dialog's window from template bytes.
plat::ui::Window* plat::imports::SystemCreateDialogIndirectParam(HMODULE instance, const std::uint8_t* tmpl,
                                                                 std::size_t size, ui::Window* parent,
                                                                 ui::Dialog* dialog) {
  if (dialog == nullptr) return nullptr;
  res::DialogTemplate tpl;
  if (!ui::ParseTemplate(instance, dialog->TemplateId(), tmpl, size, tpl)) return nullptr;
  return ui::UiAccess::BuildWith(*dialog, std::move(tpl), parent, false) ? dialog : nullptr;
}

namespace plat::ui {

// Creates the window and its controls, still hidden. The checks that can fail come before
// Register, so a false return from them leaves no half-built window behind. Only a child build
// passes its parent on to Register.
bool Dialog::Build(Window* parent, bool child) {
  if (handle_ != 0) {
    detail::SetLastError("the dialog window already exists");
    return false;
  }
  // A dialog from a module's resource is created through the module's
  // import table (pages come through their sheet's).
  if (!haveTemplate_ && !child) {
    const res::Resource* r = FindDialogResource(module_, templateId_);
    if (r == nullptr) return false;
    // When the import leads to SystemCreateDialogIndirectParam, that parses the bytes and
    // re-enters Build through BuildWith, this time with haveTemplate_ set, so the second pass does
    // the real work.
    return imports::ImportsOf(module_).CreateDialogIndirectParamA(module_, r->data, r->size, parent, this) != nullptr;
  }
  if (!LoadTemplate()) return false;
  // Every control's class must be known before anything is created.
  for (const auto& item : tpl_.items) {
    std::string name;
    bool known;
    detail::KindOfClass(item.windowClass, item.style, &name, &known);
    if (!known) {
      detail::SetLastError("dialog " + std::to_string(templateId_) + ": control " +
                           std::to_string(NormaliseId(tpl_, item.id)) + " has the unknown class " + name);
      return false;
    }
  }
  // The template's menu is the dialog's menu bar.
  res::MenuTemplate menu;
  // A default-constructed Id means that the template names no menu. A named menu that cannot be
  // loaded fails the whole build, but without a module there is nowhere to look and the dialog
  // goes on without one.
  if (!(tpl_.menu == res::Id()) && module_ != nullptr && !res::LoadMenu(module_, tpl_.menu, menu)) {
    detail::SetLastError("dialog " + std::to_string(templateId_) + ": its menu resource is missing or malformed");
    return false;
  }
  // Reset before any handler runs, because OnInitDialog may already call EndDialog and that result
  // must survive. It also lets one object be shown several times.
  ended_ = false;
  result_ = 0;
  {
    ModelGuard g(ModelLock());
    Register(WindowKind::Dialog, child ? parent : nullptr);
    text_ = Utf16ToAnsi(tpl_.caption);
    style_ = tpl_.style;
    enabled_ = (tpl_.style & WS_DISABLED) == 0;
    visible_ = false;
    // The font has to be set before rect_ and before the controls are made: template coordinates
    // are dialog units, and MapDialogRect scales them by the font.
    if (tpl_.hasFont) font_ = Font{tpl_.pointSize, Utf16ToAnsi(tpl_.typeface)};
    else font_ = Font{8, "System"};
    rect_ = MapDialogRect(font_, Rect{tpl_.x, tpl_.y, tpl_.x + tpl_.cx, tpl_.y + tpl_.cy});
    menuBar_ = std::move(menu);
  }
  for (const auto& item : tpl_.items) {
    Rect units{item.x, item.y, item.x + item.cx, item.y + item.cy};
    std::string text = item.title.IsNumber() ? std::string() : Utf16ToAnsi(item.title.name);
    std::string cls = item.windowClass.IsNumber() ? std::string() : Utf16ToAnsi(item.windowClass.name);
    // Predefined classes go by number; CreateControl takes their names.
    static const char* kAtomNames[] = {"Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox"};
    // Predefined classes are numbered upwards from CLASS_BUTTON (0x80), so 0x82 gives index 2,
    // "Static". The class check above has to come first, since the index is not tested here.
    if (item.windowClass.IsNumber()) cls = kAtomNames[item.windowClass.num - CLASS_BUTTON];
    Control* c = CreateControl(cls, NormaliseId(tpl_, item.id), text, item.style, MapDialogRect(font_, units));
    if (c == nullptr) continue;
    // An icon static shows the icon its title names, from the dialog's
    // module, and takes the icon's size.
    if (c->controlKind() == ControlKind::Static && (item.style & SS_TYPEMASK) == SS_ICON &&
        item.title.IsNumber() && item.title.num != 0) {
      auto icon = LoadIconImage(module_, item.title.num);
      if (icon != nullptr) {
        const Rect at = c->GetWindowRect();
        // The top left corner stays and only the size changes: a control at (10, 20) ends up as
        // (10, 20, 42, 52). If the icon cannot be loaded, the template's size is kept.
        c->MoveWindow({at.left, at.top, at.left + kIconSize, at.top + kIconSize});
      }
      c->SetIcon(std::move(icon));
    }
    ModelGuard g(ModelLock());
    UiAccess::Style(*c) = item.style;
    // The unscaled template rectangle is kept in dialog units beside the pixel rectangle that
    // CreateControl received.
    UiAccess::DlgRect(*c) = units;
  }
  return true;
}

// Gives the focus to the first child that is a tab stop, enabled and visible. An OnInitDialog
// override that sets the focus itself returns false to keep it.
void Dialog::InitDialog() {
  if (!OnInitDialog()) return;  // the dialog placed the focus itself
  for (Control* c : Children()) {
    if ((c->GetStyle() & WS_TABSTOP) && c->IsWindowEnabled() && c->IsWindowVisible()) {
      c->SetFocus();
      break;
    }
  }
}

// Returns the value given to EndDialog, or -1 when the window could not be built. The object must
// outlive the call, as result_ is read after the window is gone.
std::intptr_t Dialog::DoModal() {
  Window* owner = owner_;
  bool disabled = false;
  // An owner that is already disabled, say by another modal window, is left alone, so this call
  // does not enable it too early at the end.
  if (owner != nullptr && owner->IsWindow() && owner->IsWindowEnabled()) {
    owner->EnableWindow(false);
    disabled = true;
  }
  modal_ = true;
  if (!Build(nullptr, false)) {
    if (disabled) owner->EnableWindow(true);
    modal_ = false;
    return -1;
  }
  InitDialog();
  // If OnInitDialog has ended the dialog, it is never shown and the loop is skipped.
  if (!ended_) {
    ShowWindow(true);
    // The loop gets two ways to cancel. The first sends an IDCANCEL command through WindowProc, so
    // the dialog's handlers take part; the second sets the result directly and does not depend on
    // them.
    detail::RunModal(
        *this, [this] { return ended_; },
        [this] { WindowProc(kWmCommand, IDCANCEL, 0); },
        [this] { EndDialog(IDCANCEL); });
  }
  if (disabled) owner->EnableWindow(true);
  DestroyWindow();
  modal_ = false;
  return result_;
}

bool Dialog::Create(Window* parent) {
  if (parent != nullptr) owner_ = parent;
  modal_ = false;
  if (!Build(nullptr, false)) return false;
  InitDialog();
  // OnInitDialog may have destroyed the window or ended the dialog, so both are checked again
  // before showing. A template without WS_VISIBLE stays hidden until the caller shows it.
  if (handle_ != 0 && (tpl_.style & WS_VISIBLE) && !ended_) ShowWindow(true);
  return handle_ != 0;
}

// Only records the result and the flag for a modal dialog; DoModal sees ended_ in its loop and
// destroys the window itself.
void Dialog::EndDialog(std::intptr_t result) {
  result_ = result;
  ended_ = true;
  // A modeless dialog is hidden; its window stays until DestroyWindow.
  if (!modal_ && handle_ != 0) ShowWindow(false);
}

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

// A refused field keeps the dialog open, with the focus on the control at fault.
void Dialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

// Closing goes through OnCommand as a click on Cancel, so overrides of OnCommand or OnCancel see
// it too.
void Dialog::OnClose() { OnCommand(IDCANCEL, kBnClicked); }

bool Dialog::OnCommand(int id, int code) {
  if (code != kBnClicked) return false;
  if (id == IDOK) {
    OnOK();
    return true;
  }
  if (id == IDCANCEL) {
    OnCancel();
    return true;
  }
  return false;
}

// With save true, control contents go to the variables; with false, the other way. Exchange stops
// at the first refusal, and variables stored before it keep their new values.
bool Dialog::UpdateData(bool save) {
  DataExchange dx(this, save);
  try {
    DoDataExchange(dx);
  } catch (const ExchangeFailed&) {
    return false;
  }
  return true;
}

void Dialog::SetDlgItemText(int id, std::string_view text) {
  if (Control* c = GetDlgItem(id)) c->SetWindowText(text);
}

std::string Dialog::GetDlgItemText(int id) const {
  Control* c = GetDlgItem(id);
  return c ? c->GetWindowText() : std::string();
}

void Dialog::SetDlgItemInt(int id, int value) { SetDlgItemText(id, std::to_string(value)); }

// Returns 0 for a failure as well as for a real zero; only `ok` tells them apart. "12" and "12 "
// give 12, while "12x", an empty text and a missing control fail.
int Dialog::GetDlgItemInt(int id, bool* ok) const {
  std::string s = GetDlgItemText(id);
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  // long may be wider than int, so the range is tested separately from errno, which reports only
  // an overflow of long.
  bool good = GetDlgItem(id) != nullptr && end != s.c_str() && errno == 0 && v >= INT32_MIN && v <= INT32_MAX;
  if (good)
    while (*end == ' ') ++end;
  good = good && *end == '\0';
  if (ok) *ok = good;
  return good ? static_cast<int>(v) : 0;
}

void Dialog::CheckDlgButton(int id, int state) {
  if (Control* c = GetDlgItem(id)) c->SetCheck(state);
}

int Dialog::IsDlgButtonChecked(int id) const {
  Control* c = GetDlgItem(id);
  return c ? c->GetCheck() : 0;
}

// Both ends of the range are included. An `id` outside it clears every button in the range.
void Dialog::CheckRadioButton(int first, int last, int id) {
  for (Control* c : Children()) {
    int cid = c->GetDlgCtrlID();
    if (cid >= first && cid <= last) c->SetCheck(cid == id ? 1 : 0);
  }
}

int Dialog::GetCheckedRadioButton(int first, int last) const {
  for (Control* c : Children()) {
    int cid = c->GetDlgCtrlID();
    if (cid >= first && cid <= last && c->GetCheck() == 1) return cid;
  }
  return 0;
}

void Dialog::GotoDlgCtrl(int id) {
  if (Control* c = GetDlgItem(id)) c->SetFocus();
}

// ---- data exchange -------------------------------------------------------------

void DataExchange::Fail() {
  // The last control prepared is the one whose value was refused. The throw means that code after
  // a call to Fail does not run.
  if (last_ != 0) dialog_->GotoDlgCtrl(last_);
  throw ExchangeFailed{};
}

namespace {

void Refuse(DataExchange& dx, const std::string& message) {
  MessageBox(dx.dialog(), message, dx.dialog()->GetWindowText(), MB_ICONEXCLAMATION);
  dx.Fail();
}

// Accepts blanks on both sides but nothing else around the digits. errno is cleared first because
// strtoll sets it on overflow and does not reset it on success.
bool ParseLong(const std::string& text, long long& out) {
  std::string s = text;
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtoll(s.c_str() + b, &end, 10);
  return errno == 0 && end != s.c_str() + b && *end == '\0';
}

bool ParseDouble(const std::string& text, double& out) {
  std::string s = text;
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return false;
  std::size_t used = 0;
  out = ReadDecimal(std::string_view(s).substr(b), &used).value_or(0.0);
  // The number must reach the end of the trimmed text: for " 1.5" b is 1, used is 3 and the size
  // is 4. In "1.5x" the count falls short and the text is refused.
  return used != 0 && b + used == s.size();
}

template <class T>
void ExchangeInteger(DataExchange& dx, int id, T& value, long long lo, long long hi) {
  dx.PrepareControl(id);
  if (!dx.saving()) {
    dx.dialog()->SetDlgItemText(id, std::to_string(value));
    return;
  }
  long long v;
  // Refuse throws, so the assignment below sees only a parsed value within range. For a short,
  // 40000 is refused here instead of being cut down by the cast.
  if (!ParseLong(dx.dialog()->GetDlgItemText(id), v) || v < lo || v > hi) Refuse(dx, "Please enter an integer.");
  value = static_cast<T>(v);
}

std::string FormatDouble(double v) {
  char buf[64];
  FormatDecimal(buf, sizeof buf, "%.15g", v);
  return buf;
}

// The radio buttons of the group that starts at `firstId`.
std::vector<Control*> RadioGroup(Dialog* d, int firstId) {
  std::vector<Control*> out;
  bool in = false;
  for (Control* c : d->Children()) {
    if (c->GetDlgCtrlID() == firstId && !in) {
      in = true;
    } else if (in && (c->GetStyle() & WS_GROUP)) {
      break;
    }
    if (in) {
      if (c->controlKind() != ControlKind::RadioButton) break;
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

void DDX_Text(DataExchange& dx, int id, std::string& value) {
  dx.PrepareControl(id);
  if (dx.saving()) value = dx.dialog()->GetDlgItemText(id);
  else dx.dialog()->SetDlgItemText(id, value);
}

void DDX_Text(DataExchange& dx, int id, int& value) { ExchangeInteger(dx, id, value, INT32_MIN, INT32_MAX); }
void DDX_Text(DataExchange& dx, int id, short& value) { ExchangeInteger(dx, id, value, INT16_MIN, INT16_MAX); }

void DDX_Text(DataExchange& dx, int id, double& value) {
  dx.PrepareControl(id);
  if (!dx.saving()) {
    dx.dialog()->SetDlgItemText(id, FormatDouble(value));
    return;
  }
  double v;
  if (!ParseDouble(dx.dialog()->GetDlgItemText(id), v)) Refuse(dx, "Please enter a number.");
  value = v;
}

void DDX_Check(DataExchange& dx, int id, int& value) {
  dx.PrepareControl(id);
  if (dx.saving()) value = dx.dialog()->IsDlgButtonChecked(id);
  else dx.dialog()->CheckDlgButton(id, value);
}

void DDX_Radio(DataExchange& dx, int firstId, int& index) {
  dx.PrepareControl(firstId);
  auto group = RadioGroup(dx.dialog(), firstId);
  if (dx.saving()) {
    // The index counts from 0 within the group, not by control id, and -1 means that no button is
    // checked. Loading -1 clears them all.
    index = -1;
    for (std::size_t i = 0; i < group.size(); ++i)
      if (group[i]->GetCheck() == 1) index = static_cast<int>(i);
  } else {
    for (std::size_t i = 0; i < group.size(); ++i) group[i]->SetCheck(static_cast<int>(i) == index ? 1 : 0);
  }
}

void DDX_CBIndex(DataExchange& dx, int id, int& index) {
  dx.PrepareControl(id);
  Control* c = dx.dialog()->GetDlgItem(id);
  if (c == nullptr) return;
  if (dx.saving()) index = c->GetCurSel();
  else c->SetCurSel(index);
}

void DDX_LBIndex(DataExchange& dx, int id, int& index) { DDX_CBIndex(dx, id, index); }

void DDX_CBString(DataExchange& dx, int id, std::string& value) {
  dx.PrepareControl(id);
  Control* c = dx.dialog()->GetDlgItem(id);
  if (c == nullptr) return;
  if (dx.saving()) {
    int sel = c->GetCurSel();
    // With no selection, the text typed into the edit part is taken.
    value = sel >= 0 ? c->GetItemText(sel) : c->GetWindowText();
    return;
  }
  // An exact match comes first; failing that, the first item that starts with the value, ignoring
  // case. "Par" thus selects "Paris".
  int at = c->FindStringExact(-1, value);
  if (at < 0) {
    for (int i = 0; i < c->GetCount(); ++i) {
      std::string t = c->GetItemText(i);
      if (ToUpper(t).rfind(ToUpper(value), 0) == 0) {
        at = i;
        break;
      }
    }
  }
  if (at >= 0) c->SetCurSel(at);
  else if ((c->GetStyle() & 0x3) != CBS_DROPDOWNLIST) c->SetWindowText(value);
}

// Checks only while saving, and belongs right after the DDX call for the same control, because
// Fail sends the focus to the last control prepared.
void DDV_MinMaxInt(DataExchange& dx, int value, int min, int max) {
  if (!dx.saving() || (value >= min && value <= max)) return;
  Refuse(dx, "Please enter an integer between " + std::to_string(min) + " and " + std::to_string(max) + ".");
}

void DDV_MinMaxDouble(DataExchange& dx, double value, double min, double max) {
  if (!dx.saving() || (value >= min && value <= max)) return;
  Refuse(dx, "Please enter a number between " + FormatDouble(min) + " and " + FormatDouble(max) + ".");
}

void DDV_MaxChars(DataExchange& dx, const std::string& value, int count) {
  // While loading, the limit is set on the control so that typing stops there; while saving, the
  // length is checked. The control is the last one prepared, so the matching DDX call must come
  // first.
  if (Control* c = dx.dialog()->GetDlgItem(dx.lastControl()); c != nullptr && !dx.saving()) {
    c->SetLimitText(count);
    return;
  }
  if (dx.saving() && static_cast<int>(value.size()) > count)
    Refuse(dx, "Please enter no more than " + std::to_string(count) + " characters.");
}

}  // namespace plat::ui
