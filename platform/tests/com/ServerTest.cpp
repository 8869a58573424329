// A server library: registration, creation by ProgID, module lock count,
// running, unloading and unregistration.
#include <gtest/gtest.h>
#include <plat/com_client.h>
#include <plat/registry.h>

#include "ServerSupport.h"
#include "TestServer.h"

using namespace plat;
using reg::Root;
using namespace comtest;

namespace {

// Takes a real server library through registration, creation, locking, unloading and
// unregistration. The fixture loads and registers the library before each test, and afterwards
// requires that nothing keeps it locked. Tests then reach the objects through the runtime, which
// reads the registry, loads the module and asks its class factory. The fixture's own load keeps
// the entry points callable after the runtime has dropped its load. The registry readers return
// marker texts instead of failing, so a missing key shows up in the comparison that needed it.
std::string Default(const std::string& path) {
  reg::Key key;
  std::string value;
  if (key.Open(Root::ClassesRoot, path) != reg::kOk) return "<missing>";
  if (key.QueryString("", value) != reg::kOk) return "<no value>";
  return value;
}

// Two different markers tell a missing key from a key that lacks this value.
std::string Named(const std::string& path, const char* name) {
  reg::Key key;
  std::string value;
  if (key.Open(Root::ClassesRoot, path) != reg::kOk) return "<missing>";
  if (key.QueryString(name, value) != reg::kOk) return "<no value>";
  return value;
}

// Smart pointers local to a test body are destroyed before TearDown, so a lock count left there
// means a real leak. lib_ is a member and is destroyed after TearDown, so the module is still
// loaded when it is asked.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before registration, which looks up its entry point in this module. A fatal
    // failure in SetUp skips the test body.
    ASSERT_NE(lib_.Module(), nullptr) << LastModuleError();
    ASSERT_EQ(lib_.Register(), S_OK);
  }
  void TearDown() override { EXPECT_EQ(lib_.CanUnloadNow(), S_OK) << "an object was leaked"; }

  ServerLib lib_;
  const std::string calc_ = "CLSID\\" + GuidToString(kCalcClsid);
};

