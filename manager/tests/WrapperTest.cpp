// CInstrumentWrapper: binding by name, the shared driver handle, the
// driver-kept reference count and the fallbacks.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "TestHome.h"

#include "FakeDrivers.h"
#include "hubrix/InstrumentWrapper.h"

namespace mgrtest {
namespace {

// Holds a triggered measurement (at most 30 s) until the test lets it go.
struct TriggerGate {
  // Runs on the thread that is inside the driver, since the driver calls it through a plain
  // function pointer. Because the wait tests `open` and not just the notification, a Release that
  // comes before the Wait is not lost. False means that the 30 seconds passed without a Release.
  static bool Wait() {
    std::unique_lock lock(m);
    const bool released = go.wait_for(lock, std::chrono::seconds(30), [] { return open; });
    // Shutting the gate again under the same lock makes one Release good for one Wait, and leaves
    // the gate closed for a later test.
    open = false;
    return released;
  }
  static void Release() {
    std::lock_guard lock(m);
    // Set under the mutex, so the change cannot fall between the waiter's check of `open` and its
    // going to sleep, where the notification would be missed.
    open = true;
    go.notify_all();
  }
  // The state is static because the driver takes a `bool (*)()`, which has no room for an object
  // pointer.
  static inline std::mutex m;
  static inline std::condition_variable go;
  static inline bool open = false;
};

// Events are shared by the whole process, so SetUp drops what an earlier test left; the tests
// below compare exact lists. TearDown runs after the test body has returned, when the wrappers
// local to it are already destroyed.
class WrapperTest : public ::testing::Test {
 protected:
  void SetUp() override { Events::Get().Take(); }
  void TearDown() override { UnloadAll(); }
};

TEST_F(WrapperTest, TwoWrappersLoadingOnePathShareTheLibrary) {
  CInstrumentWrapper a, b;
  ASSERT_EQ(a.Load(kFakeA), 1);
  // One Observe serves both wrappers, as b binds the same library. It follows the Load because it
  // needs a wrapper with a driver bound.
  Observe(a);
  ASSERT_EQ(b.Load(kFakeA), 1);
  EXPECT_EQ(a.GetReferenceCount(), 2);
  EXPECT_EQ(a.GetDriverInstance(), b.GetDriverInstance());
  // Two users but one platform load: the second Load gives its platform reference back, so the
  // number of users is kept by the driver alone (2 here).
  EXPECT_EQ(plat::ModuleLoadCount(a.GetDriverInstance()), 1);

  // The count goes from 2 to 1, so the driver gets neither the closing ReadHead call nor an
  // unload.
  EXPECT_EQ(a.Unload(), 0);
  EXPECT_EQ(b.GetReferenceCount(), 1);
  EXPECT_TRUE(Events::Get().Take().empty()) << "the first Unload keeps the library";

  EXPECT_EQ(b.Unload(), 0);
  // The order matters: the driver is told to close through ReadHead with null while its code is
  // still in memory, and only then is the library freed.
  const std::vector<std::string> closing = {"FakeA ReadHead 19 null", "FakeA unloaded"};
  EXPECT_EQ(Events::Get().Take(), closing);
  EXPECT_EQ(b.GetDriverInstance(), nullptr);
}

TEST_F(WrapperTest, LoadingAnotherDriverClosesAndFreesTheFirst) {
  CInstrumentWrapper w;
  ASSERT_EQ(w.Load(kFakeA), 1);
  Observe(w);
  // No Unload comes first: Load itself gives up the old driver. w was its only user, so the count
  // falls from 1 to 0 and FakeA goes through the same closing steps as in an explicit last Unload.
  ASSERT_EQ(w.Load(kFakeB), 1);
  const std::vector<std::string> closing = {"FakeA ReadHead 19 null", "FakeA unloaded"};
  EXPECT_EQ(Events::Get().Take(), closing);
  char name[32] = {};
  EXPECT_EQ(w.GetInstrumentName(name), 0);
  EXPECT_STREQ(name, "FakeB");
  EXPECT_EQ(w.GetReferenceCount(), 1);
}

TEST_F(WrapperTest, FailedLoadLeavesThePreviousDriverBound) {
  CInstrumentWrapper w;
  ASSERT_EQ(w.Load(kFakeA), 1);
  // Load answers 0 for failure and 1 for success. The old driver may be released only once the new
  // one has opened, or a wrong path would leave the wrapper with nothing.
  EXPECT_EQ(w.Load("/nonexistent/Missing.so"), 0);
  // Still 1: the failed attempt neither released FakeA nor counted it a second time.
  EXPECT_EQ(w.GetReferenceCount(), 1);
  char name[32] = {};
  w.GetInstrumentName(name);
  EXPECT_STREQ(name, "FakeA");
}

TEST_F(WrapperTest, DriverWithoutReferenceCountStaysLoadedOnUnload) {
  CInstrumentWrapper w;
  ASSERT_EQ(w.Load(kFakeLean), 1);
  Observe(w);
  // Here -1 is the fallback for a missing export, not a number of users.
  EXPECT_EQ(w.GetReferenceCount(), -1);
  // Unload reports success although the driver stays bound, as the calls after it show. With no
  // count there is no sign that the last user has gone.
  EXPECT_EQ(w.Unload(), 0);
  EXPECT_TRUE(Events::Get().Take().empty());
  char name[32] = {};
  EXPECT_EQ(w.GetInstrumentName(name), 0);
  EXPECT_STREQ(name, "FakeLean");
  // Another driver takes its place; the lean one is never freed.
  ASSERT_EQ(w.Load(kFakeA), 1);
  EXPECT_FALSE(Events::Get().Saw("FakeLean unloaded"));
}

// One row of a table test. The wrapper is an argument of `call`, so the same rows can run on an
// empty wrapper and on one with a driver; `method` only labels a failure.
struct Fallback {
  const char* method;
  std::function<int(CInstrumentWrapper&)> call;
  int expected;
};

// With no driver bound, and with a driver that lacks the export.
const Fallback kFallbacks[] = {
    {"GetByteSize", [](CInstrumentWrapper& w) { return w.GetByteSize(); }, 255},
    {"GetStopBits", [](CInstrumentWrapper& w) { return w.GetStopBits(); }, 255},
    {"IsValidInstrument", [](CInstrumentWrapper& w) { return w.IsValidInstrument(); }, 0},
    {"GetBaudRate", [](CInstrumentWrapper& w) { return w.GetBaudRate(); }, -1},
    {"Calibrate (white)", [](CInstrumentWrapper& w) { return w.CalibrateWhite(); }, -1},
    {"IsAperture", [](CInstrumentWrapper& w) { return w.IsAperture(0); }, 0},
    {"IsEmbeddedProfileExpired", [](CInstrumentWrapper& w) { return w.IsEmbeddedProfileExpired(); }, 0},
    {"ResetEmbeddedCalventoExpiration", [](CInstrumentWrapper& w) { return w.ResetEmbeddedCalventoExpiration(); }, 1},
    {"RemoteMeasure_SCI_SCE", [](CInstrumentWrapper& w) { double d[80]; char s[256]; return w.RemoteMeasure_SCI_SCE(d, s); }, -1},
    {"InstrumentInitTranslation", [](CInstrumentWrapper& w) { return w.InstrumentInitTranslation(nullptr); }, -1},
    {"InstrumentTranslationTarget", [](CInstrumentWrapper& w) { return w.InstrumentTranslationTarget(nullptr, nullptr); }, -1},
    {"SetEmbeddedProfileDaysToExpiration", [](CInstrumentWrapper& w) { return w.SetEmbeddedProfileDaysToExpiration(5); }, 0},
};

// Only with no driver bound (the stand-ins carry these exports).
const Fallback kEmptyOnly[] = {
    {"Measure", [](CInstrumentWrapper& w) { double d[160]; return w.Measure(d); }, -1},
    {"GetReferenceCount", [](CInstrumentWrapper& w) { return w.GetReferenceCount(); }, -1},
    {"IsSCISupported", [](CInstrumentWrapper& w) { return w.IsSCISupported(); }, 0},
    {"IsUVPartial", [](CInstrumentWrapper& w) { return w.IsUVPartial(); }, 0},
    {"ControlPanel", [](CInstrumentWrapper& w) { return w.ControlPanel(); }, -1},
    {"UnsolicitedCallback", [](CInstrumentWrapper& w) { return w.UnsolicitedCallback(1); }, 1},
    {"IsConfiguredToProfile", [](CInstrumentWrapper& w) { int f = 0; char t[256]; return w.IsConfiguredToProfile(&f, t); }, 1},
    {"InstrumentEditTranslation", [](CInstrumentWrapper& w) { return w.InstrumentEditTranslation(nullptr); }, -1},
    {"Unload", [](CInstrumentWrapper& w) { return w.Unload(); }, 0},
};

TEST_F(WrapperTest, EveryMethodOnAnEmptyWrapperReturnsItsFallback) {
  CInstrumentWrapper w;
  // The spans give the two arrays, which differ in length, one common type, as a braced list in a
  // range-for needs.
  for (const auto& list : {std::span<const Fallback>(kFallbacks), std::span<const Fallback>(kEmptyOnly)})
    for (const auto& f : list) EXPECT_EQ(f.call(w), f.expected) << f.method;
  EXPECT_EQ(w.GetDriverInstance(), nullptr);

  char text[64];
  // A marker, written again before each text call. Without it, text left by the call before could
  // hide a getter that writes nothing.
  std::strcpy(text, "untouched");
  EXPECT_EQ(w.GetSerialNumber(text), -1);
  EXPECT_STREQ(text, "n/a");
  std::strcpy(text, "untouched");
  EXPECT_EQ(w.GetDigitalSignature(text), -1);
  EXPECT_STREQ(text, "V1");
  std::strcpy(text, "untouched");
  EXPECT_EQ(w.GetAngleLabel(text, 0), -1);
  EXPECT_STREQ(text, "");
  std::strcpy(text, "untouched");
  EXPECT_EQ(w.GetPROMNumber(text), -1);
  EXPECT_STREQ(text, "");
  std::strcpy(text, "untouched");
  EXPECT_EQ(w.GetLightLevelTestResults(text), -1);
  EXPECT_STREQ(text, "untouched") << "not a text getter: nothing is copied";
  EXPECT_EQ(w.GetCurrentStatus(), "");
}

TEST_F(WrapperTest, MissingExportsOfALoadedDriverGiveTheirFallbacks) {
  CInstrumentWrapper w;
  ASSERT_EQ(w.Load(kFakeA), 1);
  // kEmptyOnly is left out because FakeA would answer those calls itself: IsSCISupported, for one,
  // gives 0 without a driver but 1 with FakeA.
  for (const auto& f : kFallbacks) EXPECT_EQ(f.call(w), f.expected) << f.method;
  char text[64] = {};
  EXPECT_EQ(w.GetSerialNumber(text), -1);
  EXPECT_STREQ(text, "n/a");
  EXPECT_EQ(w.GetDigitalSignature(text), -1);
  EXPECT_STREQ(text, "V1");
}

TEST_F(WrapperTest, FixedArgumentsAndRenamedExports) {
  CInstrumentWrapper w;
  ASSERT_EQ(w.Load(kFakeA), 1);
  Observe(w);
  // Methods without a parameter share one export and supply its argument themselves: large sends
  // 1, very small sends 4. The event list below checks both numbers.
  EXPECT_EQ(w.SetLensLarge(), 0);
  EXPECT_EQ(w.SetLensVerySmall(), 0);
  EXPECT_EQ(w.ControlPanel(), 0) << "the panel's own result is not passed on";
  EXPECT_EQ(w.EnterSerialNumber(nullptr, nullptr, nullptr), 0);
  const std::vector<std::string> expected = {"FakeA SetLensSize 1", "FakeA SetLensSize 4",
                                             "FakeA ControlPanel spare4=0",
                                             "FakeA EnterSerialNumber null"};
  EXPECT_EQ(Events::Get().Take(), expected);
  EXPECT_EQ(w.IsSCISupported(), 1);
  EXPECT_EQ(w.CommunicationsEstablished(), -1);
  // The editor's answer: -1 and 3 mean failure, anything else success.
  for (auto [answer, expectedResult] : {std::pair{-1, -1}, {3, -1}, {0, 0}, {2, 0}})
    EXPECT_EQ(w.InstrumentEditTranslation(reinterpret_cast<void*>(std::intptr_t{answer})),
              expectedResult)
        << answer;
}

TEST_F(WrapperTest, InstrumentStatusAsksTheDriverToRefreshFirst) {
  CInstrumentWrapper w;
  ASSERT_EQ(w.Load(kFakeA), 1);
  char text[64] = {};
  EXPECT_EQ(w.GetInstrumentStatus(text), 0);
  // The text shows the order of the calls: it is what the driver holds after the refresh, so
  // reading first would not give it.
  EXPECT_STREQ(text, "refreshed");
}

// A global, because the callback is a bare function pointer and can carry no context. Copying into
// a string means the driver's text need not outlive the call.
std::string g_callbackText;
void Callback(const char* text) { g_callbackText = text; }

TEST_F(WrapperTest, UnsolicitedCallbackCarriesTheFunctionAtFullPointerWidth) {
  CInstrumentWrapper w;
  ASSERT_EQ(w.Load(kFakeA), 1);
  const auto function = reinterpret_cast<std::intptr_t>(&Callback);
  // The test program's code lies above 4 GiB, so a 32-bit value would lose it.
  EXPECT_GT(static_cast<std::uint64_t>(function), 0xFFFFFFFFull);
  EXPECT_EQ(w.UnsolicitedCallback(function), 0);
  // Checked without waiting, so the driver has to call back before UnsolicitedCallback returns.
  EXPECT_EQ(g_callbackText, "unsolicited");
}

TEST_F(WrapperTest, UnloadDuringACallFreesTheLibraryWhenTheCallReturns) {
  CInstrumentWrapper w;
  ASSERT_EQ(w.Load(kFakeA), 1);
  Observe(w);
  // Looked up through the bound handle, so this must come before the Unload below, which makes
  // GetDriverInstance null.
  auto setGate = plat::FindExportAs<void (*)(bool (*)())>(w.GetDriverInstance(), "FakeSetTriggerGate");
  ASSERT_NE(setGate, nullptr);
  setGate(&TriggerGate::Wait);
  double data[160] = {};
  // Neither success (0) nor the fallback (-1), so a result that was never written cannot pass for
  // either.
  int result = -5;
  std::thread measuring([&] { result = w.TriggerMeasurement(data, 0); });
  // Makes sure the measurement is already inside the driver. If Unload ran first,
  // TriggerMeasurement would find no driver and the test would not reach the case it is about.
  ASSERT_TRUE(hubrix::test::WaitFor([] { return Events::Get().Saw("FakeA trigger waits"); }));

  EXPECT_EQ(w.Unload(), 0);
  // Unbound at once: calls from now on find no driver ...
  EXPECT_EQ(w.GetDriverInstance(), nullptr);
  EXPECT_EQ(w.GetBaudRate(), -1);
  // ... but the library stays while the measurement is inside it.
  EXPECT_FALSE(Events::Get().Saw("FakeA unloaded"));
  TriggerGate::Release();
  // `result` and `data` are written by the other thread without a lock; the join is what makes
  // reading them below valid.
  measuring.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(data[0], 1.0);
  // The closing ReadHead arrives during the Unload, while the measurement still waits at the gate.
  // Only the freeing is put off until the driver's code has been left.
  const std::vector<std::string> order = {"FakeA trigger waits", "FakeA ReadHead 19 null",
                                          "FakeA trigger returns", "FakeA unloaded"};
  EXPECT_EQ(Events::Get().Take(), order);
}

TEST_F(WrapperTest, AnExceptionFromTheDriverBecomesTheFallback) {
  CInstrumentWrapper w;
  ASSERT_EQ(w.Load(kFakeA), 1);
  EXPECT_EQ(w.CalibrateBlack(), -1);
  char text[64] = "untouched";
  // The fallback belongs to the method, not to the error: an exception gives -1 in CalibrateBlack
  // but 0 here.
  EXPECT_EQ(w.GetEmbeddedProfile(text), 0);
  // The driver is still bound and answers.
  EXPECT_EQ(w.GetAngleCount(), 4);
}

// A driver whose count says it is in use though nothing loaded it before:
// the load is a fresh one.  The library stays loaded and bound, and the
// driver answers; loading another driver after it closes it as usual.
TEST_F(WrapperTest, ADriverInUseBeforeItWasLoadedIsKeptAsAFreshLoad) {
  CInstrumentWrapper w;
  ASSERT_EQ(w.Load(kFakeA), 1);
  ASSERT_EQ(w.Load(kFakeOdd), 1);
  // Kept as a plain value so that it can be compared after w has moved to another driver and back.
  const plat::HMODULE odd = w.GetDriverInstance();
  ASSERT_NE(odd, nullptr);
  // A count of 4 looks like a library that others had loaded, whose extra platform load is given
  // back. Doing that here would drop the only load and free the driver just bound.
  EXPECT_EQ(plat::ModuleLoadCount(odd), 1);
  EXPECT_EQ(w.GetReferenceCount(), 4);  // its own 3 and this load
  EXPECT_EQ(w.GetAngleCount(), 4);
  char name[32] = {};
  EXPECT_EQ(w.GetInstrumentName(name), 0);
  EXPECT_STREQ(name, "FakeOdd");
  // A second wrapper shares it: the platform counted that load, and it is
  // given back at once.
  CInstrumentWrapper second;
  ASSERT_EQ(second.Load(kFakeOdd), 1);
  EXPECT_EQ(second.GetDriverInstance(), odd);
  EXPECT_EQ(plat::ModuleLoadCount(odd), 1);
  EXPECT_EQ(w.GetReferenceCount(), 5);

  Observe(w);
  // w leaves FakeOdd, taking its count from 5 to 4, so the library stays in memory; `second` is
  // still bound to it.
  ASSERT_EQ(w.Load(kFakeB), 1);
  EXPECT_FALSE(Events::Get().Saw("FakeOdd unloaded")) << "the driver still counts users";
  w.GetInstrumentName(name);
  EXPECT_STREQ(name, "FakeB");
  // Bound again and unloaded by all its users, it goes.
  w.Unload();
  ASSERT_EQ(w.Load(kFakeOdd), 1);
  // The same handle as before, because the library was never freed in between.
  EXPECT_EQ(w.GetDriverInstance(), odd);
  UnloadAll();
  EXPECT_TRUE(Events::Get().Saw("FakeOdd unloaded"));
}

// Text getters whose export throws after writing into the buffer: -1 and
// the fallback text, as for a missing export.
TEST_F(WrapperTest, ATextExportThatThrowsLeavesTheFallbackText) {
  CInstrumentWrapper w;
  ASSERT_EQ(w.Load(kFakeOdd), 1);
  // Like Fallback, but `call` also takes the buffer and the expected value is the text left in it;
  // the result is -1 in every row.
  struct Case {
    const char* method;
    std::function<int(CInstrumentWrapper&, char*)> call;
    const char* fallback;
  };
  const Case cases[] = {
      {"GetSerialNumber", [](CInstrumentWrapper& w, char* t) { return w.GetSerialNumber(t); }, "n/a"},
      {"GetFirmwareVersion", [](CInstrumentWrapper& w, char* t) { return w.GetFirmwareVersion(t); }, ""},
      {"GetAngleLabel", [](CInstrumentWrapper& w, char* t) { return w.GetAngleLabel(t, 1); }, ""},
      {"GetDigitalSignature", [](CInstrumentWrapper& w, char* t) { return w.GetDigitalSignature(t); }, "V1"},
  };
  for (const Case& c : cases) {
    char text[64];
    // Two texts must be gone afterwards: this marker and whatever the driver wrote before it
    // threw. Comparing with the fallback text catches both.
    std::strcpy(text, "untouched");
    EXPECT_EQ(c.call(w, text), -1) << c.method;
    EXPECT_STREQ(text, c.fallback) << c.method;
  }
  EXPECT_EQ(w.GetAngleCount(), 4) << "the driver is still bound";
}

}  // namespace
}  // namespace mgrtest
