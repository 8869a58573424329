// Property sheets and pages; frame windows.
#include <algorithm>

#include "plat/imports.h"
#include "plat/text.h"
#include "ui/UiInternal.h"

namespace plat::ui {

using detail::ModelGuard;
using detail::ModelLock;

// ---- PropertyPage ----------------------------------------------------------------

PropertyPage::PropertyPage(unsigned templateId, HMODULE module) : Dialog(templateId, nullptr, module) {}
PropertyPage::PropertyPage(const res::DialogTemplate& tpl) : Dialog(tpl, nullptr) {}

PropertyPage::~PropertyPage() {
  // Pages are often members of their sheet's class and go before it.
  if (sheet_ != nullptr) sheet_->ForgetPage(this);
}

std::string PropertyPage::Caption() const {
  if (IsWindow()) return GetWindowText();
  return Utf16ToAnsi(tpl_.caption);
}

// The first activation comes right after Activate has built and initialised the page, so it only
// clears the flag; later ones call UpdateData(false). AddPage, RemovePage and DestroyPages set the
// flag again.
bool PropertyPage::OnSetActive() {
  if (firstSetActive_) firstSetActive_ = false;
  else UpdateData(false);
  return true;
}

bool PropertyPage::OnKillActive() { return UpdateData(true); }

bool PropertyPage::OnCommand(int id, int code) {
  // Enter and Escape inside a page act on the sheet.
  if (code == kBnClicked && (id == IDOK || id == IDCANCEL) && sheet_ != nullptr && GetDlgItem(id) == nullptr)
    return sheet_->OnCommand(id, code);
  return false;
}

// ---- PropertySheet -------------------------------------------------------------

PropertySheet::PropertySheet(std::string_view caption, Window* parent) : owner_(parent) {
  kind_ = WindowKind::Sheet;
  text_ = std::string(caption);
}

PropertySheet::~PropertySheet() {
  if (handle_ != 0) {
    DestroyPages();
    Window::DestroyWindow();
  }
  // The pages still listed are alive: a page leaves the list when it goes.
  for (auto* p : pages_) p->sheet_ = nullptr;
}

// Called from the page's destructor, so it only drops the pointer and never calls into the page.
// With pages A, B, C and active_ 2, forgetting A leaves active_ at 1, still C; forgetting C itself
// leaves -1, no active page.
void PropertySheet::ForgetPage(PropertyPage* page) {
  ModelGuard g(ModelLock());
  auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) return;
  int index = static_cast<int>(it - pages_.begin());
  pages_.erase(it);
  if (active_ == index) active_ = -1;
  else if (active_ > index) --active_;
}

// The sheet keeps a bare pointer and does not own the page. Null and a page already listed are
// ignored, so a page has at most one index.
void PropertySheet::AddPage(PropertyPage* page) {
  if (page == nullptr || GetPageIndex(page) >= 0) return;
  page->sheet_ = this;
  page->firstSetActive_ = true;
  ModelGuard g(ModelLock());
  pages_.push_back(page);
}

void PropertySheet::RemovePage(PropertyPage* page) { RemovePage(GetPageIndex(page)); }

// The replacement is activated while the old index is still valid, and the list shrinks
// afterwards. Removing active page 1 of three activates 2, and the erase then brings active_ down
// to 1, the same page. If no other page could be activated, active_ still equals index and becomes
// -1.
void PropertySheet::RemovePage(int index) {
  if (index < 0 || index >= GetPageCount()) return;
  PropertyPage* page = pages_[index];
  if (open_ && index == active_) {
    // Another page takes over; the one removed is not asked.
    int next = index + 1 < GetPageCount() ? index + 1 : index - 1;
    if (next >= 0) Activate(next, false);
  }
  if (page->IsWindow()) page->DestroyWindow();
  {
    ModelGuard g(ModelLock());
    pages_.erase(pages_.begin() + index);
    if (active_ > index) --active_;
    else if (active_ == index) active_ = -1;
  }
  page->sheet_ = nullptr;
  page->firstSetActive_ = true;
}