TEST_F(ServerTest, RegistrationWritesTheClassKeys) {
  EXPECT_EQ(Default("HubrixTest.Calc.1"), "Calc Class");
  EXPECT_EQ(Default("HubrixTest.Calc.1\\CLSID"), GuidToString(kCalcClsid));
  EXPECT_EQ(Default("HubrixTest.Calc"), "Calc Class");
  EXPECT_EQ(Default("HubrixTest.Calc\\CLSID"), GuidToString(kCalcClsid));
  // The class table gives Calc no CurVer text, so the versioned ProgID is used. Runner below
  // supplies its own.
  EXPECT_EQ(Default("HubrixTest.Calc\\CurVer"), "HubrixTest.Calc.1");
  EXPECT_EQ(Default(calc_), "Calc Class");
  EXPECT_EQ(Default(calc_ + "\\ProgID"), "HubrixTest.Calc.1");
  EXPECT_EQ(Default(calc_ + "\\VersionIndependentProgID"), "HubrixTest.Calc");
  EXPECT_TRUE(reg::KeyExists(Root::ClassesRoot, calc_ + "\\Programmable"));
  EXPECT_EQ(Default(calc_ + "\\InprocServer32"), ModulePath(lib_.Module()));
  EXPECT_EQ(Default(calc_ + "\\InprocServer32").front(), '/');  // the full path
  EXPECT_EQ(Named(calc_ + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(Default(calc_ + "\\TypeLib"), GuidToString(kLibid));
  // A class with its own threading model and CurVer text.
  const std::string runner = "CLSID\\" + GuidToString(kRunnerClsid);
  EXPECT_EQ(Named(runner + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(Default("HubrixTest.Runner\\CurVer"), "HubrixTest.Runner.9");
  // HKEY_CLASSES_ROOT is HKLM\Software\Classes.
  reg::Key key;
  EXPECT_EQ(key.Open(Root::LocalMachine, "Software\\Classes\\HubrixTest.Calc.1"), reg::kOk);
}

TEST_F(ServerTest, TypeLibraryKeys) {
  // The version key joins the major and minor numbers of the type library entry, 1 and 0.
  const std::string lib = "TypeLib\\" + GuidToString(kLibid) + "\\1.0";
  EXPECT_EQ(Default(lib), "HubrixTest 1.0 Type Library");
  EXPECT_EQ(Default(lib + "\\FLAGS"), "0");
  EXPECT_EQ(Default(lib + "\\0\\linux"), ModulePath(lib_.Module()));
  const std::string itf = "Interface\\" + GuidToString(ICalc::kIid);
  EXPECT_EQ(Default(itf), "ICalc");
  EXPECT_EQ(Default(itf + "\\TypeLib"), GuidToString(kLibid));
  EXPECT_EQ(Named(itf + "\\TypeLib", "Version"), "1.0");
  EXPECT_EQ(Default(itf + "\\ProxyStubClsid32"), "{00020424-0000-0000-C000-000000000046}");
}

TEST_F(ServerTest, CreateByProgIdAndVersionIndependentProgId) {
  // The first name holds the CLSID directly, the second goes through CurVer, and the third shows
  // that case does not matter.
  for (const char* progId : {"HubrixTest.Calc.1", "HubrixTest.Calc", "HUBRIXTEST.CALC"}) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << progId;
    EXPECT_EQ(clsid, kCalcClsid);
    ComPtr<ICalc> calc;
    // The local server bit does no harm as long as the in-process bit is set as well.
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                               ICalc::kIid, calc.PutVoid()),
              S_OK);
    LONG sum = 0;
    ASSERT_EQ(calc->Add(2, 3, &sum), S_OK);
    EXPECT_EQ(sum, 5);
  }
  // A CurVer naming a ProgID that is not registered falls back to the key's CLSID.
  CLSID runner{};
  // CurVer names HubrixTest.Runner.9, for which registration writes no key.
  ASSERT_EQ(CLSIDFromProgID("HubrixTest.Runner", &runner), S_OK);
  EXPECT_EQ(runner, kRunnerClsid);
}

TEST_F(ServerTest, QueryInterfaceAcrossTheObject) {
  ComPtr<IUnknown> unk;
  ASSERT_EQ(CoCreateInstance(kCalcClsid, nullptr, CLSCTX_ALL, IUnknown::kIid, unk.PutVoid()), S_OK);
  ComPtr<ICalc> calc;
  ComPtr<ICounter> counter;
  ComPtr<IDispatch> disp;
  ComPtr<IUnknown> unk2;
  ASSERT_EQ(unk.As(calc), S_OK);
  ASSERT_EQ(unk.As(counter), S_OK);
  ASSERT_EQ(unk.As(disp), S_OK);
  // COM identifies an object by its IUnknown pointer, so asking through another interface must
  // give the very pointer that creation returned.
  ASSERT_EQ(counter.As(unk2), S_OK);
  EXPECT_EQ(unk2.Get(), unk.Get());  // one identity
  EXPECT_EQ(static_cast<IDispatch*>(calc.Get()), disp.Get());
  LONG sum;
  calc->Add(1, 1, &sum);
  // Add was called through ICalc and is counted through ICounter, so both interfaces reach the
  // same object state.
  EXPECT_EQ(counter->Count(), 1);
  ComPtr<IRunnableObject> runnable;
  EXPECT_EQ(unk.As(runnable), E_NOINTERFACE);
  EXPECT_EQ(unk->QueryInterface(ICalc::kIid, nullptr), E_POINTER);
}

TEST_F(ServerTest, ClassFactoryRulesAndUnknownClass) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(kCalcClsid, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::kIid,
                             factory.PutVoid()),
            S_OK);
  ComPtr<IUnknown> outer;
  // This object serves only as a non-null outer unknown for the aggregation attempt below.
  ASSERT_EQ(factory->CreateInstance(nullptr, IUnknown::kIid, outer.PutVoid()), S_OK);
  void* obj = nullptr;
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IUnknown::kIid, &obj), CLASS_E_NOAGGREGATION);
  // The class exists but lacks this interface. An object left alive by the failed request would be
  // caught in TearDown.
  EXPECT_EQ(factory->CreateInstance(nullptr, IRunnableObject::kIid, &obj), E_NOINTERFACE);
  EXPECT_EQ(obj, nullptr);
  // A CLSID registered to this module but not in its object map.
  const CLSID stranger = MakeGuid("{12345678-1234-1234-1234-123456789ABC}");
  reg::Key key;
  ASSERT_EQ(key.Create(Root::ClassesRoot, "CLSID\\" + GuidToString(stranger) + "\\InprocServer32"),
            reg::kOk);
  ASSERT_EQ(key.SetString("", ModulePath(lib_.Module())), reg::kOk);
  EXPECT_EQ(CoCreateInstance(stranger, nullptr, CLSCTX_INPROC_SERVER, IUnknown::kIid, &obj),
            CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(ServerTest, CanUnloadNowWhileObjectsOrLocksLive) {
  EXPECT_EQ(lib_.CanUnloadNow(), S_OK);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(kCalcClsid, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::kIid,
                             factory.PutVoid()),
            S_OK);
  EXPECT_EQ(lib_.CanUnloadNow(), S_OK);  // a factory alone does not lock
  // Two objects are needed to show a count: with a mere flag, releasing the first would already
  // allow unloading.
  ComPtr<ICalc> a, b;
  ASSERT_EQ(factory->CreateInstance(nullptr, ICalc::kIid, a.PutVoid()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, ICalc::kIid, b.PutVoid()), S_OK);
  EXPECT_EQ(lib_.CanUnloadNow(), S_FALSE);
  a.Reset();
  EXPECT_EQ(lib_.CanUnloadNow(), S_FALSE);
  b.Reset();
  EXPECT_EQ(lib_.CanUnloadNow(), S_OK);
  ASSERT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(lib_.CanUnloadNow(), S_FALSE);
  ASSERT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(lib_.CanUnloadNow(), S_OK);
  ASSERT_EQ(factory->LockServer(0), S_OK);  // unbalanced: stays at zero
  ASSERT_EQ(factory->LockServer(1), S_OK);
  // The extra unlock left the count at 0, so one lock makes it 1. Had it dropped to -1, the lock
  // would only have brought it back to 0 and the answer would be S_OK.
  EXPECT_EQ(lib_.CanUnloadNow(), S_FALSE);
  ASSERT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(lib_.CanUnloadNow(), S_OK);
}

