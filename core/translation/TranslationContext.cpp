/*
 * Holds the editable translation tables of one module and ties them to the module's resources and
 * to the translation file of the chosen language. Init works out the language folder, module name
 * and language, which together form the file path, and Attach points the file object at it. The
 * Collect methods list the module's own texts, escaped and without repeats, and fill in what the
 * file already translates. The setters change rows of those tables and SaveFile writes all three.
 * A table is absent until collected, and the loaders, setters and ReloadTranslations skip one that
 * is absent.
 */
#include "translation/TranslationContext.h"

#include <fcntl.h>
#include <unistd.h>

#include <plat/home.h>
#include <plat/profile.h>
#include <plat/resource.h>
#include <plat/text.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include "translation/TranslatedTemplates.h"

namespace {

constexpr int kLoadBuffer = 256;  // characters a table text is loaded with

void SortUnique(std::vector<std::uint32_t>& ids) {
  std::sort(ids.begin(), ids.end());
  // std::unique only drops equal neighbours, so the sort has to come first.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// The ids of the non-empty strings of one 16-string block.
void AddStringIds(const plat::res::Resource& block, std::vector<std::uint32_t>& ids) {
  std::vector<std::u16string> texts;
  // Block numbers start at 1; a 0 would wrap in the subtraction below.
  if (block.name.num == 0 || !plat::res::ParseStringBlock(block.data, block.size, texts)) return;
  // Block n holds the ids from (n - 1) * 16 on, so block 7 covers 96 to 111.
  const std::uint32_t first = (static_cast<std::uint32_t>(block.name.num) - 1) * 16;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (!texts[k].empty()) ids.push_back(first + static_cast<std::uint32_t>(k));
  }
}

// Sorts entries by their raw text, drops repeated texts and escapes the rest.
template <class Entry>
void SortAndEscape(std::vector<Entry>& entries) {
  // Sorting and comparing use the raw texts, so escape sequences do not affect the order. The
  // Collect methods call this before any translation is loaded, so dropping a repeat loses
  // nothing.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.text < b.text; });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const Entry& a, const Entry& b) { return a.text == b.text; }),
                entries.end());
  for (Entry& entry : entries) entry.text = Escape(entry.text);
}

std::span<const std::uint8_t> Bytes(const plat::res::Resource& res) { return {res.data, res.size}; }

const plat::res::Resource* FindById(plat::HMODULE module, std::uint16_t type, std::uint32_t id) {
  return plat::res::Find(module, type, plat::res::Id(static_cast<std::uint16_t>(id)));
}

// Gives the items of the file record their translations in the table's items.
void LoadItems(const TranslationFileRecord& rec, std::vector<TranslationItem>& items) {
  for (const TranslationFileItem& fileItem : rec.items) {
    if (fileItem.translation.empty()) continue;
    for (TranslationItem& item : items) {
      // The table is escaped and the file is raw, hence the conversion on each side. Texts within
      // one table are unique, so the first match is the only one.
      if (Unescape(item.text) == fileItem.text) {
        item.translation = Escape(fileItem.translation);
        break;
      }
    }
  }
}

template <class Entry>
Entry* Row(std::optional<std::vector<Entry>>& table, std::size_t row) {
  // Gives null both for a table not collected yet and for a row out of range, which turns the
  // setters into no-ops. The pointer is good only until the table is rebuilt.
  return table && row < table->size() ? &(*table)[row] : nullptr;
}

template <class Entry>
TranslationItem* ItemRow(std::optional<std::vector<Entry>>& table, std::size_t row, std::size_t item) {
  Entry* entry = Row(table, row);
  return entry != nullptr && item < entry->items.size() ? &entry->items[item] : nullptr;
}

template <class Text>
void SetTranslation(std::optional<Text>& translation, Text text) {
  // An empty text means no translation, so an empty string is not stored as one.
  if (text.empty()) {
    translation.reset();
  } else {
    translation = std::move(text);
  }
}

constexpr char kSection[] = "Translation";
constexpr char kKey[] = "Language";
constexpr std::size_t kMaxLanguage = 260;  // characters of the stored language name
constexpr char kExtension[] = "ltf";

std::string Trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(b, e - b + 1));
}

// Characters the system refuses in a file name.
bool ValidFileName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    // With c unsigned, bytes from 0x80 up pass the control-character test and are accepted. A zero
    // byte is refused by that test before strchr, which would otherwise match its own terminator.
    if (c < 0x20 || std::strchr("\\/:*?\"<>|", c) != nullptr) return false;
  }
  return true;
}

