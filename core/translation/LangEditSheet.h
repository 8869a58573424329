// The Language Editor: a property sheet "Language Editor" with the pages
// Text, Menus and Dialogs (those with content), each listing untranslated
// texts beside their translations, with language choice, new languages,
// search, previews and the reference file.  Edits go into the context's
// tables and are written to the translation file when the operator confirms.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <plat/ui.h>

#include "translation/LangEditList.h"
#include "translation/TranslationText.h"

class CTranslationContext;
class CLangEditSheet;

// Command of the sheet's system menu that asks for a reference file name.
enum : int { kCmdReferenceFile = 10 };
// The sheet's query to its pages (stores their edits when wParam is 0).
enum : std::uint32_t { kPsmQuerySiblings = 0x046C };

// One page; Text, Menus and Dialogs differ by their template, list and drop-down.
class CLangEditPage : public plat::ui::PropertyPage {
 public:
  enum class Kind { Text, Menus, Dialogs };
  CLangEditPage(Kind kind, CTranslationContext& context, CLangEditSheet& sheet);

  Kind PageKind() const { return kind_; }
  CLangEditList& List() { return list_; }
  // Languages, menus or dialogs and rows from the context's tables.
  void Fill();
  // Shows menu or dialog `index` (storing the edits of the one shown).
  void ShowItem(int index);
  // The list's translations into the context's tables; the list is then unmodified.
  void StoreEdits();
  // The items of the shown menu or dialog with the translations in the list.
  std::vector<TranslationItem> ItemsWithListTranslations() const;

  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override;
  bool OnApply() override;
  void OnOK() override;
  bool OnCommand(int id, int code) override;
  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;

 private:
  void OnLanguageChange();
  void OnNewLanguage();
  void OnFind(bool forward);
  void OnPreview();

  Kind kind_;
  CTranslationContext& context_;
  CLangEditSheet& sheet_;
  CLangEditList list_;
  int shown_ = -1;  // the menu or dialog shown
};

class CLangEditText : public CLangEditPage {
 public:
  CLangEditText(CTranslationContext& c, CLangEditSheet& s) : CLangEditPage(Kind::Text, c, s) {}
};
class CLangEditMenu : public CLangEditPage {
 public:
  CLangEditMenu(CTranslationContext& c, CLangEditSheet& s) : CLangEditPage(Kind::Menus, c, s) {}
};
class CLangEditDiag : public CLangEditPage {
 public:
  CLangEditDiag(CTranslationContext& c, CLangEditSheet& s) : CLangEditPage(Kind::Dialogs, c, s) {}
};

// Dialog 30754: the name of a new language.
class CNewLanguageDlg : public plat::ui::Dialog {
 public:
  CNewLanguageDlg(CTranslationContext& context, plat::ui::Window* parent);
  const std::string& Name() const { return name_; }
  void OnOK() override;

 private:
  CTranslationContext& context_;
  std::string name_;
};

// Dialog 30755: shows a menu as its menu bar.
class CMenuPreviewDlg : public plat::ui::Dialog {
 public:
  CMenuPreviewDlg(plat::res::MenuTemplate menu, plat::ui::Window* parent);
  const plat::res::MenuTemplate& Menu() const { return menu_; }
  // The menu becomes the dialog's menu bar.
  bool OnInitDialog() override;

 private:
  plat::res::MenuTemplate menu_;
};

class CLangEditSheet : public plat::ui::PropertySheet {
 public:
  CLangEditSheet();
  // Hands the module and the context to the pages; the context's language
  // is the language at start.
  void Init(plat::HMODULE module, CTranslationContext& context);
  // Collects the tables, adds the pages with content, runs the sheet and
  // saves the file when it ends with OK.
  std::intptr_t DoModal() override;
  bool OnInitDialog() override;
  bool OnCommand(int id, int code) override;
  // "C&reate reference file" of the system menu asks for the file's name.
  void OnSysCommand(int id) override;
  void OnClose() override;
  // The reference-file box lost the focus: dropped.
  void OnBoxKillFocus();

  // Whether there are edits not saved: a modified list, or edits a page
  // stored into the tables since the last save (leaving a page stores them).
  bool IsModified() const;
  void SetModified(bool modified);
  void NoteStoredEdits() { storedEdits_ = true; }
  // Every created page stores its edits (the sibling query with 0).
  void StoreAllEdits();
  // Writes the translation file; when it cannot be written the operator
  // is told why and false comes back (the edits stay in the tables).
  bool Save();
  // Asks 65105 with the current language: IDYES, IDNO or IDCANCEL.
  int AskSave();
  CTranslationContext& Context() { return *context_; }
  const std::string& StartLanguage() const { return startLanguage_; }

 private:
  void OnCloseRequest();
  // The pages store their edits and the file is written; only then does
  // the sheet end with OK.
  void FinishWithOk();
  void OpenReferenceBox();
  void WriteReferenceFile();
  CLangEditPage* ActiveEditPage() const;

  CTranslationContext* context_ = nullptr;
  plat::HMODULE module_ = nullptr;
  std::string startLanguage_;
  std::vector<std::unique_ptr<CLangEditPage>> pages_;  // Menus, Text, Dialogs
  CLangEditBox referenceBox_;
  bool storedEdits_ = false;
};

// The reference file's text (CR LF line ends) from the context's tables.
std::string ReferenceFileText(const CTranslationContext& context);

// The editor's previews: the dialog or menu with the translations being
// edited, translation switched off while it shows.
void PreviewDialog(const CTranslationContext& context, std::uint32_t dialogId,
                   const std::vector<TranslationItem>& items, plat::ui::Window* parent);
void PreviewMenu(const CTranslationContext& context, std::uint32_t menuId,
                 const std::vector<TranslationItem>& items, plat::ui::Window* page);
