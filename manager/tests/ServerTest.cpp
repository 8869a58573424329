// The automation server: registration of the seven coclasses and the type
// library, creation by ProgID, the module's lock count.
#include <gtest/gtest.h>
#include <plat/registry.h>

#include <string>

#include "ServerSupport.h"

namespace mgrtest {
namespace {

using namespace plat;
using reg::Root;

// Checks the server's registration, object creation, interface lookup and unload count through its
// exported entry points. The kCoclasses table drives both the registry comparison and the creation
// test, so a coclass added there is covered by both. The first test registers and unregisters by
// itself because it has to look at the registry after each step; the others take a registered
// server from the fixture.
struct Coclass {
  const char* name;
  const CLSID* clsid;
  const char* curVer;
};

// curVer is held as text and not built from the name, because CVSpectroIntercept's value has the
// prefix Hubrix_iX where the other rows have Hubrix.
const Coclass kCoclasses[] = {
    {"SpectroInterface", &hubrix::kClsidSpectroInterface, "Hubrix.SpectroInterface.1"},
    {"CVSpectroIntercept", &hubrix::kClsidCVSpectroIntercept, "Hubrix_iX.CVSpectroIntercept.1"},
    {"SpectroRegistry", &hubrix::kClsidSpectroRegistry, "Hubrix.SpectroRegistry.1"},
    {"SpectroDiagnostics", &hubrix::kClsidSpectroDiagnostics, "Hubrix.SpectroDiagnostics.1"},
    {"HubrixInfo", &hubrix::kClsidHubrixInfo, "Hubrix.HubrixInfo.1"},
    {"SpectroSelect", &hubrix::kClsidSpectroSelect, "Hubrix.SpectroSelect.1"},
    {"SpectroServer", &hubrix::kClsidSpectroServer, "Hubrix.SpectroServer.1"},
};

// Reads one string under HKEY_CLASSES_ROOT; without a name it reads the key's default value. The
// two bracketed results keep a missing key and a missing value apart from an empty text, and show
// in the failure message which one it was.
std::string Value(const std::string& path, const char* name = "") {
  reg::Key key;
  std::string text;
  if (key.Open(Root::ClassesRoot, path) != reg::kOk) return "<no key>";
  if (key.QueryString(name, text) != reg::kOk) return "<no value>";
  return text;
}

TEST(ServerTest, RegistrationWritesEveryCoclassAndUnregistrationRemovesItButTheClsidKey) {
  ManagerServer server;
  ASSERT_EQ(server.Register(), S_OK);
  const std::string libid = GuidToString(hubrix::kLibidHubrix);
  for (const auto& c : kCoclasses) {
    SCOPED_TRACE(c.name);
    // For SpectroSelect the loop expects the keys Hubrix.SpectroSelect and Hubrix.SpectroSelect.1,
    // both with the default value "SpectroSelect Class" and the same CLSID.
    const std::string progId = std::string("Hubrix.") + c.name;
    const std::string description = std::string(c.name) + " Class";
    const std::string clsidKey = "CLSID\\" + GuidToString(*c.clsid);
    EXPECT_EQ(Value(progId + ".1"), description);
    EXPECT_EQ(Value(progId + ".1\\CLSID"), GuidToString(*c.clsid));
    EXPECT_EQ(Value(progId), description);
    EXPECT_EQ(Value(progId + "\\CLSID"), GuidToString(*c.clsid));
    EXPECT_EQ(Value(progId + "\\CurVer"), c.curVer);
    EXPECT_EQ(Value(clsidKey), description);
    // The two names cross over: ProgID holds the versioned form, VersionIndependentProgID the
    // plain one.
    EXPECT_EQ(Value(clsidKey + "\\ProgID"), progId + ".1");
    EXPECT_EQ(Value(clsidKey + "\\VersionIndependentProgID"), progId);
    EXPECT_TRUE(reg::KeyExists(Root::ClassesRoot, clsidKey + "\\Programmable"));
    // The path must be that of the module loaded here, or COM would create the objects from
    // another file.
    EXPECT_EQ(Value(clsidKey + "\\InprocServer32"), ModulePath(server.Module()));
    EXPECT_EQ(Value(clsidKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(Value(clsidKey + "\\TypeLib"), libid);
  }
  EXPECT_EQ(Value("TypeLib\\" + libid + "\\1.0"), "Hubrix 1.0 Type Library");
  // The subkey is the language id in hexadecimal without a prefix: 0x409 = 4 * 256 + 9 = 1033.
  EXPECT_EQ(Value("TypeLib\\" + libid + "\\1.0\\409\\linux"), ModulePath(server.Module()))
      << "the type library's language is US English (1033)";
  const std::string dual = "Interface\\" + GuidToString(hubrix::ISpectroInterface::kIid);
  EXPECT_EQ(Value(dual), "ISpectroInterface");

  // Unregistering needs the keys written above; otherwise the absence checks below would pass
  // without proving a removal.
  ASSERT_EQ(server.Unregister(), S_OK);
  for (const auto& c : kCoclasses) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(reg::KeyExists(Root::ClassesRoot, std::string("Hubrix.") + c.name));
    EXPECT_FALSE(reg::KeyExists(Root::ClassesRoot, std::string("Hubrix.") + c.name + ".1"));
    EXPECT_FALSE(reg::KeyExists(Root::ClassesRoot, "CLSID\\" + GuidToString(*c.clsid)));
  }
  // CLSID is the parent that other servers' classes share, so it must outlive the removal of the
  // seven subkeys.
  EXPECT_TRUE(reg::KeyExists(Root::ClassesRoot, "CLSID"));
  EXPECT_FALSE(reg::KeyExists(Root::ClassesRoot, "TypeLib\\" + libid));
  EXPECT_FALSE(reg::KeyExists(Root::ClassesRoot, dual));
}

class ServerObjectsTest : public RegisteredServer {};

TEST_F(ServerObjectsTest, EveryCoclassIsCreatableByItsProgId) {
  for (const auto& c : kCoclasses) {
    // IDispatch is asked for because the coclasses have it in common, whatever interface each has
    // of its own.
    auto object = Create<IDispatch>((std::string("Hubrix.") + c.name).c_str());
    EXPECT_TRUE(object) << c.name;
  }
}

TEST_F(ServerObjectsTest, InterceptObjectsOfferTheirOwnInterfaces) {
  // Each row pairs an object with its own interface and with the other object's, so a lookup that
  // accepts both ids fails in either row.
  const struct {
    const char* progId;
    const plat::IID* own;
    const plat::IID* other;
    const char* method;
    DISPID id;
  } cases[] = {
      {"Hubrix.CVSpectroIntercept", &hubrix::kIidICVSpectroIntercept, &hubrix::kIidISpectroServer, "Initialize", 1},
      {"Hubrix.SpectroServer", &hubrix::kIidISpectroServer, &hubrix::kIidICVSpectroIntercept, "Connect", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progId);
    auto object = Create<IDispatch>(c.progId);
    ASSERT_TRUE(object);
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(object.As(unknown), S_OK);
    void* itf = nullptr;
    EXPECT_EQ(object->QueryInterface(*c.own, &itf), S_OK);
    // A successful QueryInterface hands over a reference, which must be given back or the object
    // would outlive its ComPtr.
    if (itf) static_cast<IUnknown*>(itf)->Release();
    EXPECT_EQ(object->QueryInterface(*c.other, &itf), E_NOINTERFACE);
    DISPID id = 0;
    EXPECT_EQ(AutoObject(object.Get()).GetId(c.method, &id), S_OK);
    EXPECT_EQ(id, c.id);
  }
}

TEST_F(ServerObjectsTest, CanUnloadNowIsFalseWhileAnObjectLives) {
  // The count has to start at zero, or the S_FALSE below could come from something other than
  // info.
  EXPECT_EQ(server_.CanUnloadNow(), S_OK);
  {
    auto info = Create<hubrix::IHubrixInfo>("Hubrix.HubrixInfo");
    ASSERT_TRUE(info);
    // The inner block ends the life of info, so the last check sees the count after the release.
    EXPECT_EQ(server_.CanUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(server_.CanUnloadNow(), S_OK);
}

TEST_F(ServerObjectsTest, UnknownClassIsNotAvailable) {
  auto get = FindExportAs<HRESULT (*)(const CLSID&, const IID&, void**)>(server_.Module(),
                                                                         "DllGetClassObject");
  ASSERT_NE(get, nullptr);
  void* factory = nullptr;
  // The library's id is a well-formed GUID that names no coclass, so the refusal comes from the
  // class lookup. The out pointer must stay null.
  EXPECT_EQ(get(hubrix::kLibidHubrix, IClassFactory::kIid, &factory), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(factory, nullptr);
}

}  // namespace
}  // namespace mgrtest
