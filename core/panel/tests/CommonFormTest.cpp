// The control panel with the common status page: fields from the raw status,
// the timed refresh, the profiling choice, one sheet at a time, a driver's own
// form; and the status routines drivers of this form share.
#include "PanelTestSupport.h"

#include <plat/registry.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <latch>
#include <thread>

#include "ProfilerSetup.h"
#include "exports/DriverCodes.h"
#include "panel/StatusRoutines.h"
#include "res/CoreResourceIds.h"

namespace {

using paneltest::PanelTest;
using paneltest::TheInstrument;

constexpr int kFields[] = {IDC_STATUS_CALIBRATION, IDC_STATUS_MODE, IDC_STATUS_SPECULAR,
                           IDC_STATUS_UV,          IDC_STATUS_LENS, IDC_STATUS_APERTURE};

class CommonFormTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    SetStatusPageForm(kCommonStatusPage);
  }
  static bool FieldsRead(const std::array<const char*, 6>& texts) {
    return hubrix::test::WaitFor([&] {
      for (std::size_t i = 0; i < texts.size(); ++i)
        if (Field(kFields[i]) != texts[i]) return false;
      return true;
    });
  }
};

// Each raw status reaches the page through the 5000 ms refresh.
TEST_F(CommonFormTest, FieldsFromTheRawStatus) {
  struct Case {
    const char* raw;
    std::array<const char*, 6> texts;  // calibration, mode, specular, UV, lens, aperture
  };
  const Case cases[] = {
      {"1000000000000000", {"Calibrated", "Reflectance", "Included", "Included", "Large", "Large"}},
      {"0011122000000000", {"Uncalibrated", "Transmission", "Excluded", "Excluded", "Small", "Medium"}},
      {"1002233000000000", {"Calibrated", "Reflectance", "Error", "Partial", "Very Small", "Small"}},
      {"1000001000000000", {"Calibrated", "Reflectance", "Included", "Included", "Large", "Very Small"}},
      {"1004014400000000", {"Calibrated", "Reflectance", "Error", "Included", "Medium", "Error"}},
      {"10", {"Calibrated", "Reflectance", "Error", "Error", "Error", "Error"}},  // too short
      {"", {"Uncalibrated", "Reflectance", "Error", "Error", "Error", "Error"}},
  };
  plat::SetTimeScale(0.01);
  Open();
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> lock(TheInstrument().lock);
      TheInstrument().rawStatus = c.raw;
    }
    EXPECT_TRUE(FieldsRead(c.texts)) << "raw status \"" << c.raw << "\"";
    EXPECT_EQ(Field(IDC_STATUS_SYSTEM), "Communications Established");
  }
  ui->Ok(IDD_STATUS_PAGE);
  EXPECT_EQ(Closed(), IDOK);
}

TEST_F(CommonFormTest, RefreshEveryFiveSecondsUnderTheTimeScale) {
  plat::SetTimeScale(0.01);  // 5000 ms: 50 ms
  auto& requests = TheInstrument().statusRequests;
  // Four periods of real time in which no refresh may come.
  auto quietFourPeriods = [&] {
    const int before = requests;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return requests == before;
  };
  const auto start = std::chrono::steady_clock::now();
  Open();
  const int opening = requests;
  EXPECT_GE(opening, 1);
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return requests >= opening + 3; }, 4000));
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // Never more often than every 50 ms of real time (plus the refreshes of opening).
  EXPECT_LE(requests - opening, elapsedMs / 50 + 1);
  // Leaving the page stops the timer; coming back refreshes and starts it again.
  ui->SelectPage(IDD_STATUS_PAGE, 1);
  ASSERT_TRUE(ui->WaitForDialog(IDD_CALIBRATION_PAGE));
  EXPECT_TRUE(quietFourPeriods());
  const int away = requests;
  ui->SelectPage(IDD_CALIBRATION_PAGE, 0);
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return requests >= away + 3; }, 4000));
  ui->Ok(IDD_STATUS_PAGE);
  EXPECT_EQ(Closed(), IDOK);
  // The timer ends with the page.
  EXPECT_TRUE(quietFourPeriods());
}

