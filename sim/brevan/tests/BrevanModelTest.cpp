// The Brevan model, spoken to over its pseudo-terminal as an application
// would: binary commands written to the port, replies read by count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrevanModel.h"
#include "plat/clock.h"
#include "plat/serial.h"

namespace {

using hubrix::sim::BrevanModel;
using plat::serial::Port;

// Gives each test a fresh model on "COM3" and a port opened on it. The model has to create the
// name before the port can open it.
class Model : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(1.0);
    ASSERT_TRUE(model.Create("COM3"));
    model.SetBaud(0);
    ASSERT_TRUE(port.Open("COM3"));
    // A read waits up to 3 s for all it asked for.
    ASSERT_TRUE(port.SetTimeouts({0, 0, 3000, 0, 3000}));
  }
  void TearDown() override { plat::SetTimeScale(0); }

  void Write(const std::string& s) {
    plat::DWORD n = 0;
    ASSERT_TRUE(port.Write(s.data(), static_cast<plat::DWORD>(s.size()), &n));
    ASSERT_EQ(n, s.size());
  }
  std::string Read(std::size_t count) {
    std::string got(count, '\0');
    plat::DWORD n = 0;
    EXPECT_TRUE(port.Read(got.data(), static_cast<plat::DWORD>(count), &n));
    // Cut to what arrived, so a reply that is too short fails the comparison instead of being
    // padded with NULs.
    got.resize(n);
    return got;
  }

  BrevanModel model;
  // Declared after the model, so the port is destroyed first.
  Port port;
};

TEST_F(Model, StatusByteFollowsLensAndSpecularPositions) {
  struct Case {
    int lens, specularBits;
    std::string command;
    unsigned char status;
  };
  // Each row sets both positions before its command, so no row depends on the one before. Lens 3
  // with specular bits 3 gives 0x90 + 0x0C + 0x03 = 0x9F.
  const Case cases[] = {
      {0, 1, "I", 148},        {0, 1, "C\x08", 152}, {0, 2, std::string("C\x04", 2), 148},
      {1, 1, "I", 149},        {3, 3, "I", 0x9F},     {2, 0, "I", 0x92},
      {0, 1, "C\x07", 148},  // another byte leaves the port as it is
  };
  for (const Case& c : cases) {
    model.SetLens(c.lens);
    model.SetSpecularBits(c.specularBits);
    Write(c.command);
    EXPECT_EQ(Read(4), std::string(1, static_cast<char>(c.status)) + "\r\n>") << c.command;
  }
}

TEST_F(Model, StatusOverrideMayBeAnyByte) {
  // 0x3E is '>' and 0x0D is CR, bytes of the reply's own ending: a reader has to go by count, not
  // search for the prompt.
  for (int b : {0x00, 0x3E, 0x0D}) {
    model.SetStatusOverride(static_cast<std::uint8_t>(b));
    Write("I");
    EXPECT_EQ(Read(4), std::string(1, static_cast<char>(b)) + "\r\n>");
  }
}

TEST_F(Model, SerialNumberAfterBusyReplies) {
  model.SetBusyReplies(1);
  Write("R");
  EXPECT_EQ(Read(4), "u\r\n>");
  Write("R");
  EXPECT_EQ(Read(15), "BV0000012345\r\n>");
}

TEST_F(Model, OffsetTakesTwoPayloadBytesAndAnswersNothing) {
  // The length is given because the payload holds a NUL, which would end a plain literal after
  // "M".
  Write(std::string("M\x00", 2));
  Write("\x10");  // the payload may come in pieces
  Write("I");
  // The status (0x94 = 148) is the first thing to arrive, which shows that the offset was not
  // answered.
  EXPECT_EQ(Read(4), "\x94\r\n>");
  EXPECT_EQ(model.Offsets(), std::vector<int>{4096});
  EXPECT_EQ(model.Commands(), (std::vector<std::string>{std::string("M\x00\x10", 3), "I"}));
}

TEST_F(Model, EnergyBlockOfTheViewportLowByteFirst) {
  BrevanModel::Block black(BrevanModel::kSamples, 62);  // 0x3E 0x00
  black[0] = 0;
  // Every byte of this block is '>', so its end can be found only by counting 2000 bytes plus the
  // 3 of the ending.
  BrevanModel::Block white(BrevanModel::kSamples, 0x3E3E);
  model.SetBlock(BrevanModel::kBlackTrap, black);
  model.SetBlock(BrevanModel::kWhiteTile, white);
  model.QueuePlacements({BrevanModel::kBlackTrap, BrevanModel::kWhiteTile});
  Write("D");
  const std::string first = Read(2003);
  ASSERT_EQ(first.size(), 2003u);
  // Sample 0 is 0 and sample 1 is 62, low byte first.
  EXPECT_EQ(first.substr(0, 4), std::string("\x00\x00\x3E\x00", 4));
  EXPECT_EQ(first.substr(2000), "\r\n>");
  Write("D");
  EXPECT_EQ(Read(2003), BrevanModel::Encode(white) + "\r\n>");
  Write("D");  // the tile stays in the viewport
  EXPECT_EQ(Read(2003), BrevanModel::Encode(white) + "\r\n>");
}

TEST_F(Model, ShortBlockStillEndsWithThePrompt) {
  model.SetBlockLength(10);
  Write("D");
  // 10 block bytes and the 3-byte ending make 13.
  EXPECT_EQ(Read(13).substr(10), "\r\n>");
}

}  // namespace
