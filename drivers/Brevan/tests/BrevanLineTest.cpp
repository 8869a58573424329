// The Brevan driver end to end over a pseudo-terminal against the simulated
// instrument: connecting, calibrating with the operator's prompts answered by
// the script, measuring, and the faults of the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/number.h>
#include <plat/rc.h>
#include <plat/serial.h>
#include <plat/ui_script.h>

#include "Brevan.h"
#include "BrevanModel.h"
#include "LoadedDriver.h"
#include "TestHome.h"
#include "exports/DriverCodes.h"

using namespace brevan;

using hubrix::sim::BrevanModel;
using hubrix::test::LoadedDriver;

namespace {

namespace fs = std::filesystem;
// The fixture creates the simulated instrument under this name and Load writes the same name as
// PORT, so the two must stay equal or the driver finds nobody on the line.
constexpr const char kPort[] = "COM3";
// Pulse numbers that reach both smoothing windows: 82 and 919 lie outside 100 to 900 and take the
// narrow one, the 29 between them the wide one. Each must stay within 25 to 976 or ConvertEnergies
// refuses it.
constexpr int kPulses[kChannels] = {82,  115, 148, 179, 209, 239, 268, 296, 323, 350, 377,
                                    404, 431, 458, 485, 512, 540, 567, 595, 622, 649, 675,
                                    702, 728, 755, 782, 810, 837, 864, 891, 919};

// Rises from 80.00 at channel 0 to 87.50 at channel 30, so that a tile value taken from the wrong
// channel changes the expected reflectance.
double Tile(int c) { return 80.0 + 0.25 * c; }

// INI keys carry the wavelength, not the channel index: channel 4 of the large area is LAV_440.
std::string Key(const std::string& stem, int c) { return stem + "_" + std::to_string(ChannelWavelength(c)); }

// Blocks whose bytes hold NUL and '>' (0x3E) where a line reader would stumble.
BrevanModel::Block BlackBlock() {
  BrevanModel::Block b(BrevanModel::kSamples);
  // Sent low byte first, 62 becomes 3E 00 and 0x053E becomes 3E 05. The largest sample is 1342,
  // far below anything in the white block, which keeps white above black in every channel.
  for (int i = 0; i < BrevanModel::kSamples; ++i) b[i] = static_cast<std::uint16_t>((i % 3 == 0) ? 0 : (i % 3 == 1) ? 62 : 0x053E);
  return b;
}
BrevanModel::Block WhiteBlock() {
  BrevanModel::Block b(BrevanModel::kSamples);
  // Runs from 15872 to 16914. The uneven odd samples make the smoothed energies differ from
  // channel to channel instead of repeating one value.
  for (int i = 0; i < BrevanModel::kSamples; ++i) b[i] = static_cast<std::uint16_t>(i % 2 == 0 ? 0x3E00 : 0x3E3E + 20 * (i % 50));
  return b;
}
BrevanModel::Block SampleBlock() {
  BrevanModel::Block b(BrevanModel::kSamples);
  // The ramp gives 2009 at i = 1 and 6509 at i = 501, so the channels measure clearly different
  // reflectances and a shifted channel would show.
  for (int i = 0; i < BrevanModel::kSamples; ++i) b[i] = static_cast<std::uint16_t>(i % 4 == 0 ? 0x3E00 : 2000 + 9 * i);
  return b;
}

Pulses TestPulses() {
  Pulses p{};
  std::copy(std::begin(kPulses), std::end(kPulses), p.begin());
  return p;
}

// Gets the expected energies from the driver's own ConvertEnergies, so these tests check transport
// and storage; the arithmetic itself is checked with fixed numbers in the module tests. EXPECT is
// used because gtest's ASSERT needs a function returning void.
Energies Convert(const BrevanModel::Block& block) {
  Samples s{};
  std::copy(block.begin(), block.end(), s.begin());
  Energies e{};
  EXPECT_TRUE(ConvertEnergies(s, TestPulses(), e));
  return e;
}

// Holds the simulated instrument and the scripted operator for one test. The driver lives in the
// test body, so it is unloaded before TearDown runs and before these members are destroyed.
class Line : public ::testing::Test {
 protected:
  void SetUp() override {
    // Quiet times of 500 ms for a status byte: long enough for a loaded
    // machine.  The tests of time-outs shorten them.
    plat::SetTimeScale(0.1);
    // The port has to exist before a driver connects; a failure here ends the test before its body
    // runs.
    ASSERT_TRUE(model_.Create(kPort));
    model_.SetBlock(BrevanModel::kBlackTrap, BlackBlock());
    model_.SetBlock(BrevanModel::kWhiteTile, WhiteBlock());
    model_.SetBlock(BrevanModel::kSample, SampleBlock());
  }
  // Also undoes the shorter scales that single tests set, so that none carries over into the next
  // test.
  void TearDown() override { plat::SetTimeScale(0); }