TEST_F(CommonFormTest, SystemStatus) {
  struct Case {
    const char* name;
    int communications, emulation, statusResult;
    const char* system;
    bool asked;     // the status was requested
    bool decoded;   // the fields were filled
  };
  const Case cases[] = {
      {"established", 1, 0, 0, "Communications Established", true, true},
      {"request fails", 1, 0, RESULT_RETRY, "Communications Failure", true, false},
      {"not connected", 0, 0, 0, "Communications Failure", false, false},
      {"emulation", 1, 1, 0, "Emulating Instrument", true, true},
      {"emulation, request fails", 1, 1, RESULT_RETRY, "Emulating Instrument", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    paneltest::ResetDriver();
    stComm.bCommunications = c.communications;
    stComm.bEmulationMode = c.emulation;
    stComm.bShowEmulationStatus = 0;  // not needed in this form
    TheInstrument().statusResult = c.statusResult;
    Open();
    EXPECT_EQ(Field(IDC_STATUS_SYSTEM), c.system);
    EXPECT_EQ(TheInstrument().statusRequests > 0, c.asked);
    EXPECT_EQ(Field(IDC_STATUS_CALIBRATION), c.decoded ? "Calibrated" : "");
    EXPECT_EQ(Field(IDC_STATUS_SERIAL), "PLMX0001");
    ui->Cancel(IDD_STATUS_PAGE);
    EXPECT_EQ(Closed(), IDCANCEL);
  }
}

TEST_F(CommonFormTest, AFailedRequestKeepsTheFields) {
  plat::SetTimeScale(0.01);
  Open();
  EXPECT_EQ(Field(IDC_STATUS_CALIBRATION), "Calibrated");
  TheInstrument().statusResult = RESULT_NO_INSTRUMENT;
  {
    std::lock_guard<std::mutex> lock(TheInstrument().lock);
    TheInstrument().rawStatus = "0000000000000000";
  }
  EXPECT_TRUE(FieldBecomes(IDC_STATUS_SYSTEM, "Communications Failure"));
  EXPECT_EQ(Field(IDC_STATUS_CALIBRATION), "Calibrated");
  ui->Ok(IDD_STATUS_PAGE);
  EXPECT_EQ(Closed(), IDOK);
}

// The Calvento check box and the profile state under each installation.
TEST_F(CommonFormTest, ProfileCheckBox) {
  enum Install { kNone, kObjectOnly, kProfile };
  struct Case {
    const char* name;
    Install install;
    int enabledBefore;
    bool click;    // the operator clicks the check box
    bool ok;       // and closes with OK (else Cancel)
    bool boxEnabled;
    int checkedAtOpen;
    const char* text;       // at opening
    const char* textAfter;  // after the click (null: no click)
    int enabledAfter;       // bCalventoEnabled when the panel has closed
    bool onlyOnOk;          // a form that takes the choice on OK only
  };
  const Case cases[] = {
      {"not installed", kNone, 1, false, true, false, 0, "Calvento is not installed on this computer.", nullptr, 1,
       false},
      {"no profile", kObjectOnly, 1, false, true, false, 0, "No profile available for s/n PLMX0001", nullptr, 1,
       false},
      {"enabled", kProfile, 1, false, true, true, 1, "Calvento is enabled", nullptr, 1, false},
      {"turned off", kProfile, 1, true, true, true, 1, "Calvento is enabled",
       "Calvento has been turned off by the user.", 0, false},
      {"turned on", kProfile, 0, true, true, true, 0, "Calvento has been turned off by the user.",
       "Calvento is enabled", 1, false},
      {"turned off, cancelled", kProfile, 1, true, false, true, 1, "Calvento is enabled",
       "Calvento has been turned off by the user.", 0, false},
      {"turned off, OK only", kProfile, 1, true, true, true, 1, "Calvento is enabled",
       "Calvento has been turned off by the user.", 0, true},
      {"turned off, cancelled, OK only", kProfile, 1, true, false, true, 1, "Calvento is enabled",
       "Calvento has been turned off by the user.", 1, true},
  };
  static const StatusPageForm onlyOnOkForm = [] {
    StatusPageForm f = kCommonStatusPage;
    f.calventoOnlyOnOk = true;
    return f;
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    paneltest::ResetDriver();
    SetStatusPageForm(c.onlyOnOk ? onlyOnOkForm : kCommonStatusPage);
    hubrix::sim::UnregisterSubstituteProfiler();
    plat::reg::DeleteTree(plat::reg::Root::LocalMachine, "Software\\Tavrell");
    if (c.install != kNone) {
      ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
    }
    if (c.install == kProfile) {
      const char* file = "C:\\Calvento\\Profiles\\PLMX0001.ini";
      ASSERT_TRUE(hubrix::sim::WriteProfileFile(file, hubrix::sim::ProfileFileContents{}));
      ASSERT_TRUE(hubrix::sim::SetProfileLocalFile("PLMX0001", file));
    }
    stComm.bCalventoEnabled = c.enabledBefore;
    Open();
    auto* box = Page().GetDlgItem(IDC_STATUS_CALVENTO);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->IsWindowEnabled(), c.boxEnabled);
    EXPECT_EQ(box->GetCheck(), c.checkedAtOpen);
    EXPECT_EQ(Field(IDC_STATUS_PROFILE), c.text);
    if (c.click) {
      ui->Click(IDD_STATUS_PAGE, IDC_STATUS_CALVENTO);
      EXPECT_TRUE(FieldBecomes(IDC_STATUS_PROFILE, c.textAfter));
      EXPECT_EQ(box->GetCheck(), c.checkedAtOpen ? 0 : 1);
    }
    EXPECT_EQ(stComm.bCalventoEnabled, c.enabledBefore);  // not before the sheet closes
    if (c.ok) ui->Ok(IDD_STATUS_PAGE);
    else ui->Cancel(IDD_STATUS_PAGE);
    EXPECT_EQ(Closed(), c.ok ? IDOK : IDCANCEL);
    EXPECT_EQ(stComm.bCalventoEnabled, c.enabledAfter);
  }
}