// Whether the host file exists and its first `header` bytes can be read and
// start with "TRAN".
bool StartsWithMagic(const std::string& hostPath, std::size_t header) {
  std::ifstream in(hostPath, std::ios::binary);
  std::string head(header, '\0');
  // A missing file and one shorter than the header both fail this read.
  if (!in.read(head.data(), static_cast<std::streamsize>(header))) return false;
  return head.compare(0, 4, "TRAN") == 0;
}

bool LessNoCase(const std::string& a, const std::string& b) {
  return plat::ToUpper(a) < plat::ToUpper(b);
}

}  // namespace

std::string SystemLanguageName() {
  static const struct {
    const char* code;
    const char* name;
  } kNames[] = {
      {"en", "English"},    {"de", "German"},     {"fr", "French"},    {"es", "Spanish"},
      {"it", "Italian"},    {"nl", "Dutch"},      {"pt", "Portuguese"}, {"sv", "Swedish"},
      {"da", "Danish"},     {"fi", "Finnish"},    {"nb", "Norwegian"}, {"no", "Norwegian"},
      {"pl", "Polish"},     {"cs", "Czech"},      {"hu", "Hungarian"}, {"ru", "Russian"},
      {"ja", "Japanese"},   {"zh", "Chinese"},    {"ko", "Korean"},    {"tr", "Turkish"},
      {"el", "Greek"},
  };
  std::string code;
  for (const char* var : {"LC_ALL", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') {
      code = v;
      break;
    }
  }
  // Keeps the part before territory, encoding or modifier: "de_DE.UTF-8" becomes "de" and gives
  // "German". An unset locale or a code not in the table, such as "C", ends at "English".
  code = plat::ToLower(code.substr(0, code.find_first_of("_.@")));
  for (const auto& n : kNames) {
    if (code == n.code) return n.name;
  }
  return "English";
}

ResourceInventory TakeResourceInventory(plat::HMODULE module) {
  ResourceInventory inv;
  if (module == nullptr) return inv;
  for (const plat::res::Resource& res : plat::res::Enumerate(module)) {
    // The tables identify resources by number, so those with a named type or name are left out.
    if (!res.type.IsNumber() || !res.name.IsNumber()) continue;
    switch (res.type.num) {
      case plat::res::kMenu:
        inv.menus.push_back(res.name.num);
        break;
      case plat::res::kDialog:
        inv.dialogs.push_back(res.name.num);
        break;
      case plat::res::kString:
        // A string resource is a block of 16 texts, so its name is a block number and has to be
        // expanded into string ids.
        AddStringIds(res, inv.strings);
        break;
      default:
        break;
    }
  }
  SortUnique(inv.menus);
  SortUnique(inv.dialogs);
  SortUnique(inv.strings);
  return inv;
}

void CTranslationContext::Init(plat::HMODULE module, const char* settingsFile,
                               const char* modulePath, bool hostHooks) {
  module_ = module;
  hostHooks_ = hostHooks;
  hooks_.Install(module, hostHooks);
  settingsFile_.reset();
  modulePath_.reset();
  // Both paths are copied, so the caller's buffers need not outlive this call. A null settings
  // path leaves SettingsFile to choose the profile name.
  if (settingsFile != nullptr) settingsFile_ = settingsFile;
  if (modulePath != nullptr) modulePath_ = modulePath;

  // The module file: the given path, else the module's own (up to 256 characters).
  std::string file = modulePath_ ? *modulePath_ : plat::ModulePath(module).substr(0, 256);
  const std::size_t slash = file.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  // Cuts at the last dot only, so "a.b.dll" becomes "a.b".
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);

  // For the module "C:\App\Foo.exe" this is "C:\App\Language", and with the language German the
  // file becomes "C:\App\Language\German_foo.ltf". Folder and module name must both be set before
  // BuildFilePath is called.
  languageFolder_ = folder + "Language";
  std::error_code ec;
  // The error code is ignored, so a folder that cannot be created does not stop Init.
  std::filesystem::create_directory(plat::MapPath(languageFolder_), ec);
  moduleName_ = plat::ToLower(name);

  std::string language =
      plat::profile::GetString(kSection, kKey, "", SettingsFile()).substr(0, kMaxLanguage);
  language = Trim(language);
  // A missing or blank setting is replaced by the system language and written back, so the next
  // start finds it stored.
  if (language.empty()) {
    language = SystemLanguageName();
    // Set before the call because StoreLanguage writes the member, not the local variable.
    language_ = language;
    StoreLanguage();
  }
  language_ = language;
  filePath_ = BuildFilePath(language_);
  Attach(module, plat::MapPath(filePath_));
}

