// Each module's import table: the four resource services that a module's
// code, and the platform code acting for the module (its dialogs, property
// sheets, menus and string loads), reach through an entry of the module's
// own.  An entry can be rewritten (PatchImport) so that one module's calls
// reach a replacement while every other module keeps the system's service.
//
// The table lives in the module record (plat/module.h); the build gives
// every module one, bound to the services below.  A record the platform made
// for a plain library has none.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plat/export.h"
#include "plat/module.h"
#include "plat/resource.h"

namespace plat {

namespace ui {
class Window;
class Dialog;
class PropertySheet;
class PropertyPage;
}  // namespace ui

// ---- The property-sheet header ---------------------------------------------

// The page's template is `tmpl` (in memory) instead of the dialog resource
// `templateId` of `instance`.
constexpr std::uint32_t kPspDlgIndirect = 0x00000001;

struct SheetPageHeader {
  std::uint32_t flags = 0;
  HMODULE instance = nullptr;
  unsigned templateId = 0;           // the resource, without kPspDlgIndirect
  const std::uint8_t* tmpl = nullptr;  // with kPspDlgIndirect
  std::size_t size = 0;
  ui::PropertyPage* page = nullptr;  // the page object (its TemplateId() names its dialog)
};

struct SheetHeader {
  ui::PropertySheet* sheet = nullptr;
  const SheetPageHeader* pages = nullptr;
  std::size_t pageCount = 0;
};

// ---- The table ------------------------------------------------------------------

struct ImportTable {
  // The module's menu resource `id` as a menu; false when missing or malformed.
  using LoadMenuFn = bool (*)(HMODULE instance, unsigned id, res::MenuTemplate& menu);
  // Creates the window of `dialog` from the template bytes (either form); the
  // dialog when created, else null.  The bytes are not kept.
  using CreateDialogIndirectParamFn = ui::Window* (*)(HMODULE instance, const std::uint8_t* tmpl,
                                                     std::size_t size, ui::Window* parent,
                                                     ui::Dialog* dialog);
  // Runs the sheet with the header's pages and templates: IDOK, IDCANCEL, or
  // -1 when it cannot be created.
  using PropertySheetFn = std::intptr_t (*)(const SheetHeader* header);
  // The ANSI load of plat::res::LoadString (cut to size-1, NUL-ended).
  using LoadStringFn = int (*)(HMODULE instance, unsigned id, char* buf, int size);

  LoadMenuFn LoadMenuA;
  CreateDialogIndirectParamFn CreateDialogIndirectParamA;
  PropertySheetFn PropertySheetA;
  LoadStringFn LoadStringA;
};

namespace imports {

// The system's services, which a fresh table holds.
PLAT_API bool SystemLoadMenu(HMODULE instance, unsigned id, res::MenuTemplate& menu);
PLAT_API ui::Window* SystemCreateDialogIndirectParam(HMODULE instance, const std::uint8_t* tmpl,
                                                     std::size_t size, ui::Window* parent,
                                                     ui::Dialog* dialog);
PLAT_API std::intptr_t SystemPropertySheet(const SheetHeader* header);
PLAT_API int SystemLoadString(HMODULE instance, unsigned id, char* buf, int size);

// A table bound to the system's services.
constexpr ImportTable kSystemTable = {&SystemLoadMenu, &SystemCreateDialogIndirectParam,
                                      &SystemPropertySheet, &SystemLoadString};

// The address of a function as its library exports it: "user32.dll"
// (LoadMenuA, CreateDialogIndirectParamA, LoadStringA) and "Comctl32.dll"
// (PropertySheetA); library names compare without case.  Null for others.
PLAT_API void* SystemFunction(const char* library, const char* function);

// The table a module's calls go through: its own, or the system table for a
// module without one (a null module, a plain library).
PLAT_API const ImportTable& ImportsOf(HMODULE module);

// The module's import entries, by library and function name; `slot` is the
// entry's place in the table, read and written with ReadEntry/WriteEntry.
struct ImportEntry {
  const char* library;
  const char* function;
  void* slot;
};
PLAT_API std::vector<ImportEntry> ImportEntries(HMODULE module);
PLAT_API void* ReadEntry(const void* slot);
PLAT_API void WriteEntry(void* slot, void* address);

}  // namespace imports

// Rewrites the module's import entries of `function` from `library` that
// hold the searched address (`search`, or else the function's address in the
// library, SystemFunction()) with `newAddress`, keeping the old value in
// *oldAddress first when given.  False when there is nothing to search, the
// module has no import table, or no entry held the address.  Patch while
// no other thread calls through the module's table (a module sets up its
// hooks before its windows run).
PLAT_API bool PatchImport(HMODULE module, const char* library, const char* function,
                          void* newAddress, void** oldAddress, void* search);

// ---- The OS flavour ----------------------------------------------------------------

// The system the translation hooks believe they run on.  On the NT flavour
// (the default) a module registered by a host that redirects the services
// itself installs no hooks; on the 9x flavour system code cannot be written
// and modules patch their import tables.  HUBRIX_OS_FLAVOUR ("nt" or "9x")
// chooses at first use; SetOsFlavour() overrides it (tests).
enum class OsFlavour { Nt, Win9x };
PLAT_API OsFlavour CurrentOsFlavour();
PLAT_API void SetOsFlavour(OsFlavour flavour);
// The system's version value: the high bit is set on the 9x flavour.
PLAT_API std::uint32_t GetVersion();
// Whether system code can be written (the probe of the 9x flavour): never,
// since this process's own code is not patched.
PLAT_API bool SystemCodeWritable();

// ---- Calls through the calling module's table ----------------------------------------

// The services called as the module this code is linked into calls them.
inline bool LoadMenuA(HMODULE instance, unsigned id, res::MenuTemplate& menu) {
  return imports::ImportsOf(&ThisModule()).LoadMenuA(instance, id, menu);
}
inline ui::Window* CreateDialogIndirectParamA(HMODULE instance, const std::uint8_t* tmpl,
                                              std::size_t size, ui::Window* parent,
                                              ui::Dialog* dialog) {
  return imports::ImportsOf(&ThisModule())
      .CreateDialogIndirectParamA(instance, tmpl, size, parent, dialog);
}
inline std::intptr_t PropertySheetA(const SheetHeader* header) {
  return imports::ImportsOf(&ThisModule()).PropertySheetA(header);
}
inline int LoadStringA(HMODULE instance, unsigned id, char* buf, int size) {
  return imports::ImportsOf(&ThisModule()).LoadStringA(instance, id, buf, size);
}

}  // namespace plat
