// The intercept's profile client (manager form) against the substitute
// profile object.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include <plat/ui_script.h>

#include "ProfileClient.h"
#include "ProfilerSetup.h"

namespace {

using hubrix::intercept::CProfileClient;
using hubrix::sim::ProfileFileContents;

// Two tests take a CProfileClient through Load, Apply and Release. WriteProfileFile first writes
// the correction, then SetProfileLocalFile ties it to serial number QV1234. Load also needs
// RegisterSubstituteProfiler to have run, so the first test loads once before it and once after
// it.
constexpr const char* kFile = "C:\\Calvento\\Profiles\\QV1234.ini";

std::string Status(CProfileClient& client) {
  char text[CProfileClient::kStatusTextSize] = {};
  client.GetStatusText(text);
  return text;
}

TEST(InterceptProfileClient, FallbackKeyAndMissingObject) {
  ProfileFileContents contents;
  contents.offset = -1;  // -0.5 % comes out at -1.5 %
  ASSERT_TRUE(hubrix::sim::WriteProfileFile(kFile, contents));
  ASSERT_TRUE(hubrix::sim::SetProfileLocalFile("QV1234", kFile, /*fallbackKey=*/true));
  {
    // This client ends with its block, so the later Load is made by a new object.
    CProfileClient client;
    EXPECT_EQ(client.Load("QV1234"), 401);  // not installed
    EXPECT_FALSE(client.IsAvailable());
    EXPECT_EQ(Status(client), "Calvento not installed");
  }
  ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
  CProfileClient client;
  ASSERT_EQ(client.Load("QV1234"), 0);
  EXPECT_EQ(Status(client), "Profiling");
  std::array<double, 40> values{};
  values.fill(0.5);
  // The offset of -1 percent takes 0.01 off a value: 0.5 becomes 0.49, while -0.005 would become
  // -0.015 and is held at 0.0.
  values[0] = -0.005;
  EXPECT_EQ(client.Apply(values.data(), 0, 0), 0);
  EXPECT_EQ(values[0], 0.0);
  EXPECT_NEAR(values[1], 0.49, 1e-6);
  EXPECT_EQ(client.Release(), 0);
  EXPECT_EQ(Status(client), "Calvento not installed");
}

TEST(InterceptProfileClient, FailingCorrectionShowsItsTextAndKeepsTheValues) {
  ProfileFileContents contents;
  contents.fail = "CorrectSpectrum";
  ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
  ASSERT_TRUE(hubrix::sim::WriteProfileFile(kFile, contents));
  ASSERT_TRUE(hubrix::sim::SetProfileLocalFile("QV1234", kFile));
  plat::ui::ScriptedSession ui{[](const std::string& m) { ADD_FAILURE() << m; }};
  // The answer is queued before Apply, because the message box comes up inside that call; Pending
  // at the end shows that it was used.
  ui->AnswerMessageBox("CorrectSpectrum failed", IDOK);
  CProfileClient client;
  ASSERT_EQ(client.Load("QV1234"), 0);
  std::array<double, 40> values{};
  values.fill(0.25);
  const auto before = values;
  EXPECT_EQ(client.Apply(values.data(), 1, 0), 1);
  EXPECT_EQ(values, before);
  EXPECT_EQ(ui->Pending(), 0u);
}

}  // namespace
