// The Tamberly instrument model spoken to over its pseudo-terminal the way a
// driver would: frames checked, fixed-length replies, mode slots, motors,
// standardization and the measurement record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TamberlyInstrument.h"
#include "plat/clock.h"
#include "plat/serial.h"

namespace {

using hubrix::sim::TamberlyInstrument;
using Commands = std::vector<std::string>;

// The driver's end of the line. The instrument must already have been created under the name
// opened here, as the tests do.
class Host {
 public:
  explicit Host(TamberlyInstrument& instrument) {
    instrument.Line().SetBaud(0);
    EXPECT_TRUE(port_.Open("COM6"));
  }
  // Returns once want bytes have arrived, or earlier with a short string when a read fails or
  // quietMs passes without a byte. Tests that expect silence pass a small quietMs.
  std::string AskRaw(const std::string& bytes, std::size_t want, plat::DWORD quietMs = 3000) {
    plat::DWORD n = 0;
    EXPECT_TRUE(port_.Write(bytes.data(), static_cast<plat::DWORD>(bytes.size()), &n));
    EXPECT_TRUE(port_.SetTimeouts({plat::serial::kMaxDword, plat::serial::kMaxDword, quietMs, 0, 3000}));
    std::string got;
    char buf[300];
    while (got.size() < want) {
      // Capped at the bytes still missing, so a read never takes the start of a later reply.
      const auto room = static_cast<plat::DWORD>(std::min(sizeof buf, want - got.size()));
      if (!port_.Read(buf, room, &n) || n == 0) break;
      got.append(buf, n);
    }
    return got;
  }
  std::string Ask(const std::string& payload, std::size_t want) {
    return AskRaw(TamberlyInstrument::Frame(payload), want);
  }

 private:
  plat::serial::Port port_;
};

class Tamberly : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetTimeScale(1.0); }
  void TearDown() override { plat::SetTimeScale(0); }
};

