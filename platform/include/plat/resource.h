// Resources: each module's .rc file is compiled by windres into a .res image
// that is embedded in the module (see hubrix_module()).  This reads it back.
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

// A resource type or name: a number, or a text (UTF-16 in the image).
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
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// All resources of a module, in image order.  An image that is malformed
// yields the entries before the fault.
PLAT_API std::vector<Resource> Enumerate(HMODULE module);
// Finds a resource; null when absent.  language 0xFFFF means any.
PLAT_API const Resource* Find(HMODULE module, const Id& type, const Id& name,
                              std::uint16_t language = 0xFFFF);

// A string from the module's string table, UTF-16.  False when absent.
PLAT_API bool LoadStringW(HMODULE module, unsigned id, std::u16string& out);
// The original ANSI load: converts to Windows-1252, cuts to size-1 characters
// and ends with NUL; returns the count copied (0 when absent, buffer "" then).
PLAT_API int LoadString(HMODULE module, unsigned id, char* buf, int size);
// Convenience: "" when absent.
PLAT_API std::string LoadString(HMODULE module, unsigned id);

// A value of the version resource, e.g. "\\StringFileInfo\\040904b0\\ProductVersion".
PLAT_API bool VersionValue(HMODULE module, std::string_view subBlock, std::string& out);

// ---- Dialog templates (both the standard and the extended form) ----------

struct DialogItem {
  std::uint32_t helpId = 0;
  std::uint32_t exStyle = 0;
  std::uint32_t style = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t id = 0;
  Id windowClass;        // predefined classes by number: 0x80 button, 0x81 edit,
                         // 0x82 static, 0x83 list box, 0x84 scroll bar, 0x85 combo box
  Id title;              // text, or a resource number
  std::vector<std::uint8_t> creationData;
};

struct DialogTemplate {
  bool extended = false;
  std::uint32_t helpId = 0;
  std::uint32_t exStyle = 0;
  std::uint32_t style = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  Id menu;
  Id windowClass;
  std::u16string caption;
  // Font (present when style has DS_SETFONT 0x40 or DS_SHELLFONT).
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
// Writes a template in its form (extended or not), with the alignment rules.
PLAT_API std::vector<std::uint8_t> BuildDialog(const DialogTemplate& t);
// Loads and parses a module's dialog resource.
PLAT_API bool LoadDialog(HMODULE module, const Id& name, DialogTemplate& out);

// ---- Menu templates (standard form) ---------------------------------------

struct MenuItem {
  std::uint16_t flags = 0;    // MF_POPUP 0x10, MF_END 0x80, MF_SEPARATOR ...
  std::uint16_t id = 0;       // command id (not for pop-ups)
  std::u16string text;
  std::vector<MenuItem> children;  // pop-up contents
};

struct MenuTemplate {
  std::uint16_t version = 0;
  std::uint16_t headerSize = 0;
  std::vector<MenuItem> items;
};

PLAT_API bool ParseMenu(const std::uint8_t* data, std::size_t size, MenuTemplate& out,
                        std::string* error = nullptr);
PLAT_API std::vector<std::uint8_t> BuildMenu(const MenuTemplate& t);

}  // namespace plat::res
