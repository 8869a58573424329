// The manager library as an automation server in the test's own registry.
#pragma once
#include <gtest/gtest.h>
#include <plat/com.h>
#include <plat/com_client.h>
#include <plat/module.h>

#include <string>

#include "hubrix/HubrixLib.h"

namespace mgrtest {

// libhubrix loaded by path for the test's duration; its server entry points
// are called by name, as a client that registers a server does.
class ManagerServer {
 public:
  ManagerServer() : module_(plat::LoadModule(HUBRIX_LIB_PATH)) {}
  ~ManagerServer() { plat::FreeModule(module_); }
  ManagerServer(const ManagerServer&) = delete;
  ManagerServer& operator=(const ManagerServer&) = delete;

  plat::HMODULE Module() const { return module_; }
  plat::HRESULT Register() const { return Entry("DllRegisterServer"); }
  plat::HRESULT Unregister() const { return Entry("DllUnregisterServer"); }
  plat::HRESULT CanUnloadNow() const { return Entry("DllCanUnloadNow"); }

 private:
  plat::HRESULT Entry(const char* name) const {
    auto entry = plat::FindExportAs<plat::HRESULT (*)()>(module_, name);
    return entry ? entry() : plat::E_NOTIMPL;
  }
  plat::HMODULE module_;
};

// A text passed in and out: unlike Bstr::Put(), Ptr() keeps the text held.
class InOutText {
 public:
  explicit InOutText(std::string_view text) : s_(plat::BstrFromAnsi(text)) {}
  ~InOutText() { plat::SysFreeString(s_); }
  InOutText(const InOutText&) = delete;
  InOutText& operator=(const InOutText&) = delete;
  plat::BSTR* Ptr() { return &s_; }
  std::string Ansi() const { return plat::BstrToAnsi(s_); }
  plat::UINT Length() const { return plat::SysStringLen(s_); }

 private:
  plat::BSTR s_;
};

// A fixture whose server is registered before each test.
class RegisteredServer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(server_.Register(), plat::S_OK); }
  // Creates an object by ProgID and asks for interface I.
  template <class I>
  plat::ComPtr<I> Create(const char* progId) {
    plat::CLSID clsid{};
    EXPECT_EQ(plat::CLSIDFromProgID(progId, &clsid), plat::S_OK) << progId;
    plat::ComPtr<I> object;
    EXPECT_EQ(plat::CoCreateInstance(clsid, nullptr, plat::CLSCTX_INPROC_SERVER, I::kIid,
                                     object.PutVoid()),
              plat::S_OK)
        << progId;
    return object;
  }
  ManagerServer server_;
};

}  // namespace mgrtest