void CTranslationContext::Free() {
  hooks_.Uninstall();
  FreeStrings();
  FreeMenus();
  FreeDialogs();
  FreeLanguageList();
}

std::string CTranslationContext::SettingsFile() const {
  // An empty settings path counts as none given.
  if (settingsFile_ && !settingsFile_->empty()) return *settingsFile_;
  // The profile name (a bare name stands for a file in the system folder).
  return plat::profile::ModuleProfileName(&plat::ThisModule());
}

// ChangeLanguage does not call this, so a switch of language reaches the settings only through a
// separate call.
bool CTranslationContext::StoreLanguage() const {
  return plat::profile::WriteString(kSection, kKey, language_, SettingsFile());
}

std::string CTranslationContext::BuildFilePath(std::string_view language) const {
  return languageFolder_ + "\\" + std::string(language) + "_" + moduleName_ + "." + kExtension;
}

// Switches path, index and translations under one guard. The order matters: ReadIndex and
// ReloadTranslations both work on the file set just before. Edits not saved by then are lost,
// because the reload clears them.
void CTranslationContext::ChangeLanguage(std::string_view language) {
  const auto guard = Guard();
  language_ = std::string(language);
  filePath_ = BuildFilePath(language_);
  file_.SetPath(plat::MapPath(filePath_));
  file_.ReadIndex();
  ReloadTranslations();
}

const std::vector<std::string>& CTranslationContext::ListLanguages() {
  std::vector<std::string> names;
  const std::string suffix = "_" + moduleName_ + "." + kExtension;
  bool current = false;
  std::error_code ec;
  // A folder that cannot be read sets ec and ends the loop, leaving just the current language in
  // the list.
  for (std::filesystem::directory_iterator it(plat::MapPath(languageFolder_), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    // The first test drops a name that is nothing but the suffix, which would give an empty
    // language, and keeps the subtraction from wrapping. With the suffix "_foo.ltf",
    // "German_foo.ltf" gives "German".
    if (file.size() <= suffix.size() ||
        !plat::EqualNoCase(std::string_view(file).substr(file.size() - suffix.size()), suffix)) {
      continue;
    }
    if (!StartsWithMagic(it->path().string(), CTranslationFile::kHeaderSize)) continue;
    std::string language = file.substr(0, file.size() - suffix.size());
    if (plat::EqualNoCase(language, language_)) current = true;
    names.push_back(std::move(language));
  }
  // The current language is listed even before it has a file, so the list is not empty.
  if (!current) names.insert(names.begin(), language_);
  std::stable_sort(names.begin(), names.end(), LessNoCase);
  languages_ = std::move(names);
  return *languages_;
}

// Returns 1 for a language already listed, 0 for a name that can be used and -1 for one that
// cannot. The current language counts as listed even without a file.
int CTranslationContext::CheckNewLanguageName(std::string_view name) {
  const bool listed = languages_.has_value();
  const std::vector<std::string>& languages = listed ? *languages_ : ListLanguages();
  bool exists = false;
  for (const std::string& l : languages) exists = exists || plat::EqualNoCase(l, name);
  // Puts back the state found on entry. `languages` must not be used after this, so the search is
  // finished first.
  if (!listed) FreeLanguageList();
  if (exists) return 1;
  // Has to come before the path is built: a backslash in the name would otherwise point outside
  // the language folder.
  if (!ValidFileName(name)) return -1;
  // A probe file shows whether the translation file can be created; a file
  // that is already there (not a translation) is left as it is.
  const std::string host = plat::MapPath(BuildFilePath(name));
  // O_EXCL makes the call fail with EEXIST when the file is there, so the unlink below removes
  // only a file created here.
  const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(host.c_str());
    return 0;
  }
  // Other errors, such as a missing folder or no permission, mean the translation file could not
  // be created either.
  if (errno != EEXIST) return -1;
  std::error_code ec;
  return std::filesystem::is_regular_file(host, ec) && ::access(host.c_str(), W_OK) == 0 ? 0 : -1;
}

