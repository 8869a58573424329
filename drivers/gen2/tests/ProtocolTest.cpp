// Framing, reply check, status decoding and the models' table: no line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plat/number.h"

#include "Gen2Models.h"
#include "Protocol.h"
#include "TestHome.h"

// The defaults routine a driver module defines; the tests set the state
// themselves.
void SetDriverDefaults() {}

namespace {

// FactoryValid passes this flag to the decoder through the hooks, so a test can make the factory
// table count as valid or not without loading one.
bool g_factoryValid = true;
bool FactoryValid() { return g_factoryValid; }

// strncpy adds no terminator when the source fills the length, so the end is written by hand at
// index kCalibrationRecordLength.
void SetRecord(int i, const char* r) {
  std::strncpy(CalibrationRecord[i], r, kCalibrationRecordLength);
  CalibrationRecord[i][kCalibrationRecordLength] = '\0';
}

class Gen2Protocol : public ::testing::Test {
 protected:
  // The decoder reads and writes globals, so each test starts from the Norbury defaults, eight
  // records that match no configuration, an empty plate record and a fresh set of hooks in place
  // of those an earlier test installed.
  void SetUp() override {
    gen2::ApplyModelDefaults(*gen2::FindModel("Norbury"));
    for (int i = 0; i < 8; ++i) SetRecord(i, "xxxxxxx");
    std::memset(AperturePlateRecord, 0, sizeof AperturePlateRecord);
    g_factoryValid = true;
    gen2::Hooks hooks;
    hooks.factoryTableValid = FactoryValid;
    gen2::SetHooks(hooks);
  }
  // Decoding also changes stComm, which is why some tests call this and drop the returned letters.
  // The buffer starts zeroed, so the letters end in a terminator.
  std::string Decode(const char* record) {
    char out[8] = {};
    gen2::DecodeStatus(record, out);
    return out;
  }
};

// Commands shorter than four characters are padded with spaces, longer ones are not cut, and
// "****:" with the line end follows. A command that begins with an asterisk gets only the colon
// and line end.
TEST_F(Gen2Protocol, FramesCommands) {
  struct Case {
    const char* command;
    const char* frame;
  } cases[] = {
      {"S", "S   ****:\r\n"},       {"HC", "HC  ****:\r\n"},   {"M1@0", "M1@0****:\r\n"},
      {"B1R10", "B1R10****:\r\n"},  {"*", "*:\r\n"},           {"*XY", "*XY:\r\n"},
      {"", "    ****:\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(gen2::FrameCommand(c.command), c.frame) << c.command;
}

// An empty reply gives 111 and one that begins with a question mark gives 119. Otherwise the
// leading asterisks and the closing run of colons and line ends are stripped while inner line
// breaks stay, so "**A:\r\n\r\n::" becomes "A".
TEST_F(Gen2Protocol, ChecksReplies) {
  struct Case {
    std::string reply;
    int result;
    std::string out;
  } cases[] = {
      {"", 111, ""},
      {"?\r\n", 119, ""},
      {"?\r\nmore", 119, ""},
      {"*INR000xxxx1xxxxa6.010690:\r\n", 0, "INR000xxxx1xxxxa6.010690"},
      {"**A:\r\n\r\n::", 0, "A"},
      {"*:\r\n", 0, ""},
      {"*INR\r\nline:\r\n", 0, "INR\r\nline"},
  };
  for (const auto& c : cases) {
    // The old content shows whether a refused reply clears the output, as the rows with 111 and
    // 119 expect.
    std::string out = "junk";
    EXPECT_EQ(gen2::CheckReply(c.reply, out), c.result) << c.reply;
    EXPECT_EQ(out, c.out) << c.reply;
  }
}

// The letters do not follow the record's order. The second comes from character 2, the third from
// character 0, the fourth from the digits at 3 to 5, and the fifth from character 1. In "ENR001"
// the E gives the third letter E, and 001 gives the fourth letter E.
TEST_F(Gen2Protocol, DecodesStatusRecords) {
  struct Case {
    const char* record;
    bool recordExists;
    bool factoryValid;
    const char* status;
    int calibrated;
  } cases[] = {
      {"INR000xxxx1xxxxa6.01", true, true, "CRIILL", 1},
      {"INR000xxxx1xxxxa6.01", false, true, "XRIILL", 0},
      {"INR000xxxx1xxxxa6.01", true, false, "XRIILL", 0},
      {"INR000xxEx1xxxxa6.01", true, true, "XRIILL", 0},   // calibration failed
      {"INR000xxxx1xxxTa6.01", true, true, "CRIXLL", 1},   // no UV control
      {"ENR001xxxx1xxxxa6.01", false, true, "XREELL", 0},  // SCE, 400 nm cutoff
      {"IST002xxxx1xxxxs6.01", false, true, "XTIPSS", 0},
      {"xxB003xxxx1xxxxs6.01", false, true, "X0XPOO", 0},
      {"IUW004xxxx1xxxxs6.01", false, true, "X0IPVV", 0},
      {"IXR017xxxx1xxxxs6.01", false, true, "XRIPXX", 0},
      {"IAR0a0xxxx1xxxxs6.01", false, true, "XRIPAA", 0},  // digits outside: "P"
      {"INR", false, true, "XRIPLL", 0},                   // short: the rest undetermined
      {"", false, true, "X0XPOO", 0},
      {nullptr, false, true, "X0XPOO", 0},
  };
  for (const auto& c : cases) {
    // The matching record is 'R' followed by the first six characters of the status. The first
    // letter becomes C only when this record exists, the factory table is valid and character 8 is
    // not 'E'.
    SetRecord(0, c.recordExists ? "RINR000" : "xxxxxxx");
    g_factoryValid = c.factoryValid;
    // An undetermined character 2 keeps the mode already set. Without this reset the empty record
    // would show the R left by the "INR" row before it instead of '0'.
    stComm.nMode = 0;
    EXPECT_EQ(Decode(c.record), c.status) << (c.record ? c.record : "null");
    EXPECT_EQ(stComm.bCalibrated, c.calibrated) << (c.record ? c.record : "null");
  }
}

// With no plate detection the aperture follows the lens letter, so 'S' gives size 2 for both. With
// detection on, the first character of AperturePlateRecord decides, whatever the lens: status
// "INR000" with plate 'U' gives letter V, size 3 and VSAV mode 1.
TEST_F(Gen2Protocol, DecodesStateAndPlate) {
  Decode("ESR003xxxx1xxxxs6.01");
  EXPECT_EQ(stComm.nSpecularComponent, 1);
  EXPECT_EQ(stComm.nUVPosition, 3);
  EXPECT_EQ(stComm.nLensSize, 2);
  EXPECT_EQ(stComm.nApertureSize, 2);  // no plate detection: the lens
  Decode("IXR000xxxx1xxxxs6.01");
  EXPECT_EQ(stComm.nApertureSize, -1);  // the size code, not a table index

  HeadRecord[33] = 'Y';  // plate detection: the plate decides
  struct Case {
    char plate;
    char letter;
    int size, vsav;
  } plates[] = {{'A', 'A', 4, 1}, {'M', 'M', 1, 0}, {'N', 'L', 0, 0},
                {'S', 'S', 2, 0}, {'U', 'V', 3, 1}, {'X', 'X', -1, 0}};
  for (const auto& p : plates) {
    AperturePlateRecord[0] = p.plate;
    EXPECT_EQ(Decode("INR000xxxx1xxxxs6.01")[5], p.letter) << p.plate;
    EXPECT_EQ(stComm.nApertureSize, p.size) << p.plate;
    EXPECT_EQ(stComm.nVSAVMode, p.vsav) << p.plate;
  }
  // The loop's last plate, 'X', left size -1 and VSAV mode 0, so the numbers expected here are
  // those old values and not ones that '?' sets.
  AperturePlateRecord[0] = '?';
  EXPECT_EQ(Decode("INR000xxxx1xxxxs6.01")[5], 'O');
  EXPECT_EQ(stComm.nApertureSize, -1);  // unchanged
  EXPECT_EQ(stComm.nVSAVMode, 0);

  // Undetermined mode keeps the current one.
  stComm.nMode = 1;
  EXPECT_EQ(Decode("INx000xxxx1xxxxs6.01").substr(0, 2), "XT");
}

TEST_F(Gen2Protocol, SearchesOnlyTheRecordsTheInstrumentHas) {
  // Digit at 31 bounds the search; a non-digit or a digit beyond the table
  // stays inside it.
  SetRecord(5, "RINR000");
  // The only matching record sits in slot 5, so calibration is found once the highest index
  // reaches 5. '9' is held to 7, the last of the eight records, and ':', the character after '9',
  // must count as no digit rather than as ten.
  struct Case {
    char digit;
    int highest;
    int calibrated;
  } cases[] = {{'1', 1, 0}, {'5', 5, 1}, {'9', 7, 1}, {':', 0, 0}, {'\0', 0, 0}};
  for (const auto& c : cases) {
    HeadRecord[31] = c.digit;
    EXPECT_EQ(gen2::HighestRecordIndex(), c.highest) << int(c.digit);
    Decode("INR000xxxx1xxxxa6.01");
    EXPECT_EQ(stComm.bCalibrated, c.calibrated) << int(c.digit);
  }
}

// The letter alone does not settle every model: 'r' is "Quillon 100" with firmware '4' but
// "Ostrand" with '3'. Letters are case sensitive, and EXPECT_STREQ takes two null pointers as
// equal, which covers the unknown ones.
TEST_F(Gen2Protocol, NamesModelLetters) {
  struct Case {
    char letter, firmware;
    const char* name;
  } cases[] = {{'a', '6', "Norvale"},     {'d', '1', "Quillon 80"}, {'e', '1', "Ambrey 3000"},
               {'f', '1', "Norlund"},     {'m', '1', "Tressan"},    {'r', '4', "Quillon 100"},
               {'r', '3', "Ostrand"},     {'u', '9', "Ostrand"},    {'s', '6', "Norbury"},
               {'x', '6', "Norwick"},     {'z', '1', "Quillon 250"}, {'b', '1', nullptr},
               {'S', '1', nullptr}};
  for (const auto& c : cases) {
    const char* name = gen2::ModelNameForLetter(c.letter, c.firmware);
    EXPECT_STREQ(name, c.name) << c.letter;
  }
  EXPECT_TRUE(gen2::HasOptionalRecords('s'));
  EXPECT_FALSE(gen2::HasOptionalRecords('x'));
  EXPECT_FALSE(gen2::HasOptionalRecords('S'));
  EXPECT_FALSE(gen2::HasOptionalRecords('1'));
}

// Parsing skips the status line, needs forty numbers after it and ignores what follows them, here
// "471B". One value too few or one field that is no number makes the whole reply fail.
TEST_F(Gen2Protocol, ParsesFortyValuesOrNone) {
  std::string lines;
  for (int i = 0; i < 40; ++i) {
    char buf[16];
    // The width of seven pads with zeros, so 50 becomes "050.000,".
    plat::FormatDecimal(buf, sizeof buf, "%07.3f,", 50.0 + i);
    lines += buf;
    // Five values to a line make eight lines, and each ends in a comma before its line break, so
    // the parser must not count an empty field there.
    if (i % 5 == 4) lines += "\r\n";
  }
  const std::string status = "INR000xxxx1xxxxs6.01\r\n";
  double v[40] = {};
  ASSERT_TRUE(gen2::ParseReplyValues(status + lines + "471B", v));
  EXPECT_DOUBLE_EQ(v[0], 50.0);
  EXPECT_DOUBLE_EQ(v[39], 89.0);
  // The last value is 50 + 39 = 89, so cutting at its text leaves exactly 39 values.
  std::string short39 = lines.substr(0, lines.rfind("089.000,"));
  EXPECT_FALSE(gen2::ParseReplyValues(status + short39, v));
  EXPECT_FALSE(gen2::ParseReplyValues(status + "abc," + lines, v));
  EXPECT_FALSE(gen2::ParseReplyValues("INR000xxxx1xxxxs6.01", v));  // status only
}

// The models are applied one after the other with no reset between them, so each must overwrite
// the name, prefix and identifier that the one before left.
TEST_F(Gen2Protocol, ModelsAndTheirDefaults) {
  struct Case {
    const char* name;
    int id;
    const char* prefix;
  } cases[] = {{"Norwick", 0, "QV"},
               {"NorburyPlus", 6, "QV"},
               {"Norbury", 5, "QV"},
               {"NorburyPlusCT", 7, "QV"},
               {"Norvale", 19, "Norvale"}};
  for (const auto& c : cases) {
    const gen2::ModelInfo* m = gen2::FindModel(c.name);
    ASSERT_NE(m, nullptr) << c.name;
    gen2::ApplyModelDefaults(*m);
    EXPECT_EQ(stComm.nCalventoID, c.id);
    EXPECT_STREQ(stComm.szSerialPrefix, c.prefix);
    EXPECT_STREQ(stComm.szInstrumentName, c.name);
    EXPECT_STREQ(HeadRecord, gen2::kDefaultHeadRecord);
    EXPECT_STREQ(g_szInstrumentStatus, "CRIILL");
    EXPECT_EQ(stComm.nBaudRate, 19200);
    EXPECT_EQ(g_bReflectanceCalibration, 1);
  }
  EXPECT_EQ(gen2::FindModel("Quillon"), nullptr);
  EXPECT_EQ(gen2::FindModel(nullptr), nullptr);
}

// Emulation answers through the dispatcher's canned replies; short ones
// leave the records as they were.
std::string g_lastFramed;
// Matching is done on the framed text: "W1RE" is caught by its first letter, and the status
// command by the space that padding puts after its S. The head command falls through to the short
// reply.
void Canned(const std::string& framed, std::string& reply) {
  g_lastFramed = framed;
  if (framed.rfind("W", 0) == 0) {
    reply = "*INR000xxxx1xxxxa6.01\r\n";
    for (int line = 0; line < 8; ++line) reply += "057.599,065.088,071.253,076.584,080.938,\r\n";
    reply += "471B:\r\n";
  } else if (framed.rfind("S ", 0) == 0) {
    reply = "*INR000xxxx1xxxxa6.010690:\r\n";
  } else {
    reply = "INR000";  // a command emulation does not know: the prefix alone
  }
}
int g_whiteCalls = 0;
bool g_whiteSaved = true;
// Only the call and its save flag are noted, since the test is about whether a table would be
// written.
void White(const double*, bool save) {
  ++g_whiteCalls;
  g_whiteSaved = save;
}

// The head command gets the six-character answer and still succeeds with both records unchanged.
// The white command's forty values then reach the whiteTable hook once, with saving off.
TEST_F(Gen2Protocol, EmulationKeepsRecordsAndDoesNotSave) {
  gen2::Hooks hooks;
  hooks.factoryTableValid = FactoryValid;
  hooks.emulateReply = Canned;
  hooks.whiteTable = White;
  gen2::SetHooks(hooks);
  stComm.bEmulationMode = 1;
  stComm.szPort[0] = '\0';  // no port: nothing goes out
  ASSERT_EQ(gen2::ReadHeadCapabilities(HeadRecord), 0);
  EXPECT_EQ(g_lastFramed, "H   ****:\r\n");
  EXPECT_STREQ(HeadRecord, gen2::kDefaultHeadRecord);
  EXPECT_STREQ(StatusRecord, "INR000xxxx1xxxxa6.01");
  std::string reply;
  EXPECT_EQ(gen2::Transact("W1RE", reply, 1000), 0);
  EXPECT_EQ(g_whiteCalls, 1);
  EXPECT_FALSE(g_whiteSaved);
  EXPECT_EQ(gen2::Transact(nullptr, reply, 1000), 111);
  // stComm outlives the test, so emulation is switched off for whatever runs next.
  stComm.bEmulationMode = 0;
}

// The flash figures fit 15000 ms plus 2000 ms for each flash: 15000 + 3 * 2000 = 21000. For UV, a
// 4 in either argument is enough for the long limit.
TEST_F(Gen2Protocol, TimeOuts) {
  EXPECT_EQ(gen2::FlashTimeoutMs(3), 21000);  // "M3@0"
  EXPECT_EQ(gen2::FlashTimeoutMs(2), 19000);  // "W2RE"
  EXPECT_EQ(gen2::BlackTimeoutMs(1), 17001);  // "B1R0"
  EXPECT_EQ(gen2::UVTimeoutMs(4, 0), 60000);
  EXPECT_EQ(gen2::UVTimeoutMs(1, 4), 60000);
  EXPECT_EQ(gen2::UVTimeoutMs(1, 2), 15000);
}

}  // namespace