int PropertySheet::GetPageCount() const {
  ModelGuard g(ModelLock());
  return static_cast<int>(pages_.size());
}

PropertyPage* PropertySheet::GetPage(int index) const {
  ModelGuard g(ModelLock());
  return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[index] : nullptr;
}

int PropertySheet::GetPageIndex(const PropertyPage* page) const {
  ModelGuard g(ModelLock());
  auto it = std::find(pages_.begin(), pages_.end(), page);
  return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

PropertyPage* PropertySheet::GetActivePage() const { return GetPage(GetActiveIndex()); }

int PropertySheet::GetActiveIndex() const {
  ModelGuard g(ModelLock());
  return active_;
}

void PropertySheet::SetTitle(std::string_view title, std::uint32_t style) {
  std::string t(title);
  if (style & kPshPropTitle) {
    flags_ |= kPshPropTitle;
    t += " Properties";
  }
  SetWindowText(t);
}

// The page being left is asked first and hidden only after the new page has been built, so a
// refusal or a failed Build leaves the old page active and visible. The caller learns of either
// through false; a page that is already active gives true with no callbacks.
bool PropertySheet::Activate(int index, bool validate) {
  if (index < 0 || index >= GetPageCount()) return false;
  if (index == active_) return true;
  if (validate && active_ >= 0 && !pages_[active_]->OnKillActive()) return false;
  PropertyPage* page = pages_[index];
  // A page gets its window at its first activation, so IsWindow later tells PressOk, PressCancel
  // and Apply which pages have been opened.
  if (!page->IsWindow()) {
    page->sheet_ = this;
    if (!page->Build(this, true)) return false;
    page->InitDialog();
  }
  if (active_ >= 0 && active_ < GetPageCount()) {
    ModelGuard g(ModelLock());
    UiAccess::Visible(*pages_[active_]) = false;
  }
  {
    ModelGuard g(ModelLock());
    active_ = index;
    UiAccess::Visible(*page) = true;
  }
  page->OnSetActive();
  // RunModalSheet activates the starting page before it shows the sheet, so that first activation
  // emits no event.
  if (IsWindowVisible())
    detail::Emit(UiEvent::PageActivated, this, 0, std::to_string(page->TemplateId()) + " \"" + page->Caption() + "\"");
  return true;
}

// Before the sheet opens this only records the index that RunModalSheet starts with; no page is
// asked or built. Once it is open, the active page can refuse the change.
bool PropertySheet::SetActivePage(int index) {
  if (!open_) {
    ModelGuard g(ModelLock());
    if (index < 0 || index >= static_cast<int>(pages_.size())) return false;
    active_ = index;  // the page to start with
    return true;
  }
  return Activate(index, true);
}

bool PropertySheet::SetActivePage(PropertyPage* page) { return SetActivePage(GetPageIndex(page)); }

void PropertySheet::EndDialog(std::intptr_t result) {
  result_ = result;
  ended_ = true;
}

// The active page is checked by OnKillActive, then the built pages get OnApply in list order;
// pages that were never opened are not asked. If the second of three refuses, the first has
// already applied, the third is not called, and the sheet stays open on the second.
bool PropertySheet::PressOk() {
  if (active_ >= 0 && !pages_[active_]->OnKillActive()) return false;
  std::vector<PropertyPage*> created;
  for (auto* p : pages_)
    if (p->IsWindow()) created.push_back(p);
  for (auto* p : created) {
    if (!p->OnApply()) {
      Activate(GetPageIndex(p), false);
      return false;
    }
  }
  EndDialog(IDOK);
  return true;
}

void PropertySheet::PressCancel() {
  if (PropertyPage* p = GetActivePage(); p != nullptr && !p->OnQueryCancel()) return;
  std::vector<PropertyPage*> created;
  for (auto* p : pages_)
    if (p->IsWindow()) created.push_back(p);
  for (auto* p : created) p->OnCancel();
  EndDialog(IDCANCEL);
}

bool PropertySheet::OnCommand(int id, int code) {
  if (code != kBnClicked) return false;
  if (id == IDOK) {
    PressOk();
    return true;
  }
  if (id == IDCANCEL) {
    PressCancel();
    return true;
  }
  if (id == kIdApplyNow) {
    // Apply: as OK, but the sheet stays open on its page.
    if (active_ >= 0 && !pages_[active_]->OnKillActive()) return true;
    std::vector<PropertyPage*> created;
    for (auto* p : pages_)
      if (p->IsWindow()) created.push_back(p);
    for (auto* p : created)
      if (!p->OnApply()) {
        Activate(GetPageIndex(p), false);
        return true;
      }
    return true;
  }
  return false;
}

void PropertySheet::OnClose() { OnCommand(IDCANCEL, kBnClicked); }

// The windows go but the pages stay listed, with firstSetActive_ set again, so that a later
// DoModal can build them anew. The loop uses a copy of the list in case destroying a window
// changes it.
void PropertySheet::DestroyPages() {
  for (auto* p : std::vector<PropertyPage*>(pages_)) {
    if (p->IsWindow()) p->DestroyWindow();
    p->firstSetActive_ = true;
  }
  ModelGuard g(ModelLock());
  active_ = -1;
}

// Returns -1 with an error text when the sheet is open or has no pages. Otherwise the call goes
// out through the import table and, with the system's function there, comes back through
// SystemPropertySheet and RunSheet to RunModalSheet.
std::intptr_t PropertySheet::DoModal() {
  if (handle_ != 0) {
    detail::SetLastError("the sheet is already open");
    return -1;
  }
  if (GetPageCount() == 0) {
    detail::SetLastError("a property sheet needs at least one page");
    return -1;
  }
  // The sheet runs through the import table of its pages' module, with a
  // header that names each page's template.
  std::vector<SheetPageHeader> pages;
  // Owns the bytes that page.tmpl points to, so it must outlive the PropertySheetA call below.
  std::vector<std::vector<std::uint8_t>> inMemory;
  inMemory.reserve(pages_.size());
  HMODULE module = nullptr;
  for (PropertyPage* p : std::vector<PropertyPage*>(pages_)) {
    SheetPageHeader page;
    page.instance = p->module_;
    page.templateId = p->templateId_;
    page.page = p;
    if (p->haveTemplate_) {
      inMemory.push_back(res::BuildDialog(p->tpl_));
      page.flags = kPspDlgIndirect;
      page.tmpl = inMemory.back().data();
      page.size = inMemory.back().size();
    }
    if (module == nullptr) module = p->module_;
    pages.push_back(page);
  }
  const SheetHeader header{this, pages.data(), pages.size()};
  return imports::ImportsOf(module).PropertySheetA(&header);
}

std::intptr_t UiAccess::RunSheet(PropertySheet& s) { return s.RunModalSheet(); }

std::intptr_t PropertySheet::RunModalSheet() {
  int start;
  {
    ModelGuard g(ModelLock());
    start = active_ >= 0 && active_ < static_cast<int>(pages_.size()) ? active_ : 0;
    // Cleared so that Activate(start) does not take the page for already active: with a recorded
    // start of 2 and active_ still 2 it would return true without building anything.
    active_ = -1;
  }
  Window* owner = owner_;
  bool disabled = false;
  // Disabled only if it was enabled, and enabled again at the end only in that case; an owner that
  // something else had disabled stays so.
  if (owner != nullptr && owner->IsWindow() && owner->IsWindowEnabled()) {
    owner->EnableWindow(false);
    disabled = true;
  }
  {
    ModelGuard g(ModelLock());
    Register(WindowKind::Sheet, nullptr);
    style_ = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    visible_ = false;
    open_ = true;  // other threads describe the sheet under the model's lock
  }
  // Reset before OnInitDialog and the first activation, because either may call EndDialog. The
  // modal loop is then skipped and result_ returned.
  ended_ = false;
  result_ = 0;
  OnInitDialog();
  std::intptr_t result = -1;
  if (Activate(start, false)) {
    Rect r = GetActivePage()->GetWindowRect();
    MoveWindow(Rect{0, 0, r.Width() + 14, r.Height() + 70});
    if (!ended_) {
      ShowWindow(true);
      // When the operator stays away, RunModal first tries IDCANCEL as a normal command, which a
      // page may refuse, and then ends the sheet through EndDialog regardless.
      detail::RunModal(
          *this, [this] { return ended_; }, [this] { WindowProc(kWmCommand, IDCANCEL, 0); },
          [this] { EndDialog(IDCANCEL); });
    }
    result = result_;
  }
  DestroyPages();
  {
    ModelGuard g(ModelLock());
    open_ = false;
  }
  Window::DestroyWindow();
  if (disabled) owner->EnableWindow(true);
  return result;
}

}  // namespace plat::ui

