// One module's translation state: its translation file with the index, its
// own dialog ids (to recognise its dialog templates) and, while the editor
// runs, the three tables of everything translatable in the module.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <plat/module.h>

#include "translation/TranslationFile.h"
#include "translation/TranslationText.h"

// The ids of a module's menus, dialogs and non-empty strings, each sorted
// ascending without duplicates.  Resources named by text have no id and are
// left out.
struct ResourceInventory {
  std::vector<std::uint32_t> menus;
  std::vector<std::uint32_t> dialogs;
  std::vector<std::uint32_t> strings;
};
ResourceInventory TakeResourceInventory(plat::HMODULE module);

class CTranslationContext {
 public:
  // Binds the context to a module and its translation file (a host path):
  // takes the module's own dialog ids and reads the file's index.
  void Attach(plat::HMODULE module, std::string filePath);

  plat::HMODULE Module() const { return module_; }
  const CTranslationFile& File() const { return file_; }
  const std::vector<std::uint32_t>& OwnDialogIds() const { return ownDialogIds_; }

  // ---- The translation file ----
  // Writes the tables (collecting those not loaded yet) to the file and
  // reads its index again.  False when the file cannot be written.
  bool SaveFile();
  void ReadIndex() { file_.ReadIndex(); }
  std::u16string LookupMenuText(std::uint32_t menuId, std::u16string_view text) const {
    return file_.LookupMenuText(menuId, text);
  }
  std::u16string LookupDialogText(std::uint32_t dialogId, std::u16string_view caption,
                                  std::u16string_view text) const {
    return file_.LookupDialogText(dialogId, caption, text);
  }
  std::string LookupString(std::string_view text) const { return file_.LookupString(text); }

  // ---- The tables (escaped texts), the editor's state ----
  // Each frees an earlier table of its kind and builds it from the module's
  // resources with the translations of the file.
  const std::vector<TranslationString>& CollectStrings();
  const std::vector<TranslationMenu>& CollectMenus();
  const std::vector<TranslationDialog>& CollectDialogs();
  void FreeStrings() { strings_.reset(); }
  void FreeMenus() { menus_.reset(); }
  void FreeDialogs() { dialogs_.reset(); }
  // Replaces the translations of the loaded tables by those of the file.
  void ReloadTranslations();

  // Rows out of range are ignored.  An empty text clears the translation.
  void SetStringTranslation(std::size_t row, std::string_view text);
  void ClearStringTranslation(std::size_t row);
  void SetMenuTranslation(std::size_t menuRow, std::size_t itemRow, std::u16string_view text);
  void ClearMenuTranslation(std::size_t menuRow, std::size_t itemRow);
  void SetDialogTranslation(std::size_t dialogRow, std::size_t itemRow, std::u16string_view text);
  void ClearDialogTranslation(std::size_t dialogRow, std::size_t itemRow);

 private:
  void LoadStringTranslations(const TranslationFileContents& contents);
  void LoadMenuTranslations(const TranslationFileContents& contents);
  void LoadDialogTranslations(const TranslationFileContents& contents);

  plat::HMODULE module_ = nullptr;
  CTranslationFile file_;
  std::vector<std::uint32_t> ownDialogIds_;
  std::optional<std::vector<TranslationString>> strings_;
  std::optional<std::vector<TranslationMenu>> menus_;
  std::optional<std::vector<TranslationDialog>> dialogs_;
};
