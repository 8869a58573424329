// Loading and registering the test server in the test's own registry.
#pragma once
#include <gtest/gtest.h>
#include <plat/com.h>
#include <plat/module.h>

namespace comtest {

// The test server loaded for the duration of a test (its entry points by name).
class ServerLib {
 public:
  ServerLib() : module_(plat::LoadModule(COM_TEST_SERVER_PATH)) {}
  ~ServerLib() {
    if (module_) plat::FreeModule(module_);
  }
  ServerLib(const ServerLib&) = delete;
  ServerLib& operator=(const ServerLib&) = delete;

  plat::HMODULE Module() const { return module_; }
  plat::HRESULT Call(const char* entry) const {
    auto fn = plat::FindExportAs<plat::HRESULT (*)()>(module_, entry);
    return fn ? fn() : plat::E_NOTIMPL;
  }
  plat::HRESULT Register() const { return Call("DllRegisterServer"); }
  plat::HRESULT Unregister() const { return Call("DllUnregisterServer"); }
  plat::HRESULT CanUnloadNow() const { return Call("DllCanUnloadNow"); }

 private:
  plat::HMODULE module_;
};

}  // namespace comtest
