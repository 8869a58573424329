// The export set's look-ups of optional routines in its own library, by
// plain name through the handle handed over with StoreDriverInstance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>
#include <filesystem>
#include <string>

#include <plat/module.h>

#include "TestHome.h"
#include "exports/DriverCodes.h"
#include "exports/DriverExports.h"
#include "exports/LightLevelTest.h"
#include "exports/InstrumentDescriptor.h"

namespace fs = std::filesystem;

namespace {

class SelfLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path copy = fs::path(hubrix::test::CurrentHome()) / fs::path(EXPORTS_TEST_DRIVER).filename();
    fs::copy_file(EXPORTS_TEST_DRIVER, copy);
    module_ = plat::LoadModule(copy.string());
    ASSERT_NE(module_, nullptr) << plat::LastModuleError();
    state_ = Fn<InstrumentDescriptor* (*)()>("ExportsTest_Descriptor")();
  }
  void TearDown() override {
    if (module_ != nullptr) plat::FreeModule(module_);
  }
  template <class F>
  F Fn(const char* name) {
    return plat::FindExportAs<F>(module_, name);
  }
  void Store() { Fn<int (*)(plat::HMODULE)>("StoreDriverInstance")(module_); }

  plat::HMODULE module_ = nullptr;
  InstrumentDescriptor* state_ = nullptr;
};

TEST_F(SelfLookup, ErrorMessagesNeedTheStoredHandle) {
  auto message = Fn<int (*)(int, char*)>("GetErrorMessage");
  char buffer[kResultTextMax] = "unchanged";
  EXPECT_EQ(message(0, buffer), RESULT_NOT_SUPPORTED);  // no handle stored yet
  EXPECT_STREQ(buffer, "unchanged");
  Store();
  EXPECT_EQ(Fn<plat::HMODULE (*)()>("GetDriverInstance")(), module_);
  EXPECT_EQ(message(0, buffer), RESULT_OK);
  EXPECT_STREQ(buffer, "No errors occurred!");
  EXPECT_EQ(message(123, buffer), RESULT_UNSUPPORTED);
  EXPECT_STREQ(buffer, "No errors occurred!");
  EXPECT_EQ(message(0, nullptr), RESULT_UNSUPPORTED);
}

TEST_F(SelfLookup, SerialEntryAndPrefix) {
  auto valid = Fn<int (*)()>("IsValidInstrument");
  auto entries = Fn<int (*)()>("ExportsTest_Entries");
  std::strcpy(state_->szSerialPrefix, "Ab");
  state_->bSerialEntryRequired = 1;
  // Without the handle the entry is skipped: no serial number, not valid.
  EXPECT_EQ(valid(), 0);
  EXPECT_EQ(entries(), 0);
  Store();
  EXPECT_EQ(valid(), 1);
  EXPECT_EQ(entries(), 1);
  EXPECT_STREQ(state_->szSerialNumber, "AB1234");
  EXPECT_STREQ(state_->szSerialPrefix, "AB");
  // A serial number in hand is not asked for again.
  char buffer[32] = {};
  EXPECT_EQ(Fn<int (*)(char*)>("GetSerialNumber")(buffer), RESULT_OK);
  EXPECT_STREQ(buffer, "AB1234");
  EXPECT_EQ(entries(), 1);
  std::strcpy(state_->szSerialPrefix, "XY");
  EXPECT_EQ(valid(), 0);
  state_->szSerialPrefix[0] = '\0';
  EXPECT_EQ(valid(), 0);
}

// The expiry period restarts only after a calibration that succeeded and left
// the instrument calibrated.
TEST_F(SelfLookup, CalibrationRestartsTheExpiryOnlyOnSuccess) {
  auto calibrate = Fn<int (*)()>("PerformCalibration");
  auto setResult = Fn<void (*)(int)>("ExportsTest_SetReadHeadResult");
  auto hasDate = Fn<int (*)()>("ExportsTest_HasCalibrationDate");
  struct Case {
    int readHead;
    int calibrated;
    int restarted;
  };
  const Case cases[] = {
      {RESULT_NO_RESPONSE, 1, 0},  // failed while an older status says calibrated
      {RESULT_CALIBRATION_CANCELLED, 1, 0},
      {RESULT_OK, 0, 0},       // went through but the instrument is not calibrated
      {RESULT_OK, 1, 1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Fn<int (*)()>("ExportsTest_ClearCalibrationDate")(), 0);
    ASSERT_EQ(hasDate(), 0);
    setResult(c.readHead);
    state_->bCalibrated = c.calibrated;
    EXPECT_EQ(calibrate(), c.readHead);
    EXPECT_EQ(hasDate(), c.restarted) << c.readHead << " " << c.calibrated;
  }
  setResult(RESULT_OK);
}

// Every text export against the buffer size it documents, with canary bytes
// after the buffer: long texts from the state block, from the dispatcher and
// from the driver's own routines are cut, never written past the size.
using ExportBuffers = SelfLookup;

