/*
 * Turns binary menu and dialog templates into edited copies and looks up the texts that go into
 * them. Two rewriters do the work: each drives a Walker, which reads the source and appends to the
 * copy in a single pass, so a text may grow or shrink without offsets being patched. With a null
 * output the same pass only measures or, through its text callbacks, collects. The translate and
 * preview functions differ in where a text comes from, the context or the items being edited, and
 * in what a failed walk gives back: the source bytes or an empty copy.
 */
#include "translation/TranslatedTemplates.h"

#include <plat/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "translation/TranslationContext.h"

namespace {

constexpr std::uint32_t kDsSetFont = 0x40;
constexpr std::uint16_t kMfPopup = 0x10;
constexpr std::uint16_t kMfEnd = 0x80;
constexpr std::uint16_t kButtonAtom = 0x80;
constexpr std::uint16_t kStaticAtom = 0x82;
// Does two jobs: it starts a field that holds a number instead of text, and as the second word of
// a dialog template it marks the extended form.
constexpr std::uint16_t kOrdinal = 0xFFFF;
// A preview dialog is a centred pop-up with caption and system menu.
constexpr std::uint32_t kPreviewStyleKeep = 0x0000F77E;
// The old style is masked with kPreviewStyleKeep before these bits are set: 0x90C800C1 keeps only
// 0x40 and becomes 0x80C808C0. The mask must let kDsSetFont through, or the preview would lose the
// template's font.
constexpr std::uint32_t kPreviewStyleAdd = 0x80C80880;
// The font both templates get before they are compared.
const DialogTemplateEdits::Font kSystemFont{8, u"MS Shell Dlg"};
constexpr char16_t kJapaneseFace[] = u"MS UI Gothic";

std::uint16_t Get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(Get16(p)) | (static_cast<std::uint32_t>(Get16(p + 2)) << 16);
}

// A "text or ordinal" field of a template.
struct Field {
  bool ordinal = false;
  std::uint16_t number = 0;
  std::u16string text;
};

// Reads a template and writes its copy side by side.  Every read is checked
// against the template's end; a read past it marks the walk failed.
class Walker {
 public:
  Walker(std::span<const std::uint8_t> in, std::vector<std::uint8_t>* out) : in_(in), out_(out) {}

  bool Ok() const { return ok_; }
  std::size_t Pos() const { return pos_; }

  bool Need(std::size_t n) {
    // Align can move pos_ past the end, so that is tested first; otherwise the unsigned
    // subtraction would wrap and let the read through. Once false, ok_ stays false, so callers may
    // run on and test Ok() at the end.
    if (ok_ && (pos_ > in_.size() || in_.size() - pos_ < n)) ok_ = false;
    return ok_;
  }
  std::uint16_t Read16() {
    if (!Need(2)) return 0;
    pos_ += 2;
    return Get16(in_.data() + pos_ - 2);
  }
  std::uint32_t Read32() {
    if (!Need(4)) return 0;
    pos_ += 4;
    return Get32(in_.data() + pos_ - 4);
  }
  std::uint8_t Read8() {
    if (!Need(1)) return 0;
    return in_[pos_++];
  }
  std::u16string ReadText() {
    std::u16string s;
    // A failed Read16 returns 0 too, so a text without a terminator also ends the loop; ok_ tells
    // the two cases apart.
    for (std::uint16_t c = Read16(); ok_ && c != 0; c = Read16()) s += static_cast<char16_t>(c);
    return s;
  }
  Field ReadField() {
    Field f;
    if (!Need(2)) return f;
    // Peeks without moving on, because for a text this word is already the first character.
    if (Get16(in_.data() + pos_) == kOrdinal) {
      pos_ += 2;
      f.ordinal = true;
      f.number = Read16();
    } else {
      f.text = ReadText();
    }
    return f;
  }
  void Skip(std::size_t n) {
    if (Need(n)) pos_ += n;
  }
  void Copy(std::size_t n) {
    if (!Need(n)) return;
    if (out_ != nullptr) out_->insert(out_->end(), in_.begin() + pos_, in_.begin() + pos_ + n);
    pos_ += n;
  }
  // Source and copy each to their next 4-byte boundary.
  void Align() {
    // Both offsets count from the start of their own buffer, so the paddings can differ: source 30
    // goes to 32 while a longer copy at 37 goes to 40. The copy must therefore begin as an empty
    // vector.
    pos_ = (pos_ + 3) & ~std::size_t{3};
    if (out_ != nullptr) out_->resize((out_->size() + 3) & ~std::size_t{3}, 0);
  }