TEST_F(ServerTest, FreeUnusedLibrariesUnloadsOnlyIdleServers) {
  ComPtr<ICalc> calc;
  ASSERT_EQ(CoCreateInstance(kCalcClsid, nullptr, CLSCTX_INPROC_SERVER, ICalc::kIid,
                             calc.PutVoid()),
            S_OK);
  // Later checks are relative to this number, so they do not depend on how many loads there were
  // at the start.
  const int loads = ModuleLoadCount(lib_.Module());
  EXPECT_GE(loads, 2);  // ours and the runtime's
  CoFreeUnusedLibraries();
  EXPECT_EQ(ModuleLoadCount(lib_.Module()), loads);
  // The object has to go first: while it lives the server answers S_FALSE and the runtime keeps
  // its load, as the check above shows.
  calc.Reset();
  CoFreeUnusedLibraries();
  EXPECT_EQ(ModuleLoadCount(lib_.Module()), loads - 1);
  // Created again, it is loaded again.
  ASSERT_EQ(CoCreateInstance(kCalcClsid, nullptr, CLSCTX_INPROC_SERVER, ICalc::kIid,
                             calc.PutVoid()),
            S_OK);
  EXPECT_EQ(ModuleLoadCount(lib_.Module()), loads);
}

TEST_F(ServerTest, LastUninitializeOfAThreadFreesIdleServers) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  ASSERT_EQ(CoInitialize(nullptr), S_FALSE);
  AutoObject calc;
  ASSERT_EQ(calc.Create("HubrixTest.Calc"), S_OK);
  const int loads = ModuleLoadCount(lib_.Module());
  // Released before the last CoUninitialize, since a live object would keep the server busy and
  // its load in place.
  calc.Reset();
  // The count goes from 2 to 1 here, which frees nothing. The next call takes it to 0 and drops
  // the runtime's load.
  CoUninitialize();
  EXPECT_EQ(ModuleLoadCount(lib_.Module()), loads);  // still initialised once
  CoUninitialize();
  EXPECT_EQ(ModuleLoadCount(lib_.Module()), loads - 1);
}