void CTranslationContext::Attach(plat::HMODULE module, std::string filePath) {
  module_ = module;
  file_.SetPath(std::move(filePath));
  ownDialogIds_ = TakeResourceInventory(module).dialogs;
  // Reads the index of the file named by SetPath above, so it cannot be moved before that call.
  file_.ReadIndex();
}

bool CTranslationContext::SaveFile() {
  const auto guard = Guard();
  // Write needs all three tables, so missing ones are collected now. Collecting also loads what
  // the file holds for them, so saving after editing only the menus keeps the stored dialog and
  // string translations. It must happen before the file is rewritten.
  if (!menus_) CollectMenus();
  if (!dialogs_) CollectDialogs();
  if (!strings_) CollectStrings();
  return file_.Write(*menus_, *dialogs_, *strings_);
}

const std::vector<TranslationString>& CTranslationContext::CollectStrings() {
  std::vector<TranslationString> table;
  // Ids with the same text end up sharing one row, since rows are told apart by text and not by
  // id.
  for (std::uint32_t id : TakeResourceInventory(module_).strings) {
    char buf[kLoadBuffer];
    const int n = plat::res::LoadString(module_, id, buf, kLoadBuffer);
    if (n > 0) table.push_back({std::string(buf, static_cast<std::size_t>(n)), std::nullopt});
  }
  SortAndEscape(table);
  // Stored before loading, because LoadStringTranslations works on the member. Collecting again
  // replaces the table, and with it any edits not yet saved.
  strings_ = std::move(table);
  TranslationFileContents contents;
  if (file_.ReadContents(contents)) LoadStringTranslations(contents);
  return *strings_;
}

const std::vector<TranslationMenu>& CTranslationContext::CollectMenus() {
  std::vector<TranslationMenu> table;
  for (std::uint32_t id : TakeResourceInventory(module_).menus) {
    const plat::res::Resource* res = FindById(module_, plat::res::kMenu, id);
    if (res == nullptr) continue;
    TranslationMenu menu{id, {}};
    const auto collect = [&](std::u16string_view s) {
      menu.items.push_back({std::u16string(s), std::nullopt});
      return std::u16string(s);
    };
    // Used here as a parser only: the callback records each text, the text it returns goes nowhere
    // as there is no output, and a template that fails the walk gets no row.
    if (RewriteMenuTemplate(Bytes(*res), collect, nullptr) == 0) continue;
    SortAndEscape(menu.items);
    table.push_back(std::move(menu));
  }
  menus_ = std::move(table);
  TranslationFileContents contents;
  if (file_.ReadContents(contents)) LoadMenuTranslations(contents);
  return *menus_;
}

const std::vector<TranslationDialog>& CTranslationContext::CollectDialogs() {
  std::vector<TranslationDialog> table;
  for (std::uint32_t id : TakeResourceInventory(module_).dialogs) {
    const plat::res::Resource* res = FindById(module_, plat::res::kDialog, id);
    if (res == nullptr) continue;
    TranslationDialog dialog{id, {}, {}};
    DialogTemplateEdits collect;
    collect.caption = [&](std::u16string_view s) {
      dialog.caption = s;
      // The caption is also an item, so it can be translated like the control texts, while
      // dialog.caption stays behind to name and match the dialog.
      dialog.items.push_back({std::u16string(s), std::nullopt});
      return std::u16string(s);
    };
    collect.control = [&](std::u16string_view s) {
      dialog.items.push_back({std::u16string(s), std::nullopt});
      return std::u16string(s);
    };
    if (RewriteDialogTemplate(Bytes(*res), collect, nullptr) == 0) continue;
    SortAndEscape(dialog.items);
    table.push_back(std::move(dialog));
  }
  // Captioned dialogs by caption, then those without one (each in id order).
  std::stable_sort(table.begin(), table.end(),
                   [](const TranslationDialog& a, const TranslationDialog& b) {
                     // Puts "About" and "Open" in that order ahead of a dialog without a caption.
                     // Two captionless dialogs compare as equal, and the stable sort then keeps
                     // them in the id order of the inventory.
                     if (a.caption.empty() || b.caption.empty()) {
                       return !a.caption.empty() && b.caption.empty();
                     }
                     return a.caption < b.caption;
                   });
  // Escaped only after sorting, so the order follows the raw captions.
  for (TranslationDialog& dialog : table) dialog.caption = Escape(dialog.caption);
  dialogs_ = std::move(table);
  TranslationFileContents contents;
  if (file_.ReadContents(contents)) LoadDialogTranslations(contents);
  return *dialogs_;
}

