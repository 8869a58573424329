// The Kelwyn module, loaded as an application loads it, against the
// instrument model over a pseudo-terminal, with a scripted operator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/rc.h>
#include <plat/serial.h>
#include <plat/ui_script.h>

#include "KelwynModel.h"
#include "LoadedDriver.h"
#include "TestHome.h"
#include "V68Protocol.h"

void SetDriverDefaults() {}
void ExchangeInstrumentSettings(bool) {}

namespace {

using hubrix::sim::KelwynModel;
using hubrix::test::LoadedDriver;

constexpr int kCommInit = 0, kCommReset = 1, kCommStatus = 2, kCommCalibrate = 6, kCommMeasure = 8,
              kCommClose = 19, kCommInstrStatus = 89;

class Kelwyn : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(0.01);
    ASSERT_TRUE(model.Create("COM3"));
    model.SetBaud(0);
    ui->SetPatience(300);
  }
  void TearDown() override { plat::SetTimeScale(0); }
  std::unique_ptr<LoadedDriver> Load(std::vector<LoadedDriver::Setting> main = {}) {
    main.insert(main.begin(), {"PORT", "COM3"});
    auto driver = std::make_unique<LoadedDriver>(KELWYN_MODULE, main);
    EXPECT_TRUE(driver->Loaded()) << plat::LastModuleError();
    return driver;
  }
  int Op(LoadedDriver& d, int operation, std::string* text = nullptr, double* data = nullptr) {
    char buffer[2048] = {};
    const int result = d.ReadHead(operation, data, nullptr, buffer);
    if (text != nullptr) *text = buffer;
    return result;
  }

  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { unexpected.push_back(m); }};
  KelwynModel model;
};

TEST_F(Kelwyn, ConnectsCalibratesAndMeasures) {
  auto d = Load();
  model.SetSerialNumber("CB4711");
  std::string text;
  // Uncalibrated at connection: the operator declines the offer.
  ui->AnswerMessageBox("not calibrated for the current position", IDNO);
  ASSERT_EQ(Op(*d, kCommInit, &text), 0);
  EXPECT_EQ(text, "CB4711");
  // Before the first connection the channel had no port: only the
  // connection's own commands reached the line.
  EXPECT_EQ(model.Commands(), "v1RSS");  // the offer reads the status again

  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  model.ClearLog();
  EXPECT_EQ(Op(*d, kCommCalibrate, &text), 0);
  EXPECT_EQ(text, "CRIILL");
  EXPECT_EQ(model.Commands(), "v1SSCSS");  // refresh, readiness, C, S, check

  KelwynModel::Values v = KelwynModel::DefaultMeasurement();
  v[0] = 0.0;    // floored to 0.001 %
  v[1] = -2.5;   // floored as well
  v[39] = 99.99;
  model.SetMeasurement(v);
  double data[40];
  std::fill(std::begin(data), std::end(data), -1.0);
  EXPECT_EQ(Op(*d, kCommMeasure, &text, data), 0);
  EXPECT_EQ(text, "CRIILL");
  EXPECT_DOUBLE_EQ(data[0], 0.001 * 0.01);
  EXPECT_DOUBLE_EQ(data[1], 0.001 * 0.01);
  for (int i = 2; i < 40; ++i) EXPECT_NEAR(data[i], v[i] / 100.0, 0.00006) << i;
  EXPECT_TRUE(unexpected.empty());
}

}  // namespace