  // Writes the driver's INI in one go (pulse numbers of every area, tile
  // values of every setting, `main` keys), then loads the driver.
  std::unique_ptr<LoadedDriver> Load(std::vector<LoadedDriver::Setting> main = {}) {
    // Defaults that a test overrides by key. Load({{"PORT", "COM5"}, {"BAUDRATE", "9600"}})
    // replaces COM3 in place and appends BAUDRATE, so no key is written twice.
    std::vector<LoadedDriver::Setting> all = {{"PORT", kPort}, {"EMULATION_MODE", "0"}, {"WARNINGS", "0"}};
    for (auto& s : main) {
      auto same = std::find_if(all.begin(), all.end(), [&](const auto& a) { return a.first == s.first; });
      if (same != all.end()) {
        same->second = s.second;
      } else {
        all.push_back(s);
      }
    }
    const fs::path dir = fs::path(hubrix::test::CurrentHome()) / "drivers" / "Brevan";
    fs::create_directories(dir);
    // Binary mode keeps each "\r\n" as written; text mode on Windows would put a second carriage
    // return before the line feed.
    std::ofstream ini(dir / "Brevan.INI", std::ios::binary);
    ini << "[MAIN]\r\n";
    for (const auto& [key, value] : all) ini << key << "=" << value << "\r\n";
    ini << "[PULSE_DATA]\r\n";
    for (const char* area : {"LAV", "SAV", "USAV"}) {
      for (int c = 0; c < kChannels; ++c) ini << Key(area, c) << "=" << kPulses[c] << "\r\n";
    }
    ini << "[WHITE_TILE_VALUES]\r\n";
    for (const char* stem : {"LAV_SCI", "LAV_SCE", "SAV_SCI", "SAV_SCE", "USAV_SCI", "USAV_SCE", "TRANSMISSION"}) {
      for (int c = 0; c < kChannels; ++c) {
        char v[16];
        // Two decimals hold the quarter steps exactly: channel 1 is written as 80.25 and reads
        // back equal to Tile(1), which the measuring test needs for its comparison.
        plat::FormatDecimal(v, sizeof v, "%3.2f", Tile(c));
        ini << Key(stem, c) << "=" << v << "\r\n";
      }
    }
    // The text may still sit in the stream's buffer; closing puts it in the file before the driver
    // is loaded and can read it.
    ini.close();
    auto d = std::make_unique<LoadedDriver>(BREVAN_MODULE);
    EXPECT_TRUE(d->Loaded());
    return d;
  }
  void AnswerCalibration() {
    // The trap is asked for before the tile, and the answers are scripted in that order. Each one
    // covers a single prompt, so a second calibration needs another call.
    ui_->AnswerMessageBox("Black Trap", IDOK);
    ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  }
  // Connects to the instrument with nothing stored and calibrates when asked.
  void ConnectAndCalibrate(const LoadedDriver& d) {
    // Placements and answers are queued first because InitializeDriver runs the whole dialogue
    // before it returns. The sample comes last and stays in place for the Measure calls that
    // follow.
    model_.QueuePlacements({BrevanModel::kBlackTrap, BrevanModel::kWhiteTile, BrevanModel::kSample});
    ui_->AnswerMessageBox("not calibrated for the reflectance mode", IDYES);
    AnswerCalibration();
    // An ASSERT here leaves only this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(d.Call("InitializeDriver"), RESULT_OK);
    ASSERT_TRUE(ui_->WaitIdle());
  }
  // Returns the text of a driver operation and leaves its result code in last_, so last_ must be
  // checked before the next call. The buffer starts zeroed: an operation that writes nothing gives
  // an empty string.
  std::string Status(const LoadedDriver& d, int operation) {
    char text[2048] = {};
    last_ = d.ReadHead(operation, nullptr, nullptr, text);
    return text;
  }

