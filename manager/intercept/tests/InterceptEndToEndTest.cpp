// The intercept end to end, one row per model of CVSpectroIntercept's
// table: the object is driven by dispatch id, an application in a process
// of its own writes the measure command on the virtual port, the intercept
// relays it to the instrument model on a pseudo-terminal, and the
// application receives the reply in the model's own layout: with profiling
// on, its values corrected by the substitute profile (half of each value
// plus 1); with profiling off, byte for byte as the model sent it.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <plat/home.h>
#include <plat/number.h>
#include <plat/registry.h>
#include <plat/serial.h>
#include <plat/vserial.h>

#include "Child.h"
#include "HalsetModel.h"
#include "InterceptObjectSupport.h"
#include "KelwynModel.h"
#include "LineTestSupport.h"
#include "NorburyModel.h"
#include "TestHome.h"
#include "serial/SerialNumberIds.h"

namespace icpt_test {
namespace {

using hubrix::sim::HalsetModel;
using hubrix::sim::KelwynModel;
using hubrix::sim::NorburyModel;
using plat::AutoObject;
using plat::LONG;

constexpr double kGain = 0.5;    // the substitute profile of these tests
constexpr double kOffset = 1.0;  // percent

std::atomic<int> g_callbacks{0};
void OnCounters(const char*) { ++g_callbacks; }

std::string Hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  return out;
}

// The decimal numbers in bytes [from, to) of `text`.
std::vector<double> Numbers(const std::string& text, std::size_t from, std::size_t to) {
  std::vector<double> out;
  std::size_t i = from;
  while (i < to) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isdigit(c) || c == '-' || c == '.') {
      std::size_t j = i;
      while (j < to && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.' || text[j] == '-')) ++j;
      out.push_back(plat::ReadDecimal(text.substr(i, j - i)).value_or(0.0));
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

// Digits (hexadecimal too) and blanks masked: what stays is the layout of
// the fields (a value of one digit less is padded with a blank).
std::string Layout(std::string text) {
  for (char& c : text)
    if (std::isxdigit(static_cast<unsigned char>(c)) || c == ' ') c = '#';
  return text;
}

// Each reply leaves the model whole.  (Paced at the line's rate, a reply
// whose first byte the relay happens to read alone -- a late wake-up of the
// model's thread on a loaded machine -- is passed on as a one-byte chunk,
// the relay's own rule for single bytes while a measurement is pending; the
// rest follows unchanged once the line is quiet, so that reply is not
// profiled and the row would fail on its values.)
bool Unpaced(hubrix::sim::ModelLine& line) {
  line.SetBaud(0);
  return true;
}

// One instrument model as the test sees it: its protocol, not the driver's.
class Instrument {
 public:
  virtual ~Instrument() = default;
  virtual bool Create() = 0;
  // Files and operator answers the object's Initialize needs.
  virtual void Prepare(plat::ui::Script&) {}
  virtual std::string Serial() const = 0;
  virtual std::string Command() const = 0;
  // The model's own reply to the command.
  virtual std::string Reply() const = 0;
  // Checks a reply corrected by the profile against the model's.
  virtual void ExpectProfiled(const std::string& got) const = 0;
  virtual hubrix::sim::ModelLine& Line() = 0;
  // What the model saw and sent, for a failure's report.
  std::string Trace() {
    std::string commands;
    for (const std::string& c : Line().Commands()) commands += "[" + Hex(c) + "]";
    return "commands " + commands + "; received " + Hex(Line().Peer().Received()) + "; sent " +
           std::to_string(Line().Peer().Sent().size()) + " bytes";
  }
};

class LineInstrument : public Instrument {
 public:
  explicit LineInstrument(KelwynModel::Form form) : model_(form) {}
  bool Create() override {
    if (!model_.Create("COM7")) return false;
    model_.SetSerialNumber(kSerial);
    Unpaced(model_.Line());
    return true;
  }
  std::string Serial() const override { return kSerial; }
  std::string Command() const override { return Kelgard() ? "M\r" : "M"; }
  std::string Reply() const override {
    return KelwynModel::MeasurementReply(model_.GetForm(), kStatus, KelwynModel::DefaultValues());
  }
  void ExpectProfiled(const std::string& got) const override {
    const std::string own = Reply();
    ASSERT_EQ(got.size(), own.size());
    const std::size_t check = Kelgard() ? 418 : 305;
    std::string gotLayout = got, ownLayout = own;
    gotLayout[check] = ownLayout[check] = '?';
    EXPECT_EQ(Layout(gotLayout), Layout(ownLayout));
    EXPECT_EQ(got.substr(0, 18), own.substr(0, 18)) << "the status line";
    EXPECT_EQ(got[check], KelwynModel::CheckCharacter(got, check));
    const std::vector<double> values = Numbers(got, 18, check);
    ASSERT_EQ(values.size(), 40u);
    const KelwynModel::Values v = KelwynModel::DefaultValues();
    for (std::size_t i = 0; i < 40; ++i) EXPECT_NEAR(values[i], v[i] * kGain + kOffset, 0.011) << i;
  }

 private:
  static constexpr const char* kSerial = "AB1357";
  static constexpr const char* kStatus = "1100000000000000";
  bool Kelgard() const { return model_.GetForm() == KelwynModel::Form::Kelgard; }
  hubrix::sim::ModelLine& Line() override { return model_.Line(); }
  KelwynModel model_;
};

class NorburyInstrument : public Instrument {
 public:
  explicit NorburyInstrument(std::string modelName) : modelName_(std::move(modelName)) {}
  bool Create() override { return model_.Create("COM7") && Unpaced(model_.Line()); }
  void Prepare(plat::ui::Script& script) override {
    // Both white-tile tables at 80: the white-tile correction cancels out.
    const std::string file = "C:\\Drivers\\" + modelName_ + "\\QV12345.INI";
    line_test::MakeFolders(file);
    for (int nm = 360; nm <= 750; nm += 10) {
      const std::string at = std::to_string(nm);
      plat::profile::WriteString("FACTORY_WhiteTileData", "SCI_" + at, "80.00", file);
      plat::profile::WriteString("FACTORY_WhiteTileData", "SCE_" + at, "80.00", file);
      plat::profile::WriteString("EPROM_WhiteTileData", "EPROM_" + at, "80.000", file);
    }
    script.SetText(IDD_SERIAL_NUMBER, IDC_SERIAL_NUMBER, "12345");
    script.Ok(IDD_SERIAL_NUMBER);
  }
  std::string Serial() const override { return "QV12345"; }
  std::string Command() const override { return "M1@0****:\r\n"; }
  std::string Reply() const override {
    return NorburyModel::Frame(NorburyModel::ValuesPayload(model_.StatusRecord(), NorburyModel::DefaultValues()));
  }
  void ExpectProfiled(const std::string& got) const override {
    const std::string own = Reply();
    ASSERT_EQ(got.size(), own.size());
    EXPECT_EQ(Layout(got), Layout(own));
    EXPECT_EQ(got.substr(0, 23), own.substr(0, 23)) << "the status record";
    EXPECT_EQ(got.substr(359), NorburyModel::Checksum(got.substr(1, 358)) + ":\r\n");
    const std::vector<double> values = Numbers(got, 23, 359);
    ASSERT_EQ(values.size(), 40u);
    const NorburyModel::Values v = NorburyModel::DefaultValues();
    for (std::size_t i = 0; i < 40; ++i) EXPECT_NEAR(values[i], v[i] * kGain + kOffset, 0.0011) << i;
  }

 private:
  hubrix::sim::ModelLine& Line() override { return model_.Line(); }
  std::string modelName_;
  NorburyModel model_;
};

class HalsetInstrument : public Instrument {
 public:
  explicit HalsetInstrument(std::string modelName) : modelName_(std::move(modelName)) {}
  bool Create() override { return model_.Create("COM7") && Unpaced(model_.Line()); }
  std::string Serial() const override { return modelName_ + "004660"; }
  std::string Command() const override { return HalsetModel::CommandFrame("56754gzq"); }
  std::string Reply() const override {
    return HalsetModel::MeasurementFrame(HalsetModel::DefaultValues(), {0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
  }
  void ExpectProfiled(const std::string& got) const override {
    const std::string own = Reply();
    ASSERT_EQ(got.size(), own.size());
    EXPECT_EQ(got.substr(0, 3), own.substr(0, 3));
    EXPECT_EQ(got.substr(65, 6), own.substr(65, 6));
    EXPECT_EQ(static_cast<unsigned char>(got[71]), HalsetModel::CheckByte(got.substr(2, 69)));
    const HalsetModel::Values v = HalsetModel::DefaultValues();
    for (std::size_t k = 0; k < HalsetModel::kSteps; ++k) {
      const auto word = static_cast<std::int16_t>((static_cast<unsigned char>(got[3 + 2 * k]) << 8) |
                                                  static_cast<unsigned char>(got[4 + 2 * k]));
      EXPECT_NEAR(word, HalsetModel::Encode(v[k] * kGain + kOffset), 2) << k;
    }
  }

 private:
  hubrix::sim::ModelLine& Line() override { return model_.Line(); }
  std::string modelName_;
  HalsetModel model_;
};

struct ModelCase {
  const char* name;  // as the application names it
  std::function<std::unique_ptr<Instrument>()> make;
};

class InterceptEndToEnd : public InterceptObjectTest {
 protected:
  void SetUp() override {
    InterceptObjectTest::SetUp();
    plat::SetTimeScale(0.25);  // instruments that answer a loaded machine late still answer
    ASSERT_EQ(library_.AddSerialPort("COM12"), plat::kVspOk);
    plat::reg::Key key;
    ASSERT_EQ(key.Create(plat::reg::Root::LocalMachine, "Software\\Tavrell\\Hubrix"), plat::reg::kOk);
    ASSERT_EQ(key.SetString("DiagnosticsFileName", "C:\\intercept.log"), plat::reg::kOk);
    line_test::MakeFolders("C:\\intercept.log");
  }
  static std::string LogText() {
    std::ifstream in(plat::MapPath("C:\\intercept.log"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void TearDown() override {
    library_.DeleteSerialPort("COM12");
    InterceptObjectTest::TearDown();
  }

  // The application: writes `command` on COM12 and waits for `length` bytes.
  static std::string Application(const std::string& command, std::size_t length) {
    hubrix::test::Child app;
    EXPECT_TRUE(app.Start(INTERCEPT_MEASURE_APP,
                          {"intercept_measure_app", "COM12", Hex(command), std::to_string(length)}));
    std::string line;
    EXPECT_TRUE(app.ReadLine(line, 15000));
    EXPECT_EQ(line, "wrote " + std::to_string(command.size()));
    EXPECT_TRUE(app.ReadLine(line, 15000));
    EXPECT_EQ(app.Wait(), 0);
    EXPECT_EQ(line.rfind("read ", 0), 0u) << line;
    return line.size() > 5 ? Unhex(line.substr(5)) : std::string();
  }
  static LONG Count(AutoObject& intercept, plat::DISPID id) {
    LONG count = -1;
    EXPECT_EQ(CallForError(intercept, id, {Variant::Ref(&count)}), 0);
    return count;
  }

  // One row: the model made, the object initialised on it, a measurement
  // with profiling on and one with profiling off.
  void MeasureThrough(const ModelCase& c) {
    SCOPED_TRACE(c.name);
    const double callback = static_cast<double>(reinterpret_cast<std::intptr_t>(&OnCounters));
    const bool failedBefore = HasFailure();
    std::unique_ptr<Instrument> instrument = c.make();
    ASSERT_TRUE(instrument->Create());
    if (!physicalPort_.empty()) {
      // The instrument's line under a long device path, as a system names
      // an adapter by its identity.
      std::filesystem::remove(physicalPort_);
      std::filesystem::create_symlink(plat::serial::ResolvePortName("COM7"), physicalPort_);
    }
    instrument->Prepare(session_.script());
    line_test::InstallProfile(instrument->Serial(), kOffset);
    g_callbacks = 0;

    AutoObject intercept = NewIntercept();
    ASSERT_EQ(CallForError(intercept, kInitialize, {Variant(c.name)}), 0);
    ASSERT_EQ(intercept.Call(kUnsolicitedCallback, {Variant(callback)}), plat::S_OK);

    // The counts go on from the instrument's counters file (Kelgard and
    // KelgardA share one).
    const LONG profiledBefore = Count(intercept, kGetProfiledMeasurementCount);
    const LONG unprofiledBefore = Count(intercept, kGetUnprofiledMeasurementCount);

    // Profiling on: the values corrected, the layout the model's own.
    ASSERT_EQ(CallForError(intercept, kEnableCalvento), 0);
    const std::string own = instrument->Reply();
    const std::string profiled = Application(instrument->Command(), own.size());
    instrument->ExpectProfiled(profiled);
    EXPECT_TRUE(hubrix::test::WaitFor([&] { return Count(intercept, kGetProfiledMeasurementCount) == profiledBefore + 1; }));
    EXPECT_TRUE(hubrix::test::WaitFor([&] { return g_callbacks.load() >= 1; }));

    // Profiling off: byte for byte.
    ASSERT_EQ(CallForError(intercept, kDisableCalvento), 0);
    EXPECT_EQ(Application(instrument->Command(), own.size()), own);
    EXPECT_TRUE(hubrix::test::WaitFor([&] { return Count(intercept, kGetUnprofiledMeasurementCount) == unprofiledBefore + 1; }));
    EXPECT_EQ(Count(intercept, kGetProfiledMeasurementCount), profiledBefore + 1);
    EXPECT_GE(g_callbacks.load(), 2);
    if (HasFailure() && !failedBefore) ADD_FAILURE() << instrument->Trace() << "\nintercept log:\n" << LogText();
    // The object goes before its model.
    intercept.Reset();
    EXPECT_EQ(session_->Pending(), 0u);
  }

  plat::VspApi library_;
  // The physical port as a device path (empty: COM7 itself).
  std::string physicalPort_;
};

using F = KelwynModel::Form;
auto LineModel(F form) {
  return [form] { return std::unique_ptr<Instrument>(new LineInstrument(form)); };
}
auto NorburyLineModel(const char* m) {
  return [m] { return std::unique_ptr<Instrument>(new NorburyInstrument(m)); };
}
auto HalsetLineModel(const char* m) {
  return [m] { return std::unique_ptr<Instrument>(new HalsetInstrument(m)); };
}

TEST_F(InterceptEndToEnd, EveryModelMeasuresThroughTheIntercept) {
  const ModelCase cases[] = {
      {"Kelwyn", LineModel(F::Kelwyn)},
      {"Kelbrook", LineModel(F::Kelwyn)},
      {"KelbrookUV", LineModel(F::Kelwyn)},
      {"Kelgard", LineModel(F::Kelgard)},
      {"KelgardA", LineModel(F::Kelgard)},
      {"Norbury", NorburyLineModel("Norbury")},
      {"NORBURYPLUS", NorburyLineModel("NORBURYPLUS")},
      {"NORBURYPLUSCT", NorburyLineModel("NORBURYPLUSCT")},
      {"Halwin", HalsetLineModel("Halwin")},
      {"Halsey", HalsetLineModel("Halsey")},
  };
  for (const ModelCase& c : cases) MeasureThrough(c);
}

// A physical port named by a long device path serves every line: the
// intercept's own transactions (serial number, wake-up) and the relay.
TEST_F(InterceptEndToEnd, EachLineMeasuresThroughAPortNamedByALongDevicePath) {
  const std::string folder = hubrix::test::CurrentHome() + "/dev/serial/by-id";
  std::filesystem::create_directories(folder);
  physicalPort_ = folder + "/usb-Tavrell_USB_Serial_Adapter_A1B2C3D4-if00-port0";
  ASSERT_GT(physicalPort_.size(), 40u);
  hubrix::test::SetInterceptSetting("PhysicalSerialPort", physicalPort_);
  const ModelCase cases[] = {
      {"Kelwyn", LineModel(F::Kelwyn)},
      {"Norbury", NorburyLineModel("Norbury")},
      {"Halwin", HalsetLineModel("Halwin")},
  };
  for (const ModelCase& c : cases) MeasureThrough(c);
}

}  // namespace
}  // namespace icpt_test
