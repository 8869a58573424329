// Module import tables, their patching, and the OS flavour the translation
// hooks go by.
#include "plat/imports.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "plat/text.h"

namespace plat {
namespace imports {
namespace {

// The four entries, in table order, with the library each comes from.
constexpr const char* kLibraries[] = {"user32.dll", "user32.dll", "Comctl32.dll", "user32.dll"};
// Must stay in step with kLibraries and the cases in Slot: the same index picks the library, the
// name and the table entry.
constexpr const char* kFunctions[] = {"LoadMenuA", "CreateDialogIndirectParamA", "PropertySheetA",
                                      "LoadStringA"};

// The address of entry `index` of a table (each entry is one code address).
void* Slot(ImportTable& table, std::size_t index) {
  switch (index) {
    case 0: return &table.LoadMenuA;
    case 1: return &table.CreateDialogIndirectParamA;
    case 2: return &table.PropertySheetA;
    default: return &table.LoadStringA;
  }
}
// ReadEntry and WriteEntry copy exactly sizeof(void*) bytes, so an entry must have that size.
static_assert(sizeof(ImportTable::LoadMenuFn) == sizeof(void*));


std::mutex& PatchLock() {
  static std::mutex m;
  return m;
}

}  // namespace

// Copying the bytes lets one helper read entries of different function pointer types without
// accessing them through a void* lvalue.
void* ReadEntry(const void* slot) {
  void* address;
  std::memcpy(&address, slot, sizeof address);
  return address;
}

void WriteEntry(void* slot, void* address) { std::memcpy(slot, &address, sizeof address); }

bool SystemLoadMenu(HMODULE instance, unsigned id, res::MenuTemplate& menu) {
  // The id is narrowed to 16 bits below; without this test 0x10001 would load menu 1.
  if (instance == nullptr || id > 0xFFFF) return false;
  return res::LoadMenu(instance, res::Id(static_cast<std::uint16_t>(id)), menu);
}

int SystemLoadString(HMODULE instance, unsigned id, char* buf, int size) {
  return res::LoadString(instance, id, buf, size);
}

void* SystemFunction(const char* library, const char* function) {
  if (library == nullptr || function == nullptr) return nullptr;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!EqualNoCase(library, kLibraries[i]) || std::strcmp(function, kFunctions[i]) != 0) continue;
    // Slot needs a table it may point into for writing, so the lookup works on a local copy and
    // the shared system table stays untouched.
    ImportTable system = kSystemTable;
    return ReadEntry(Slot(system, i));
  }
  return nullptr;
}

// Returns the module's live table, so calls made through it see later patches. Modules without a
// table share the system one.
const ImportTable& ImportsOf(HMODULE module) {
  if (module != nullptr && module->imports != nullptr) return *module->imports;
  return kSystemTable;
}

// The slots point into the module's own table. A module without one gives an empty list, so
// PatchImport changes nothing and returns false.
std::vector<ImportEntry> ImportEntries(HMODULE module) {
  std::vector<ImportEntry> out;
  if (module == nullptr || module->imports == nullptr) return out;
  for (std::size_t i = 0; i < 4; ++i) out.push_back({kLibraries[i], kFunctions[i], Slot(*module->imports, i)});
  return out;
}

}  // namespace imports

bool PatchImport(HMODULE module, const char* library, const char* function, void* newAddress,
                 void** oldAddress, void* search) {
  // Without `search` only an entry still holding the system address is replaced. After LoadStringA
  // was patched to A, a second patch with a null `search` finds A and returns false; passing A as
  // `search` replaces it.
  void* searched = search != nullptr ? search : imports::SystemFunction(library, function);
  if (searched == nullptr || library == nullptr || function == nullptr) return false;
  std::lock_guard<std::mutex> g(imports::PatchLock());
  bool replaced = false;
  for (const imports::ImportEntry& e : imports::ImportEntries(module)) {
    if (!EqualNoCase(e.library, library) || std::strcmp(e.function, function) != 0) continue;
    if (imports::ReadEntry(e.slot) != searched) continue;
    // Written only when an entry matches, so on a false result the caller's variable keeps its
    // value.
    if (oldAddress != nullptr) *oldAddress = imports::ReadEntry(e.slot);
    imports::WriteEntry(e.slot, newAddress);
    replaced = true;
  }
  return replaced;
}

// ---- The OS flavour ----------------------------------------------------------------

namespace {

std::mutex g_flavourLock;
bool g_flavourSet = false;
OsFlavour g_flavour = OsFlavour::Nt;

}  // namespace

// The environment is read on the first call and the answer kept. If SetOsFlavour runs earlier, its
// flag means the variable is never consulted.
OsFlavour CurrentOsFlavour() {
  std::lock_guard<std::mutex> g(g_flavourLock);
  if (!g_flavourSet) {
    const char* v = std::getenv("HUBRIX_OS_FLAVOUR");
    g_flavour = v != nullptr && EqualNoCase(v, "9x") ? OsFlavour::Win9x : OsFlavour::Nt;
    g_flavourSet = true;
  }
  return g_flavour;
}

void SetOsFlavour(OsFlavour flavour) {
  std::lock_guard<std::mutex> g(g_flavourLock);
  g_flavour = flavour;
  g_flavourSet = true;
}

// The low byte is the major version and the next byte the minor: 0x0A04 reads as 4 and 10, 0x0105
// as 5 and 1. The top bit is set only in the 9x value.
std::uint32_t GetVersion() {
  // 4.10 (9x) or 5.1 (NT), build number in the high word.
  return CurrentOsFlavour() == OsFlavour::Win9x ? 0xC0000A04u : 0x0A280105u;
}

bool SystemCodeWritable() { return false; }

}  // namespace plat
