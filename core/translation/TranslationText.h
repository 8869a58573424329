// Texts of the translation tables: the escaped form the editor shows and
// the raw form the resources and the translation file hold.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Characters 7 to 13 become "\a" "\b" "\t" "\n" "\v" "\f" "\r".  A backslash
// is doubled only where it would otherwise read back as one of those
// sequences (before one of the seven letters, before a control character or
// before another backslash), so "C:\Data" shows unchanged and "C:\new" keeps
// its backslash through Unescape.
std::string Escape(std::string_view raw);
std::u16string Escape(std::u16string_view raw);
// The seven sequences become their characters and "\\" one backslash; a
// backslash before anything else stays, and the next character is taken as is.
std::string Unescape(std::string_view escaped);
std::u16string Unescape(std::u16string_view escaped);

// One string-table text (bytes of the ANSI code page) with its translation.
struct TranslationString {
  std::string text;
  std::optional<std::string> translation;
};

// One menu item or dialog text (UTF-16) with its translation.
struct TranslationItem {
  std::u16string text;
  std::optional<std::u16string> translation;
};

struct TranslationMenu {
  std::uint32_t id = 0;
  std::vector<TranslationItem> items;
};

struct TranslationDialog {
  std::uint32_t id = 0;
  std::u16string caption;
  std::vector<TranslationItem> items;
};