void CTranslationContext::LoadStringTranslations(const TranslationFileContents& contents) {
  if (!strings_) return;
  // Maps raw text to row, so the file's entries are matched without a scan of the table for each
  // of them.
  std::unordered_map<std::string, std::size_t> rows;
  for (std::size_t i = 0; i < strings_->size(); ++i) rows.emplace(Unescape((*strings_)[i].text), i);
  for (const TranslationFileString& entry : contents.strings) {
    const auto it = rows.find(entry.text);
    // Entries whose text the module no longer has are ignored, and an empty translation does not
    // overwrite a row.
    if (it == rows.end() || entry.translation.empty()) continue;
    (*strings_)[it->second].translation = Escape(entry.translation);
  }
}

void CTranslationContext::LoadMenuTranslations(const TranslationFileContents& contents) {
  if (!menus_) return;
  for (const TranslationFileRecord& rec : contents.menus) {
    for (TranslationMenu& menu : *menus_) {
      if (menu.id == rec.id) {
        LoadItems(rec, menu.items);
        break;
      }
    }
  }
}

void CTranslationContext::LoadDialogTranslations(const TranslationFileContents& contents) {
  if (!dialogs_) return;
  for (const TranslationFileRecord& rec : contents.dialogs) {
    for (TranslationDialog& dialog : *dialogs_) {
      // Id and caption must both match, so a record for an id whose caption has since changed is
      // not applied.
      if (dialog.id == rec.id && Unescape(dialog.caption) == rec.caption) {
        LoadItems(rec, dialog.items);
        break;
      }
    }
  }
}

// Clears every translation first; otherwise rows the new file does not cover would keep the old
// language. The rows themselves stay, so row numbers held by a caller remain valid. If the file
// cannot be read, the tables are left untranslated.
void CTranslationContext::ReloadTranslations() {
  if (strings_) {
    for (TranslationString& s : *strings_) s.translation.reset();
  }
  if (menus_) {
    for (TranslationMenu& m : *menus_) {
      for (TranslationItem& i : m.items) i.translation.reset();
    }
  }
  if (dialogs_) {
    for (TranslationDialog& d : *dialogs_) {
      for (TranslationItem& i : d.items) i.translation.reset();
    }
  }
  TranslationFileContents contents;
  if (!file_.ReadContents(contents)) return;
  LoadStringTranslations(contents);
  LoadMenuTranslations(contents);
  LoadDialogTranslations(contents);
}

// Expects the text in escaped form, as the loaders store it. An empty text clears the translation,
// and a row out of range is ignored.
void CTranslationContext::SetStringTranslation(std::size_t row, std::string_view text) {
  if (TranslationString* s = Row(strings_, row)) SetTranslation(s->translation, std::string(text));
}
void CTranslationContext::ClearStringTranslation(std::size_t row) {
  if (TranslationString* s = Row(strings_, row)) s->translation.reset();
}
void CTranslationContext::SetMenuTranslation(std::size_t menuRow, std::size_t itemRow,
                                             std::u16string_view text) {
  // Two checks in one: the menu row, then the item within it. The rows are those of the last
  // CollectMenus call.
  if (TranslationItem* i = ItemRow(menus_, menuRow, itemRow)) {
    SetTranslation(i->translation, std::u16string(text));
  }
}
void CTranslationContext::ClearMenuTranslation(std::size_t menuRow, std::size_t itemRow) {
  if (TranslationItem* i = ItemRow(menus_, menuRow, itemRow)) i->translation.reset();
}
void CTranslationContext::SetDialogTranslation(std::size_t dialogRow, std::size_t itemRow,
                                               std::u16string_view text) {
  // Dialog rows follow the caption order made by CollectDialogs, not the ids.
  if (TranslationItem* i = ItemRow(dialogs_, dialogRow, itemRow)) {
    SetTranslation(i->translation, std::u16string(text));
  }
}
void CTranslationContext::ClearDialogTranslation(std::size_t dialogRow, std::size_t itemRow) {
  if (TranslationItem* i = ItemRow(dialogs_, dialogRow, itemRow)) i->translation.reset();
}