  void Write8(std::uint8_t v) {
    if (out_ != nullptr) out_->push_back(v);
  }
  void Write16(std::uint16_t v) {
    Write8(static_cast<std::uint8_t>(v));
    Write8(static_cast<std::uint8_t>(v >> 8));
  }
  void Write32(std::uint32_t v) {
    Write16(static_cast<std::uint16_t>(v));
    Write16(static_cast<std::uint16_t>(v >> 16));
  }
  void WriteText(std::u16string_view s) {
    for (char16_t c : s) Write16(c);
    Write16(0);
  }
  void WriteField(const Field& f) {
    if (f.ordinal) {
      Write16(kOrdinal);
      Write16(f.number);
    } else {
      WriteText(f.text);
    }
  }
  void WriteZeros(std::size_t n) {
    if (out_ != nullptr) out_->insert(out_->end(), n, 0);
  }

 private:
  std::span<const std::uint8_t> in_;
  std::vector<std::uint8_t>* out_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Empty texts bypass the map, and an unset map leaves the text as it is.
std::u16string Mapped(const TemplateTextMap& map, std::u16string text) {
  if (!text.empty() && map) return map(text);
  return text;
}

}  // namespace

std::size_t RewriteDialogTemplate(std::span<const std::uint8_t> tmpl, const DialogTemplateEdits& edits,
                                  std::vector<std::uint8_t>* out) {
  if (out != nullptr) out->clear();
  if (tmpl.size() < 4) return 0;
  const bool extended = Get16(tmpl.data() + 2) == kOrdinal;
  // Bytes before the menu field. One size check against this covers both direct reads below: 12 +
  // 4 and 16 + 2 lie within 26, 0 + 4 and 8 + 2 within 18.
  const std::size_t fixed = extended ? 26 : 18;
  const std::size_t styleAt = extended ? 12 : 0;
  const std::size_t countAt = extended ? 16 : 8;
  if (tmpl.size() < fixed) return 0;
  const std::uint32_t style = Get32(tmpl.data() + styleAt);
  const std::size_t count = Get16(tmpl.data() + countAt);
  std::uint32_t newStyle = style;
  if (edits.style) newStyle = (style & edits.style->first) | edits.style->second;
  if (edits.font) newStyle |= kDsSetFont;

  Walker w(tmpl, out);
  w.Copy(styleAt);
  // Steps over the old style so that the new one takes its place. The Copy that follows takes the
  // rest of the fixed part: 10 bytes in the extended form, 14 in the standard one.
  w.Read32();
  w.Write32(newStyle);
  w.Copy(fixed - styleAt - 4);
  w.WriteField(w.ReadField());  // menu
  w.WriteField(w.ReadField());  // window class
  // The caption is mapped before any control text, an order TranslateDialogTemplate depends on.
  w.WriteText(Mapped(edits.caption, w.ReadText()));

  std::uint16_t pointSize = 0, weight = 0;
  std::uint8_t italic = 0, charset = 1;
  std::u16string face;
  // The old style decides whether a font block is read, the new one whether a block is written.
  // They must not be swapped, since an edit can set the bit on a template that has no block.
  if (style & kDsSetFont) {
    pointSize = w.Read16();
    if (extended) {
      weight = w.Read16();
      italic = w.Read8();
      charset = w.Read8();
    }
    face = w.ReadText();
    if (edits.face) face = *edits.face;
  }
  // Replaces size and face only. Weight, italic and charset stay as read, or 0, 0 and 1 where the
  // template had no font.
  if (edits.font) {
    pointSize = edits.font->pointSize;
    face = edits.font->face;
  }
  if (newStyle & kDsSetFont) {
    w.Write16(pointSize);
    if (extended) {
      w.Write16(weight);
      w.Write8(italic);
      w.Write8(charset);
    }
    w.WriteText(face);
  }

  for (std::size_t i = 0; i < count && w.Ok(); ++i) {
    // Padding goes before each control, not after it, so the returned size stops right at the last
    // control's data.
    w.Align();
    w.Copy(extended ? 24 : 18);
    const Field windowClass = w.ReadField();
    w.WriteField(windowClass);
    // The resource compiler may name a predefined class instead of giving its atom.
    const std::uint16_t atom = plat::res::PredefinedClass(
        windowClass.ordinal ? plat::res::Id(windowClass.number) : plat::res::Id(windowClass.text));
    Field title = w.ReadField();
    if (!title.ordinal && (atom == kButtonAtom || atom == kStaticAtom)) {
      title.text = Mapped(edits.control, std::move(title.text));
    }
    w.WriteField(title);
    const std::uint16_t extra = w.Read16();
    w.Write16(extra);
    // Creation data is copied byte for byte; a length running past the template fails the walk.
    w.Copy(extra);
  }
  // This is the position in the source, not the length of the copy, which differs once a text
  // changes length.
  return w.Ok() ? w.Pos() : 0;
}

