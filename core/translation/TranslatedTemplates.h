// Translated copies of menu and dialog templates and of string-table texts.
// A resource is never changed in place: the copy carries the translations
// and goes to the function that creates the menu or dialog.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <plat/module.h>

#include "translation/TranslationText.h"

class CTranslationContext;

// Gives the text to write for an untranslated text (never called for empty texts).
using TemplateTextMap = std::function<std::u16string(std::u16string_view)>;

// What a walk over a dialog template changes.  Everything not named is copied.
struct DialogTemplateEdits {
  TemplateTextMap caption;  // the caption
  TemplateTextMap control;  // texts of button-class (0x80) and static-class (0x82) controls
  // The face written instead of the template's own (templates with a font).
  std::optional<std::u16string> face;
  // style = (style AND keep) OR add.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> style;
  // Gives every template this font (DS_SETFONT set; a template without a font gets one).
  struct Font {
    std::uint16_t pointSize;
    std::u16string face;
  };
  std::optional<Font> font;
};

// Walks a dialog template of either form (standard, or extended: 0xFFFF in
// the second word) and, when out is given, writes the edited copy to it.
// Returns the template's size up to the end of the last control's creation
// data; 0 when the bytes are not a complete template (out is then undefined).
std::size_t RewriteDialogTemplate(std::span<const std::uint8_t> tmpl, const DialogTemplateEdits& edits,
                                  std::vector<std::uint8_t>* out);
// Walks a standard menu template, pop-ups nested, mapping each non-empty
// item text.  Returns the template's size; 0 when it is not a complete
// standard (version 0) template.
std::size_t RewriteMenuTemplate(std::span<const std::uint8_t> tmpl, const TemplateTextMap& text,
                                std::vector<std::uint8_t>* out);

using TemplateCopy = std::vector<std::uint8_t>;

// Whether the primary language of the user's default locale is Japanese,
// from the locale environment (the first of LC_ALL, LC_MESSAGES, LANG set).
bool UserLocaleIsJapanese();

// A copy of the menu template with its item texts translated.  Without a
// context, or for a template that is not a standard menu, an unchanged copy.
TemplateCopy TranslateMenuTemplate(const CTranslationContext* context, std::uint32_t menuId,
                                   std::span<const std::uint8_t> tmpl);
// A copy of the dialog template with caption, button and static texts
// translated (and the face "MS UI Gothic" for a Japanese user language).
// Dialog id 0 (not identified), no context or a malformed template: an
// unchanged copy.
TemplateCopy TranslateDialogTemplate(const CTranslationContext* context, std::uint32_t dialogId,
                                     std::span<const std::uint8_t> tmpl,
                                     bool japanese = UserLocaleIsJapanese());
// Size of a dialog template up to the end of its last control; 0 when malformed.
std::size_t DialogTemplateSize(std::span<const std::uint8_t> tmpl);
// The id of the module's dialog resource that this template is (compared with
// both given the same system font, so a template whose font was changed is
// still recognised); 0 when none is.
std::uint32_t IdentifyDialog(std::span<const std::uint8_t> tmpl, plat::HMODULE module,
                             const std::vector<std::uint32_t>& ownDialogIds);
// The translated string-table text, cut to outSize - 1 bytes and ended with
// NUL; returns its length.  Without a context the text itself.
int TranslateString(const CTranslationContext* context, std::string_view text, char* out,
                    int outSize);

// The editor's previews: the module's menu or dialog resource with the texts
// from the items being edited (escaped form); a dialog becomes a centred
// pop-up with caption and system menu.  Empty when the resource is missing.
TemplateCopy PreviewDialogTemplate(const CTranslationContext& context, std::uint32_t dialogId,
                                   const std::vector<TranslationItem>& items);
TemplateCopy PreviewMenuTemplate(const CTranslationContext& context, std::uint32_t menuId,
                                 const std::vector<TranslationItem>& items);
// The text a preview shows for an untranslated text: the unescaped
// translation of the matching item, else the text itself.
std::u16string PreviewLookup(std::u16string_view text, const std::vector<TranslationItem>& items);