// The system's PropertySheetA: the sheet runs with the header's page templates.
std::intptr_t plat::imports::SystemPropertySheet(const SheetHeader* header) {
  using ui::UiAccess;
  if (header == nullptr || header->sheet == nullptr) return -1;
  // The header's templates hold for one run only. The page's own template and flag are kept here
  // and put back afterwards, so the pages must outlive the run.
  struct Saved {
    ui::PropertyPage* page;
    bool had;
    res::DialogTemplate tpl;
  };
  std::vector<Saved> saved;
  for (std::size_t i = 0; i < header->pageCount; ++i) {
    ui::PropertyPage* page = header->pages[i].page;
    if (page == nullptr) continue;
    saved.push_back({page, UiAccess::HasTemplate(*page), UiAccess::Template(*page)});
    // A page whose template cannot be had fails when it is activated, as before.
    if (UiAccess::TemplateOfPage(*page, header->pages[i])) UiAccess::HasTemplate(*page) = true;
  }
  const std::intptr_t result = UiAccess::RunSheet(*header->sheet);
  for (Saved& s : saved) {
    UiAccess::HasTemplate(*s.page) = s.had;
    UiAccess::Template(*s.page) = std::move(s.tpl);
  }
  return result;
}

namespace plat::ui {

// ---- FrameWindow ----------------------------------------------------------------

FrameWindow::FrameWindow() { kind_ = WindowKind::Frame; }

FrameWindow::~FrameWindow() {
  if (handle_ != 0) Window::DestroyWindow();
}

bool FrameWindow::Create(std::string_view title, std::uint32_t style, unsigned menuId, HMODULE module, Rect rect) {
  if (handle_ != 0) return false;
  if (menuId != 0) {
    // The menu is loaded before the window is registered, so a failure leaves no half-made frame.
    // A null module or absent resource is reported as missing, a resource that LoadMenuA rejects
    // as malformed.
    const res::Resource* r =
        module != nullptr ? res::Find(module, res::kMenu, res::Id(static_cast<std::uint16_t>(menuId))) : nullptr;
    // Loaded through the module's import table.
    if (r == nullptr || !imports::ImportsOf(module).LoadMenuA(module, menuId, menuBar_)) {
      detail::SetLastError("menu resource " + std::to_string(menuId) + (r ? " is malformed" : " is missing"));
      return false;
    }
  }
  {
    ModelGuard g(ModelLock());
    Register(WindowKind::Frame, nullptr);
    text_ = std::string(title);
    style_ = style;
    rect_ = rect;
    font_ = Font{8, "MS Sans Serif"};
  }
  OnCreate();
  Rect c = GetClientRect();
  OnSize(c.Width(), c.Height());
  ShowWindow(true);
  return true;
}

void FrameWindow::MoveWindow(const Rect& r) {
  Window::MoveWindow(r);
  OnSize(r.Width(), r.Height());
}

}  // namespace plat::ui
