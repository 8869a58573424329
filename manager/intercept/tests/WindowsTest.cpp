// The intercept's message and countdown windows, with a scripted operator.
#include <gtest/gtest.h>
#include <plat/rc.h>
#include <plat/ui.h>
#include <plat/ui_script.h>

#include <string>

#include "CountdownDlg.h"
#include "ManagerResourceIds.h"
#include "MsgDlg.h"

namespace {

using hubrix::intercept::CCountdownDlg;
using hubrix::intercept::CMsgDlg;
namespace ui = plat::ui;

// Drives the message and countdown windows in a scripted UI session and checks texts, button state
// and geometry, the percent label and the owner's enabled state. Caption, button text and cancel
// visibility are set before Create; messages, range and position are changed on the live window.
// Operator input comes from the session or as posted commands, and shows in the dialogs' cancel
// flags once it has been processed.
class InterceptWindows : public ::testing::Test {
 protected:
  ui::ScriptedSession session{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(InterceptWindows, MessageWindowCancelButtonForms) {
  struct Case {
    const char* what;
    int hidden;
    const char* text;
    bool visible;
    const char* label;
  } cases[] = {
      {"hidden", 1, "", false, "Cancel"},
      {"hidden, text ignored", 1, "Stop the countdown now", false, "Cancel"},
      {"shown", 0, "", true, "Cancel"},
      {"shown, wider text", 0, "Stop the countdown now", true, "Stop the countdown now"},
      {"shown, narrower text", 0, "No", true, "No"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMsgDlg dlg;
    dlg.m_strCaption = "Kelmor";
    dlg.SetCancelHidden(c.hidden);
    dlg.SetButtonText(c.text);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.GetWindowText(), "Kelmor");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_INTERCEPT_MESSAGE), "message field");
    ui::Control* button = dlg.GetDlgItem(IDCANCEL);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->IsWindowVisible(), c.visible);
    EXPECT_EQ(button->IsWindowEnabled(), c.visible);
    EXPECT_EQ(button->GetWindowText(), c.label);
    const ui::Rect r = button->GetWindowRect();
    // The button's width changes by the difference between the two text widths, so "No" gives a
    // negative growth and a narrower button, while top and bottom stay put. The one-unit tolerance
    // covers integer rounding, also where the midpoint is halved from two edges.
    if (c.visible && *c.text != '\0') {
      const int grown = ui::TextExtent(*button, c.text).cx - ui::TextExtent(*button, "Cancel").cx;
      CMsgDlg plain;
      ASSERT_TRUE(plain.Create());
      const ui::Rect before = plain.GetDlgItem(IDCANCEL)->GetWindowRect();
      EXPECT_NEAR(r.Width(), before.Width() + grown, 1);
      EXPECT_EQ(r.top, before.top);
      EXPECT_EQ(r.bottom, before.bottom);
      const int middle = dlg.GetWindowRect().Width() / 2;
      EXPECT_LE(std::abs((r.left + r.right) / 2 - middle), 1);
    }
    dlg.Close();
    EXPECT_FALSE(dlg.IsWindow());
  }
}

TEST_F(InterceptWindows, MessageWindowTextsAndCancel) {
  CMsgDlg dlg;
  dlg.ShowCancel(1);
  ASSERT_TRUE(dlg.Create());
  dlg.SetMessage("Waiting for the instrument");
  EXPECT_EQ(dlg.GetDlgItemText(IDC_INTERCEPT_MESSAGE), "Waiting for the instrument");
  EXPECT_EQ(dlg.FitControlToText(4711, "x"), 1);
  session->Cancel(IDD_INTERCEPT_MESSAGE);
  // The scripted cancel takes effect while messages are pumped. Limiting the passes to 100 turns a
  // cancel that goes missing into a failure with the session's log instead of a test that hangs.
  for (int pass = 0; pass < 100 && !dlg.Cancelled(); ++pass) {
    ui::WaitMessage(100);
    ui::PumpOneMessage();
  }
  if (!dlg.Cancelled()) ADD_FAILURE() << session->LogText();
  EXPECT_EQ(dlg.Cancelled(), 1);
  EXPECT_FALSE(dlg.IsWindowVisible());

  CMsgDlg hidden;
  hidden.ShowCancel(0);
  ASSERT_TRUE(hidden.Create());
  EXPECT_FALSE(hidden.GetDlgItem(IDCANCEL)->IsWindowVisible());
}