  BrevanModel model_;
  // The handler receives the prompts for which the script has no answer, so in these tests an
  // unexpected message box is a failure.
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};
  int last_ = 0;
};

TEST_F(Line, ConnectCalibrateAndMeasure) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(ConnectAndCalibrate(*d));
  EXPECT_EQ(d->Call("Calibrated"), 1);
  EXPECT_EQ(d->Text("GetSerialNumber"), "BV0000012345");
  // The INI has no MECHANICAL_OFFSET, so the fallback of 4096 is what reaches the instrument,
  // twice in the course of this connection and calibration.
  EXPECT_EQ(model_.Offsets(), (std::vector<int>{4096, 4096}));

  // Two checks because a cleared calibration keeps its date key with an empty value: the key has
  // to exist and also hold something.
  EXPECT_NE(d->Ini("CALIBRATION_DATE", "LAV_SCI"), "<missing>");
  EXPECT_FALSE(d->Ini("CALIBRATION_DATE", "LAV_SCI").empty());
  const Energies black = Convert(BlackBlock());
  const Energies white = Convert(WhiteBlock());
  for (int c = 0; c < kChannels; ++c) {
    // Energies are stored as plain integers, so they are compared as text with the block converted
    // here.
    EXPECT_EQ(d->Ini("BLACK_TRAP_CALIBRATION_ENERGY", Key("LAV_SCI", c).c_str()), std::to_string(black[c])) << c;
    EXPECT_EQ(d->Ini("WHITE_CALIBRATION_ENERGY", Key("LAV_SCI", c).c_str()), std::to_string(white[c])) << c;
  }

  double data[kSteps] = {};
  ASSERT_EQ(d->Measure(data), RESULT_OK);
  TileValues tiles{};
  for (int c = 0; c < kChannels; ++c) tiles[c] = Tile(c);
  double expected[kSteps] = {};
  // The measurement has to equal the formula applied to the three blocks and the tile values.
  // ASSERT, because a refused computation would leave expected at zero.
  ASSERT_TRUE(ComputeReflectance(expected, Convert(SampleBlock()), black, white, tiles));
  for (int i = 0; i < kSteps; ++i) EXPECT_DOUBLE_EQ(data[i], expected[i]) << i;
}

TEST_F(Line, StatusByteDecodes) {
  struct Case {
    int status;
    char specular, lens;   // raw characters 3 and 5
    char letter3, letter5;  // summary letters 3 and 5
  };
  // Bits 0 and 1 give the lens; bits 2 and 3 give the specular position, but only while bit 4 is
  // set. 148 is 0x94, bits 4 and 2: included, '0'. 152 is 0x98, bits 4 and 3: excluded, '1'. In
  // 0x3E bit 1 gives lens '2', and bits 2 and 3 together give '9'.
  const Case cases[] = {
      {148, '0', '0', 'I', 'L'},
      {152, '1', '0', 'E', 'L'},
      {0x9C, '9', '0', 'E', 'L'},  // bit 4 with bits 2 and 3 both set
      {0x00, '0', '0', 'I', 'L'},
      {0x3E, '9', '2', 'E', 'V'},
      {0x95, '0', '1', 'I', 'S'},
  };
  // There is no InitializeDriver here: a status query opens the line by itself.
  auto d = Load();
  for (const Case& c : cases) {
    model_.SetStatusOverride(static_cast<std::uint8_t>(c.status));
    const std::string raw = Status(*d, COMM_INSTRSTATUS);
    ASSERT_EQ(last_, RESULT_OK) << c.status;
    ASSERT_EQ(raw.size(), 16u) << c.status;
    EXPECT_EQ(raw[3], c.specular) << c.status;
    EXPECT_EQ(raw[5], c.lens) << c.status;
    const std::string summary = Status(*d, COMM_STATUS);
    ASSERT_EQ(summary.size(), 6u);
    // Raw characters are counted from 0 but the summary letters from 1, so letters 3 and 5 are at
    // indexes 2 and 4.
    EXPECT_EQ(summary[2], c.letter3) << c.status;
    EXPECT_EQ(summary[4], c.letter5) << c.status;
  }
}