// Two threads calling at the same moment: one sheet opens, the other call
// is refused at once.
TEST_F(CommonFormTest, TwoCallsAtOnceOpenOneSheet) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    std::latch start(2);
    std::atomic<int> results[2] = {-100, -100};
    auto call = [&](int i) {
      start.arrive_and_wait();  // both go at once
      results[i] = RunControlPanel();
    };
    std::thread first(call, 0), second(call, 1);
    ASSERT_TRUE(ui->WaitForDialog(IDD_STATUS_PAGE)) << ui->LogText();
    // The refused call returns while the sheet is still open.
    EXPECT_TRUE(hubrix::test::WaitFor([&] { return results[0] == -1 || results[1] == -1; }));
    int sheets = 0;
    for (const auto& top : plat::ui::TopLevelWindows()) sheets += top.kind == plat::ui::WindowKind::Sheet;
    EXPECT_EQ(sheets, 1);
    ui->Cancel(IDD_STATUS_PAGE);
    first.join();
    second.join();
    EXPECT_EQ(std::min(results[0].load(), results[1].load()), -1);
    EXPECT_EQ(std::max(results[0].load(), results[1].load()), IDCANCEL);
    EXPECT_TRUE(ui->WaitIdle());
  }
}

TEST_F(CommonFormTest, ASecondControlPanelIsRefused) {
  Open();
  EXPECT_EQ(RunControlPanel(), -1);
  int sheets = 0;
  for (const auto& top : plat::ui::TopLevelWindows()) sheets += top.kind == plat::ui::WindowKind::Sheet;
  EXPECT_EQ(sheets, 1);
  EXPECT_TRUE(ui->LogContains("\"Kelrodd Properties\"")) << ui->LogText();
  ui->Ok(IDD_STATUS_PAGE);
  EXPECT_EQ(Closed(), IDOK);
}

// A driver's own form: its own letters decoded, with its own decoding added.
void DecodeLensLetters(const char* raw, CStatusPage& page) {
  if (raw[0] != '\0' && raw[1] == 'S') page.SetFieldText(IDC_STATUS_LENS, IDS_PANEL_SMALL);
}
constexpr StatusField kLetterFields[] = {
    {IDC_STATUS_CALIBRATION, 0, -1, IDS_PANEL_CALIBRATED, {{'X', IDS_PANEL_UNCALIBRATED}}},
    {IDC_STATUS_LENS, 1, -1, IDS_PANEL_ERROR, {{'L', IDS_PANEL_LARGE}}},
};
StatusPageForm LetterForm() {
  StatusPageForm form = kCommonStatusPage;
  form.fields = kLetterFields;
  form.fieldCount = 2;
  form.decode = DecodeLensLetters;
  return form;
}
const StatusPageForm kLetterForm = LetterForm();

TEST_F(CommonFormTest, ADriversOwnDecoding) {
  SetStatusPageForm(kLetterForm);
  struct Case {
    const char* raw;
    const char* calibration;
    const char* lens;
  };
  for (const Case c : {Case{"XLIIL", "Uncalibrated", "Large"}, Case{"DSIIL", "Calibrated", "Small"},
                       Case{"DQ", "Calibrated", "Error"}}) {
    TheInstrument().rawStatus = c.raw;
    Open();
    EXPECT_EQ(Field(IDC_STATUS_CALIBRATION), c.calibration) << c.raw;
    EXPECT_EQ(Field(IDC_STATUS_LENS), c.lens) << c.raw;
    EXPECT_EQ(Field(IDC_STATUS_SPECULAR), "") << c.raw;  // not in this form
    ui->Ok(IDD_STATUS_PAGE);
    EXPECT_EQ(Closed(), IDOK);
  }
}

