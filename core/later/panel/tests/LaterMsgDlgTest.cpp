// The later drivers' connect and progress window: title and text, the
// Cancel button shown, hidden or widened, and the aborted flag.
#include <gtest/gtest.h>
#include <plat/rc.h>
#include <plat/ui.h>
#include <plat/ui_script.h>

#include <cstdlib>
#include <string>

#include "panel/LaterMsgDlg.h"

namespace {

using hubrix::later::CMsgDlg;
namespace ui = plat::ui;

// The session is a fixture member, so it exists before a test creates its dialogs and outlives
// them. Whatever it reports through its callback becomes a test failure.
class LaterProgress : public ::testing::Test {
 protected:
  ui::ScriptedSession session{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(LaterProgress, TitleTextAndCancelForms) {
  // The hidden row sets "Abort" but expects "Cancel": Create applies the text only on the branch
  // that shows the button.
  struct Case {
    const char* what;
    int hide;
    const char* text;
    bool shown;
    const char* label;
  } cases[] = {
      {"shown", 0, "", true, "Cancel"},
      {"hidden", 1, "Abort", false, "Cancel"},
      {"widened", 0, "Stop connecting", true, "Stop connecting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMsgDlg dlg;
    EXPECT_EQ(dlg.m_strMessage, "Attempting To Connect To Instrument...");
    // Caption, hide flag and button text must be set before Create, which reads them once while it
    // sets up the window.
    dlg.m_strCaption = "Kelsing";
    dlg.m_bHideCancel = c.hide;
    dlg.m_strCancelText = c.text;
    ASSERT_TRUE(dlg.Create());
    dlg.SetMessage("Attempting to communicate with the spectrophotometer...");
    EXPECT_EQ(dlg.GetWindowText(), "Kelsing");
    EXPECT_EQ(dlg.GetDlgItemText(CMsgDlg::kMessageId), "Attempting to communicate with the spectrophotometer...");
    ui::Control* button = dlg.GetDlgItem(IDCANCEL);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->IsWindowVisible(), c.shown);
    EXPECT_EQ(button->IsWindowEnabled(), c.shown);
    EXPECT_EQ(button->GetWindowText(), c.label);
    if (c.shown && *c.text != '\0') {
      // An untouched second dialog supplies the original button width, since Create has already
      // resized the one under test.
      CMsgDlg plain;
      ASSERT_TRUE(plain.Create());
      const ui::Rect before = plain.GetDlgItem(IDCANCEL)->GetWindowRect();
      const ui::Rect after = button->GetWindowRect();
      const int grown = ui::TextExtent(*button, c.text).cx - ui::TextExtent(*button, "Cancel").cx;
      // One pixel of tolerance is needed because the fit halves the width in integers: 75 becomes
      // 37 on each side of the middle, 74 in all.
      EXPECT_NEAR(after.Width(), before.Width() + grown, 1);
      EXPECT_EQ(after.top, before.top);
      EXPECT_LE(std::abs((after.left + after.right) / 2 - dlg.GetWindowRect().Width() / 2), 1);
    }
    EXPECT_EQ(dlg.Aborted(), 0);
    dlg.Close();
  }
}

TEST_F(LaterProgress, CancelSetsTheAbortedFlag) {
  CMsgDlg dlg;
  dlg.m_strCaption = "Kelsing";
  ASSERT_TRUE(dlg.Create());
  EXPECT_EQ(dlg.FitControlToText(4711, "x"), 1);
  session->Cancel("Kelsing");
  // Create does not run a message loop, so the test pumps messages itself. The pass limit makes a
  // lost Cancel fail the check below instead of hanging.
  for (int pass = 0; pass < 100 && !dlg.Aborted(); ++pass) {
    ui::WaitMessage(100);
    ui::PumpOneMessage();
  }
  EXPECT_EQ(dlg.Aborted(), 1);
}

}  // namespace