TEST_F(Line, BadStatusRepliesAreNoStatus) {
  auto d = Load();
  // Chosen to differ from the bad replies: 152 decodes to '1' for the specular port while 0x94
  // would give '0'. If the driver took the first of the two bytes, the text would no longer equal
  // the earlier one.
  model_.SetStatusOverride(152);
  const std::string before = Status(*d, COMM_INSTRSTATUS);
  // One reply has two bytes before the line end and the other none; a status is accepted only as
  // exactly one.
  for (const std::string& reply : {std::string("\x94\x94\r\n>"), std::string("\r\n>")}) {
    model_.SetReply(BrevanModel::kStatus, reply);
    EXPECT_EQ(Status(*d, COMM_INSTRSTATUS), before);
    EXPECT_EQ(last_, RESULT_NO_STATUS);
  }
}

TEST_F(Line, LensChangeLoadsTheOtherSetting) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(ConnectAndCalibrate(*d));
  // The status query notices a changed lens and loads that setting's stored energies, so the
  // model's lens can be moved without telling the driver.
  EXPECT_EQ(Status(*d, COMM_STATUS)[0], 'C');
  model_.SetLens(1);  // small area: nothing stored for it
  const std::string summary = Status(*d, COMM_STATUS);
  EXPECT_EQ(summary[0], 'X');
  EXPECT_EQ(summary[4], 'S');
  // Characters 0 and 1 turn to '9' when the setting has no stored energies, which is what makes
  // the summary begin with 'X'.
  EXPECT_EQ(Status(*d, COMM_INSTRSTATUS).substr(0, 2), "99");
  model_.SetLens(0);
  // Going back needs no new calibration, because the large area's energies are still stored.
  EXPECT_EQ(Status(*d, COMM_STATUS)[0], 'C');
}

TEST_F(Line, TransmissionWithTheSpecularPortOpenIsRefused) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(ConnectAndCalibrate(*d));
  model_.SetSpecularBits(2);  // excluded: the port is open
  // Switching to transmission only warns: the mode change still returns RESULT_OK. The calibration
  // then shows the same box again and fails, so the script needs a second answer.
  ui_->AnswerMessageBox("E-115", IDOK);
  Status(*d, COMM_TRANSMIT);
  EXPECT_EQ(last_, RESULT_OK);
  ui_->AnswerMessageBox("E-115", IDOK);
  // Counted before the attempt to prove that the refusal comes before any energy block is read.
  const int blocks = model_.Count(BrevanModel::kEnergy);
  EXPECT_EQ(d->Call("PerformCalibration"), RESULT_FAILED);
  EXPECT_EQ(model_.Count(BrevanModel::kEnergy), blocks);
  EXPECT_TRUE(ui_->WaitIdle());
}

TEST_F(Line, SpecularPositionTheInstrumentCannotHoldIs111) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(ConnectAndCalibrate(*d));
  model_.SetStatusOverride(0x9C);  // bit 4 with bits 2 and 3 both set: '9'
  // '9' is neither included nor excluded, so the request cannot be confirmed. With 152 the port
  // reads '1', which is what the excluded request wants.
  Status(*d, COMM_SPECULAR_INCLUDED);
  EXPECT_EQ(last_, RESULT_REQUEST_FAILED);
  model_.SetStatusOverride(152);
  EXPECT_EQ(Status(*d, COMM_SPECULAR_EXCLUDED).substr(3, 1), "1");
  EXPECT_EQ(last_, RESULT_OK);
}

