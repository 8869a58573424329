// The Brevan module's routines linked into the test program: smoothing
// weights, channel energies, reflectance, status decoding, the stored
// numbers and the validation of the calibration data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <numeric>
#include <string>

#include <plat/clock.h>
#include <plat/module.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "Brevan.h"
#include "BrevanIds.h"
#include "TestHome.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "panel/ControlPanel.h"

using namespace brevan;

namespace {

// A flat block makes the result depend only on the sum of the weights, not on where the window
// lies.
Samples Flat(std::uint16_t v) {
  Samples s{};
  s.fill(v);
  return s;
}

Pulses AllAt(int p) {
  Pulses pulses{};
  pulses.fill(p);
  return pulses;
}

TEST(Weights, RoundedTablesWithTheirTellingValues) {
  const auto& wide = WideWeights();
  const auto& narrow = NarrowWeights();
  struct Case {
    double got, want;
  };
  // The wide table has 99 weights around index 49, the narrow one 49 around index 24. The sums are
  // not exactly 1 because the weights are rounded to five decimals, and the tolerance of 1e-9
  // accepts only the rounded values.
  const Case cases[] = {
      {wide[49], 0.02273},   {wide[0], -0.0144},    {wide[98], -0.0144},  {wide[49 + 46], -0.01},
      {wide[49 - 46], -0.01}, {narrow[24], 0.04595}, {narrow[0], -0.02761}, {narrow[48], -0.02761},
      {std::accumulate(wide.begin(), wide.end(), 0.0), 0.99997},
      {std::accumulate(narrow.begin(), narrow.end(), 0.0), 1.00005},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, 1e-9);
}

TEST(ConvertEnergies, WindowFollowsThePulseNumber) {
  struct Case {
    int pulse;
    int energy;  // of a flat block of 1000: 999 wide window, 1000 narrow
  };
  // Pulses 100 to 900 use the wide window, those outside down to 25 and up to 976 the narrow one.
  // A flat 1000 tells them apart because the energy is truncated: 999.97 becomes 999 and 1000.05
  // becomes 1000.
  const Case cases[] = {{500, 999}, {50, 1000}, {100, 999}, {99, 1000}, {900, 999}, {901, 1000},
                        {25, 1000}, {976, 1000}};
  for (const Case& c : cases) {
    Energies e{};
    EXPECT_TRUE(ConvertEnergies(Flat(1000), AllAt(c.pulse), e)) << c.pulse;
    EXPECT_EQ(e[0], c.energy) << c.pulse;
  }
}

TEST(ConvertEnergies, SampleBeforeThePulseMeetsTheCentre) {
  Samples s{};
  // Pulse numbers count from 1 and samples from 0. With this one sample lit, only the weight that
  // meets it counts: 227.3, truncated to 227.
  s[499] = 10000;  // sample p - 1 for p = 500
  Energies e{};
  ConvertEnergies(s, AllAt(500), e);
  EXPECT_EQ(e[0], 227);  // 10000 x 0.02273
}

TEST(ConvertEnergies, PulseWhoseWindowLeavesTheBlockIsRefused) {
  // The narrow window reaches 24 samples to each side of p - 1. For 24 it would start at sample
  // -1, for 977 it would end at sample 1000; 25 and 976 are the last that fit.
  for (int pulse : {24, 977, -1, 1000}) {
    Pulses p = AllAt(500);
    p[7] = pulse;
    Energies e{};
    // Filled with 5 so that the 0 of the refused channel is seen to be written. One bad pulse
    // makes the call return false, yet the other channels are still converted.
    e.fill(5);
    EXPECT_FALSE(ConvertEnergies(Flat(1000), p, e)) << pulse;
    EXPECT_EQ(e[7], 0) << pulse;
    EXPECT_EQ(e[8], 999) << pulse;
    EXPECT_FALSE(PulsesValid(p)) << pulse;
  }
}

TEST(ConvertEnergies, NegativeSumCopiesThePreviousChannelOrGivesZero) {
  // Around sample 599 only the outer samples, where the wide weights are
  // negative, are lit: the smoothed sum there is negative.
  Samples s = Flat(1000);
  // Pulse 600 centres the window on sample 599, so k runs over the whole wide window. The pulses
  // at 300 read samples 250 to 348, which stay flat, and keep their 999.
  for (int k = -49; k <= 49; ++k) s[static_cast<std::size_t>(599 + k)] = std::abs(k) >= 40 ? 30000 : 0;
  Pulses p = AllAt(300);
  p[5] = 600;
  // Channel 0 has no channel before it to copy from, so its negative sum gives 0, while channel 5
  // takes the energy of channel 4.
  p[0] = 600;
  Energies e{};
  ConvertEnergies(s, p, e);
  EXPECT_EQ(e[0], 0);
  EXPECT_EQ(e[4], 999);
  EXPECT_EQ(e[5], e[4]);
}

TEST(DecodeSamples, LowByteFirstUnsigned) {
  unsigned char block[kBlockBytes] = {};
  // The same two byte values in both orders: 3E 00 must give 62 and 00 3E must give 15872. The FF
  // pair at the end must give 65535, which a signed byte or sample would turn negative.
  block[0] = 0x3E;
  block[1] = 0x00;
  block[2] = 0x00;
  block[3] = 0x3E;
  block[1998] = 0xFF;
  block[1999] = 0xFF;
  const Samples s = DecodeSamples(block);
  EXPECT_EQ(s[0], 0x3E);
  EXPECT_EQ(s[1], 0x3E00);
  EXPECT_EQ(s[999], 0xFFFF);
}

TEST(ComputeReflectance, CasesOfTheChannelFormula) {
  Energies black{}, white{}, sample{};
  black.fill(100);
  white.fill(20100);
  TileValues tile{};
  tile.fill(80.0);
  // Every channel starts equal to white, which gives the tile value, and three are then changed.
  // For channel 2, (10100 - 100) / (20100 - 100) is 0.5, times 80 percent gives 0.4.
  sample = white;
  sample[1] = 100;      // E = B: the floor
  sample[2] = 10100;    // half
  sample[3] = 50;       // below black: the floor
  double v[kSteps] = {};
  ASSERT_TRUE(ComputeReflectance(v, sample, black, white, tile));
  // Channel c lands at index c + 4, so channel 0, 400 nm, is v[4]. The result is a fraction, not a
  // percentage: 80.0 becomes 0.8.
  EXPECT_DOUBLE_EQ(v[4], 0.8);  // E = W: the tile value
  EXPECT_DOUBLE_EQ(v[5], 0.00001);
  EXPECT_DOUBLE_EQ(v[6], 0.4);
  EXPECT_DOUBLE_EQ(v[7], 0.00001);
  // These indexes lie outside the 31 measured channels, which fill 4 to 34. They must be filled
  // with positive values too, not left at the zero they start with.
  for (int i : {0, 1, 2, 3, 35, 36, 37, 38, 39}) EXPECT_GT(v[i], 0.0) << i;
}

TEST(ComputeReflectance, WhiteNotAboveBlackIsRefusedAndNothingWritten) {
  // Equal to black would divide by zero, and below black would turn the sign. One such channel
  // refuses the whole spectrum.
  for (int whiteOf9 : {100, 99}) {
    Energies black{}, white{}, sample{};
    black.fill(100);
    white.fill(20100);
    white[9] = whiteOf9;
    sample.fill(5000);
    TileValues tile{};
    tile.fill(80.0);
    double v[kSteps];
    // All channels have to be checked before the first value is written: channel 9 is the bad one,
    // and even the entries before it must keep this -3.0.
    std::fill(std::begin(v), std::end(v), -3.0);
    EXPECT_FALSE(ComputeReflectance(v, sample, black, white, tile));
    for (double x : v) EXPECT_EQ(x, -3.0);
  }
}

TEST(StoredNumbers, ThatDoNotParseAreMissing) {
  struct Case {
    const char* text;
    std::optional<long long> integer;
    std::optional<double> decimal;
  };
  // Leading blanks are skipped and whatever follows the number is ignored, so "12x" is 12. ".5"
  // has no integer because no digit comes before the point. Twenty nines overflow a long long and
  // count as missing, but as a decimal they round to 1e20. "nan" and "inf" are missing although
  // the C library would parse them.
  const Case cases[] = {
      {"12", 12, 12.0},    {" 7", 7, 7.0},        {"-1", -1, -1.0},       {"12x", 12, 12.0},
      {"", {}, {}},        {"abc", {}, {}},       {"nan", {}, {}},        {"inf", {}, {}},
      {".5", {}, 0.5},     {"-1.00", -1, -1.0},   {"99999999999999999999", {}, 1e20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseStoredInteger(c.text), c.integer) << c.text;
    EXPECT_EQ(ParseStoredDecimal(c.text), c.decimal) << c.text;
  }
}

TEST(Validity, RangesOfPulsesAndTiles) {
  struct PulseCase {
    int value;
    bool valid;
  };
  // Both limits with their neighbours. 1000 is refused although the block has that many samples,
  // because the window around it would not fit.
  for (const PulseCase& c : {PulseCase{976, true}, {977, false}, {25, true}, {24, false}, {1000, false}}) {
    Pulses p = AllAt(500);
    p[30] = c.value;
    EXPECT_EQ(PulsesValid(p), c.valid) << c.value;
  }
  struct TileCase {
    double value;
    bool valid;
  };
  // 0 and 100 are both valid. NAN compares false with everything, so a check that only looked for
  // values below 0 or above 100 would let it through.
  for (const TileCase& c : {TileCase{100.0, true}, {100.01, false}, {0.0, true}, {-1.0, false}, {NAN, false}}) {
    TileValues t{};
    t.fill(50.0);
    t[30] = c.value;  // the last, 700 nm
    EXPECT_EQ(TilesValid(t), c.valid) << c.value;
  }
}

// ---- With the driver state --------------------------------------------------

class Module : public ::testing::Test {
 protected:
  // The module is linked into the test program, so its state is global and outlives each test;
  // here it is put back to a known start. The defaults come last because they would be lost if the
  // structures were cleared after them.
  void SetUp() override {
    plat::SetTimeScale(0.01);
    ini_ = hubrix::test::CurrentHome() + "/Brevan.INI";
    // Points the module's stored settings at a file in the test's home, the same one that Set
    // writes.
    plat::profile::SetModuleProfileName(&plat::ThisModule(), ini_);
    std::memset(&stComm, 0, sizeof stComm);
    g_brevan = BrevanState{};
    SetInstrumentDefaults();
  }
  void TearDown() override { plat::SetTimeScale(0); }
  void Set(const char* section, const std::string& key, const std::string& value) {
    // ASSERT leaves only this helper; the test goes on, though it is marked as failed.
    ASSERT_TRUE(plat::profile::WriteString(section, key, value, ini_));
  }
  std::string ini_;
  // A message box the test did not script fails it, so tests with no scripted answer also prove
  // that none appears.
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(Module, StatusByteToRawCharactersAndSummary) {
  struct Case {
    int status;
    const char* raw0to6;  // with characters 0 to 2 "110"
    const char* summary;
  };
  // 0x93 has bit 4 set but neither bit 2 nor bit 3, and both lens bits: specular and lens each
  // become '9'. The first letter is 'D' only for an excluded port read as '1'; a '9' there still
  // gives 'C', although the third letter is 'E' for both.
  const Case cases[] = {
      {148, "1100000", "CRIILL"}, {152, "1101000", "DREILL"}, {0x9C, "1109000", "CREILL"},
      {0x00, "1100000", "CRIILL"}, {0x3E, "1109020", "CREIVL"}, {0x93, "1109090", "CREIEL"},
      {0x8C, "1100000", "CRIILL"},  // bit 4 clear: bits 2 and 3 are not read
  };
  for (const Case& c : cases) {
    // Seeded anew for each case. Characters 0 to 2 are not part of the status byte, and decoding
    // has to leave them as they are.
    std::strcpy(g_szRawStatus, "1100000000000000");
    DecodeStatusByte(static_cast<unsigned char>(c.status));
    EXPECT_EQ(std::string(g_szRawStatus, 7), c.raw0to6) << c.status;
    EXPECT_STREQ(g_szMeasurementStatus, c.summary) << c.status;
  }
}

TEST_F(Module, SummaryFirstLetter) {
  struct Case {
    const char* raw;
    char first;
    int calibrated;
  };
  // 'X' if character 0 or 1 is '9', else 'D' if the specular character is '1', else 'C'. The third
  // case shows that a '1' in character 2 takes the 'D' back to 'C'.
  const Case cases[] = {{"1101000", 'D', 1}, {"1100000", 'C', 1}, {"1111000", 'C', 1},
                        {"1901000", 'X', 0}, {"9101000", 'X', 0}};
  for (const Case& c : cases) {
    std::strcpy(g_szRawStatus, (std::string(c.raw) + "000000000").c_str());
    char summary[8] = {};
    BuildStatusSummary(summary);
    EXPECT_EQ(summary[0], c.first) << c.raw;
    // Building the summary also sets the shared calibrated flag, so callers get more from it than
    // the text.
    EXPECT_EQ(stComm.bCalibrated, c.calibrated) << c.raw;
  }
}

TEST_F(Module, MechanicalOffsetOutsideTwoBytesFallsBack) {
  struct Case {
    const char* stored;
    int offset;
  };
  // The offset has to fit in two bytes, so 65535 is the largest and 65536 falls back to 4096. 0 is
  // a valid offset and must not be mistaken for a missing one.
  const Case cases[] = {{"5000", 5000}, {"65535", 65535}, {"65536", 4096}, {"-5", 4096}, {"junk", 4096}, {"0", 0}};
  for (const Case& c : cases) {
    Set("MAIN", "MECHANICAL_OFFSET", c.stored);
    EXPECT_EQ(ReadCalibrationData().mechanicalOffset, c.offset) << c.stored;
  }
}

TEST_F(Module, LoaderReportsMissingPulsesThenTiles) {
  stComm.bEmulationMode = 0;
  // Lens '1' and specular '0' select the SAV pulse keys and the SAV_SCI tile keys; filling any
  // other set would not satisfy the loader.
  g_brevan.lens = '1';
  g_brevan.specular = '0';
  // Without this key the loader would stop with a message before it looked at the pulses.
  Set("MAIN", "WARNINGS", "1");
  EXPECT_EQ(LoadSettings(), kResultPulsesMissing);
  for (int c = 0; c < kChannels; ++c) Set("PULSE_DATA", "SAV_" + std::to_string(ChannelWavelength(c)), "500");
  Set("PULSE_DATA", "SAV_550", "x5");  // not a number: missing
  EXPECT_EQ(LoadSettings(), kResultPulsesMissing);
  // Channel 15 is 550 nm. A text that does not parse is held as -1, and a single such channel
  // makes the whole pulse set count as missing.
  EXPECT_EQ(g_brevan.pulses[15], -1);
  Set("PULSE_DATA", "SAV_550", "501");
  EXPECT_EQ(LoadSettings(), kResultTilesMissing);
  // Tiles are reported only once the pulses are complete, so a file lacking both gives the pulse
  // result first.
  for (int c = 0; c < kChannels; ++c) Set("WHITE_TILE_VALUES", "SAV_SCI_" + std::to_string(ChannelWavelength(c)), "85.00");
  EXPECT_EQ(LoadSettings(), RESULT_OK);
  EXPECT_EQ(g_brevan.pulses[15], 501);
  EXPECT_EQ(g_brevan.showWarnings, 1);
}

TEST_F(Module, MissingWarningsKeySaysTheFileIsMissing) {
  // The loader judges by the WARNINGS key whether the file is there. Besides the message and the
  // failure, warnings are left switched on.
  ui_->AnswerMessageBox("Brevan.INI file not found!", IDOK);
  EXPECT_EQ(LoadSettings(), RESULT_FAILED);
  EXPECT_EQ(g_brevan.showWarnings, 1);
}

TEST_F(Module, InvalidTileEndsWith302AfterTheReviewIsDeclined) {
  stComm.bEmulationMode = 1;  // the status query answers without a port
  g_brevan.pulses = AllAt(500);
  g_brevan.tiles.fill(85.0);
  // -1 is how a missing value is held, and it lies below the valid range of 0 to 100.
  g_brevan.tiles[30] = -1.0;
  g_brevan.lens = '0';
  g_brevan.specular = '0';
  // Two boxes in this order: the offer to review the data, then, once that is declined, the notice
  // that ends the validation. The first names the current lens and specular setting, here '0' and
  // '0'.
  ui_->AnswerMessageBox("White Tile Values were encountered for the Large lens/SCI setting. Would you like", IDNO);
  ui_->AnswerMessageBox("Calibration nor Measurements", IDOK);
  EXPECT_EQ(ValidateCalibrationData(), RESULT_CALIBRATION_DATA_INVALID);
  EXPECT_TRUE(ui_->WaitIdle());
}

TEST_F(Module, SettingStems) {
  EXPECT_EQ(SettingStem('0', '0', false), "LAV_SCI");
  EXPECT_EQ(SettingStem('1', '1', false), "SAV_SCE");
  // A '9' gives NONE, so the keys built from it match none of the stored settings. In transmission
  // the lens and the specular position are ignored, because there is one tile set for all of them.
  EXPECT_EQ(SettingStem('2', '9', false), "USAV_NONE");
  EXPECT_EQ(SettingStem('9', '0', false), "NONE_SCI");
  EXPECT_EQ(SettingStem('1', '1', true), "TRANSMISSION");
}


// ---- The dialogs ---------------------------------------------------------------

class Dialogs : public Module {
 protected:
  void SetUp() override {
    // Has to run first, since it sets ini_, the path written below.
    Module::SetUp();
    // Written in one go: every pulse set, every tile set, a calibration of
    // three settings.
    std::FILE* f = std::fopen(ini_.c_str(), "wb");
    // ini_ is opened with stdio here, so a failure has to stop the test before fputs gets a null
    // pointer.
    ASSERT_NE(f, nullptr);
    std::fputs("[MAIN]\r\nWARNINGS=1\r\nMECHANICAL_OFFSET=4096\r\n[PULSE_DATA]\r\n", f);
    for (const char* area : {"LAV", "SAV", "USAV"}) {
      for (int c = 0; c < kChannels; ++c) std::fprintf(f, "%s_%d=500\r\n", area, ChannelWavelength(c));
    }
    std::fputs("[WHITE_TILE_VALUES]\r\n", f);
    for (const char* stem : kTileSetStems) {
      for (int c = 0; c < kChannels; ++c) std::fprintf(f, "%s_%d=85.00\r\n", stem, ChannelWavelength(c));
    }
    std::fputs("[CALIBRATION_DATE]\r\nLAV_SCI=12345\r\nSAV_SCI=12345\r\nSAV_SCE=12345\r\n", f);
    // One black energy for each setting is enough to tell cleared from kept. No white energies are
    // written, so any found later were put there by the dialog.
    std::fputs("[BLACK_TRAP_CALIBRATION_ENERGY]\r\nLAV_SCI_400=40\r\nSAV_SCI_400=40\r\nSAV_SCE_700=40\r\n", f);
    std::fclose(f);
  }
  std::string Get(const char* section, const char* key) {
    // The default separates a key that is absent from one that was cleared to an empty value.
    return plat::profile::GetString(section, key, "<missing>", ini_);
  }
};

TEST_F(Dialogs, SmallAreaPulseChangeAnsweredYesClearsItsSettings) {
  // The script is queued before the dialog runs, because the dialog does not return until it is
  // closed. This click makes the small area's values the ones being edited; row 5 is then 440 nm,
  // since row 1 is 400 nm.
  ui_->Click(IDD_CALIBRATION_DATA, 1066);
  ui_->SetCell(IDD_CALIBRATION_DATA, 1062, 1, 5, "510");
  ui_->Ok(IDD_CALIBRATION_DATA);
  ui_->AnswerMessageBox("following lens settings: Small\nSaving the data", IDYES);
  bool changed = false;
  EXPECT_EQ(RunCalibrationDataDialog(&changed), IDOK);
  EXPECT_TRUE(changed);
  EXPECT_EQ(Get("PULSE_DATA", "SAV_440"), "510");
  EXPECT_EQ(Get("PULSE_DATA", "LAV_440"), "500");
  // New pulse numbers make the old energies of that area meaningless, so both of its settings lose
  // their date and have their energies set to -1. The large area keeps its own.
  EXPECT_EQ(Get("CALIBRATION_DATE", "SAV_SCI"), "");
  EXPECT_EQ(Get("CALIBRATION_DATE", "SAV_SCE"), "");
  EXPECT_EQ(Get("CALIBRATION_DATE", "LAV_SCI"), "12345");
  EXPECT_EQ(Get("BLACK_TRAP_CALIBRATION_ENERGY", "SAV_SCI_400"), "-1");
  // The file had no white energies at all, so this -1 shows that the keys are written whether or
  // not they existed.
  EXPECT_EQ(Get("WHITE_CALIBRATION_ENERGY", "SAV_SCE_700"), "-1");
  EXPECT_EQ(Get("BLACK_TRAP_CALIBRATION_ENERGY", "LAV_SCI_400"), "40");
  EXPECT_EQ(Get("WHITE_TILE_VALUES", "TRANSMISSION_700"), "85.00");

  // The next status query finds the small area uncalibrated.
  stComm.bEmulationMode = 0;
  g_brevan.lens = '1';
  g_brevan.specular = '0';
  // Loads the setting chosen above and finds only -1 in it, which marks both energy characters
  // with '9'.
  LoadCalibrationEnergies();
  EXPECT_EQ(std::string(g_szRawStatus, 2), "99");
}

TEST_F(Dialogs, ChangedLensesAreListedAndNoSavesNothing) {
  // No click before this edit: the dialog opens on the large area. Edits stay in the dialog while
  // the operator moves between the sets, so the question can list both lenses.
  ui_->SetCell(IDD_CALIBRATION_DATA, 1062, 1, 1, "600");
  ui_->Click(IDD_CALIBRATION_DATA, 1067);
  ui_->SetCell(IDD_CALIBRATION_DATA, 1062, 1, 2, "601");
  ui_->Click(IDD_CALIBRATION_DATA, 1075);
  ui_->SetCell(IDD_CALIBRATION_DATA, 1063, 1, 31, "99.5");
  ui_->Ok(IDD_CALIBRATION_DATA);
  ui_->AnswerMessageBox("lens settings:  Large & Ultra Small\nSaving", IDNO);
  bool changed = false;
  // Answering No discards every edit, the transmission tile included, but the dialog still closes
  // with IDOK.
  EXPECT_EQ(RunCalibrationDataDialog(&changed), IDOK);
  EXPECT_TRUE(changed);  // the caller reloads what is stored
  EXPECT_EQ(Get("PULSE_DATA", "LAV_400"), "500");
  EXPECT_EQ(Get("WHITE_TILE_VALUES", "TRANSMISSION_700"), "85.00");
}

// A cell entry the cell does not take is refused where it is typed: the
// operator is told what the cell takes, the cell keeps its value, and
// nothing of it is stored or counts as a change.
TEST_F(Dialogs, RefusedCellEntriesSaySoAndKeepTheValue) {
  // The cell takes more than validation does: 1000 may be typed although PulsesValid refuses it,
  // and -1 is allowed because it marks a missing value. The same holds for a tile of -1.00.
  constexpr char kPulseMessage[] = "Please enter an integer between -1 and 1000.";
  constexpr char kTileMessage[] = "Please enter a number between -1.00 and 100.00.";
  struct Case {
    int grid, row;
    const char* typed;
    const char* message;
  };
  // Each case has a cell of its own, so the checks below can tell which entry slipped through.
  // Rows 5 to 8 are 440 to 470 nm, rows 30 and 31 are 690 and 700 nm.
  const Case cases[] = {
      {1062, 5, "1001", kPulseMessage}, {1062, 6, "-2", kPulseMessage},   {1062, 7, "abc", kPulseMessage},
      {1062, 8, "", kPulseMessage},     {1063, 31, "100.01", kTileMessage}, {1063, 30, "9x.5", kTileMessage},
  };
  for (const Case& c : cases) {
    ui_->SetCell(IDD_CALIBRATION_DATA, c.grid, 1, c.row, c.typed);
    ui_->AnswerMessageBox(c.message, IDOK);
  }
  ui_->Ok(IDD_CALIBRATION_DATA);  // no pulse set changed: no question
  // Starts true, so that the false below must have been set by the dialog.
  bool changed = true;
  EXPECT_EQ(RunCalibrationDataDialog(&changed), IDOK);
  EXPECT_FALSE(changed);
  EXPECT_EQ(ui_->Pending(), 0u);
  for (const Case& c : cases) {
    EXPECT_TRUE(ui_->LogContains(std::string("to \"") + c.typed + "\" (refused")) << c.typed;
  }
  for (const char* key : {"LAV_440", "LAV_450", "LAV_460", "LAV_470"}) EXPECT_EQ(Get("PULSE_DATA", key), "500") << key;
  EXPECT_EQ(Get("WHITE_TILE_VALUES", "LAV_SCI_700"), "85.00");
  EXPECT_EQ(Get("WHITE_TILE_VALUES", "LAV_SCI_690"), "85.00");
}

TEST_F(Dialogs, TileChangeAndOffsetAreSavedWithoutQuestion) {
  ui_->Click(IDD_CALIBRATION_DATA, 1075);
  ui_->SetCell(IDD_CALIBRATION_DATA, 1063, 1, 31, "99.5");
  ui_->SetText(IDD_CALIBRATION_DATA, 10196, "5000");
  ui_->Ok(IDD_CALIBRATION_DATA);
  bool changed = false;
  EXPECT_EQ(RunCalibrationDataDialog(&changed), IDOK);
  EXPECT_TRUE(changed);
  // Tiles are stored with two decimals, so 99.5 comes back as 99.50. Only the set shown is
  // changed.
  EXPECT_EQ(Get("WHITE_TILE_VALUES", "TRANSMISSION_700"), "99.50");
  EXPECT_EQ(Get("WHITE_TILE_VALUES", "LAV_SCI_700"), "85.00");
  EXPECT_EQ(Get("MAIN", "MECHANICAL_OFFSET"), "5000");
  // Unlike a pulse number, a changed tile or offset does not clear the stored calibrations.
  EXPECT_EQ(Get("CALIBRATION_DATE", "LAV_SCI"), "12345");
}

// An offset that is not wholly a number of two bytes is refused at OK, not
// read up to its first other character; nothing is saved until it is one.
TEST_F(Dialogs, OffsetThatIsNotWhollyANumberIsRefused) {
  // All five refusals happen within one run of the dialog: after each message it stays open for
  // the next text. "4096x" is refused here although ParseStoredInteger would read such a text up
  // to the x.
  for (const char* typed : {"12,5", "70000", "-1", "", "4096x"}) {
    ui_->SetText(IDD_CALIBRATION_DATA, 10196, typed);
    ui_->Ok(IDD_CALIBRATION_DATA);
    ui_->AnswerMessageBox("Please enter an integer between 0 and 65535.", IDOK);
  }
  // Blanks around the number are accepted and are not stored.
  ui_->SetText(IDD_CALIBRATION_DATA, 10196, " 12 ");
  ui_->Ok(IDD_CALIBRATION_DATA);
  bool changed = false;
  EXPECT_EQ(RunCalibrationDataDialog(&changed), IDOK);
  EXPECT_EQ(Get("MAIN", "MECHANICAL_OFFSET"), "12");
}

TEST_F(Dialogs, SaveThatCannotWriteSaysSoAndStaysOpen) {
  // The folder does not exist, so every write fails. Edits would be lost if the dialog closed, so
  // it stays open and the script has to cancel it.
  plat::profile::SetModuleProfileName(&plat::ThisModule(), hubrix::test::CurrentHome() + "/no/such/folder/Brevan.INI");
  ui_->Ok(IDD_CALIBRATION_DATA);
  ui_->AnswerMessageBox("could not be saved", IDOK);
  ui_->Cancel(IDD_CALIBRATION_DATA);
  bool changed = true;
  EXPECT_EQ(RunCalibrationDataDialog(&changed), IDCANCEL);
  EXPECT_FALSE(changed);
}

TEST_F(Dialogs, ControlPanelShowsTheStatusAndStoresShowWarnings) {
  stComm.bEmulationMode = 1;
  stComm.bCommunications = 1;
  g_brevan.showWarnings = 1;
  // The box is cleared while the state says 1, so both the state and the INI have to change when
  // OK is pressed.
  ui_->Check(11259, 1082, false);
  ui_->Ok(11259);
  EXPECT_EQ(RunControlPanel(), IDOK);
  EXPECT_EQ(g_brevan.showWarnings, 0);
  EXPECT_EQ(Get("MAIN", "WARNINGS"), "0");
  for (const char* shown : {"Emulating Instrument", "Calibrated", "Reflectance", "Included", "Large"}) {
    // The quotation marks make the whole text match, so a longer text that merely contains
    // "Calibrated" does not pass.
    EXPECT_TRUE(ui_->LogContains(std::string("\"") + shown + "\"")) << shown;
  }
}

TEST(CalibrationDate, FollowsTheIntlSettings) {
  struct Case {
    const char* iDate;
    const char* iTime;
    const char* text;
  };
  // iDate puts the day, the month or the year first for 1, 0 and 2; the first part has no leading
  // zero. iTime chooses between the twelve-hour clock with AM or PM and the 24-hour clock.
  const Case cases[] = {
      {"1", "0", "3/02/01  2:05PM"},
      {"0", "1", "2/03/01  14:05"},
      {"2", "0", "1/02/03  2:05PM"},
  };
  std::tm tm{};
  // Years count from 1900 and months from 0: this is 3 February 2001, 14:05. Day, month and year
  // all differ, so each order gives a different text.
  tm.tm_year = 101;
  tm.tm_mon = 1;
  tm.tm_mday = 3;
  tm.tm_hour = 14;
  tm.tm_min = 5;
  // Lets mktime decide about daylight saving, so the hour stays 14. The time is made and formatted
  // as local time, which keeps the test independent of the time zone.
  tm.tm_isdst = -1;
  const long long when = static_cast<long long>(std::mktime(&tm));
  for (const Case& c : cases) {
    ASSERT_TRUE(plat::profile::WriteString("intl", "iDate", c.iDate, "WIN.INI"));
    ASSERT_TRUE(plat::profile::WriteString("intl", "iTime", c.iTime, "WIN.INI"));
    EXPECT_EQ(FormatCalibrationDate(when), c.text);
  }
}

}  // namespace
