// The Cresk instrument model spoken to over its pseudo-terminal the way a
// driver would: identity, reset, the set-up commands without reply, and the
// channel counts of what is in the viewport.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CreskInstrument.h"
#include "plat/clock.h"
#include "plat/number.h"
#include "plat/serial.h"

namespace {

using hubrix::sim::CreskInstrument;
using Viewport = CreskInstrument::Viewport;
using Commands = std::vector<std::string>;

// The driver's side of the line. It opens "COM5", so the instrument must have been created under
// that name first.
class Host {
 public:
  explicit Host(CreskInstrument& instrument) {
    instrument.Line().SetBaud(0);
    EXPECT_TRUE(port_.Open("COM5"));
  }
  std::string Ask(const std::string& command, std::size_t want, plat::DWORD quietMs = 3000) {
    plat::DWORD n = 0;
    EXPECT_TRUE(port_.Write(command.data(), static_cast<plat::DWORD>(command.size()), &n));
    // Set anew for each question, as quietMs differs between commands with a reply and those
    // without.
    EXPECT_TRUE(port_.SetTimeouts({plat::serial::kMaxDword, plat::serial::kMaxDword, quietMs, 0, 3000}));
    std::string got;
    char buf[256];
    // Gathers a reply that comes in pieces. A failed or empty read ends the loop, so a missing
    // reply gives a short string and not an endless wait.
    while (got.size() < want) {
      // Never asks for more than is still wanted; surplus bytes stay in the port and would turn up
      // in the next answer.
      const auto room = static_cast<plat::DWORD>(std::min(sizeof buf, want - got.size()));
      if (!port_.Read(buf, room, &n) || n == 0) break;
      got.append(buf, n);
    }
    return got;
  }

 private:
  plat::serial::Port port_;
};

class Cresk : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetTimeScale(1.0); }
  void TearDown() override { plat::SetTimeScale(0); }
};

// Sample over reference of channel k in a 224-character reply.
double Ratio(const std::string& reply, int k) {
  // Position 0 is the sample's sign, 1 to 6 its digits, 7 the reference's sign, 8 to 13 its
  // digits. Channel 15 starts at 210, so check the reply's length before calling: substr throws
  // when the start lies past the end.
  const std::string group = reply.substr(14 * static_cast<std::size_t>(k), 14);
  const double sample = plat::ReadDecimal(group.substr(1, 6)).value_or(0.0) * (group[0] == '-' ? -1 : 1);
  const double reference = plat::ReadDecimal(group.substr(8, 6)).value_or(0.0) * (group[7] == '-' ? -1 : 1);
  return sample / reference;
}

TEST_F(Cresk, IdentityResetAndSetUp) {
  CreskInstrument instrument;
  ASSERT_TRUE(instrument.Create("COM5"));
  Host host(instrument);
  EXPECT_EQ(host.Ask("y\r", 64), "2039.00,0009.81,0000.00,0000.00,0011.00,0016.20,0000.00,1039.00,");
  EXPECT_EQ(host.Ask("RS\r", 4), "Z\rZ\r");
  // Asks for one byte where none should come, so that any reply would show; 150 keeps the wait
  // short.
  EXPECT_EQ(host.Ask("T32\r", 1, 150), "");
  EXPECT_EQ(host.Ask("i,20\r", 1, 150), "");
  EXPECT_EQ(host.Ask("XX\r", 1, 150), "");
  // The log holds keys, not lines, so "XX" appears as "unknown".
  EXPECT_EQ(instrument.Line().Commands(), (Commands{"y", "RS", "T32", "i,20", "unknown"}));
}

TEST_F(Cresk, TheViewportDecidesTheCounts) {
  CreskInstrument instrument;
  ASSERT_TRUE(instrument.Create("COM5"));
  Host host(instrument);
  const struct {
    Viewport what;
    double ratio0, ratio15;
  } cases[] = {
      {Viewport::kWhiteTile, 0.95, 0.95},
      {Viewport::kBlackTrap, 0.004, 0.004},
      {Viewport::kSample, 0.20, 0.65},
  };
  for (const auto& c : cases) {
    instrument.SetViewport(c.what);
    // Waits for the full reply, so the next SetViewport cannot affect this measurement.
    const std::string reply = host.Ask("MM\r", 224);
    ASSERT_EQ(reply.size(), 224u);
    // Rounding to a whole count shifts the ratio by at most 0.5 / 400000 = 0.00000125, well inside
    // the tolerance.
    EXPECT_NEAR(Ratio(reply, 0), c.ratio0, 1e-5);
    EXPECT_NEAR(Ratio(reply, 15), c.ratio15, 1e-5);
  }
  EXPECT_EQ(instrument.Measurements(), 3);
}

TEST_F(Cresk, AChannelWithoutReference) {
  CreskInstrument instrument;
  instrument.SetReferenceCount(3, 1);
  ASSERT_TRUE(instrument.Create("COM5"));
  Host host(instrument);
  const std::string reply = host.Ask("MM\r", 224);
  // 14 x 3 + 7 = 49 is where the reference half of channel 3 begins.
  EXPECT_EQ(reply.substr(14 * 3 + 7, 7), "+000001");
}

}  // namespace
