// An instrument that sends "nan", "inf" or "-inf" in place of a value: the
// measurement is a bad reply (the driver's own result for a reply it cannot
// read) and the caller's array keeps what it held (or what the driver writes
// before every measurement); nothing beyond the announced values is touched.  One table over drivers
// of the first generation, each against its instrument model on a
// pseudo-terminal; the models write such values as printf writes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <plat/clock.h>
#include <plat/number.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "FaldorModel.h"
#include "KelmorModel.h"
#include "KelroddModel.h"
#include "LoadedDriver.h"
#include "SorviModel.h"

namespace {

using hubrix::test::LoadedDriver;

constexpr int kCommMeasure = 8;
constexpr double kUntouched = -7.0;

struct Operator {
  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { unexpected.push_back(m); }};
};

// Connects the driver, sends one measurement whose value `at` is `bad`, and
// returns the measurement's result; `data` is the caller's array.
using Run = std::function<int(double bad, std::vector<double>& data, Operator& op)>;

int Sorvi(double bad, std::vector<double>& data, Operator&) {
  plat::SetTimeScale(0.1);
  hubrix::sim::SorviModel model(hubrix::sim::SorviModel::Table::kBench);
  EXPECT_TRUE(model.Create("COM3"));
  auto sent = hubrix::sim::SorviModel::DefaultSpectrum(1);
  sent[17] = bad;
  model.SetSpectrum(sent);
  LoadedDriver d(SORVI_MODULE, {{"PORT", "COM3"}, {"EMULATION_MODE", "0"}});
  EXPECT_EQ(d.Call("InitializeDriver"), 0);
  return d.ReadHead(kCommMeasure, data.data(), nullptr, nullptr);
}

// Answers the driver's start-up prompts, connects it on `port` (its model
// listening there) and measures once into `data`.
int ConnectAndMeasure(const char* module, const char* port,
                      std::initializer_list<std::pair<const char*, int>> prompts, std::vector<double>& data,
                      Operator& op) {
  for (const auto& [text, answer] : prompts) op.ui->AnswerMessageBox(text, answer);
  LoadedDriver d(module, {{"PORT", port}, {"EMULATION_MODE", "0"}});
  EXPECT_EQ(d.Call("InitializeDriver"), 0);
  EXPECT_TRUE(op.ui->WaitIdle());
  return d.Measure(data.data());
}

int Faldor(double bad, std::vector<double>& data, Operator& op) {
  plat::SetTimeScale(0.1);
  hubrix::sim::FaldorModel model(hubrix::sim::FaldorModel::Kind::kFaldor);
  EXPECT_TRUE(model.Create("COM4"));
  hubrix::sim::FaldorModel::Values v{};
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = 20.0 + i;
  v[30] = bad;
  model.SetMeasurement(v);
  return ConnectAndMeasure(FALDOR_MODULE, "COM4",
                           {{"E-101 Instrument is not calibrated", IDYES},
                            {"Prepare for Open Port Measurement", IDOK},
                            {"WHITE Calibration Tile", IDOK}},
                           data, op);
}

int Kelrodd(double bad, std::vector<double>& data, Operator& op) {
  plat::SetTimeScale(0.05);
  hubrix::sim::KelroddModel model;
  EXPECT_TRUE(model.Create("COM5"));
  hubrix::sim::KelroddModel::Values v{};
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::fmod(3.17 * i + 1.5, 95.0);
  v[0] = bad;
  model.SetMeasurement(v);
  return ConnectAndMeasure(KELRODD_MODULE, "COM5",
                           {{"not calibrated for the current position", IDYES},
                            {"WHITE Calibration Tile", IDOK},
                            {"ZERO Calibration Standard", IDOK}},
                           data, op);
}

int Kelmor(double bad, std::vector<double>& data, Operator& op) {
  plat::SetTimeScale(0.05);
  hubrix::sim::KelmorModel model;
  EXPECT_TRUE(model.Create("COM6"));
  hubrix::sim::KelmorModel::Values v{};
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = 10.0 + 2 * i;
  v[39] = bad;
  model.SetMeasurement(v);
  return ConnectAndMeasure(KELMOR_MODULE, "COM6",
                           {{"not calibrated for the current position", IDYES}, {"WHITE Calibration Tile", IDOK}},
                           data, op);
}

struct Row {
  const char* driver;
  Run run;
  int values;    // the caller's array as the driver announces it
  int badReply;  // the driver's result for a reply it cannot read
  double preset;  // what a measurement writes before it asks (0: nothing)
};

const Row kRows[] = {
    {"Sorvi", Sorvi, 40, 120, 0.001},  // every value starts at the floor
    {"Faldor", Faldor, 40, 111, 0},
    {"Kelrodd", Kelrodd, 160, 111, 0},
    {"Kelmor", Kelmor, 40, 111, 0},
};

// Each case in a test of its own: a driver library is loaded once per home.
struct Case {
  const Row* row;
  double sent;  // the value the instrument writes
  bool plain;   // a finite value: the measurement succeeds
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const double inf = std::numeric_limits<double>::infinity();
  for (const Row& row : kRows) {
    // A plain value on the same line measures, so a refusal is the value's.
    cases.push_back({&row, 42.5, true});
    for (double bad : {std::nan(""), inf, -inf}) cases.push_back({&row, bad, false});
  }
  return cases;
}

class BadNumbers : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { plat::SetTimeScale(0); }
};

TEST_P(BadNumbers, AreBadRepliesAndLeaveTheCallersArray) {
  const Case& c = GetParam();
  Operator op;
  std::vector<double> data(static_cast<std::size_t>(c.row->values) + 8, kUntouched);
  const int result = c.row->run(c.sent, data, op);
  EXPECT_TRUE(op.unexpected.empty()) << op.unexpected.front();
  const auto announced = data.begin() + c.row->values;
  EXPECT_EQ(std::count(announced, data.end(), kUntouched), 8);  // beyond the announced values: untouched
  if (c.plain) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::count(data.begin(), announced, kUntouched), 0);
    EXPECT_TRUE(std::all_of(data.begin(), announced, [](double v) { return std::isfinite(v); }));
  } else {
    EXPECT_EQ(result, c.row->badReply);
    const double held = c.row->preset != 0 ? c.row->preset : kUntouched;
    EXPECT_EQ(std::count(data.begin(), announced, held), c.row->values);
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, BadNumbers, ::testing::ValuesIn(Cases()), [](const auto& info) {
  const Case& c = info.param;
  const std::string sent = c.plain ? "Plain" : std::isnan(c.sent) ? "Nan" : c.sent > 0 ? "Inf" : "MinusInf";
  return std::string(c.row->driver) + sent;
});

}  // namespace