TEST_F(CommonFormTest, APanelThatCannotRunSaysSo) {
  StatusPageForm missing = kCommonStatusPage;
  missing.dialogId = 7999;  // no such dialog
  SetStatusPageForm(missing);
  stComm.bCalventoEnabled = 1;
  ui->AnswerMessageBox("Unable to load instrument control panel.", IDOK);
  EXPECT_EQ(RunControlPanel(), -1);
  EXPECT_EQ(stComm.bCalventoEnabled, 1);
  EXPECT_EQ(g_pControlPanel, nullptr);
  SetStatusPageForm(kCommonStatusPage);
}

// ---- RefreshStatus, CheckCalibrated, PreMeasureCheck -------------------------

using StatusRoutinesTest = PanelTest;

TEST_F(StatusRoutinesTest, RefreshAndCalibrationCheck) {
  struct Case {
    const char* raw;
    int statusResult;
    int refresh, check;  // results
    char letter;         // summary letter 0 after both
  };
  const Case cases[] = {
      {"1100000000000000", 0, 0, 0, 'C'},
      {"1000000000000000", 0, 0, 0, 'X'},  // the summary wants black calibration too
      {"0000000000000000", 0, 0, 1, 'X'},
      {"1000000000000000", RESULT_RETRY, 1, 1, 'Q'},  // the summary is not touched
  };
  for (const Case& c : cases) {
    paneltest::ResetDriver();
    SetStatusRoutines({});
    std::strcpy(g_szStatusSummary, "QREILL");
    TheInstrument().rawStatus = c.raw;
    TheInstrument().statusResult = c.statusResult;
    EXPECT_EQ(RefreshStatus(), c.refresh) << c.raw;
    EXPECT_EQ(CheckCalibrated(), c.check) << c.raw;
    EXPECT_EQ(g_szStatusSummary[0], c.letter) << c.raw;
    // Both ran the module's own status query, never the status page's
    // single-attempt one.
    EXPECT_EQ(TheInstrument().statusQueries, 2) << c.raw;
    EXPECT_EQ(TheInstrument().statusRequests, 0) << c.raw;
  }
}

TEST_F(StatusRoutinesTest, PreMeasureCheckAsksOnceWhileNotCalibrated) {
  SetStatusRoutines({});
  TheInstrument().rawStatus = "0000000000000000";
  char* summary = g_szStatusSummary;
  struct Step {
    const char* summaryBefore;
    int force;
    int answer;  // 0: no question expected
    int result;
    int calibrations;  // white calibrations so far
  };
  const Step steps[] = {
      {"DREILL", 0, 0, 1, 0},  // calibrated: no traffic, no question
      {"XREILL", 0, IDNO, 0, 0},
      {"XREILL", 0, 0, 0, 0},  // 'X' again: not asked again
      {"XREILL", 1, IDYES, 1, 1},  // forced: asked, and Yes calibrates
  };
  for (const Step& s : steps) {
    std::strcpy(summary, s.summaryBefore);
    if (s.answer != 0) ui->AnswerMessageBox("Instrument is not calibrated for the current position.\nDo you want to calibrate it?", s.answer);
    EXPECT_EQ(PreMeasureCheck(summary, s.force), s.result) << s.summaryBefore << s.force;
    EXPECT_TRUE(ui->WaitIdle(0));
    EXPECT_EQ(TheInstrument().whiteCalibrations, s.calibrations);
    EXPECT_EQ(TheInstrument().calibrations, 0);  // never the white-and-black one
  }
  EXPECT_EQ(g_chLastSummary, 'C');  // the calibration's summary
  // A failed status refresh asks nothing.
  g_chLastSummary = 0;
  TheInstrument().statusResult = RESULT_RETRY;
  std::strcpy(summary, "XREILL");
  EXPECT_EQ(PreMeasureCheck(summary, 1), 0);
}

// A driver's own routines take the place of the dispatcher's.
int g_queries = 0;
int CountingQuery() {
  ++g_queries;
  std::strcpy(g_szRawStatus, "1000000000000000");
  return 0;
}
void LetterSummary(const char*, char* summary) { std::strcpy(summary, "ABCDEF"); }

TEST_F(StatusRoutinesTest, TheDriversOwnQueryAndDecoder) {
  SetStatusRoutines({CountingQuery, LetterSummary, nullptr});
  EXPECT_EQ(RefreshStatus(), 0);
  EXPECT_STREQ(g_szStatusSummary, "ABCDEF");
  EXPECT_EQ(CheckCalibrated(), 0);
  EXPECT_EQ(g_queries, 2);
  EXPECT_EQ(TheInstrument().statusRequests, 0);
  SetStatusRoutines({});
}

}  // namespace
