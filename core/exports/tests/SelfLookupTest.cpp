// The export set's look-ups of optional routines in its own library, by
// plain name through the handle handed over with StoreDriverInstance.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <plat/module.h>

#include "TestHome.h"
#include "exports/DriverCodes.h"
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

}  // namespace
