// Resources: each module's .rc file is compiled by windres into a .res image
// that is embedded in the module (see hubrix_module()).  This reads it back.
//
// Every parser here checks each read against the end of its input: malformed
// or truncated data is refused with a reason, never read past.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/export.h"
#include "plat/module.h"

namespace plat::res {

// Standard resource type numbers.
enum : std::uint16_t {
  kCursor = 1, kBitmap = 2, kIcon = 3, kMenu = 4, kDialog = 5, kString = 6,
  kFontDir = 7, kFont = 8, kAccelerator = 9, kRcData = 10, kMessageTable = 11,
  kGroupCursor = 12, kGroupIcon = 14, kVersion = 16, kDlgInclude = 17,
};

// Any language, for Find().
constexpr std::uint16_t kAnyLanguage = 0xFFFF;

// A resource type or name: a number, or a text (UTF-16 in the image).  In
// dialog templates an Id with neither (num 0, no name) is the empty field.
struct Id {
  std::uint16_t num = 0;
  std::u16string name;  // used when not empty
  Id() = default;
  Id(std::uint16_t n) : num(n) {}
  Id(std::u16string s) : name(std::move(s)) {}
  bool IsNumber() const { return name.empty(); }
  bool operator==(const Id& o) const = default;
};

struct Resource {
  Id type;
  Id name;
  std::uint16_t language = 0;
  std::uint16_t memoryFlags = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Parses a .res image (the empty leading record, then one record per
// resource).  Stops at the first malformed record: `out` holds the entries
// before it and the result is false with the reason in *error.
PLAT_API bool ParseImage(const std::uint8_t* data, std::size_t size, std::vector<Resource>& out,
                         std::string* error = nullptr);

// All resources of a module, in image order.  An image that is malformed
// yields the entries before the fault.
PLAT_API std::vector<Resource> Enumerate(HMODULE module);
// Finds a resource; null when absent.  Names compare without case.  With
// kAnyLanguage the first in image order.  The pointer lives as long as the module.
PLAT_API const Resource* Find(HMODULE module, const Id& type, const Id& name,
                              std::uint16_t language = kAnyLanguage);

// ---- String tables ---------------------------------------------------------

// Splits a string-table block (resource name = id / 16 + 1) into its 16
// strings; false when the block is truncated.
PLAT_API bool ParseStringBlock(const std::uint8_t* data, std::size_t size,
                               std::vector<std::u16string>& out);
// A string from the module's string table, UTF-16.  False when absent or empty.
PLAT_API bool LoadStringW(HMODULE module, unsigned id, std::u16string& out);
// The original ANSI load: converts to Windows-1252, cuts to size-1 characters
// and ends with NUL; returns the count copied (0 when absent, buffer "" then).
// Never writes beyond `size` bytes; writes nothing when size <= 0.
PLAT_API int LoadString(HMODULE module, unsigned id, char* buf, int size);
// Convenience: the whole text, "" when absent.
PLAT_API std::string LoadString(HMODULE module, unsigned id);

// ---- Version information -----------------------------------------------------

// A text value of a version resource, e.g.
// "\\StringFileInfo\\040904b0\\ProductVersion" (keys compare without case),
// in Windows-1252.  False when the path names no text value.
PLAT_API bool VersionValue(const std::uint8_t* data, std::size_t size, std::string_view subBlock,
                           std::string& out);
// The same from the module's version resource (type 16, first one).
PLAT_API bool VersionValue(HMODULE module, std::string_view subBlock, std::string& out);

// ---- Dialog templates (both the standard and the extended form) ----------

struct DialogItem {
  std::uint32_t helpId = 0;   // extended form only
  std::uint32_t exStyle = 0;
  std::uint32_t style = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t id = 0;       // 16 bits in the standard form (IDC_STATIC is 0xFFFF there)
  Id windowClass;        // predefined classes by number: 0x80 button, 0x81 edit,
                         // 0x82 static, 0x83 list box, 0x84 scroll bar, 0x85 combo box;
                         // windres writes them as names ("BUTTON"): see PredefinedClass()
  Id title;              // text, or a resource number
  std::vector<std::uint8_t> creationData;
};

struct DialogTemplate {
  bool extended = false;
  std::uint32_t helpId = 0;   // extended form only
  std::uint32_t exStyle = 0;
  std::uint32_t style = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  Id menu;
  Id windowClass;
  std::u16string caption;
  // Font: present exactly when style has DS_SETFONT (0x40), which includes
  // DS_SHELLFONT.  Parse sets hasFont; Build writes the font by the style bit.
  // Weight, italic and charset exist in the extended form only.
  bool hasFont = false;
  std::uint16_t pointSize = 0;
  std::uint16_t weight = 0;
  std::uint8_t italic = 0, charset = 0;
  std::u16string typeface;
  std::vector<DialogItem> items;
};

// Parses template bytes; false (and a reason) when truncated or malformed,
// never reading past size.
PLAT_API bool ParseDialog(const std::uint8_t* data, std::size_t size, DialogTemplate& out,
                          std::string* error = nullptr);
// Writes a template in its form (extended or not), with the alignment rules;
// Build(Parse(bytes)) gives the resource compiler's bytes back.
PLAT_API std::vector<std::uint8_t> BuildDialog(const DialogTemplate& t);
// Loads and parses a module's dialog resource.
PLAT_API bool LoadDialog(HMODULE module, const Id& name, DialogTemplate& out,
                         std::string* error = nullptr);
// The predefined class (0x80 to 0x85, CLASS_* in plat/rc.h) a control's
// class stands for, by number or by name without case ("Button"); 0 for others.
PLAT_API std::uint16_t PredefinedClass(const Id& windowClass);

// ---- Menu templates (standard form) ---------------------------------------

struct MenuItem {
  // MF_* flags as in the template without MF_END (0x80), which Parse
  // consumes and Build sets on the last item of each level.
  std::uint16_t flags = 0;    // MF_POPUP 0x10, MF_GRAYED 1, MF_CHECKED 8 ...
  std::uint16_t id = 0;       // command id (not for pop-ups)
  std::u16string text;        // a separator is an item with id 0 and no text
  std::vector<MenuItem> children;  // pop-up contents
};

struct MenuTemplate {
  std::uint16_t version = 0;     // 0: only the standard form is read
  std::uint16_t headerSize = 0;  // bytes between the header and the first item
  std::vector<MenuItem> items;
};

PLAT_API bool ParseMenu(const std::uint8_t* data, std::size_t size, MenuTemplate& out,
                        std::string* error = nullptr);
PLAT_API std::vector<std::uint8_t> BuildMenu(const MenuTemplate& t);
// Loads and parses a module's menu resource.
PLAT_API bool LoadMenu(HMODULE module, const Id& name, MenuTemplate& out,
                       std::string* error = nullptr);

}  // namespace plat::res