TEST_F(InterceptWindows, CountdownPercentLabel) {
  // The share of the range is cut to whole percent, and a position past the upper bound starts
  // over: 31 in 0..30 is 103 %, shown as 3%. Exactly at the upper bound the label stays at 100%.
  // The lower bound is subtracted first, so 15 in 10..20 is 5 of 10, or 50%.
  struct Case {
    int lower, upper, position;
    const char* label;
  } cases[] = {
      {0, 30, 0, "0%"},   {0, 30, 15, "50%"}, {0, 30, 30, "100%"}, {0, 30, 31, "3%"},
      {10, 20, 15, "50%"}, {5, 5, 5, "0%"},    {5, 5, 9, "0%"},     {0, 100, 250, "50%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lower) + ".." + std::to_string(c.upper) + " at " + std::to_string(c.position));
    EXPECT_EQ(CCountdownDlg::PercentText(c.position, c.lower, c.upper), c.label);
  }
}

TEST_F(InterceptWindows, CountdownRunsWithItsOwnerDisabled) {
  CMsgDlg owner;
  ASSERT_TRUE(owner.Create());
  {
    CCountdownDlg countdown;
    ASSERT_TRUE(countdown.Create(&owner));
    EXPECT_FALSE(owner.IsWindowEnabled());
    EXPECT_FALSE(countdown.IsWindowEnabled());
    EXPECT_EQ(countdown.GetWindowText(), "Calvento Support");
    EXPECT_EQ(countdown.GetDlgItemText(IDC_COUNTDOWN_PERCENT), " 0 %");
    countdown.SetRange(0, 30);
    countdown.SetStep(15);
    countdown.SetText("Please wait 30 seconds");
    EXPECT_EQ(countdown.GetDlgItemText(IDC_COUNTDOWN_TEXT), "Please wait 30 seconds");
    // SetPos, Step and OffsetPos return the position before the move: Step goes from 0 to 15 and
    // returns 0, then OffsetPos goes from 15 to 30 and returns 15.
    EXPECT_EQ(countdown.SetPos(0), 0);
    EXPECT_EQ(countdown.GetDlgItemText(IDC_COUNTDOWN_PERCENT), "0%");
    EXPECT_EQ(countdown.Step(), 0);
    EXPECT_EQ(countdown.GetDlgItemText(IDC_COUNTDOWN_PERCENT), "50%");
    EXPECT_EQ(countdown.OffsetPos(15), 15);
    EXPECT_EQ(countdown.GetDlgItemText(IDC_COUNTDOWN_PERCENT), "100%");
    int lower = -1, upper = -1;
    countdown.GetDlgItem(IDC_COUNTDOWN_PROGRESS)->GetRange(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 30);

    // The label changes only when its text does.
    session->ClearLog();
    // 29 of 30 is 96.67 %, cut to 96%. The repeated call must leave no second entry in the log,
    // which was emptied just before.
    countdown.SetPos(29);
    countdown.SetPos(29);
    const std::string log = session->LogText();
    std::size_t changes = 0;
    for (std::size_t at = log.find("96%"); at != std::string::npos; at = log.find("96%", at + 1)) ++changes;
    EXPECT_EQ(changes, 1u) << log;

    // Equal bounds: 0 %, never a division by zero.
    countdown.SetRange(7, 7);
    countdown.SetPos(7);
    EXPECT_EQ(countdown.GetDlgItemText(IDC_COUNTDOWN_PERCENT), "0%");

    // Enter does nothing; Escape only flags, and the flag is read once.
    countdown.PostMessage(ui::kWmCommand, IDOK);
    countdown.PostMessage(ui::kWmCommand, IDCANCEL);
    // The test pumps no messages here, so CheckCancelButton itself has to process both posted
    // commands before it can answer 1.
    EXPECT_EQ(countdown.CheckCancelButton(), 1);
    EXPECT_EQ(countdown.CheckCancelButton(), 0);
    EXPECT_TRUE(countdown.IsWindow());
    EXPECT_TRUE(countdown.IsWindowVisible());
  }
  EXPECT_TRUE(owner.IsWindowEnabled());

  // An owner that was disabled already stays so.
  owner.EnableWindow(false);
  {
    CCountdownDlg countdown(IDS_WHITE_AND);
    ASSERT_TRUE(countdown.Create(&owner));
    EXPECT_EQ(countdown.GetWindowText(), "and");
    // Destroying the window by hand must restore the remembered state, here disabled, and the
    // destructor that runs afterwards must not enable the owner either.
    countdown.DestroyWindow();
  }
  EXPECT_FALSE(owner.IsWindowEnabled());
}

}  // namespace
