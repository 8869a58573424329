// Per-thread initialisation, error info, and class look-up in
// HKEY_CLASSES_ROOT without any server.
#include <gtest/gtest.h>
#include <plat/com.h>
#include <plat/registry.h>

#include <thread>

using namespace plat;
using reg::Root;

namespace {

// Exercises the state that the runtime keeps for each thread, namely the initialisation count and
// the pending error object, and then the class look-ups that read the registry. The look-up tests
// first write the keys they need through SetDefault, then check both the status code and the
// output argument. No server library is loaded, so creation is followed only up to the point where
// it fails.
constexpr CLSID kClsA = MakeGuid("{11111111-2222-3333-4444-555555555555}");
constexpr CLSID kClsB = MakeGuid("{66666666-7777-8888-9999-AAAAAAAAAAAA}");

// An empty value name means the key's default value. ASSERT_EQ returns from this helper only, so
// the calling test goes on after a failure here.
void SetDefault(const std::string& path, const std::string& value) {
  reg::Key key;
  ASSERT_EQ(key.Create(Root::ClassesRoot, path), reg::kOk) << path;
  ASSERT_EQ(key.SetString("", value), reg::kOk) << path;
}

TEST(ComInit, CountsPerThread) {
  EXPECT_EQ(CoInitializeCount(), 0);
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // S_FALSE still counts as a success and needs its own CoUninitialize. The refused change of mode
  // below adds nothing, so the count is 2 and not 3.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  EXPECT_EQ(CoInitializeCount(), 2);
  // Another thread has a count of its own.
  HRESULT other = E_FAIL;
  int otherCount = -1;
  std::thread t([&] {
    // The other mode is accepted here although the main thread is already initialised, because the
    // mode belongs to the thread too.
    other = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    otherCount = CoInitializeCount();
    CoUninitialize();
  });
  t.join();
  EXPECT_EQ(other, S_OK);
  EXPECT_EQ(otherCount, 1);
  CoUninitialize();
  EXPECT_EQ(CoInitializeCount(), 1);
  CoUninitialize();
  EXPECT_EQ(CoInitializeCount(), 0);
  CoUninitialize();  // an extra one does nothing
  EXPECT_EQ(CoInitializeCount(), 0);
  // With the count back at zero the thread may pick the mode that was refused above.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
}

TEST(ErrorInfo, ReportedErrorIsHandedOverOnce) {
  // The status code comes back unchanged, so a method can report and return in one statement.
  EXPECT_EQ(ReportError(kClsA, "Src", "It broke", E_INVALIDARG), E_INVALIDARG);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  ASSERT_NE(info, nullptr);
  BSTR text = nullptr;
  ASSERT_EQ(info->GetDescription(&text), S_OK);
  EXPECT_EQ(BstrToAnsi(text), "It broke");
  SysFreeString(text);
  GUID g{};
  ASSERT_EQ(info->GetGUID(&g), S_OK);
  EXPECT_EQ(g, kClsA);
  info->Release();
  // The first call took the object away from the thread. The second one finds none and also
  // overwrites info, which still held the released pointer.
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
  EXPECT_EQ(info, nullptr);
}

TEST(ErrorInfo, ThrowIfFailedCarriesTheDescription) {
  EXPECT_EQ(ThrowIfFailed(S_FALSE), S_FALSE);
  ReportError(kClsA, "Src", "No profile", E_FAIL);
  try {
    // Picks up the pending error object and moves its texts into the exception. That also uses it
    // up, which is why the next throw has an empty description.
    ThrowIfFailed(E_FAIL);
    FAIL() << "no error raised";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Error(), E_FAIL);
    EXPECT_EQ(e.Description(), "No profile");
    EXPECT_EQ(e.Source(), "Src");
    EXPECT_STREQ(e.what(), "No profile");
    EXPECT_EQ(e.ErrorMessage(), "Unspecified error");
  }
  // Without an error object the message is the status code's.
  try {
    ThrowIfFailed(E_NOINTERFACE);
  } catch (const ComError& e) {
    EXPECT_EQ(e.Description(), "");
    EXPECT_STREQ(e.what(), "No such interface supported");
  }
}

TEST(ErrorInfo, EachThreadHasItsOwn) {
  ReportError(kClsA, "", "main thread", E_FAIL);
  HRESULT other = E_FAIL;
  std::thread t([&] {
    IErrorInfo* info = nullptr;
    other = GetErrorInfo(0, &info);
    ReportError(kClsB, "", "left at thread end", E_FAIL);  // released with the thread
  });
  t.join();
  EXPECT_EQ(other, S_FALSE);
  IErrorInfo* info = nullptr;
  // The main thread's error survived the other thread's report. Taking it here also leaves nothing
  // pending for a later test.
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  info->Release();
}