// The reverse of HexSingle: "41480000" gives 12.5.
float Single(const std::string& hex) {
  const auto bits = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// For "D0005" the header adds up to 199 and the payload to 265; together 464, which is 01D0. The
// expected texts are written out so that Frame is not checked against itself.
TEST_F(Tamberly, FramesCarryLengthAndChecksum) {
  EXPECT_EQ(TamberlyInstrument::Frame("H"), std::string("\x01") + "0011H010B");
  EXPECT_EQ(TamberlyInstrument::Frame("D0005"), std::string("\x01") + "0051D000501D0");
}

// Each length is the payload plus nine bytes, for instance 6 + 9 for the status. The motor reply
// has no checksum and so is 5 + 9. The command log must show the keys in table order.
TEST_F(Tamberly, RecordsHaveTheirFixedLengths) {
  TamberlyInstrument instrument;
  ASSERT_TRUE(instrument.Create("COM6"));
  Host host(instrument);
  const struct {
    std::string payload;
    std::size_t bytes;
    std::string key;
  } cases[] = {
      {"", 15, "status"},
      {"D0005", 19, "D"},
      {"Z", 42, "Z"},
      {"H", 263, "H"},
      {"M12FFFF", 14, "M2?"},
      {"FFFFF0FFFFFFFFFFFF", 45, "F-read"},
  };
  for (const auto& c : cases) {
    const std::string reply = host.Ask(c.payload, c.bytes);
    EXPECT_EQ(reply.size(), c.bytes) << c.key;
    EXPECT_EQ(reply.substr(0, 1), "\x01") << c.key;
  }
  Commands keys;
  for (const auto& c : cases) keys.push_back(c.key);
  EXPECT_EQ(instrument.Line().Commands(), keys);
}

TEST_F(Tamberly, StatusDeviceAndModeRecords) {
  TamberlyInstrument instrument;
  instrument.SetPlate("007D");
  ASSERT_TRUE(instrument.Create("COM6"));
  Host host(instrument);
  // Offset 5 skips the frame header. The plate "007D" supplies the final 'V', and the lens of slot
  // 0 the 'X' before it.
  EXPECT_EQ(host.Ask("", 15).substr(5, 6), "DREIXV");
  const std::string device = host.Ask("D0005", 19);
  // Header 5 plus offset 6 in the device record, where the plate code starts.
  EXPECT_EQ(device.substr(11, 4), "007D");
  EXPECT_NE(device[6], '0');  // UV included
  const std::string mode = host.Ask("FFFFF0FFFFFFFFFFFF", 45);
  EXPECT_EQ(mode.substr(5, 20), "F0000" "0002" "06D6" "06D6" "111");
}

TEST_F(Tamberly, MeasurementCarriesSinglesFrom400To700) {
  TamberlyInstrument instrument;
  ASSERT_TRUE(instrument.Create("COM6"));
  Host host(instrument);
  const std::string reply = host.Ask("H", 263);
  ASSERT_EQ(reply.size(), 263u);
  const auto values = TamberlyInstrument::DefaultValues();
  // The first value starts at 11, after the five header bytes and "H00000". The last one fills 251
  // to 258, which leaves four checksum digits of the 263 bytes.
  for (int i = 0; i < TamberlyInstrument::kSteps; ++i)
    EXPECT_FLOAT_EQ(Single(reply.substr(11 + 8 * static_cast<std::size_t>(i), 8)), static_cast<float>(values[i])) << i;
  EXPECT_EQ(instrument.Measurements(), 1);
}

// Follows one slot through its whole life, so each step depends on the ones before it. Offset 22
// is the five-byte header plus the 17 characters ahead of the flags in a mode record.
TEST_F(Tamberly, WritingAModeSelectsItAndStandardizingItCalibrates) {
  TamberlyInstrument instrument;
  ASSERT_TRUE(instrument.Create("COM6"));
  Host host(instrument);
  // A new combination in slot 5: exists, not standardized, current.
  EXPECT_EQ(host.Ask("F00050000103E801F4", 45).substr(22, 3), "100");
  EXPECT_EQ(instrument.CurrentSlot(), 5);
  EXPECT_EQ(host.Ask("", 15)[5], 'X');
  EXPECT_EQ(host.Ask("H", 263)[0], 'X');  // no measurement while unstandardized
  instrument.SetRefuse("I1", true);
  // The two characters are 'I' and the result digit, not the step's name: "I1" here means the
  // black step succeeded, and "I0" on the next line that the white step was refused.
  EXPECT_EQ(host.Ask("I0", 15).substr(5, 2), "I1");
  EXPECT_EQ(host.Ask("I1", 15).substr(5, 2), "I0");
  EXPECT_EQ(host.Ask("", 15)[5], 'X');
  instrument.SetRefuse("I1", false);
  EXPECT_EQ(host.Ask("I1", 15).substr(5, 2), "I1");
  EXPECT_EQ(host.Ask("", 15)[5], 'D');
  // Writing the same combination back keeps the standardization.
  EXPECT_EQ(host.Ask("F00050000103E801F4", 45).substr(22, 3), "111");
  // Deleting frees the slot.
  EXPECT_EQ(host.Ask("F00051FFFFFFFFFFFF", 45).substr(22, 3), "000");
}

TEST_F(Tamberly, MotorsMoveReportAndRefuse) {
  TamberlyInstrument instrument;
  ASSERT_TRUE(instrument.Create("COM6"));
  Host host(instrument);
  std::string r = host.Ask("M120000", 14);
  // Offset 8 follows the header, "M1" and the item. The five characters are the position "0000"
  // and the done flag '1'.
  EXPECT_EQ(r.substr(8, 5), "00001");  // UV filter excluded, done
  EXPECT_EQ(host.Ask("", 15)[8], 'O');
  EXPECT_EQ(host.Ask("D0005", 19)[6], '0');
  r = host.Ask("M11FFFF", 14);
  EXPECT_EQ(r[13], '2');  // retroviewer retracted
  // The reply is not examined, but reading it keeps its bytes out of the next answer.
  host.Ask("M110001", 14);
  EXPECT_EQ(host.Ask("M11FFFF", 14)[13], '1');
  instrument.SetMotorRefuses(4, true);
  r = host.Ask("M140003", 14);
  // Offset 12 is the done flag. The refused move must also leave the stored position alone.
  EXPECT_EQ(r[12], '0');
  EXPECT_EQ(instrument.MotorPosition(4), "0000");
}

TEST_F(Tamberly, BadFramesAndErrorsOnRequest) {
  TamberlyInstrument instrument;
  ASSERT_TRUE(instrument.Create("COM6"));
  Host host(instrument);
  std::string frame = TamberlyInstrument::Frame("H");
  // Changes only the last checksum digit, turning "010B" into "0100", so the frame has the right
  // shape but the wrong sum.
  frame.back() = frame.back() == '0' ? '1' : '0';
  EXPECT_EQ(host.AskRaw(frame, 1, 150), "");
  instrument.SetModeError(true);
  EXPECT_EQ(host.Ask("FFFFF0FFFFFFFFFFFF", 45)[0], '\x05');
  // The error shows in one reply only; the second read starts with 0x01 again.
  EXPECT_EQ(host.Ask("FFFFF0FFFFFFFFFFFF", 45)[0], '\x01');
  EXPECT_EQ(host.Ask("Z", 42).substr(5, 1), "Z");
  // The damaged frame appears as a single entry, which shows that it was removed whole and left no
  // noise behind.
  EXPECT_EQ(instrument.Line().Commands(), (Commands{"bad-frame", "F-read", "F-read", "Z"}));
}

}  // namespace
