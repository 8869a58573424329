// SpectroRegistry, SpectroSelect, HubrixInfo and SpectroDiagnostics.
#include <gtest/gtest.h>
#include <plat/registry.h>
#include <plat/resource.h>
#include <plat/ui.h>
#include <plat/ui_script.h>

#include <string>

#include "FakeDrivers.h"
#include "ServerSupport.h"

namespace mgrtest {
namespace {

using namespace plat;

// Exercises four small automation objects against registry values, version and dialog resources, a
// scripted dialog and a fake driver. The registry tests write model keys below kBase first and
// then read them back through the object, with Text and Count doing the shared status checks. The
// remaining tests create their object by ProgID and compare its answers with a table, with the
// module's own resources or with what the loaded driver reports.
constexpr const char* kBase = "Software\\Tavrell\\Spectrophotometers";

// Creates the model's key, with its parents, or opens it if it exists, and sets the given values
// beside those already there. An ASSERT in here leaves only this helper; the calling test goes on.
void SetModel(const std::string& model, std::initializer_list<std::pair<const char*, const char*>> values) {
  reg::Key key;
  ASSERT_EQ(key.Create(reg::Root::LocalMachine, std::string(kBase) + "\\" + model), reg::kOk);
  for (const auto& [name, value] : values) ASSERT_EQ(key.SetString(name, value), reg::kOk);
}

class SpectroRegistryTest : public RegisteredServer {
 protected:
  void SetUp() override {
    RegisteredServer::SetUp();
    registry_ = Create<hubrix::ISpectroRegistry>("Hubrix.SpectroRegistry");
    ASSERT_TRUE(registry_);
  }
  // Calls a method chosen by member pointer, so getters of the same signature share one check. The
  // text starts as "stale" and the error as -5: an empty answer or a 0 must therefore have been
  // written by the call.
  std::string Text(HRESULT (hubrix::ISpectroRegistry::*method)(BSTR*, LONG*)) {
    InOutText text("stale");
    LONG error = -5;
    EXPECT_EQ((registry_.Get()->*method)(text.Ptr(), &error), S_OK);
    EXPECT_EQ(error, 0);
    return text.Ansi();
  }
  // The count starts at -5 so that an expected 0 can't come from a method that wrote nothing.
  LONG Count(HRESULT (hubrix::ISpectroRegistry::*method)(LONG*)) {
    LONG count = -5;
    EXPECT_EQ((registry_.Get()->*method)(&count), S_OK);
    return count;
  }
  ComPtr<hubrix::ISpectroRegistry> registry_;
};

TEST_F(SpectroRegistryTest, ListsTwoInstalledModelsOneProfiled) {
  SetModel("Kelrodd", {{"Profiled", "1"}, {"CalventoID", "12"}, {"Intercepted", "1"}});
  // "1x" still counts as a set UseTrigger flag, as the count of 1 below shows, while Profiled "0"
  // keeps this model out of the profiled list.
  SetModel("Kelruna", {{"Profiled", "0"}, {"UseTrigger", "1x"}});
  {
    reg::Key base;
    // Open doesn't create a key, so this has to follow SetModel, which made the base key as a
    // parent. Full access is asked for because values are written.
    ASSERT_EQ(base.Open(reg::Root::LocalMachine, kBase, reg::kAllAccess), reg::kOk);
    ASSERT_EQ(base.SetString("Active", "Kelrodd"), reg::kOk);
    ASSERT_EQ(base.SetString("DriverPath", "C:\\Drivers"), reg::kOk);
  }
  using R = hubrix::ISpectroRegistry;
  EXPECT_EQ(Text(&R::GetInstalledSpectros), "Kelrodd,Kelruna");
  // A profiled entry is the name followed by its CalventoID, so one model gives two
  // comma-separated fields.
  EXPECT_EQ(Text(&R::GetProfiledSpectros), "Kelrodd,12");
  EXPECT_EQ(Text(&R::GetActiveDriver), "Kelrodd");
  EXPECT_EQ(Text(&R::GetDriverPath), "C:\\Drivers");
  EXPECT_EQ(Count(&R::GetProfiledSpectrosCount), 1);
  EXPECT_EQ(Count(&R::GetInterceptedSpectrosCount), 1);
  EXPECT_EQ(Count(&R::GetUseTriggerSpectrosCount), 1);
  Bstr names;
  EXPECT_EQ(registry_->GetInterceptedSpectros(names.Put()), S_OK);
  EXPECT_EQ(names.Ansi(), "Kelrodd");
  LONG untouched = -5;
  EXPECT_EQ(registry_->GetUseTriggerSpectros(names.Put(), &untouched), S_OK);
  EXPECT_EQ(names.Ansi(), "Kelruna");
  // This method leaves its error argument alone even on success, unlike the getters checked
  // through Text.
  EXPECT_EQ(untouched, -5);

  Bstr name;
  LONG id = 0, error = -5;
  EXPECT_EQ(registry_->GetProfiledSpectro(0, name.Put(), &id, &error), S_OK);
  EXPECT_EQ(name.Ansi(), "Kelrodd");
  EXPECT_EQ(id, 12);
  EXPECT_EQ(error, 0);
  // Past the end (an index equal to the count) and before the start.
  for (LONG index : {1, -1}) {
    // The error is set back for each index; otherwise the second pass would see the 1 left by the
    // first. With one profiled model, index 0 is the sole valid one.
    error = -5;
    EXPECT_EQ(registry_->GetProfiledSpectro(index, name.Put(), &id, &error), E_FAIL) << index;
    EXPECT_EQ(error, 1);
  }
  // The same through IDispatch by name.
  AutoObject automation(registry_.Get());
  // Put() drops the text held from the earlier call, so the result compared below is new. The
  // second argument is passed as missing, which the call must accept.
  ASSERT_EQ(automation.Call("GetInstalledSpectros", {Variant::Ref(names.Put()), Variant::Missing()}), S_OK);
  EXPECT_EQ(names.Ansi(), "Kelrodd,Kelruna");
}

TEST_F(SpectroRegistryTest, ProfiledModelWithoutCalventoIdHasIdMinusOne) {
  // Missing, or no decimal number; a number with a leading zero is one.
  const struct {
    // The text must be a decimal number as a whole: "7x" is refused though it starts with a digit.
    // "012" gives 12, where an octal reading would give 10.
    const char* text;  // null: missing
    LONG id;
  } cases[] = {{nullptr, -1}, {"x7", -1}, {"7x", -1}, {"012", 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "missing");
    // Values set by an earlier case would stay in the key, so it is deleted first. The result is
    // ignored because the first case has nothing to delete.
    reg::DeleteKey(reg::Root::LocalMachine, std::string(kBase) + "\\Kelrisk");
    if (c.text)
      SetModel("Kelrisk", {{"Profiled", "1"}, {"CalventoID", c.text}});
    else
      SetModel("Kelrisk", {{"Profiled", "1"}});
    Bstr name;
    LONG id = 0, error = -5;
    EXPECT_EQ(registry_->GetProfiledSpectro(0, name.Put(), &id, &error), S_OK);
    EXPECT_EQ(id, c.id);
  }
}

TEST_F(SpectroRegistryTest, WithoutTheBaseKeyEveryListIsEmptyAndEveryCountZero) {
  using R = hubrix::ISpectroRegistry;
  // Text also expects an error of 0, so a missing base key counts as nothing installed and not as
  // a failure.
  EXPECT_EQ(Text(&R::GetInstalledSpectros), "");
  EXPECT_EQ(Text(&R::GetProfiledSpectros), "");
  EXPECT_EQ(Text(&R::GetActiveDriver), "");
  EXPECT_EQ(Count(&R::GetProfiledSpectrosCount), 0);
  EXPECT_EQ(Count(&R::GetInterceptedSpectrosCount), 0);
  EXPECT_EQ(Count(&R::GetUseTriggerSpectrosCount), 0);
}

class SmallObjectsTest : public RegisteredServer {};

struct Member {
  const char* progId;
  const char* name;
  DISPID id;
};

// DISPIDs start again at 1 for each object. Automation clients may store these numbers, so a
// changed row means a changed contract with them.
const Member kMembers[] = {
    {"Hubrix.SpectroRegistry", "GetActiveDriver", 1},
    {"Hubrix.SpectroRegistry", "GetDriverPath", 2},
    {"Hubrix.SpectroRegistry", "GetInstalledSpectros", 3},
    {"Hubrix.SpectroRegistry", "GetProfiledSpectros", 4},
    {"Hubrix.SpectroRegistry", "GetProfiledSpectrosCount", 5},
    {"Hubrix.SpectroRegistry", "GetProfiledSpectro", 6},
    {"Hubrix.SpectroRegistry", "GetInterceptedSpectrosCount", 7},
    {"Hubrix.SpectroRegistry", "GetInterceptedSpectros", 8},
    {"Hubrix.SpectroRegistry", "GetUseTriggerSpectros", 9},
    {"Hubrix.SpectroRegistry", "GetUseTriggerSpectrosCount", 10},
    {"Hubrix.SpectroSelect", "SelectSpectrophotometer", 1},
    {"Hubrix.SpectroSelect", "LoadDefault", 2},
    {"Hubrix.HubrixInfo", "Version", 1},
    {"Hubrix.HubrixInfo", "GetVersion", 2},
    {"Hubrix.SpectroDiagnostics", "PerformLightLevelTest", 1},
    {"Hubrix.SpectroDiagnostics", "LightLevelTestResults", 2},
    {"Hubrix.SpectroDiagnostics", "LightLevelTestErrors", 3},
};

TEST_F(SmallObjectsTest, EachObjectAnswersItsNamesWithTheirDispIds) {
  for (const auto& m : kMembers) {
    AutoObject object;
    // A new object is made for each row; a failed creation ends the test, since later lookups
    // would have no object.
    ASSERT_EQ(object.Create(m.progId), S_OK) << m.progId;
    DISPID id = 0;
    EXPECT_EQ(object.GetId(m.name, &id), S_OK) << m.progId << " " << m.name;
    EXPECT_EQ(id, m.id) << m.progId << " " << m.name;
  }
}

TEST_F(SmallObjectsTest, HubrixInfoReturnsTheLibrarysOwnVersionText) {
  std::string expected;
  // The expected text comes from the module's version resource, so a new version number needs no
  // change here. The check that it isn't empty keeps two empty texts from comparing equal.
  ASSERT_TRUE(res::VersionValue(server_.Module(), "\\StringFileInfo\\040904b0\\ProductVersion", expected));
  ASSERT_FALSE(expected.empty());
  AutoObject info;
  ASSERT_EQ(info.Create("Hubrix.HubrixInfo"), S_OK);
  Variant version;
  ASSERT_EQ(info.Get("Version", &version), S_OK);
  EXPECT_EQ(version.ToAnsi(), expected);
  // The same text is offered as a property and as a method, and both routes must agree.
  ASSERT_EQ(info.Call("GetVersion", {}, &version), S_OK);
  EXPECT_EQ(version.ToAnsi(), expected);
}

TEST_F(SmallObjectsTest, SelectSpectrophotometerShowsDialog1260) {
  ui::ScriptedSession ui([](const std::string& m) { ADD_FAILURE() << m; });
  // The script is queued before the object opens the dialog: a selection of 7 in control 3210,
  // then Cancel. Cancelling still gives S_OK and an error of 0.
  ui->Select(1260, 3210, 7);
  ui->Cancel(1260);
  auto select = Create<hubrix::ISpectroSelect>("Hubrix.SpectroSelect");
  ASSERT_TRUE(select);
  LONG error = -5;
  EXPECT_EQ(select->SelectSpectrophotometer(&error), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(ui->LogContains("Instrument Driver Setup"));
  error = -5;
  EXPECT_EQ(select->LoadDefault(1, &error), S_OK);
  EXPECT_EQ(error, 0);
}

TEST_F(SmallObjectsTest, DriverSetupDialogHasItsControlsAndLists) {
  res::DialogTemplate tpl;
  ASSERT_TRUE(res::LoadDialog(server_.Module(), 1260, tpl));
  EXPECT_EQ(tpl.caption, u"Instrument Driver Setup");
  EXPECT_EQ(tpl.cx, 255);
  EXPECT_EQ(tpl.cy, 190);
  EXPECT_EQ(tpl.typeface, u"Arial");
  EXPECT_EQ(tpl.pointSize, 10);
  std::vector<std::uint32_t> ids;
  for (const auto& item : tpl.items) ids.push_back(item.id);
  // The search tests presence only, so controls may be reordered or added without failing here.
  for (std::uint32_t id : {2509u, 2916u, 3210u, 2593u, 2429u, 10005u, 10006u, 10002u, 1u, 2u})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
}

TEST_F(SmallObjectsTest, DiagnosticsRunTheLoadedDriversLightLevelTest) {
  CInstrumentWrapper w;
  // The diagnostics object is never told which driver to use; it works on the one this wrapper has
  // loaded, so the load must come first.
  ASSERT_EQ(w.Load(kFakeA), 1);
  auto diagnostics = Create<hubrix::ISpectroDiagnostics>("Hubrix.SpectroDiagnostics");
  ASSERT_TRUE(diagnostics);
  LONG error = -5;
  EXPECT_EQ(diagnostics->PerformLightLevelTest(&error), S_OK);
  EXPECT_EQ(error, 0);
  Bstr results;
  EXPECT_EQ(diagnostics->LightLevelTestResults(results.Put(), &error), S_OK);
  EXPECT_EQ(results.Ansi(), "PASS");
  EXPECT_EQ(error, 0);
  InOutText errors("kept");
  EXPECT_EQ(diagnostics->LightLevelTestErrors(errors.Ptr(), &error), S_OK);
  // The driver's own result of 1 travels in error while the call itself returns S_OK, so a client
  // has to look at both.
  EXPECT_EQ(error, 1);
  EXPECT_EQ(errors.Ansi(), "kept") << "set only on a result of 0";
  // The object is released while the driver is still loaded, and the drivers go after it.
  diagnostics.Reset();
  UnloadAll();
}

}  // namespace
}  // namespace mgrtest