TEST_F(ServerTest, RunCallsIRunnableObjectOnlyWhenOffered) {
  ComPtr<IUnknown> runner;
  ASSERT_EQ(CoCreateInstance(kRunnerClsid, nullptr, CLSCTX_INPROC_SERVER, IUnknown::kIid,
                             runner.PutVoid()),
            S_OK);
  EXPECT_EQ(OleRun(runner.Get()), S_OK);
  // Running an object that already runs calls Run again, so the count read below is 2.
  EXPECT_EQ(OleRun(runner.Get()), S_OK);
  ComPtr<IDispatch> disp;
  ASSERT_EQ(runner.As(disp), S_OK);
  AutoObject obj(disp.Get());
  Variant count;
  // The property is read by name through IDispatch, so this also passes through the dispatch table
  // of the server.
  ASSERT_EQ(obj.Get("RunCount", &count), S_OK);
  EXPECT_EQ(count.ToLong(), 2);
  // Creation through the helper runs it once.
  AutoObject created;
  // This is a new object whose count starts at 0, so the 1 read below comes from Create alone.
  ASSERT_EQ(created.Create("HubrixTest.Runner.1"), S_OK);
  ASSERT_EQ(created.Get("RunCount", &count), S_OK);
  EXPECT_EQ(count.ToLong(), 1);
  // Without IRunnableObject running succeeds and does nothing.
  ComPtr<IUnknown> calc;
  ASSERT_EQ(CoCreateInstance(kCalcClsid, nullptr, CLSCTX_INPROC_SERVER, IUnknown::kIid,
                             calc.PutVoid()),
            S_OK);
  EXPECT_EQ(OleRun(calc.Get()), S_OK);
}

TEST_F(ServerTest, UnregistrationKeepsTheClsidKey) {
  ASSERT_EQ(lib_.Unregister(), S_OK);
  for (const char* key : {"HubrixTest.Calc.1", "HubrixTest.Calc", "HubrixTest.Runner.1",
                          "HubrixTest.Runner"})
    EXPECT_FALSE(reg::KeyExists(Root::ClassesRoot, key)) << key;
  // The class key goes with everything below it, but its parent CLSID stays because other classes
  // share it.
  EXPECT_FALSE(reg::KeyExists(Root::ClassesRoot, calc_));
  EXPECT_TRUE(reg::KeyExists(Root::ClassesRoot, "CLSID"));
  EXPECT_FALSE(reg::KeyExists(Root::ClassesRoot, "TypeLib\\" + GuidToString(kLibid)));
  EXPECT_FALSE(reg::KeyExists(Root::ClassesRoot, "Interface\\" + GuidToString(ICalc::kIid)));
  CLSID c{};
  EXPECT_EQ(CLSIDFromProgID("HubrixTest.Calc", &c), CO_E_CLASSSTRING);
  void* obj = nullptr;
  // Look-up by name fails at the ProgID key and creation by CLSID fails at the class key, hence
  // two different errors.
  EXPECT_EQ(CoCreateInstance(kCalcClsid, nullptr, CLSCTX_INPROC_SERVER, IUnknown::kIid, &obj),
            REGDB_E_CLASSNOTREG);
  // Unregistering again is harmless; registering again restores everything.
  EXPECT_EQ(lib_.Unregister(), S_OK);
  ASSERT_EQ(lib_.Register(), S_OK);
  AutoObject calc;
  EXPECT_EQ(calc.Create("HubrixTest.Calc"), S_OK);
}

TEST_F(ServerTest, UnregistrationLeavesOtherClassesAlone) {
  reg::Key other;
  // An unrelated class key that would vanish if unregistration removed more than the module's own
  // classes.
  ASSERT_EQ(other.Create(Root::ClassesRoot, "CLSID\\{00000000-0000-0000-0000-0000000000AA}"),
            reg::kOk);
  ASSERT_EQ(lib_.Unregister(), S_OK);
  EXPECT_TRUE(reg::KeyExists(Root::ClassesRoot, "CLSID\\{00000000-0000-0000-0000-0000000000AA}"));
}

}  // namespace
