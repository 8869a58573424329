// The client side of the object runtime: per-thread initialisation, class
// look-up in HKEY_CLASSES_ROOT and creation of in-process servers.
#include <map>
#include <mutex>
#include <string>

#include "plat/com.h"
#include "plat/module.h"
#include "plat/registry.h"
#include "plat/text.h"

namespace plat {
namespace {

using reg::Key;
using reg::Root;

struct ThreadInit {
  int count = 0;
  DWORD model = COINIT_APARTMENTTHREADED;
};
thread_local ThreadInit t_init;

// The servers loaded by CoGetClassObject, by the path they were loaded from.
struct LoadedServers {
  std::mutex mutex;
  std::map<std::string, HMODULE> byPath;
};
LoadedServers& Servers() {
  static auto* servers = new LoadedServers;  // outlives every thread's last call
  return *servers;
}

using GetClassObjectFn = HRESULT (*)(const CLSID&, const IID&, void**);
using CanUnloadNowFn = HRESULT (*)();

// Default value of a key (or of its sub-key `sub`); false when missing or empty.
bool ReadDefault(Root root, const std::string& path, std::string& out) {
  Key key;
  if (key.Open(root, path, reg::kRead) != reg::kOk) return false;
  out.clear();
  return key.QueryString("", out) == reg::kOk && !out.empty();
}

// A ProgID names one key under HKEY_CLASSES_ROOT: no separators, not empty.
bool PlausibleProgId(std::string_view progId) {
  return !progId.empty() && progId.find('\\') == std::string_view::npos &&
         progId.find('/') == std::string_view::npos && progId.front() != '{';
}

HRESULT ResolveProgId(const std::string& progId, CLSID* clsid, int depth) {
  if (!PlausibleProgId(progId) || !reg::KeyExists(Root::ClassesRoot, progId))
    return CO_E_CLASSSTRING;
  std::string text;
  // A version-independent ProgID stands for its current version.
  if (depth < 8 && ReadDefault(Root::ClassesRoot, progId + "\\CurVer", text) &&
      !EqualNoCase(text, progId) && SUCCEEDED(ResolveProgId(text, clsid, depth + 1)))
    return S_OK;
  if (ReadDefault(Root::ClassesRoot, progId + "\\CLSID", text) && GuidFromString(text, *clsid))
    return S_OK;
  return CO_E_CLASSSTRING;
}

}  // namespace

HRESULT CoInitializeEx(void*, DWORD model) {
  model = (model & COINIT_APARTMENTTHREADED) ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
  if (t_init.count > 0 && t_init.model != model) return RPC_E_CHANGED_MODE;
  t_init.model = model;
  return ++t_init.count == 1 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (t_init.count == 0) return;
  if (--t_init.count > 0) return;
  SetErrorInfo(0, nullptr);
  CoFreeUnusedLibraries();
}

int CoInitializeCount() { return t_init.count; }

HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  CLSID found{};
  HRESULT hr = ResolveProgId(std::string(progId), &found, 0);
  *clsid = SUCCEEDED(hr) ? found : GUID_NULL;
  return hr;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (!progId) return E_INVALIDARG;
  return CLSIDFromProgID(Utf16ToAnsi(progId), clsid);
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!text || !clsid) return E_INVALIDARG;
  const std::string s = Utf16ToAnsi(text);
  if (!s.empty() && s.front() == '{') {
    if (GuidFromString(s, *clsid)) return S_OK;
    *clsid = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  return CLSIDFromProgID(std::string_view(s), clsid);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, std::string& progId) {
  if (!ReadDefault(Root::ClassesRoot, "CLSID\\" + GuidToString(clsid) + "\\ProgID", progId))
    return REGDB_E_CLASSNOTREG;
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  // Only in-process servers exist here; handlers and local servers are never registered.
  if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  std::string path;
  if (!ReadDefault(Root::ClassesRoot, "CLSID\\" + GuidToString(clsid) + "\\InprocServer32", path))
    return REGDB_E_CLASSNOTREG;
  // Loaded outside the lock: a module's start-up code may itself use the runtime.
  LoadedServers& servers = Servers();
  HMODULE module = nullptr;
  {
    std::lock_guard lock(servers.mutex);
    auto it = servers.byPath.find(path);
    if (it != servers.byPath.end()) module = it->second;
  }
  if (!module) {
    HMODULE loaded = LoadModule(path);
    if (!loaded) return CO_E_DLLNOTFOUND;
    std::lock_guard lock(servers.mutex);
    auto [it, added] = servers.byPath.emplace(path, loaded);
    if (!added) FreeModule(loaded);  // another thread loaded it meanwhile
    module = it->second;
  }
  auto get = FindExportAs<GetClassObjectFn>(module, "DllGetClassObject");
  if (!get) return CO_E_ERRORINDLL;
  return get(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IClassFactory::kIid,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, iid, object);
  factory->Release();
  return hr;
}

void CoFreeUnusedLibraries() {
  // Asked and freed outside the lock: a module's end code may use the runtime.
  LoadedServers& servers = Servers();
  std::map<std::string, HMODULE> loaded;
  {
    std::lock_guard lock(servers.mutex);
    loaded = servers.byPath;
  }
  for (const auto& [path, module] : loaded) {
    auto canUnload = FindExportAs<CanUnloadNowFn>(module, "DllCanUnloadNow");
    if (!canUnload || canUnload() != S_OK) continue;
    bool owned = false;
    {
      std::lock_guard lock(servers.mutex);
      auto it = servers.byPath.find(path);
      if (it != servers.byPath.end() && it->second == module) {
        servers.byPath.erase(it);
        owned = true;
      }
    }
    if (owned) FreeModule(module);
  }
}

HRESULT OleRun(IUnknown* object) {
  if (!object) return E_INVALIDARG;
  IRunnableObject* runnable = nullptr;
  if (FAILED(object->QueryInterface(IRunnableObject::kIid, reinterpret_cast<void**>(&runnable))) ||
      !runnable)
    return S_OK;
  HRESULT hr = runnable->Run(nullptr);
  runnable->Release();
  return hr;
}

}  // namespace plat