// The questions an operator answers default to No: a run nobody attends ends
// instead of asking again and again.
TEST_F(Line, UnattendedQuestionsEndTheRun) {
  auto d = Load();
  // The window around 977 would end at sample 1000, one past the last. Only the small area gets
  // this value, so the first two cases, with lens 0, pass validation.
  d->SetIni("PULSE_DATA", "SAV_440", "977");  // the small area's data is invalid
  // Declining leaves the driver connected but uncalibrated, and InitializeDriver still succeeds.
  ui_->AnswerMessageBox("not calibrated for the reflectance mode", IDNO);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  ASSERT_TRUE(ui_->WaitIdle());
  d->SeedRunningCalibration();
  // Snapshots of the calibration period and of the stored sections. Every case is compared with
  // the same ones, so a change made by one failed run is not taken as the next run's starting
  // point.
  const std::string period = d->IniSection("CALIBRATION");
  std::map<std::string, std::string> stored;
  for (const char* section : {"CALIBRATION_DATE", "BLACK_TRAP_CALIBRATION_ENERGY", "WHITE_CALIBRATION_ENERGY"})
    stored[section] = d->IniSection(section);
  struct Case {
    const char* name;
    int lens;
    std::vector<const char*> answered;  // prompts the operator answers
    const char* question;               // the first one left to its default
    int blocks;                         // energy blocks read
  };
  const Case cases[] = {
      {"black trap reads wrong: no retry (6141)", 0, {"Black Trap"}, "not black calibrated", 1},
      {"white tile reads wrong: no retry (6140)", 0, {"Black Trap", "WHITE Calibration Tile"},
       "E-101 Instrument is not calibrated", 2},
      {"invalid pulse number: no review (1157)", 1, {}, "review your calibration data", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.SetLens(c.lens);
    // The number of blocks read also selects the fault: a run that stops after one block gets a
    // flat 5000 as its trap, one that stops after two gets it as its tile. The third case keeps
    // good blocks, since it ends before reading any.
    model_.SetBlock(BrevanModel::kBlackTrap, c.blocks == 1 ? BrevanModel::Block(BrevanModel::kSamples, 5000) : BlackBlock());
    model_.SetBlock(BrevanModel::kWhiteTile, c.blocks == 2 ? BrevanModel::Block(BrevanModel::kSamples, 5000) : WhiteBlock());
    model_.QueuePlacements({BrevanModel::kBlackTrap, BrevanModel::kWhiteTile, BrevanModel::kSample});
    model_.ClearLog();
    std::vector<std::string> unanswered;
    int result = -100;
    {
      // This inner session stands in for ui_ until the end of the scope and collects the
      // unanswered prompts instead of failing. The vector is declared outside so that it outlives
      // the session.
      plat::ui::ScriptedSession unattended([&](const std::string& m) { unanswered.push_back(m); });
      unattended->SetPatience(300);
      for (const char* prompt : c.answered) unattended->AnswerMessageBox(prompt, IDOK);
      result = d->Call("PerformCalibration");
      EXPECT_TRUE(unattended->WaitIdle());
    }
    EXPECT_EQ(result, RESULT_FAILED);
    d->ExpectCalibrationKept(period);  // the failed calibration started no new period
    for (const char* section : {"CALIBRATION_DATE", "BLACK_TRAP_CALIBRATION_ENERGY", "WHITE_CALIBRATION_ENERGY"})
      EXPECT_EQ(d->IniSection(section), stored[section]) << section;  // nor touched the stored one
    EXPECT_EQ(model_.Count(BrevanModel::kEnergy), c.blocks);
    // Guards front(), which is undefined on an empty vector. Only the first unanswered prompt is
    // compared; others may follow it.
    ASSERT_FALSE(unanswered.empty());
    EXPECT_NE(unanswered.front().find(c.question), std::string::npos) << unanswered.front();
  }
}

TEST_F(Line, ShortBlockLeavesEverythingAsItWas) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(ConnectAndCalibrate(*d));
  const std::string stored = d->Ini("WHITE_CALIBRATION_ENERGY", "LAV_SCI_550");
  // 1500 of 2000 bytes are still 750 whole samples, so only the length can tell the driver that
  // the block is incomplete.
  model_.SetBlockLength(1500);
  model_.ClearLog();
  // Each short block arrives whole, long before the next attempt purges the
  // line (25000 ms become 1250 ms): a paced sender that fell behind on a
  // loaded machine could otherwise catch up with the rest of one block and
  // the next together, which make a whole block of neither.
  model_.SetBaud(0);
  plat::SetTimeScale(0.05);
  double data[kSteps];
  // A value no measurement gives, to show that a failed Measure leaves the caller's array alone.
  std::fill(std::begin(data), std::end(data), -7.0);
  EXPECT_EQ(d->Measure(data), RESULT_RETRY);
  // Three attempts for one measurement. The log was cleared above, so the blocks of the
  // calibration are not counted.
  EXPECT_EQ(model_.Count(BrevanModel::kEnergy), 3);
  for (double v : data) EXPECT_EQ(v, -7.0);
  EXPECT_EQ(d->Ini("WHITE_CALIBRATION_ENERGY", "LAV_SCI_550"), stored);
}

