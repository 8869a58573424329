#include "translation/LangEditSheet.h"

#include <plat/home.h>
#include <plat/imports.h>
#include <plat/text.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fstream>

#include "translation/res/TranslationEditorIds.h"
#include "translation/ApiHooks.h"
#include "translation/TranslatedTemplates.h"
#include "translation/TranslationContext.h"

namespace ui = plat::ui;

namespace {

constexpr std::size_t kMaxReferenceLine = 255;
constexpr std::size_t kMaxFileName = 256;
constexpr int kReferenceBoxHeight = 22;
// The command the sheet adds at the top of its system menu.
constexpr char kReferenceFileCommand[] = "C&reate reference file";

int ListIdOf(CLangEditPage::Kind kind) {
  switch (kind) {
    case CLangEditPage::Kind::Text: return IDC_LANGEDIT_TEXTLIST;
    case CLangEditPage::Kind::Menus: return IDC_LANGEDIT_MENULIST;
    default: return IDC_LANGEDIT_DIALOGLIST;
  }
}

unsigned TemplateOf(CLangEditPage::Kind kind) {
  switch (kind) {
    case CLangEditPage::Kind::Text: return IDD_LANGEDIT_TEXT;
    case CLangEditPage::Kind::Menus: return IDD_LANGEDIT_MENUS;
    default: return IDD_LANGEDIT_DIALOGS;
  }
}

int ChoiceIdOf(CLangEditPage::Kind kind) {
  return kind == CLangEditPage::Kind::Menus ? IDC_LANGEDIT_MENUS : IDC_LANGEDIT_DIALOGS;
}

std::string Ansi(const std::optional<std::u16string>& text) {
  return text ? plat::Utf16ToAnsi(*text) : std::string();
}

// The menu or dialog item rows of one entry of the menu or dialog table.
const std::vector<TranslationItem>* ItemsOf(const CTranslationContext& context,
                                            CLangEditPage::Kind kind, int index) {
  if (index < 0) return nullptr;
  const auto i = static_cast<std::size_t>(index);
  if (kind == CLangEditPage::Kind::Menus) {
    const auto* menus = context.Menus();
    return menus != nullptr && i < menus->size() ? &(*menus)[i].items : nullptr;
  }
  if (kind == CLangEditPage::Kind::Dialogs) {
    const auto* dialogs = context.Dialogs();
    return dialogs != nullptr && i < dialogs->size() ? &(*dialogs)[i].items : nullptr;
  }
  return nullptr;
}

void Notify(ui::Window* owner, unsigned textId) {
  ui::Window* top = owner != nullptr ? owner->TopLevel() : nullptr;
  ui::MessageBox(owner, EditorText(textId), top != nullptr ? top->GetWindowText() : "",
                 MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

// ---- CLangEditPage --------------------------------------------------------------

CLangEditPage::CLangEditPage(Kind kind, CTranslationContext& context, CLangEditSheet& sheet)
    : PropertyPage(TemplateOf(kind), &plat::ThisModule()), kind_(kind), context_(context), sheet_(sheet) {}

bool CLangEditPage::OnInitDialog() {
  PropertyPage::OnInitDialog();
  list_.Attach(this, ListIdOf(kind_));
  Fill();
  return true;
}

void CLangEditPage::Fill() {
  if (ui::Control* languages = GetDlgItem(IDC_LANGEDIT_LANGUAGE)) {
    languages->ResetContent();
    for (const std::string& name : context_.ListLanguages()) languages->AddString(name);
    languages->SetCurSel(languages->FindStringExact(-1, context_.Language()));
    context_.FreeLanguageList();
  }
  if (kind_ == Kind::Text) {
    list_.ResetContent();
    if (const auto* strings = context_.Strings()) {
      for (const TranslationString& s : *strings) list_.AddRow(s.text, s.translation.value_or(""));
    }
  } else if (ui::Control* choice = GetDlgItem(ChoiceIdOf(kind_))) {
    choice->ResetContent();
    if (kind_ == Kind::Menus && context_.Menus() != nullptr) {
      for (const TranslationMenu& m : *context_.Menus()) choice->AddString("ID = " + std::to_string(m.id));
    } else if (kind_ == Kind::Dialogs && context_.Dialogs() != nullptr) {
      for (const TranslationDialog& d : *context_.Dialogs()) {
        choice->AddString(d.caption.empty() ? EditorText(IDS_LANGEDIT_NOTITLE)
                                            : plat::Utf16ToAnsi(d.caption));
      }
    }
    choice->SetCurSel(0);
    shown_ = -1;
    ShowItem(choice->GetCurSel());
  }
  CheckRadioButton(IDC_LANGEDIT_ORIGINAL, IDC_LANGEDIT_TRANSLATED, IDC_LANGEDIT_ORIGINAL);
}

void CLangEditPage::ShowItem(int index) {
  if (shown_ >= 0) StoreEdits();
  list_.ResetContent();
  if (const auto* items = ItemsOf(context_, kind_, index)) {
    for (const TranslationItem& item : *items) {
      list_.AddRow(plat::Utf16ToAnsi(item.text), Ansi(item.translation));
    }
  }
  shown_ = index;
}

void CLangEditPage::StoreEdits() {
  if (list_.IsModified()) sheet_.NoteStoredEdits();
  for (int row = 0; row < list_.RowCount(); ++row) {
    const std::string text = list_.GetTranslation(row);
    const auto r = static_cast<std::size_t>(row);
    if (kind_ == Kind::Text) {
      const auto* strings = context_.Strings();
      if (strings == nullptr || r >= strings->size()) break;
      if (text.empty()) {
        context_.ClearStringTranslation(r);
      } else if ((*strings)[r].translation != text) {
        context_.SetStringTranslation(r, text);
      }
      continue;
    }
    const auto* items = ItemsOf(context_, kind_, shown_);
    if (items == nullptr || r >= items->size()) break;
    // The row shows the translation through the ANSI code page; a row whose
    // text is still what it was filled with keeps the table's own text (a
    // character the code page cannot hold is not rewritten as "?").
    if (text == Ansi((*items)[r].translation)) continue;
    const auto menuOrDialog = static_cast<std::size_t>(shown_);
    if (text.empty()) {
      if (kind_ == Kind::Menus) context_.ClearMenuTranslation(menuOrDialog, r);
      else context_.ClearDialogTranslation(menuOrDialog, r);
    } else {
      const std::u16string wide = plat::AnsiToUtf16(text);
      if (kind_ == Kind::Menus) context_.SetMenuTranslation(menuOrDialog, r, wide);
      else context_.SetDialogTranslation(menuOrDialog, r, wide);
    }
  }
  list_.SetModified(false);
}

std::vector<TranslationItem> CLangEditPage::ItemsWithListTranslations() const {
  std::vector<TranslationItem> out;
  const auto* items = ItemsOf(context_, kind_, shown_);
  if (items == nullptr) return out;
  for (std::size_t i = 0; i < items->size(); ++i) {
    const std::string t = list_.GetTranslation(static_cast<int>(i));
    out.push_back({(*items)[i].text, t.empty() ? std::nullopt
                                               : std::optional<std::u16string>(plat::AnsiToUtf16(t))});
  }
  return out;
}

bool CLangEditPage::OnSetActive() {
  if (ui::Control* languages = GetDlgItem(IDC_LANGEDIT_LANGUAGE)) {
    const int sel = languages->GetCurSel();
    if (languages->GetItemText(sel) != context_.Language()) Fill();
  }
  return PropertyPage::OnSetActive();
}

bool CLangEditPage::OnKillActive() {
  list_.CloseEdit();
  StoreEdits();
  return true;
}

bool CLangEditPage::OnApply() {
  OnOK();
  return true;
}

void CLangEditPage::OnOK() { StoreEdits(); }

bool CLangEditPage::OnCommand(int id, int code) {
  if (id == ListIdOf(kind_)) {
    if (code == ui::kLbnDblClk) list_.BeginEdit();
    if (code == ui::kLbnSelChange) list_.Redraw();
    return true;
  }
  switch (id) {
    case kIdLangEditBox:
      if (code == ui::kEnKillFocus) {
        list_.OnEditKillFocus();
        sheet_.OnBoxKillFocus();
      }
      return true;
    case kCmdEndEdit:
      list_.EndEdit();
      return true;
    case IDC_LANGEDIT_LANGUAGE:
      if (code == ui::kCbnSelChange) OnLanguageChange();
      return true;
    case IDC_LANGEDIT_MENUS:
    case IDC_LANGEDIT_DIALOGS:
      if (code == ui::kCbnSelChange) {
        if (ui::Control* choice = GetDlgItem(id)) ShowItem(choice->GetCurSel());
      }
      return true;
    default:
      break;
  }
  if (code != ui::kBnClicked) return PropertyPage::OnCommand(id, code);
  switch (id) {
    case IDC_LANGEDIT_NEWLANGUAGE:
      OnNewLanguage();
      return true;
    case IDC_LANGEDIT_FINDPREV:
    case IDC_LANGEDIT_FINDNEXT:
      OnFind(id == IDC_LANGEDIT_FINDNEXT);
      return true;
    case IDC_LANGEDIT_EDITBUTTON:
      list_.CloseEdit();
      list_.BeginEdit();
      return true;
    case IDC_LANGEDIT_PREVIEW:
      OnPreview();
      return true;
    default:
      return PropertyPage::OnCommand(id, code);
  }
}

std::intptr_t CLangEditPage::WindowProc(std::uint32_t message, std::uintptr_t wParam,
                                        std::intptr_t lParam) {
  if (message == kPsmQuerySiblings) {
    if (wParam == 0) StoreEdits();
    return 0;
  }
  return PropertyPage::WindowProc(message, wParam, lParam);
}

void CLangEditPage::OnLanguageChange() {
  ui::Control* languages = GetDlgItem(IDC_LANGEDIT_LANGUAGE);
  if (languages == nullptr) return;
  const std::string name = languages->GetItemText(languages->GetCurSel());
  if (name.empty() || name == context_.Language()) return;
  int answer = IDNO;
  if (sheet_.IsModified()) {
    answer = sheet_.AskSave();
    if (answer != IDCANCEL) sheet_.SetModified(false);
  }
  if (answer == IDCANCEL) {
    languages->SetCurSel(languages->FindStringExact(-1, context_.Language()));
    return;
  }
  if (answer == IDYES) {
    sheet_.StoreAllEdits();
    if (!sheet_.Save()) {
      // The edits stay, in the language they were made in.
      languages->SetCurSel(languages->FindStringExact(-1, context_.Language()));
      return;
    }
  }
  context_.ChangeLanguage(name);
  Fill();
}

void CLangEditPage::OnNewLanguage() {
  CNewLanguageDlg dlg(context_, TopLevel());
  if (dlg.DoModal() != IDOK) return;
  if (ui::Control* languages = GetDlgItem(IDC_LANGEDIT_LANGUAGE)) {
    languages->SetCurSel(languages->AddString(dlg.Name()));
  }
  OnLanguageChange();
  list_.SetModified(true);
}

void CLangEditPage::OnFind(bool forward) {
  const std::string text = GetDlgItemText(IDC_LANGEDIT_SEARCH);
  if (text.empty()) return;
  list_.Find(IsDlgButtonChecked(IDC_LANGEDIT_TRANSLATED) == 1 ? 1 : 0, text, forward);
}

void CLangEditPage::OnPreview() {
  const std::vector<TranslationItem> items = ItemsWithListTranslations();
  if (shown_ < 0) return;
  const auto index = static_cast<std::size_t>(shown_);
  if (kind_ == Kind::Menus && context_.Menus() != nullptr && index < context_.Menus()->size()) {
    PreviewMenu(context_, (*context_.Menus())[index].id, items, this);
  } else if (kind_ == Kind::Dialogs && context_.Dialogs() != nullptr &&
             index < context_.Dialogs()->size()) {
    PreviewDialog(context_, (*context_.Dialogs())[index].id, items, TopLevel());
  }
}

// ---- CNewLanguageDlg, CMenuPreviewDlg ----------------------------------------------

CNewLanguageDlg::CNewLanguageDlg(CTranslationContext& context, ui::Window* parent)
    : Dialog(IDD_LANGEDIT_NEWLANG, parent, &plat::ThisModule()), context_(context) {}

void CNewLanguageDlg::OnOK() {
  const std::string name = GetDlgItemText(IDC_LANGEDIT_NEWNAME);
  if (name.empty()) return;
  switch (context_.CheckNewLanguageName(name)) {
    case 1:
      Notify(this, IDS_LANGEDIT_EXISTS);
      return;
    case -1:
      Notify(this, IDS_LANGEDIT_INVALID);
      return;
    default:
      name_ = name;
      EndDialog(IDOK);
  }
}

CMenuPreviewDlg::CMenuPreviewDlg(plat::res::MenuTemplate menu, ui::Window* parent)
    : Dialog(IDD_LANGEDIT_MENUPREV, parent, &plat::ThisModule()), menu_(std::move(menu)) {}

bool CMenuPreviewDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  SetMenu(menu_);  // goes with the dialog
  return true;
}

// ---- CLangEditSheet -----------------------------------------------------------------

CLangEditSheet::CLangEditSheet() : PropertySheet(EditorText(IDS_LANGEDIT_TITLE)) {}

void CLangEditSheet::Init(plat::HMODULE module, CTranslationContext& context) {
  module_ = module;
  context_ = &context;
  startLanguage_ = context.Language();
  pages_.clear();
  pages_.push_back(std::make_unique<CLangEditMenu>(context, *this));
  pages_.push_back(std::make_unique<CLangEditText>(context, *this));
  pages_.push_back(std::make_unique<CLangEditDiag>(context, *this));
}

std::intptr_t CLangEditSheet::DoModal() {
  if (context_ == nullptr) return -1;
  const bool menus = !context_->CollectMenus().empty();
  const bool dialogs = !context_->CollectDialogs().empty();
  const bool strings = !context_->CollectStrings().empty();
  flags() &= ~ui::kPshHasHelp;
  for (auto& page : pages_) page->flags() &= ~ui::kPspHasHelp;
  const bool present[] = {menus, strings, dialogs};
  for (CLangEditPage::Kind kind : {CLangEditPage::Kind::Text, CLangEditPage::Kind::Menus,
                                   CLangEditPage::Kind::Dialogs}) {
    for (auto& page : pages_) {
      if (page->PageKind() == kind && present[&page - &pages_[0]]) AddPage(page.get());
    }
  }
  // OK saves the file before the sheet ends (FinishWithOk).
  const std::intptr_t result = PropertySheet::DoModal();
  context_->FreeStrings();
  context_->FreeMenus();
  context_->FreeDialogs();
  for (auto& page : pages_) RemovePage(page.get());
  return result;
}

bool CLangEditSheet::OnInitDialog() {
  PropertySheet::OnInitDialog();
  GetSystemMenu()->InsertMenu(0, MF_BYPOSITION | MF_STRING, kCmdReferenceFile, kReferenceFileCommand);
  flags() |= ui::kPshNoApplyNow;
  SetModified(false);
  return true;
}

CLangEditPage* CLangEditSheet::ActiveEditPage() const {
  return dynamic_cast<CLangEditPage*>(GetActivePage());
}

bool CLangEditSheet::IsModified() const {
  return storedEdits_ || std::any_of(pages_.begin(), pages_.end(),
                     [](const auto& p) { return p->IsWindow() && p->List().IsModified(); });
}

void CLangEditSheet::SetModified(bool modified) {
  if (!modified) storedEdits_ = false;
  for (auto& page : pages_) page->List().SetModified(modified);
}

void CLangEditSheet::StoreAllEdits() {
  for (auto& page : pages_) {
    if (page->IsWindow()) page->SendMessage(kPsmQuerySiblings, 0, 0);
  }
}

int CLangEditSheet::AskSave() {
  std::string text = EditorText(IDS_LANGEDIT_SAVE);
  if (const std::size_t at = text.find("%1"); at != std::string::npos) {
    text.replace(at, 2, context_->Language());
  }
  return ui::MessageBox(this, text, GetWindowText(), MB_YESNOCANCEL | MB_ICONQUESTION);
}

bool CLangEditSheet::OnCommand(int id, int code) {
  if (code != ui::kBnClicked) return PropertySheet::OnCommand(id, code);
  CLangEditPage* page = ActiveEditPage();
  switch (id) {
    case kCmdEndEdit:
      WriteReferenceFile();
      return true;
    case IDOK:
      // The focus goes to the OK button: an open box takes its text first.
      if (referenceBox_.IsOpen()) {
        WriteReferenceFile();
        referenceBox_.Close();
      }
      if (page != nullptr) page->List().OnEditKey(ui::kVkReturn);
      FinishWithOk();
      return true;
    case IDCANCEL:
      // The focus goes to the Cancel button: an open box is dropped.
      OnClose();
      return true;
    case ui::kIdApplyNow:
      // The sheet shows no Apply button; should the command come, the pages
      // apply their edits and the file is saved.
      for (auto& p : pages_) {
        if (p->IsWindow()) p->OnApply();
      }
      Save();
      return true;
    default:
      return PropertySheet::OnCommand(id, code);
  }
}

void CLangEditSheet::OnSysCommand(int id) {
  if (id == kCmdReferenceFile) {
    OpenReferenceBox();
    return;
  }
  PropertySheet::OnSysCommand(id);
}

void CLangEditSheet::OnClose() {
  referenceBox_.Close();
  if (CLangEditPage* page = ActiveEditPage()) page->List().CloseEdit();
  OnCloseRequest();
}

void CLangEditSheet::OnBoxKillFocus() { referenceBox_.Close(); }

bool CLangEditSheet::Save() {
  if (context_->SaveFile()) {
    storedEdits_ = false;
    return true;
  }
  const int error = errno;
  // The edits are in the tables, not in the file: closing still asks.
  storedEdits_ = true;
  ui::MessageBox(this,
                 "The " + context_->Language() + " translations cannot be saved to " +
                     context_->FilePath() + ": " + std::strerror(error) + ".",
                 GetWindowText(), MB_OK | MB_ICONEXCLAMATION);
  return false;
}

void CLangEditSheet::FinishWithOk() {
  if (CLangEditPage* page = ActiveEditPage(); page != nullptr && !page->OnKillActive()) return;
  StoreAllEdits();
  if (!Save()) return;  // the sheet stays open with the edits
  PressOk();
}

void CLangEditSheet::OnCloseRequest() {
  if (IsModified()) {
    const int answer = AskSave();
    if (answer == IDCANCEL) return;
    if (answer == IDYES) {
      for (auto& page : pages_) {
        if (page->IsWindow() && page->List().IsModified()) page->StoreEdits();
      }
      FinishWithOk();
      return;
    }
  }
  if (context_->Language() != startLanguage_) context_->ChangeLanguage(startLanguage_);
  PressCancel();
}

void CLangEditSheet::OpenReferenceBox() {
  CLangEditPage* page = ActiveEditPage();
  if (page == nullptr) return;
  page->List().CloseEdit();
  const int width = GetClientRect().Width();
  referenceBox_.Open(page, {width / 4, 0, width * 3 / 4, kReferenceBoxHeight}, GetFont(), "",
                     [this](int key) {
                       if (key == ui::kVkReturn) SendMessage(ui::kWmCommand, kCmdEndEdit, 0);
                       if (key != ui::kVkReturn && key != ui::kVkEscape) return false;
                       referenceBox_.Close();
                       return true;
                     });
}

void CLangEditSheet::WriteReferenceFile() {
  const std::string name = referenceBox_.Text().substr(0, kMaxFileName);
  if (name.empty() || context_ == nullptr) return;
  const std::string text = ReferenceFileText(*context_);
  std::ofstream out(plat::MapPath(name), std::ios::binary | std::ios::trunc);
  if (!out || !out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) {
    ui::MessageBox(this, "The reference file " + name + " cannot be written.", GetWindowText(),
                   MB_OK | MB_ICONEXCLAMATION);
  }
}

// ---- The reference file ---------------------------------------------------------------

namespace {

class ReferenceText {
 public:
  template <class... Args>
  void Line(const char* format, Args... args) {
    char buf[kMaxReferenceLine + 1];
    std::snprintf(buf, sizeof buf, format, args...);
    text_ += buf;
    text_ += "\r\n";
  }
  void Empty() { text_ += "\r\n"; }
  void Items(const std::vector<TranslationItem>& items) {
    int k = 1;
    for (const TranslationItem& item : items) {
      Line("    %3d - %s", k++, plat::Utf16ToAnsi(item.text).c_str());
      if (item.translation) Line("    ----- %s", plat::Utf16ToAnsi(*item.translation).c_str());
    }
  }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace

std::string ReferenceFileText(const CTranslationContext& context) {
  ReferenceText out;
  out.Line("--- TEXT ---");
  out.Empty();
  int n = 1;
  if (const auto* strings = context.Strings()) {
    for (const TranslationString& s : *strings) {
      out.Line("%3d - %s", n++, s.text.c_str());
      if (s.translation) out.Line("----- %s", s.translation->c_str());
      out.Empty();
    }
  }
  out.Empty();
  out.Empty();
  out.Line("--- MENU ---");
  out.Empty();
  n = 1;
  if (const auto* menus = context.Menus()) {
    for (const TranslationMenu& m : *menus) {
      out.Line("%3d - Id: %d", n++, static_cast<int>(m.id));
      out.Items(m.items);
      out.Empty();
    }
  }
  out.Empty();
  out.Line("--- DIALOG ---");
  out.Empty();
  n = 1;
  if (const auto* dialogs = context.Dialogs()) {
    for (const TranslationDialog& d : *dialogs) {
      const std::string title =
          d.caption.empty() ? EditorText(IDS_LANGEDIT_NOTITLE) : plat::Utf16ToAnsi(d.caption);
      out.Line("%3d - Title: %s", n++, title.c_str());
      out.Items(d.items);
      out.Empty();
    }
  }
  return out.Take();
}

// ---- Previews -------------------------------------------------------------------------

void PreviewDialog(const CTranslationContext& context, std::uint32_t dialogId,
                   const std::vector<TranslationItem>& items, ui::Window* parent) {
  const TemplateCopy copy = PreviewDialogTemplate(context, dialogId, items);
  plat::res::DialogTemplate tpl;
  if (copy.empty() || !plat::res::ParseDialog(copy.data(), copy.size(), tpl)) return;
  const bool previous = EnableTranslationHooks(false);
  ui::Dialog dialog(tpl, parent);
  dialog.DoModal();
  EnableTranslationHooks(previous);
}

void PreviewMenu(const CTranslationContext& context, std::uint32_t menuId,
                 const std::vector<TranslationItem>& items, ui::Window* page) {
  const TemplateCopy copy = PreviewMenuTemplate(context, menuId, items);
  plat::res::MenuTemplate menu;
  if (copy.empty() || !plat::res::ParseMenu(copy.data(), copy.size(), menu)) return;
  const bool previous = EnableTranslationHooks(false);
  if (!menu.items.empty() && !menu.items.front().text.empty()) {
    // A menu bar: the preview dialog with the menu as its menu bar.
    CMenuPreviewDlg dialog(std::move(menu), page != nullptr ? page->TopLevel() : nullptr);
    dialog.DoModal();
  } else if (!menu.items.empty()) {
    // A pop-up menu resource: its first pop-up, centred on the page.
    ui::Point centre{0, 0};
    if (page != nullptr) {
      const ui::Rect r = page->GetWindowRect();
      centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    ui::TrackPopupMenu(menu.items.front().children, ui::kTpmCenterAlign | ui::kTpmReturnCmd, centre, page, menuId);
  }
  EnableTranslationHooks(previous);
}

// ---- The context's editor ------------------------------------------------------------

int CTranslationContext::RunEditor() {
  CLangEditSheet sheet;
  sheet.Init(module_, *this);
  sheet.flags() &= ~ui::kPshHasHelp;
  const std::intptr_t result = sheet.DoModal();
  if (result == IDOK) StoreLanguage();
  return static_cast<int>(result);
}
