#include "translation/TranslationContext.h"

#include <plat/resource.h>

#include <algorithm>
#include <unordered_map>

#include "translation/TranslatedTemplates.h"

namespace {

constexpr int kLoadBuffer = 256;  // characters a table text is loaded with

void SortUnique(std::vector<std::uint32_t>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// The ids of the non-empty strings of one 16-string block.
void AddStringIds(const plat::res::Resource& block, std::vector<std::uint32_t>& ids) {
  std::vector<std::u16string> texts;
  if (block.name.num == 0 || !plat::res::ParseStringBlock(block.data, block.size, texts)) return;
  const std::uint32_t first = (static_cast<std::uint32_t>(block.name.num) - 1) * 16;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (!texts[k].empty()) ids.push_back(first + static_cast<std::uint32_t>(k));
  }
}

// Sorts entries by their raw text, drops repeated texts and escapes the rest.
template <class Entry>
void SortAndEscape(std::vector<Entry>& entries) {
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
      if (Unescape(item.text) == fileItem.text) {
        item.translation = Escape(fileItem.translation);
        break;
      }
    }
  }
}

template <class Entry>
Entry* Row(std::optional<std::vector<Entry>>& table, std::size_t row) {
  return table && row < table->size() ? &(*table)[row] : nullptr;
}

template <class Entry>
TranslationItem* ItemRow(std::optional<std::vector<Entry>>& table, std::size_t row, std::size_t item) {
  Entry* entry = Row(table, row);
  return entry != nullptr && item < entry->items.size() ? &entry->items[item] : nullptr;
}

template <class Text>
void SetTranslation(std::optional<Text>& translation, Text text) {
  if (text.empty()) {
    translation.reset();
  } else {
    translation = std::move(text);
  }
}

}  // namespace

ResourceInventory TakeResourceInventory(plat::HMODULE module) {
  ResourceInventory inv;
  if (module == nullptr) return inv;
  for (const plat::res::Resource& res : plat::res::Enumerate(module)) {
    if (!res.type.IsNumber() || !res.name.IsNumber()) continue;
    switch (res.type.num) {
      case plat::res::kMenu:
        inv.menus.push_back(res.name.num);
        break;
      case plat::res::kDialog:
        inv.dialogs.push_back(res.name.num);
        break;
      case plat::res::kString:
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

void CTranslationContext::Attach(plat::HMODULE module, std::string filePath) {
  module_ = module;
  file_.SetPath(std::move(filePath));
  ownDialogIds_ = TakeResourceInventory(module).dialogs;
  file_.ReadIndex();
}

bool CTranslationContext::SaveFile() {
  if (!menus_) CollectMenus();
  if (!dialogs_) CollectDialogs();
  if (!strings_) CollectStrings();
  return file_.Write(*menus_, *dialogs_, *strings_);
}

const std::vector<TranslationString>& CTranslationContext::CollectStrings() {
  std::vector<TranslationString> table;
  for (std::uint32_t id : TakeResourceInventory(module_).strings) {
    char buf[kLoadBuffer];
    const int n = plat::res::LoadString(module_, id, buf, kLoadBuffer);
    if (n > 0) table.push_back({std::string(buf, static_cast<std::size_t>(n)), std::nullopt});
  }
  SortAndEscape(table);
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
                     if (a.caption.empty() || b.caption.empty()) {
                       return !a.caption.empty() && b.caption.empty();
                     }
                     return a.caption < b.caption;
                   });
  for (TranslationDialog& dialog : table) dialog.caption = Escape(dialog.caption);
  dialogs_ = std::move(table);
  TranslationFileContents contents;
  if (file_.ReadContents(contents)) LoadDialogTranslations(contents);
  return *dialogs_;
}

void CTranslationContext::LoadStringTranslations(const TranslationFileContents& contents) {
  if (!strings_) return;
  std::unordered_map<std::string, std::size_t> rows;
  for (std::size_t i = 0; i < strings_->size(); ++i) rows.emplace(Unescape((*strings_)[i].text), i);
  for (const TranslationFileString& entry : contents.strings) {
    const auto it = rows.find(entry.text);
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
      if (dialog.id == rec.id && Unescape(dialog.caption) == rec.caption) {
        LoadItems(rec, dialog.items);
        break;
      }
    }
  }
}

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

void CTranslationContext::SetStringTranslation(std::size_t row, std::string_view text) {
  if (TranslationString* s = Row(strings_, row)) SetTranslation(s->translation, std::string(text));
}
void CTranslationContext::ClearStringTranslation(std::size_t row) {
  if (TranslationString* s = Row(strings_, row)) s->translation.reset();
}
void CTranslationContext::SetMenuTranslation(std::size_t menuRow, std::size_t itemRow,
                                             std::u16string_view text) {
  if (TranslationItem* i = ItemRow(menus_, menuRow, itemRow)) {
    SetTranslation(i->translation, std::u16string(text));
  }
}
void CTranslationContext::ClearMenuTranslation(std::size_t menuRow, std::size_t itemRow) {
  if (TranslationItem* i = ItemRow(menus_, menuRow, itemRow)) i->translation.reset();
}
void CTranslationContext::SetDialogTranslation(std::size_t dialogRow, std::size_t itemRow,
                                               std::u16string_view text) {
  if (TranslationItem* i = ItemRow(dialogs_, dialogRow, itemRow)) {
    SetTranslation(i->translation, std::u16string(text));
  }
}
void CTranslationContext::ClearDialogTranslation(std::size_t dialogRow, std::size_t itemRow) {
  if (TranslationItem* i = ItemRow(dialogs_, dialogRow, itemRow)) i->translation.reset();
}