std::size_t RewriteMenuTemplate(std::span<const std::uint8_t> tmpl, const TemplateTextMap& text,
                                std::vector<std::uint8_t>* out) {
  if (out != nullptr) out->clear();
  if (tmpl.size() < 4 || Get16(tmpl.data()) != 0) return 0;
  const std::size_t extraHeader = Get16(tmpl.data() + 2);
  Walker w(tmpl, out);
  w.Copy(4);
  w.Skip(extraHeader);  // the copy's extra header bytes stay zero
  w.WriteZeros(extraHeader);
  int level = 0;
  while (w.Ok()) {
    const std::uint16_t flags = w.Read16();
    w.Write16(flags);
    // A pop-up has no id word; its text follows the flags directly.
    if (!(flags & kMfPopup)) w.Copy(2);
    w.WriteText(Mapped(text, w.ReadText()));
    if (flags & kMfPopup) ++level;
    // An end flag closes the current level, and closing the top one ends the template. A last
    // pop-up with both flags takes the level from 0 to 1 and back to 0, so its items are still
    // read; the end flag on the last of them gives -1.
    if ((flags & kMfEnd) && --level < 0) break;
  }
  return w.Ok() ? w.Pos() : 0;
}

bool UserLocaleIsJapanese() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::strncmp(value, "ja", 2) == 0;
  }
  return false;
}

TemplateCopy TranslateMenuTemplate(const CTranslationContext* context, std::uint32_t menuId,
                                   std::span<const std::uint8_t> tmpl) {
  if (context != nullptr) {
    TemplateCopy copy;
    const auto lookup = [&](std::u16string_view s) { return context->LookupMenuText(menuId, s); };
    if (RewriteMenuTemplate(tmpl, lookup, &copy) != 0) return copy;
  }
  return TemplateCopy(tmpl.begin(), tmpl.end());
}

std::size_t DialogTemplateSize(std::span<const std::uint8_t> tmpl) {
  return RewriteDialogTemplate(tmpl, {}, nullptr);
}

TemplateCopy TranslateDialogTemplate(const CTranslationContext* context, std::uint32_t dialogId,
                                     std::span<const std::uint8_t> tmpl, bool japanese) {
  const std::size_t size = DialogTemplateSize(tmpl);
  if (size == 0) return TemplateCopy(tmpl.begin(), tmpl.end());
  if (dialogId != 0 && context != nullptr) {
    std::u16string caption;
    DialogTemplateEdits edits;
    edits.caption = [&](std::u16string_view c) {
      // Control texts are looked up together with the untranslated caption, so it is kept for the
      // calls that follow. It stays empty for a dialog without a caption.
      caption = c;
      return context->LookupDialogText(dialogId, c, c);
    };
    edits.control = [&](std::u16string_view s) {
      return context->LookupDialogText(dialogId, caption, s);
    };
    if (japanese) edits.face = kJapaneseFace;
    TemplateCopy copy;
    if (RewriteDialogTemplate(tmpl, edits, &copy) != 0) return copy;
  }
  // Bytes after the last control are left out of this copy.
  return TemplateCopy(tmpl.begin(), tmpl.begin() + static_cast<std::ptrdiff_t>(size));
}

