// The interface object's fixed results: an instrument without an embedded
// profiler.
#include <gtest/gtest.h>

#include <cstring>

#include "expiration/CalibrationExpiration.h"
#include "exports/InstrumentDescriptorEx.h"
#include "instrument/InstrumentInterface.h"

namespace {

class PlainInterface : public CInstrumentInterface {
 public:
  int ConfigurePort() override { return 0; }
  int Connect(char*) override { return 0; }
};

TEST(InstrumentInterface, FixedResults) {
  PlainInterface i;
  double data[40] = {};
  char status[32] = {};
  EXPECT_EQ(i.GetEmbeddedProfileState(), '0');
  EXPECT_EQ(i.QueryEmbeddedProfiler(), 0);
  EXPECT_EQ(i.PerformGlossMeasurement(data, status, 0), -1);
  EXPECT_EQ(i.ChangeEmbeddedCalvento(), 111);
  EXPECT_EQ(i.IsEmbeddedCalventoEnabled(), 0);
  EXPECT_EQ(i.SendEmbeddedProfile("profile", 7), 111);
  EXPECT_EQ(i.GetEmbeddedProfile(0), 111);
}

TEST(InstrumentInterface, SignatureVersionStaysInsideTheBuffer) {
  PlainInterface i;
  char out[8];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(i.GetSignatureVersion(out, sizeof out), 0);
  EXPECT_STREQ(out, "V2");
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(i.GetSignatureVersion(out, 2), 0);
  EXPECT_STREQ(out, "V");
  EXPECT_EQ(out[2], '#');
  EXPECT_EQ(i.GetSignatureVersion(nullptr, 8), 0);
}

TEST(InstrumentInterface, IsConfiguredToProfile) {
  ResetLaterState();
  PlainInterface i;
  int configured = 7;
  EXPECT_EQ(i.IsConfiguredToProfile(&configured, 0), 1);
  EXPECT_EQ(configured, 0);
  EXPECT_EQ(g_bConfiguredToProfile, 1);
  EXPECT_TRUE(TheCalibrationExpiration().LimitsSuspended());
  EXPECT_EQ(i.IsConfiguredToProfile(nullptr, 0), 1);
}

}  // namespace