TEST_F(Line, SilentLineEndsWithRetryWithinTheAttempts) {
  plat::SetTimeScale(0.01);
  auto d = Load();
  model_.SetSilent(true);
  EXPECT_EQ(d->Call("InitializeDriver"), RESULT_RETRY);
  // Four connect tries of three attempts each, nothing counted as success.
  EXPECT_EQ(model_.Peer().Received(), std::string(12, 'I'));
}

TEST_F(Line, SerialNumberOfOtherLengthIsRefused) {
  auto d = Load();
  // Four characters, where the accepted serial numbers in these tests have twelve, as BV0000012345
  // does.
  model_.SetSerialNumber("BV12");
  EXPECT_EQ(d->Call("InitializeDriver"), RESULT_BAD_SERIAL);
}

TEST_F(Line, PortChosenInTheIniSurvivesConnectAndUnload) {
  // A second instrument beside the fixture's on COM3. With both present, the status counts below
  // show which port the driver really used.
  BrevanModel com5;
  ASSERT_TRUE(com5.Create("COM5"));
  // Loaded and unloaded before any connect: nothing of the INI changes.
  Load({{"PORT", "COM5"}, {"BAUDRATE", "9600"}}).reset();
  {
    // Loaded directly, not through Load, which would write the INI anew and hide whatever the
    // first unload did to it.
    auto d = std::make_unique<LoadedDriver>(BREVAN_MODULE);
    EXPECT_EQ(d->Call("GetWavelengthCount"), kSteps);
    EXPECT_EQ(d->Call("GetAngleCount"), 1);
    ui_->AnswerMessageBox("not calibrated for the reflectance mode", IDNO);
    EXPECT_EQ(d->Call("InitializeDriver"), RESULT_OK);
    EXPECT_EQ(d->Text("GetPort"), "COM5");
    EXPECT_EQ(d->Call("GetBaudRate"), 9600);
    EXPECT_GT(com5.Count(BrevanModel::kStatus), 0);
    EXPECT_EQ(model_.Count(BrevanModel::kStatus), 0);
  }
  LoadedDriver after(BREVAN_MODULE);
  // Load wrote the section as [MAIN]; the lookup ignores case.
  EXPECT_EQ(after.Ini("Main", "PORT"), "COM5");
  EXPECT_EQ(after.Ini("Main", "BAUDRATE"), "9600");
}

TEST_F(Line, CloseGivesThePortBackAndTheNextExchangeReopensIt) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(ConnectAndCalibrate(*d));
  EXPECT_EQ(d->ReadHead(COMM_CLOSE, nullptr, nullptr, nullptr), RESULT_OK);
  {
    // The inner scope closes this port again before Measure, which needs it to reopen the line.
    plat::serial::Port other;
    EXPECT_TRUE(other.Open(kPort));  // exclusive: only a freed port opens
  }
  double data[kSteps] = {};
  EXPECT_EQ(d->Measure(data), RESULT_OK);
}

TEST_F(Line, EmulationWorksWithoutAPort) {
  model_.SetSilent(true);
  auto d = Load({{"PORT", "COM9"}, {"EMULATION_MODE", "1"}});
  EXPECT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  EXPECT_EQ(d->Text("GetSerialNumber"), "123456XL0691");
  EXPECT_EQ(d->Call("PerformCalibration"), RESULT_OK);
  EXPECT_EQ(d->Call("Calibrated"), 1);
  std::vector<std::vector<double>> spectra;
  // The emulated spectra repeat after 13 measurements: the fourteenth equals the first. The next
  // one below is the fifteenth and therefore has to equal spectra[1].
  for (int n = 0; n < 14; ++n) {
    std::vector<double> data(kSteps);
    ASSERT_EQ(d->Measure(data.data()), RESULT_OK) << n;
    spectra.push_back(data);
  }
  EXPECT_EQ(spectra[13], spectra[0]);
  EXPECT_NE(spectra[1], spectra[0]);
  // Switching emulation off after connecting changes nothing until the next connect.
  d->Call("SetEmulationMode", 0);
  std::vector<double> data(kSteps);
  EXPECT_EQ(d->Measure(data.data()), RESULT_OK);
  EXPECT_EQ(data, spectra[1]);
  // Nothing reached COM3 either, so the driver did not turn to another port when COM9 had no
  // instrument.
  EXPECT_TRUE(model_.Peer().Received().empty());
}

}  // namespace