std::uint32_t IdentifyDialog(std::span<const std::uint8_t> tmpl, plat::HMODULE module,
                             const std::vector<std::uint32_t>& ownDialogIds) {
  // The loop compares the word at offset 8, which needs 10 bytes.
  if (module == nullptr || tmpl.size() < 10) return 0;
  DialogTemplateEdits systemFont;
  systemFont.font = kSystemFont;
  std::vector<std::uint8_t> given, own;
  if (RewriteDialogTemplate(tmpl, systemFont, &given) == 0) return 0;
  for (std::uint32_t id : ownDialogIds) {
    // The cast below would cut a larger id to 16 bits and find another dialog: 0x10065 would
    // become 0x65.
    if (id > 0xFFFF) continue;
    const plat::res::Resource* res =
        plat::res::Find(module, plat::res::kDialog, plat::res::Id(static_cast<std::uint16_t>(id)));
    // A cheap test before the full rewrite. This word is the control count in a standard template
    // and part of the extended style in an extended one, and a change of font touches neither.
    if (res == nullptr || res->size < 10 || Get16(res->data + 8) != Get16(tmpl.data() + 8)) continue;
    if (RewriteDialogTemplate({res->data, res->size}, systemFont, &own) != 0 && own == given) {
      return id;
    }
  }
  return 0;
}

int TranslateString(const CTranslationContext* context, std::string_view text, char* out,
                    int outSize) {
  if (out == nullptr || outSize <= 0) return 0;
  const std::string result = context != nullptr ? context->LookupString(text) : std::string(text);
  // One byte is reserved for the NUL: with outSize 8 a 10-byte result gives 7 bytes and returns 7,
  // and with outSize 1 only the NUL is written.
  const std::size_t n = std::min(result.size(), static_cast<std::size_t>(outSize - 1));
  std::memcpy(out, result.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}

std::u16string PreviewLookup(std::u16string_view text, const std::vector<TranslationItem>& items) {
  // Items hold their texts escaped, so the raw template text is escaped before comparing.
  const std::u16string escaped = Escape(text);
  for (const TranslationItem& item : items) {
    if (item.text != escaped) continue;
    if (item.translation && !item.translation->empty()) return Unescape(*item.translation);
    // The first item with this text decides; without a translation it shows the original.
    break;
  }
  return std::u16string(text);
}

namespace {

const plat::res::Resource* FindResource(const CTranslationContext& context, std::uint16_t type,
                                        std::uint32_t id) {
  if (context.Module() == nullptr || id > 0xFFFF) return nullptr;
  return plat::res::Find(context.Module(), type, plat::res::Id(static_cast<std::uint16_t>(id)));
}

}  // namespace

TemplateCopy PreviewDialogTemplate(const CTranslationContext& context, std::uint32_t dialogId,
                                   const std::vector<TranslationItem>& items) {
  const plat::res::Resource* res = FindResource(context, plat::res::kDialog, dialogId);
  if (res == nullptr) return {};
  DialogTemplateEdits edits;
  edits.caption = edits.control = [&](std::u16string_view s) { return PreviewLookup(s, items); };
  edits.style = {kPreviewStyleKeep, kPreviewStyleAdd};
  // Takes effect only if the template has a font block of its own.
  if (UserLocaleIsJapanese()) edits.face = kJapaneseFace;
  TemplateCopy copy;
  if (RewriteDialogTemplate({res->data, res->size}, edits, &copy) == 0) return {};
  return copy;
}

TemplateCopy PreviewMenuTemplate(const CTranslationContext& context, std::uint32_t menuId,
                                 const std::vector<TranslationItem>& items) {
  const plat::res::Resource* res = FindResource(context, plat::res::kMenu, menuId);
  if (res == nullptr) return {};
  TemplateCopy copy;
  const auto lookup = [&](std::u16string_view s) { return PreviewLookup(s, items); };
  if (RewriteMenuTemplate({res->data, res->size}, lookup, &copy) == 0) return {};
  return copy;
}
