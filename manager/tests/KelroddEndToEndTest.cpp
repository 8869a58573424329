// The manager with the real Kelrodd driver in emulation: an automation client
// drives it by name, and wrappers share it.
#include <gtest/gtest.h>
#include <plat/clock.h>
#include <plat/ui_script.h>

#include <filesystem>
#include <string>

#include "FakeDrivers.h"
#include "ServerSupport.h"
#include "TestHome.h"

namespace mgrtest {
namespace {

using namespace plat;
namespace fs = std::filesystem;

// Runs the manager against the Kelrodd module itself: late-bound calls by name, then a typed
// interface, then two CInstrumentWrapper objects. The fixture registers the server, copies the
// module into the test's home and leaves its location in path_, which each test passes to Load.
// Dialog answers are queued in ui_ before the call that opens the dialog. TearDown unloads drivers
// before it resets the time scale.
class KelroddEndToEnd : public RegisteredServer {
 protected:
  void SetUp() override {
    SetTimeScale(0.01);
    RegisteredServer::SetUp();
    // Installed as an application finds it: <DriverPath>\Kelrodd\Kelrodd.so,
    // so that its settings file lives in the test's home.
    const fs::path dir = fs::path(hubrix::test::CurrentHome()) / "drivers" / "Kelrodd";
    fs::create_directories(dir);
    path_ = (dir / "Kelrodd.so").string();
    // Overwriting lets the copy succeed when the home already holds a module from an earlier run.
    fs::copy_file(KELRODD_MODULE, path_, fs::copy_options::overwrite_existing);
  }
  void TearDown() override {
    // A test stopped by an ASSERT never reaches its own Unload, so the fixture drops loaded
    // drivers here as well.
    UnloadAll();
    SetTimeScale(0);
  }
  // A complaint from the scripted session becomes a test failure instead of passing unnoticed.
  ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::string path_;
};

TEST_F(KelroddEndToEnd, AutomationClientLoadsInitialisesCalibratesAndMeasuresByName) {
  AutoObject spectro;
  ASSERT_EQ(spectro.Create("Hubrix.SpectroInterface"), S_OK);
  // -5 is a filler no call is expected to return, so the 0 checked after Load must have been
  // written by it.
  LONG error = -5;
  ASSERT_EQ(spectro.Call("Load", {Variant(path_), Variant::Ref(&error)}), S_OK);
  ASSERT_EQ(error, 0);
  ASSERT_EQ(spectro.Call("SetEmulationMode", {Variant(LONG{1}), Variant::Ref(&error)}), S_OK);
  ASSERT_EQ(spectro.Call("InitializeDriver", {Variant::Ref(&error)}), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(ui_->LogContains("Attempting To Connect To Instrument")) << "the connect dialog shows";
  // Both answers have to be waiting before Calibrate, because the call shows its message boxes
  // while it runs.
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ui_->AnswerMessageBox("ZERO Calibration Standard", IDOK);
  ASSERT_EQ(spectro.Call("Calibrate", {Variant::Ref(&error)}), S_OK);
  EXPECT_EQ(error, 0);
  Variant calibrated;
  ASSERT_EQ(spectro.Call("IsCalibrated", {}, &calibrated), S_OK);
  EXPECT_EQ(calibrated.ToLong(), 1);

  // The array pointer goes in by reference and is read again from data after the call; the loop
  // below then checks 160 doubles.
  SAFEARRAY* data = SafeArrayCreateVector(VT_R8, 0, 160);
  ASSERT_EQ(spectro.Call("Measure", {Variant::Ref(&data), Variant::Ref(&error)}), S_OK);
  EXPECT_EQ(error, 0);
  const auto* values = static_cast<const double*>(data->pvData);
  for (int i = 0; i < 160; ++i) {
    EXPECT_GE(values[i], 0.0431) << i;
    EXPECT_LE(values[i], 0.8791) << i;
  }
  SafeArrayDestroy(data);

  Variant serial;
  ASSERT_EQ(spectro.Get("SerialNumber", &serial, {Variant(LONG{0})}), S_OK);
  EXPECT_EQ(serial.ToAnsi(), "G12345");
  ASSERT_EQ(spectro.Call("Unload", {Variant::Ref(&error)}), S_OK);
  // A new wrapper sees the driver other clients share, so a null instance here shows that the
  // automation object's Unload let go of it.
  EXPECT_EQ(CInstrumentWrapper().GetDriverInstance(), nullptr);
}

TEST_F(KelroddEndToEnd, NonSphereDriverGivesNineZeroGanzGriesserParameters) {
  auto spectro = Create<hubrix::ISpectroInterface>("Hubrix.SpectroInterface");
  ASSERT_TRUE(spectro);
  LONG error = -5;
  ASSERT_EQ(spectro->Load(Bstr(path_).Get(), &error), S_OK);
  ASSERT_EQ(error, 0);
  LONG geometry = -1;
  EXPECT_EQ(spectro->get_Geometry(&geometry), S_OK);
  EXPECT_EQ(geometry, 2);
  double v[9];
  // A filler of 42 makes each later 0.0 proof of a write, not of an untouched variable.
  for (double& x : v) x = 42.0;
  EXPECT_EQ(spectro->GetGanzGriesserParameters(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                                               &v[7], &v[8]),
            S_OK);
  for (double x : v) EXPECT_EQ(x, 0.0);
}

TEST_F(KelroddEndToEnd, TwoWrappersShareOneKelroddAndTheLastUnloadFreesIt) {
  CInstrumentWrapper a, b;
  ASSERT_EQ(a.Load(path_.c_str()), 1);
  ASSERT_EQ(b.Load(path_.c_str()), 1);
  // Two counts are kept apart: the wrappers' count goes to 2, while the module itself is loaded
  // once.
  EXPECT_EQ(a.GetReferenceCount(), 2);
  HMODULE driver = a.GetDriverInstance();
  EXPECT_EQ(ModuleLoadCount(driver), 1);
  // The first Unload takes the count from 2 to 1 and must leave b with the same handle; the second
  // takes it to 0 and frees the driver.
  a.Unload();
  EXPECT_EQ(b.GetReferenceCount(), 1);
  EXPECT_EQ(b.GetDriverInstance(), driver);
  b.Unload();
  EXPECT_EQ(b.GetDriverInstance(), nullptr);
}

}  // namespace
}  // namespace mgrtest
