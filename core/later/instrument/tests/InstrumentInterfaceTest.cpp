// The interface object's fixed results: an instrument without an embedded
// profiler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <plat/rc.h>
#include <plat/ui.h>
#include <plat/ui_script.h>

#include "expiration/CalibrationExpiration.h"
#include "exports/InstrumentDescriptorEx.h"
#include "instrument/InstrumentInterface.h"
#include "panel/LaterMsgDlg.h"

namespace {

// Both overrides answer 0 without opening a port, so the tests run with no instrument attached.
// Progress() lends the window pointer without giving up ownership, so a pointer taken from it must
// not be used after CloseProgress.
class PlainInterface : public CInstrumentInterface {
 public:
  int ConfigurePort() override { return 0; }
  int Connect(char*) override { return 0; }
  hubrix::later::CMsgDlg* Progress() { return m_pProgress.get(); }
};

TEST(InstrumentInterface, FixedResults) {
  PlainInterface i;
  double data[40] = {};
  char status[32] = {};
  // The state is the character '0' (48 in ASCII), not the number 0, unlike the integer answers
  // that follow.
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
  // Room for two characters holds one letter and the terminator: "V2" is cut to 'V' and NUL. The
  // '#' fill shows that out[2], the first byte past the given size, was not written.
  EXPECT_EQ(i.GetSignatureVersion(out, 2), 0);
  EXPECT_STREQ(out, "V");
  EXPECT_EQ(out[2], '#');
  EXPECT_EQ(i.GetSignatureVersion(nullptr, 8), 0);
}

TEST(InstrumentInterface, IsConfiguredToProfile) {
  // The call under test changes process-wide state, so the test resets that state first.
  ResetLaterState();
  PlainInterface i;
  // 7 is neither expected answer, so the 0 checked below must have been written by the call.
  int configured = 7;
  EXPECT_EQ(i.IsConfiguredToProfile(&configured, 0), 1);
  EXPECT_EQ(configured, 0);
  EXPECT_EQ(g_bConfiguredToProfile, 1);
  EXPECT_TRUE(TheCalibrationExpiration().LimitsSuspended());
  EXPECT_EQ(i.IsConfiguredToProfile(nullptr, 0), 1);
}

TEST(InstrumentInterface, ProgressWindow) {
  // Declared before the interface, the session is destroyed after it and so is still there when
  // the interface closes its last window.
  plat::ui::ScriptedSession session{[](const std::string& m) { ADD_FAILURE() << m; }};
  PlainInterface i;
  EXPECT_EQ(i.UpdateProgress("no window yet"), 0);
  EXPECT_FALSE(i.HasProgress());

  EXPECT_EQ(i.ShowProgress("Norbury", "Attempting to communicate with the spectrophotometer..."), 0);
  ASSERT_TRUE(i.HasProgress());
  // Kept to prove by address that the second ShowProgress reuses this window.
  hubrix::later::CMsgDlg* dialog = i.Progress();
  EXPECT_EQ(dialog->GetWindowText(), "Norbury");
  EXPECT_EQ(dialog->GetDlgItemText(hubrix::later::CMsgDlg::kMessageId),
            "Attempting to communicate with the spectrophotometer...");
  ASSERT_NE(dialog->GetDlgItem(IDCANCEL), nullptr);
  EXPECT_TRUE(dialog->GetDlgItem(IDCANCEL)->IsWindowVisible());

  // A second call keeps the window and its caption and sets the message.
  EXPECT_EQ(i.ShowProgress("Other", "Initializing driver..."), 0);
  EXPECT_EQ(i.Progress(), dialog);
  EXPECT_EQ(dialog->GetWindowText(), "Norbury");
  EXPECT_EQ(dialog->GetDlgItemText(hubrix::later::CMsgDlg::kMessageId), "Initializing driver...");
  EXPECT_EQ(i.UpdateProgress("Reading the calibration table..."), 0);
  EXPECT_EQ(dialog->GetDlgItemText(hubrix::later::CMsgDlg::kMessageId), "Reading the calibration table...");

  EXPECT_EQ(i.CloseProgress(), 0);
  EXPECT_FALSE(i.HasProgress());
  EXPECT_EQ(i.CloseProgress(), 0);
  // A window left open closes with the object.
  EXPECT_EQ(i.ShowProgress(nullptr, nullptr), 0);
  // Null caption and null message still open a window.
  EXPECT_TRUE(i.HasProgress());
}

}  // namespace
