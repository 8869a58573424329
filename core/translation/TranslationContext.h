// One module's translation state: its translation file with the index, its
// own dialog ids (to recognise its dialog templates) and, while the editor
// runs, the three tables of everything translatable in the module.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <plat/module.h>

#include "translation/ApiHooks.h"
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

// The English name of the system's default language ("English", "German",
// ...), from the locale environment (LC_ALL, else LANG); "English" when it
// names no language known here.
std::string SystemLanguageName();

class CTranslationContext {
 public:
  CTranslationContext() = default;
  ~CTranslationContext() { Free(); }
  CTranslationContext(CTranslationContext&&) = default;
  CTranslationContext& operator=(CTranslationContext&&) = default;

  // Starts the context of a module: installs the hooks (hostHooks: the
  // context was registered through the manager), finds the Language folder
  // beside the module file (modulePath, else the module's own path; created
  // when missing), takes the language from key Language of section
  // Translation of the settings file (empty: the driver's profile; an empty
  // value becomes the system's language name and is written back), and reads
  // the translation file "<folder>\<language>_<module>.ltf".
  void Init(plat::HMODULE module, const char* settingsFile, const char* modulePath,
            bool hostHooks = true);
  // Removes the hooks and releases the tables and lists.
  void Free();
  // The lock of the list the context lives in (null: none).  Changes to what
  // the resource hooks read (language, file index) are made under it.
  void SetGuard(std::recursive_mutex* guard) { guard_ = guard; }

  // Binds the context to a module and its translation file (a host path):
  // takes the module's own dialog ids and reads the file's index.
  void Attach(plat::HMODULE module, std::string filePath);

  // ---- Languages ----
  // Makes another language current: its file and index, and the translations
  // of the tables that are loaded.
  void ChangeLanguage(std::string_view language);
  // The languages with a translation file for this module, plus the current
  // one, sorted without case.
  const std::vector<std::string>& ListLanguages();
  void FreeLanguageList() { languages_.reset(); }
  // 1: the language exists (any case); -1: no translation file of that name
  // can be created; 0: the name can be used.  Leaves no file behind.
  int CheckNewLanguageName(std::string_view name);
  // Runs the Language Editor; on OK the current language is stored in the
  // settings.  The sheet's result.
  int RunEditor();
  // Writes the current language to key Language of section Translation.
  bool StoreLanguage() const;

  const std::string& Language() const { return language_; }
  const std::string& LanguageFolder() const { return languageFolder_; }
  const std::string& ModuleName() const { return moduleName_; }
  // "<language folder>\<language>_<module name>.ltf", as the system writes it.
  const std::string& FilePath() const { return filePath_; }
  // The settings file the language is kept in (the driver's profile when none was given).
  std::string SettingsFile() const;
  const std::optional<std::string>& GivenSettingsFile() const { return settingsFile_; }
  bool HostHooks() const { return hostHooks_; }
  const CApiHooks& Hooks() const { return hooks_; }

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
  // The tables as loaded (null: not collected).
  const std::vector<TranslationString>* Strings() const { return strings_ ? &*strings_ : nullptr; }
  const std::vector<TranslationMenu>* Menus() const { return menus_ ? &*menus_ : nullptr; }
  const std::vector<TranslationDialog>* Dialogs() const { return dialogs_ ? &*dialogs_ : nullptr; }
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

  std::string BuildFilePath(std::string_view language) const;

  // Held while the hooks' view changes (a null guard locks nothing).
  std::unique_lock<std::recursive_mutex> Guard() const {
    return guard_ != nullptr ? std::unique_lock<std::recursive_mutex>(*guard_)
                             : std::unique_lock<std::recursive_mutex>();
  }

  plat::HMODULE module_ = nullptr;
  std::recursive_mutex* guard_ = nullptr;
  std::optional<std::string> settingsFile_;
  std::optional<std::string> modulePath_;
  std::string language_;
  std::string languageFolder_;
  std::string moduleName_;
  std::string filePath_;
  bool hostHooks_ = false;
  CApiHooks hooks_;
  std::optional<std::vector<std::string>> languages_;
  CTranslationFile file_;
  std::vector<std::uint32_t> ownDialogIds_;
  std::optional<std::vector<TranslationString>> strings_;
  std::optional<std::vector<TranslationMenu>> menus_;
  std::optional<std::vector<TranslationDialog>> dialogs_;
};
