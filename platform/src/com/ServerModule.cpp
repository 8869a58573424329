// The server module of an in-process server library: class factories, lock
// count and registration from the object map.
#include <cstdio>
#include <filesystem>

#include "SimpleObject.h"
#include "plat/com_server.h"
#include "plat/registry.h"

namespace plat::com {
namespace {

using reg::Key;
using reg::Root;

class ClassFactory final : public com_detail::SimpleObject<ClassFactory, IClassFactory> {
 public:
  ClassFactory(ServerModule& module, CreatorFn create) : module_(module), create_(create) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return create_(iid, object);
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      module_.Lock();
    else
      module_.Unlock();
    return S_OK;
  }

 private:
  ServerModule& module_;
  CreatorFn create_;
};

// Writes a key's default value (creating the key); false on failure.
bool SetDefault(const std::string& path, std::string_view value) {
  Key key;
  return key.Create(Root::ClassesRoot, path) == reg::kOk && key.SetString("", value) == reg::kOk;
}

bool SetNamed(const std::string& path, std::string_view name, std::string_view value) {
  Key key;
  return key.Create(Root::ClassesRoot, path) == reg::kOk && key.SetString(name, value) == reg::kOk;
}

bool CreateKey(const std::string& path) {
  Key key;
  return key.Create(Root::ClassesRoot, path) == reg::kOk;
}

bool RemoveTree(const std::string& path) {
  const long rc = reg::DeleteTree(Root::ClassesRoot, path);
  return rc == reg::kOk || rc == reg::kErrNotFound;
}

std::string VersionText(const TypeLibEntry& lib) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%x.%x", unsigned{lib.major}, unsigned{lib.minor});
  return buf;
}

}  // namespace

ServerModule::ServerModule(HMODULE module, std::span<const ClassEntry> classes,
                           const TypeLibEntry* typeLib)
    : module_(module), classes_(classes), typeLib_(typeLib) {}

LONG ServerModule::Lock() { return ++locks_; }

LONG ServerModule::Unlock() {
  // An unbalanced unlock never takes the count below zero.
  LONG cur = locks_.load();
  while (cur > 0 && !locks_.compare_exchange_weak(cur, cur - 1)) {
  }
  return cur > 0 ? cur - 1 : 0;
}

HRESULT ServerModule::CanUnloadNow() const { return locks_.load() == 0 ? S_OK : S_FALSE; }

HRESULT ServerModule::GetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  for (const ClassEntry& e : classes_) {
    if (*e.clsid != clsid) continue;
    auto* factory = new (std::nothrow) ClassFactory(*this, e.create);
    if (!factory) return E_OUTOFMEMORY;
    factory->AddRef();
    HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

std::string ServerModule::ModuleFile() const { return ModulePath(module_); }

HRESULT ServerModule::RegisterServer(bool withTypeLib) {
  const std::string file = ModuleFile();
  if (file.empty()) return SELFREG_E_CLASS;
  for (const ClassEntry& e : classes_) {
    const std::string clsid = GuidToString(*e.clsid);
    const std::string key = "CLSID\\" + clsid;
    const char* description = e.description ? e.description : "";
    bool ok = true;
    if (e.progId) {
      ok = ok && SetDefault(e.progId, description) &&
           SetDefault(std::string(e.progId) + "\\CLSID", clsid);
    }
    if (e.versionIndependentProgId) {
      const std::string vi = e.versionIndependentProgId;
      const char* curVer = e.curVer ? e.curVer : e.progId;
      ok = ok && SetDefault(vi, description) && SetDefault(vi + "\\CLSID", clsid);
      if (curVer) ok = ok && SetDefault(vi + "\\CurVer", curVer);
    }
    ok = ok && SetDefault(key, description);
    if (e.progId) ok = ok && SetDefault(key + "\\ProgID", e.progId);
    if (e.versionIndependentProgId)
      ok = ok && SetDefault(key + "\\VersionIndependentProgID", e.versionIndependentProgId);
    ok = ok && CreateKey(key + "\\Programmable") && SetDefault(key + "\\InprocServer32", file);
    if (e.threadingModel)
      ok = ok && SetNamed(key + "\\InprocServer32", "ThreadingModel", e.threadingModel);
    if (typeLib_) ok = ok && SetDefault(key + "\\TypeLib", GuidToString(*typeLib_->libid));
    if (!ok) return SELFREG_E_CLASS;
  }
  if (withTypeLib && typeLib_) return RegisterTypeLib();
  return S_OK;
}

HRESULT ServerModule::UnregisterServer(bool withTypeLib) {
  bool ok = true;
  for (const ClassEntry& e : classes_) {
    if (e.progId) ok = RemoveTree(e.progId) && ok;
    if (e.versionIndependentProgId) ok = RemoveTree(e.versionIndependentProgId) && ok;
    ok = RemoveTree("CLSID\\" + GuidToString(*e.clsid)) && ok;
  }
  if (!ok) return SELFREG_E_CLASS;
  if (withTypeLib && typeLib_) return UnregisterTypeLib();
  return S_OK;
}

HRESULT ServerModule::RegisterTypeLib() {
  if (!typeLib_) return S_OK;
  const std::string file = ModuleFile();
  if (file.empty()) return SELFREG_E_TYPELIB;
  const std::string libid = GuidToString(*typeLib_->libid);
  const std::string version = VersionText(*typeLib_);
  const std::string base = "TypeLib\\" + libid + "\\" + version;
  char lcid[16];
  std::snprintf(lcid, sizeof lcid, "%x", unsigned{typeLib_->lcid});
  bool ok = SetDefault(base, typeLib_->helpString ? typeLib_->helpString : "") &&
            SetDefault(base + "\\FLAGS", "0") &&
            SetDefault(base + "\\HELPDIR", std::filesystem::path(file).parent_path().string()) &&
            SetDefault(base + "\\" + lcid + "\\linux", file);
  for (const InterfaceEntry& itf : typeLib_->interfaces) {
    const std::string key = "Interface\\" + GuidToString(*itf.iid);
    ok = ok && SetDefault(key, itf.name ? itf.name : "") &&
         SetDefault(key + "\\ProxyStubClsid32", "{00020424-0000-0000-C000-000000000046}") &&
         SetDefault(key + "\\TypeLib", libid) && SetNamed(key + "\\TypeLib", "Version", version);
  }
  return ok ? S_OK : SELFREG_E_TYPELIB;
}

HRESULT ServerModule::UnregisterTypeLib() {
  if (!typeLib_) return S_OK;
  const std::string lib = "TypeLib\\" + GuidToString(*typeLib_->libid);
  bool ok = RemoveTree(lib + "\\" + VersionText(*typeLib_));
  // The library's key goes with its last version.
  std::uint32_t left = 0;
  Key key;
  if (key.Open(Root::ClassesRoot, lib) == reg::kOk && key.CountSubkeys(left) == reg::kOk &&
      left == 0) {
    key.Close();
    ok = RemoveTree(lib) && ok;
  }
  for (const InterfaceEntry& itf : typeLib_->interfaces)
    ok = RemoveTree("Interface\\" + GuidToString(*itf.iid)) && ok;
  return ok ? S_OK : SELFREG_E_TYPELIB;
}

}  // namespace plat::com