TEST(ProgId, LooksUpTheClsidAndFollowsCurVer) {
  SetDefault("Acme.Thing.1\\CLSID", GuidToString(kClsA));
  SetDefault("Acme.Thing.2\\CLSID", GuidToString(kClsB));
  SetDefault("Acme.Thing\\CLSID", GuidToString(kClsA));
  SetDefault("Acme.Thing\\CurVer", "Acme.Thing.2");
  CLSID c{};
  ASSERT_EQ(CLSIDFromProgID("Acme.Thing.1", &c), S_OK);
  EXPECT_EQ(c, kClsA);
  ASSERT_EQ(CLSIDFromProgID(u"acme.thing", &c), S_OK);  // keys compare without case
  // The key's own CLSID is kClsA, so kClsB can only have come through CurVer and Acme.Thing.2.
  EXPECT_EQ(c, kClsB);
  // A CurVer that does not resolve falls back to the key's own CLSID.
  SetDefault("Acme.Thing\\CurVer", "Acme.Gone.7");
  ASSERT_EQ(CLSIDFromProgID("Acme.Thing", &c), S_OK);
  EXPECT_EQ(c, kClsA);
  // A CurVer loop ends.
  SetDefault("Acme.Loop\\CurVer", "Acme.Loop2");
  SetDefault("Acme.Loop2\\CurVer", "Acme.Loop");
  // Neither key in the loop has a CLSID of its own, so the fallback finds nothing either.
  EXPECT_EQ(CLSIDFromProgID("Acme.Loop", &c), CO_E_CLASSSTRING);
}

TEST(ProgId, UnknownOrMalformedNamesAreClassStringErrors) {
  SetDefault("CLSID\\" + GuidToString(kClsA) + "\\ProgID", "Acme.Thing.1");
  SetDefault("Acme.NoClsid", "no CLSID below");
  SetDefault("Acme.BadClsid\\CLSID", "{not a guid}");
  for (const char* name : {"", "Missing.Name", "CLSID", "CLSID\\" "{11111111-2222-3333-4444-555555555555}",
                           "Acme.NoClsid", "Acme.BadClsid"}) {
    // Starts as a real class so that GUID_NULL afterwards proves the output is cleared on failure.
    // GuidFromString, in contrast, leaves its output alone.
    CLSID c = kClsB;
    EXPECT_EQ(CLSIDFromProgID(name, &c), CO_E_CLASSSTRING) << name;
    EXPECT_EQ(c, GUID_NULL) << name;
  }
}

TEST(ProgId, ClsidStringAndReverseLookUp) {
  SetDefault("Acme.Thing.1\\CLSID", GuidToString(kClsA));
  SetDefault("CLSID\\" + GuidToString(kClsA) + "\\ProgID", "Acme.Thing.1");
  CLSID c{};
  ASSERT_EQ(CLSIDFromString(u"{66666666-7777-8888-9999-aaaaaaaaaaaa}", &c), S_OK);
  EXPECT_EQ(c, kClsB);
  EXPECT_EQ(CLSIDFromString(u"{66666666-7777}", &c), CO_E_CLASSSTRING);
  // Text that is not a GUID is tried as a ProgID.
  ASSERT_EQ(CLSIDFromString(u"Acme.Thing.1", &c), S_OK);
  EXPECT_EQ(c, kClsA);
  std::string progId;
  ASSERT_EQ(ProgIDFromCLSID(kClsA, progId), S_OK);
  EXPECT_EQ(progId, "Acme.Thing.1");
  EXPECT_EQ(ProgIDFromCLSID(kClsB, progId), REGDB_E_CLASSNOTREG);
}

TEST(Create, UnregisteredOrMissingServers) {
  // A non-null start value, never dereferenced, shows that a failed creation sets the output to
  // null.
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kClsA, nullptr, CLSCTX_INPROC_SERVER, IUnknown::kIid, &obj),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(obj, nullptr);
  // Now the class is found but its library cannot be loaded, so the error changes from an
  // unregistered class to a missing library.
  SetDefault("CLSID\\" + GuidToString(kClsA) + "\\InprocServer32", "/nonexistent/server.so");
  EXPECT_EQ(CoCreateInstance(kClsA, nullptr, CLSCTX_INPROC_SERVER, IUnknown::kIid, &obj),
            CO_E_DLLNOTFOUND);
  // Handlers and local servers are never available.
  for (DWORD ctx : {DWORD{CLSCTX_INPROC_HANDLER}, DWORD{CLSCTX_LOCAL_SERVER},
                    DWORD{CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER}}) {
    // The InprocServer32 key still exists. An attempt to load it would give CO_E_DLLNOTFOUND, so
    // this code shows that the context ruled it out first.
    EXPECT_EQ(CoCreateInstance(kClsA, nullptr, ctx, IUnknown::kIid, &obj), REGDB_E_CLASSNOTREG)
        << ctx;
  }
  EXPECT_EQ(CoCreateInstance(kClsA, nullptr, CLSCTX_ALL, IUnknown::kIid, nullptr), E_POINTER);
  EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
}

}  // namespace
