#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "module/ModuleState.h"
#include "plat/home.h"
#include "plat/module.h"

namespace plat {
namespace {

constexpr const char* kRecordExport = "hubrix_module_record";
// A module's start, run once its library is loaded and every one of its
// namespace-scope objects is built (the library's constructors have all run),
// as the desktop loader calls a library's entry point after its run-time
// library built its globals.  The module registers its own end then.
constexpr const char* kStartExport = "hubrix_module_start";

// Guards every record's state pointer and the loader bookkeeping.
std::mutex& Lock() {
  static std::mutex m;
  return m;
}

// Loads and frees run one at a time, each with its dlopen or dlclose: a free
// finds out whether its library went (and its state with it) while no load
// can hand out the same record, and the checker sees the order the loader
// keeps under its own lock.  Recursive: a library's constructor or
// destructor may load or free another module.
std::recursive_mutex& LoaderLock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

// Every state the platform created, so that none is lost while its module's
// record lives on (and none is leaked when the module goes).
std::map<ModuleState*, std::unique_ptr<ModuleState>>& States() {
  static auto* states = new std::map<ModuleState*, std::unique_ptr<ModuleState>>;
  return *states;
}

// Records the platform made for loaded libraries that carry none, by dlopen handle.
struct ForeignRecord {
  ModuleRecord record{};
  std::string name;
};
std::map<void*, std::unique_ptr<ForeignRecord>>& Foreign() {
  static auto* foreign = new std::map<void*, std::unique_ptr<ForeignRecord>>;
  return *foreign;
}

thread_local std::string t_lastError;

ModuleState& StateOfLocked(HMODULE module) {
  if (module->state == nullptr) {
    auto state = std::make_unique<ModuleState>();
    module->state = state.get();
    States().emplace(state.get(), std::move(state));
  }
  return *module->state;
}

void DropStateLocked(HMODULE module) {
  if (module->state != nullptr) {
    States().erase(module->state);
    module->state = nullptr;
  }
}

// The link map of the object that holds `addr`, or null.
struct link_map* OwnerOf(const void* addr) {
  Dl_info info;
  struct link_map* map = nullptr;
  if (dladdr1(addr, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return nullptr;
  return map;
}

struct link_map* MapOfHandle(void* dl) {
  struct link_map* map = nullptr;
  if (dl == nullptr || dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}

struct link_map* ProgramMap() {
  static struct link_map* map = [] {
    void* self = dlopen(nullptr, RTLD_NOW);
    struct link_map* m = MapOfHandle(self);
    if (self != nullptr) dlclose(self);
    return m;
  }();
  return map;
}

std::string ProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}

std::string BaseName(const std::string& path) {
  std::string base = std::filesystem::path(path).filename().string();
  std::string suffix = ModuleSuffix();
  if (base.size() > suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0)
    base.resize(base.size() - suffix.size());
  return base;
}

// The record a freshly opened library declares itself, when it has one of its own.
HMODULE DeclaredRecord(void* dl) {
  void* fn = dlsym(dl, kRecordExport);
  if (fn == nullptr || OwnerOf(fn) != MapOfHandle(dl)) return nullptr;
  return reinterpret_cast<ModuleRecord* (*)()>(fn)();
}

// The start a freshly opened library declares itself, when it has one.
void (*DeclaredStart(void* dl))() {
  void* fn = dlsym(dl, kStartExport);
  if (fn == nullptr || OwnerOf(fn) != MapOfHandle(dl)) return nullptr;
  return reinterpret_cast<void (*)()>(fn);
}

// The link map of a module handle: the object its record lives in, or the
// library the platform made the record for.
struct link_map* MapOfModuleLocked(HMODULE module) {
  for (auto& [dl, rec] : Foreign()) {
    if (&rec->record == module) return MapOfHandle(dl);
  }
  return OwnerOf(module);
}

}  // namespace

ModuleState& StateOf(HMODULE module) {
  std::lock_guard<std::mutex> lock(Lock());
  return StateOfLocked(module);
}

const char* ModuleSuffix() { return ".so"; }

HMODULE LoadModule(const std::string& path) {
  if (path.empty()) {
    t_lastError = "empty module path";  // dlopen("") would give the program itself
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> loading(LoaderLock());
  std::string file = MapPath(path);
  if (access(file.c_str(), F_OK) != 0 && file.find('/') != std::string::npos) {
    file = FindFileNoCase(file);
  }
  void* dl = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    const char* why = dlerror();
    t_lastError = why != nullptr ? why : (file + ": cannot be loaded");
    return nullptr;
  }
  void (*start)() = nullptr;
  HMODULE module = nullptr;
  {
    std::lock_guard<std::mutex> lock(Lock());
    module = DeclaredRecord(dl);
    if (module == nullptr) {
      auto& slot = Foreign()[dl];
      if (!slot) {
        slot = std::make_unique<ForeignRecord>();
        slot->name = BaseName(file);
        slot->record.name = slot->name.c_str();
        slot->record.res = nullptr;
        slot->record.resSize = 0;
      }
      module = &slot->record;
    }
    ModuleState& state = StateOfLocked(module);
    if (state.loads == 0) {
      state.dl = dl;
      struct link_map* map = MapOfHandle(dl);
      state.path = Absolute(map != nullptr && map->l_name[0] != '\0' ? map->l_name : file);
      start = DeclaredStart(dl);
    } else {
      dlclose(dl);  // the module already holds its one dlopen reference
    }
    ++state.loads;
  }
  // Outside the bookkeeping lock: a start may load, free or ask about modules.
  // A library that stayed mapped since an earlier load keeps its start's
  // effects; the module's own start runs once per mapping.
  if (start != nullptr) start();
  return module;
}

bool FreeModule(HMODULE module) {
  if (module == nullptr) return false;
  std::lock_guard<std::recursive_mutex> loading(LoaderLock());
  void* dl = nullptr;
  ModuleState* kept = nullptr;  // the state of a record that lives in the library
  std::string file;
  {
    std::lock_guard<std::mutex> lock(Lock());
    ModuleState* state = module->state;
    if (state == nullptr || state->loads == 0) return false;
    if (--state->loads > 0) return true;
    dl = state->dl;
    state->dl = nullptr;
    if (Foreign().count(dl) != 0) {
      // A record made here for a plain library: nobody else can reach it.
      DropStateLocked(module);
      Foreign().erase(dl);
    } else {
      kept = state;
      file = state->path;
    }
  }
  dlclose(dl);
  if (kept != nullptr) {
    // The library may stay mapped (linked by the program, opened elsewhere):
    // its state, and every resource pointer handed out, stays valid then.
    // Once it is gone its record went with it, and so can the state.
    void* probe = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (probe != nullptr) {
      dlclose(probe);
    } else {
      std::lock_guard<std::mutex> lock(Lock());
      States().erase(kept);
    }
  }
  return true;
}

int ModuleLoadCount(HMODULE module) {
  if (module == nullptr) return 0;
  std::lock_guard<std::mutex> lock(Lock());
  return module->state != nullptr ? module->state->loads : 0;
}

void* FindExport(HMODULE module, const char* name) {
  if (name == nullptr) return nullptr;
  void* dl = nullptr;
  bool own = false;  // whether dl is a reference taken here
  struct link_map* map = nullptr;
  {
    std::lock_guard<std::mutex> lock(Lock());
    if (module != nullptr && module->state != nullptr && module->state->dl != nullptr) {
      dl = module->state->dl;
      map = MapOfHandle(dl);
    } else {
      map = module != nullptr ? MapOfModuleLocked(module) : ProgramMap();
      if (map == nullptr) return nullptr;
      if (map == ProgramMap()) {
        dl = dlopen(nullptr, RTLD_NOW);
      } else {
        dl = dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD);
      }
      if (dl == nullptr) return nullptr;
      own = true;
    }
  }
  void* sym = dlsym(dl, name);
  // dlsym also searches the libraries the module links; only its own count.
  if (sym != nullptr && OwnerOf(sym) != map) sym = nullptr;
  if (own) dlclose(dl);
  return sym;
}

std::string ModulePath(HMODULE module) {
  if (module == nullptr) return ProgramPath();
  std::lock_guard<std::mutex> lock(Lock());
  if (module->state != nullptr && module->state->loads > 0) return module->state->path;
  struct link_map* map = MapOfModuleLocked(module);
  if (map == nullptr) return {};
  if (map == ProgramMap() || map->l_name[0] == '\0') return ProgramPath();
  return Absolute(map->l_name);
}

std::string LastModuleError() { return t_lastError; }

}  // namespace plat
