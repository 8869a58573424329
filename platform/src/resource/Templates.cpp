// Dialog templates (standard and extended form) and standard menu templates.
#include "plat/rc.h"
#include "plat/resource.h"
#include "resource/Bytes.h"

namespace plat::res {
namespace {

using detail::Reader;
using detail::Writer;

// Converts dialog and menu templates between their byte form and the structures, in both
// directions. Each dialog layout is written once as a function template and run with In to parse
// or Out to build, so the two directions cannot drift apart in field order. Menus use a pair of
// recursive functions instead, one per direction, which must be kept in step by hand. The Reader
// stays failed after its first error, so parsing checks it after a group of fields rather than
// after each one.
constexpr std::uint16_t kExtendedVersion = 1;
constexpr std::uint16_t kExtendedSignature = 0xFFFF;
// Bounds the recursion that nested input can cause. The top level is depth 0, so depth 32 is still
// read and 33 is refused.
constexpr int kMaxMenuDepth = 32;

bool Fail(Reader& r, std::string* error) {
  if (error != nullptr) *error = r.error();
  return false;
}

// One description of each template layout serves both directions: `In`
// reads the fields into a template, `Out` writes them from one.
struct In {
  Reader& r;
  void U8(std::uint8_t& v, const char* what) { v = r.U8(what); }
  void U16(std::uint16_t& v, const char* what) { v = r.U16(what); }
  void I16(std::int16_t& v, const char* what) { v = r.I16(what); }
  void U32(std::uint32_t& v, const char* what) { v = r.U32(what); }
  // For a field of 16 bits in the file whose member has 32. Out writes back the low half only:
  // 0x12345 becomes 0x2345.
  void Word32(std::uint32_t& v, const char* what) { v = r.U16(what); }
  void Sz(std::u16string& v, const char* what) { v = r.Sz(what); }
  void SzOrOrd(Id& v, const char* what) { v = r.SzOrOrd(what); }
  void Align4(const char* what) { r.Align4(what); }
  // The count is read before Bytes starts, being its argument. If that read fails, Bytes sees the
  // failed reader and leaves `v` alone.
  void Data16(std::vector<std::uint8_t>& v, const char* what) { r.Bytes(r.U16(what), v, what); }
};

// The field names are accepted and ignored so that the calls fit both In and Out.
struct Out {
  Writer& w;
  void U8(std::uint8_t v, const char*) { w.U8(v); }
  void U16(std::uint16_t v, const char*) { w.U16(v); }
  void I16(std::int16_t v, const char*) { w.I16(v); }
  void U32(std::uint32_t v, const char*) { w.U32(v); }
  void Word32(std::uint32_t v, const char*) { w.U16(static_cast<std::uint16_t>(v)); }
  void Sz(const std::u16string& v, const char*) { w.Sz(v); }
  void SzOrOrd(const Id& v, const char*) { w.SzOrOrd(v); }
  void Align4(const char*) { w.Align4(); }
  void Data16(const std::vector<std::uint8_t>& v, const char*) {
    w.U16(static_cast<std::uint16_t>(v.size()));
    w.bytes.insert(w.bytes.end(), v.begin(), v.end());
  }
};

// A dialog item (DWORD-aligned); T is DialogItem or const DialogItem.
template <class IO, class T>
void ItemFields(IO& io, bool extended, T& item) {
  // Alignment is measured from the start of the template, not of the item, which is why one reader
  // or writer must serve the whole dialog.
  io.Align4("item alignment");
  // The two forms store the styles in opposite order, and only the extended one has a help id.
  if (extended) {
    io.U32(item.helpId, "item help id");
    io.U32(item.exStyle, "item extended style");
    io.U32(item.style, "item style");
  } else {
    io.U32(item.style, "item style");
    io.U32(item.exStyle, "item extended style");
  }
  io.I16(item.x, "item x");
  io.I16(item.y, "item y");
  io.I16(item.cx, "item width");
  io.I16(item.cy, "item height");
  // The item id takes 4 bytes in the extended form and 2 in the standard one.
  if (extended) {
    io.U32(item.id, "item id");
  } else {
    io.Word32(item.id, "item id");
  }
  io.SzOrOrd(item.windowClass, "item class");
  io.SzOrOrd(item.title, "item title");
  io.Data16(item.creationData, "item creation data");
}

// The dialog header up to the items, whose count passes through `count`.
template <class IO, class T>
void HeaderFields(IO& io, T& t, std::uint16_t& count) {
  // `t.extended` must be set before this call, since it selects the layout.
  if (t.extended) {
    // Out writes these two constants. In overwrites them with what it reads and the values are
    // dropped, as ParseDialog has already tested those bytes.
    std::uint16_t version = kExtendedVersion, signature = kExtendedSignature;
    io.U16(version, "version");
    io.U16(signature, "signature");
    io.U32(t.helpId, "help id");
    io.U32(t.exStyle, "extended style");
    io.U32(t.style, "style");
  } else {
    io.U32(t.style, "style");
    io.U32(t.exStyle, "extended style");
  }
  io.U16(count, "item count");
  io.I16(t.x, "x");
  io.I16(t.y, "y");
  io.I16(t.cx, "width");
  io.I16(t.cy, "height");
  io.SzOrOrd(t.menu, "menu");
  io.SzOrOrd(t.windowClass, "class");
  io.Sz(t.caption, "caption");
  // When parsing, this relies on the style having been read above. Without the flag the font
  // fields take no bytes at all, so reading them anyway would shift every item.
  if ((t.style & DS_SETFONT) != 0) {
    io.U16(t.pointSize, "point size");
    if (t.extended) {
      io.U16(t.weight, "font weight");
      io.U8(t.italic, "italic");
      io.U8(t.charset, "charset");
    }
    io.Sz(t.typeface, "typeface");
  }
}

// Reads items until one carries MF_END. A popup's children follow its text directly, before its
// next sibling. On failure `items` may be partly filled, and ParseMenu clears the top list.
bool ParseMenuLevel(Reader& r, std::vector<MenuItem>& items, int depth, std::string* error) {
  if (depth > kMaxMenuDepth) {
    r.Fail("menu nested too deep");
    return Fail(r, error);
  }
  for (;;) {
    MenuItem item;
    std::uint16_t flags = r.U16("menu item flags");
    if (!r.ok()) return Fail(r, error);
    // MF_END is dropped because the place in the vector already tells which item is last;
    // BuildMenuLevel sets it again.
    item.flags = static_cast<std::uint16_t>(flags & ~MF_END);
    // A popup has no id in the bytes, so its `id` keeps its initial value.
    if ((flags & MF_POPUP) == 0) item.id = r.U16("menu item id");
    item.text = r.Sz("menu item text");
    if (!r.ok()) return Fail(r, error);
    if ((flags & MF_POPUP) != 0 && !ParseMenuLevel(r, item.children, depth + 1, error)) return false;
    items.push_back(std::move(item));
    // This is tested after the children are read, since a popup that ends its level still has them
    // in between.
    if ((flags & MF_END) != 0) return true;
  }
}

void BuildMenuLevel(Writer& w, const std::vector<MenuItem>& items) {
  for (std::size_t k = 0; k < items.size(); ++k) {
    const MenuItem& item = items[k];
    std::uint16_t flags = static_cast<std::uint16_t>(item.flags & ~MF_END);
    // Only the position decides: of three items just the third gets MF_END, whatever their stored
    // flags say.
    if (k + 1 == items.size()) flags |= MF_END;
    w.U16(flags);
    if ((flags & MF_POPUP) == 0) w.U16(item.id);
    w.Sz(item.text);
    if ((flags & MF_POPUP) != 0) BuildMenuLevel(w, item.children);
  }
}

}  // namespace

bool ParseDialog(const std::uint8_t* data, std::size_t size, DialogTemplate& out, std::string* error) {
  out = DialogTemplate();
  Reader r(data, data == nullptr ? 0 : size);
  // The extended form opens with the bytes 01 00 FF FF, where the standard one has its style. The
  // length test comes first so that a short or null template is not indexed.
  out.extended = r.left() >= 4 && data[0] == kExtendedVersion && data[1] == 0 &&
                 data[2] == 0xFF && data[3] == 0xFF;
  In in{r};
  std::uint16_t count = 0;
  HeaderFields(in, out, count);
  if (!r.ok()) return Fail(r, error);
  // Derived for the caller's use. BuildDialog looks at DS_SETFONT in the style, so changing
  // `hasFont` alone does not add or remove the font.
  out.hasFont = (out.style & DS_SETFONT) != 0;
  for (std::uint16_t k = 0; k < count; ++k) {
    DialogItem item;
    ItemFields(in, out.extended, item);
    if (!r.ok()) {
      // A failed item discards those before it, while the header fields remain filled.
      out.items.clear();
      return Fail(r, error);
    }
    out.items.push_back(std::move(item));
  }
  return true;
}

std::vector<std::uint8_t> BuildDialog(const DialogTemplate& t) {
  Writer w;
  Out out{w};
  std::uint16_t count = static_cast<std::uint16_t>(t.items.size());
  HeaderFields(out, t, count);
  for (const DialogItem& item : t.items) ItemFields(out, t.extended, item);
  // `bytes` is a member of a local, so without the move it would be copied.
  return std::move(w.bytes);
}

bool ParseMenu(const std::uint8_t* data, std::size_t size, MenuTemplate& out, std::string* error) {
  out = MenuTemplate();
  Reader r(data, data == nullptr ? 0 : size);
  out.version = r.U16("menu version");
  out.headerSize = r.U16("menu header size");
  if (!r.ok()) return Fail(r, error);
  if (out.version != 0) {
    r.Fail("menu version " + std::to_string(out.version) + " is not the standard form");
    return Fail(r, error);
  }
  // The extra header bytes are skipped and not kept; only their number is.
  if (!r.Skip(out.headerSize, "menu header")) return Fail(r, error);
  // ParseMenuLevel expects at least one item and would report a truncated menu here.
  if (r.left() == 0) return true;  // an empty menu
  if (!ParseMenuLevel(r, out.items, 0, error)) {
    out.items.clear();
    return false;
  }
  return true;
}

std::vector<std::uint8_t> BuildMenu(const MenuTemplate& t) {
  Writer w;
  w.U16(t.version);
  w.U16(t.headerSize);
  // Fills the extra header with zeros so that the items start where `headerSize` says: 4 puts them
  // at offset 8.
  for (std::uint16_t k = 0; k < t.headerSize; ++k) w.U8(0);
  BuildMenuLevel(w, t.items);
  return std::move(w.bytes);
}

}  // namespace plat::res