TEST_F(ExportBuffers, EveryTextExportKeepsToItsSize) {
  Store();
  auto setText = Fn<void (*)(const char*)>("ExportsTest_SetReadHeadText");
  Fn<void (*)(int)>("ExportsTest_FillLightLevels")(200);  // far more than 4096 bytes of lines
  const std::string name19(19, 'n'), language31(31, 'l'), serial39(39, 's'), reply(300, 'r');
  std::memcpy(state_->szEmulationName, name19.c_str(), 20);
  std::memcpy(state_->szInstrumentName, name19.c_str(), 20);
  ASSERT_EQ(Fn<int (*)(const char*)>("SetLanguage")(language31.c_str()), RESULT_OK);
  state_->nAngleCount = 4;

  using Call = std::function<int(char*)>;
  auto text = [&](const char* export_) { return Call(Fn<int (*)(char*)>(export_)); };
  struct Case {
    const char* name;
    std::size_t size;
    const char* readHeadText;  // what the dispatcher writes (null: nothing)
    Call call;
    std::size_t written;  // characters the caller gets
  };
  const std::vector<Case> cases = {
      {"GetEmulationName", kExportTextSize, nullptr, text("GetEmulationName"), 19},
      {"GetInstrumentName", kExportTextSize, nullptr, text("GetInstrumentName"), 19},
      {"GetLanguage", kExportTextSize, nullptr, text("GetLanguage"), 31},
      {"GetPort", kExportTextSize, nullptr, text("GetPort"), 5},
      {"GetSerialNumber", kSerialNumberTextSize, serial39.c_str(), text("GetSerialNumber"), 39},
      {"GetSerialNumber, reply too long", kSerialNumberTextSize, reply.c_str(), text("GetSerialNumber"), 39},
      {"GetFirmwareVersion", kExportTextSize, reply.c_str(), text("GetFirmwareVersion"), 31},
      {"GetCalibrationStatus", kExportTextSize, nullptr, text("GetCalibrationStatus"), 6},
      {"GetMeasurementStatus", kExportTextSize, nullptr, text("GetMeasurementStatus"), 6},
      {"GetInstrumentStatus", kExportTextSize, reply.c_str(), text("GetInstrumentStatus"), 6},
      {"GetCurrentStatus", kExportTextSize, reply.c_str(), text("GetCurrentStatus"), 6},
      {"GetAngleLabel", kExportTextSize, reply.c_str(),
       [&](char* b) { return Fn<int (*)(int, char*)>("GetAngleLabel")(0, b); }, 31},
      {"GetErrorMessage", kErrorMessageTextSize, nullptr,
       [&](char* b) { return Fn<int (*)(int, char*)>("GetErrorMessage")(RESULT_NO_MEMORY, b); }, 77},
      {"GetLightLevelTestResults", kLightLevelTextSize, nullptr, text("GetLightLevelTestResults"),
       std::string::npos},
      {"GetLightLevelTestErrors", kLightLevelTextSize, nullptr, text("GetLightLevelTestErrors"),
       std::string::npos},
  };
  constexpr std::size_t kCanary = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setText(c.readHeadText);
    std::vector<char> buffer(c.size + kCanary, '\x5a');
    EXPECT_EQ(c.call(buffer.data()), RESULT_OK);
    const std::size_t n = strnlen(buffer.data(), buffer.size());
    ASSERT_LT(n, c.size);  // terminated inside the buffer
    if (c.written != std::string::npos) {
      EXPECT_EQ(n, c.written);
    }
    for (std::size_t i = c.size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '\x5a') << "byte " << i;
  }
  setText(nullptr);
  // The long lists filled their buffers nearly to the end, in whole lines.
  std::vector<char> list(kLightLevelTextSize, '\0');
  Fn<int (*)(char*)>("GetLightLevelTestErrors")(list.data());
  const std::string errors(list.data());
  EXPECT_GT(errors.size(), kLightLevelTextSize - 300);
  EXPECT_EQ(errors.back(), '\n');
}

// A remote measurement the module did not make is neither counted nor
// profiled, leaves the caller's array alone and is reported as not
// supported; one it made reaches the caller and is counted.
TEST_F(SelfLookup, RemoteMeasurementOnlyWhenTheModuleMeasured) {
  auto remote = Fn<int (*)(double*)>("PerformRemoteMeasurement");
  auto setValues = Fn<void (*)(int)>("ExportsTest_SetReadHeadValues");
  auto setResult = Fn<void (*)(int)>("ExportsTest_SetReadHeadResult");
  auto count = Fn<int (*)()>("ExportsTest_MeasurementCount");
  Fn<void (*)()>("ExportsTest_LimitMeasurements")();
  state_->nAngleCount = 4;
  state_->nWavelengthCount = 40;
  state_->bCalventoEnabled = 1;  // no profile object registered: a correction would fail quietly
  state_->bCommunications = 1;
  struct Case {
    int written;     // values the dispatcher writes
    int readHead;    // its result
    int result;      // the export's
    int counted;     // measurements counted
    int halfValues;  // values of 0.5 the caller finds
  };
  const Case cases[] = {
      {0, RESULT_OK, RESULT_NOT_SUPPORTED, 0, 0},  // the trigger is not handled
      {160, RESULT_RETRY, RESULT_RETRY, 0, 0},     // failure passes through
      {160, RESULT_OK, RESULT_OK, 1, 160},
      {40, RESULT_OK, RESULT_OK, 1, 40},          // the rest stays as the caller left it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    setValues(c.written);
    setResult(c.readHead);
    std::vector<double> data(160 + 8, 7.0);
    const int before = count();
    EXPECT_EQ(remote(data.data()), c.result);
    EXPECT_EQ(count() - before, c.counted);
    EXPECT_EQ(std::count(data.begin(), data.end(), 0.5), c.halfValues);
    EXPECT_EQ(std::count(data.begin(), data.end(), 7.0), 168 - c.halfValues);
  }
  setValues(0);
  setResult(RESULT_OK);
  EXPECT_EQ(remote(nullptr), RESULT_FAILED);
}

}  // namespace
