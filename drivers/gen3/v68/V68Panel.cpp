/*
 * Puts up the control panel of the 6.8 drivers and keeps its status page current. CControlPanel
 * builds its pages from the options g_pOptions points to, so a driver must call
 * SetStatusPageOptions before the panel is made. While the status page is active, a timer calls
 * Refresh, which asks ReadHead for the raw status and lets DecodeStatus turn its characters into
 * field texts. The profiling check box works on a member of the panel that the page shares. The
 * last function supplies the 6.8 choices to the common export code.
 */
#include "V68Panel.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <plat/module.h>
#include <plat/rc.h>

#include "Gen3Exports.h"
#include "V68Framework.h"
#include "expiration/CalibrationExpiration.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"
#include "panel/MessageBox.h"

namespace hubrix::v68 {

namespace {

// Controls and texts of dialog 7510.
constexpr int kStatusDialog = 7510;
constexpr int kSystemField = 1023, kCalibrationField = 1022, kModeField = 1015, kSpecularField = 1016,
              kUVField = 1017, kLensField = 1020, kApertureField = 1021, kCalventoBox = 3001;
constexpr unsigned kUncalibrated = 102, kCalibrated = 103, kCommFailure = 104,
                   kTransmission = 105, kReflectance = 106, kIncluded = 107, kExcluded = 108, kError = 109,
                   kLarge = 110, kVerySmall = 111, kMedium = 112, kSmall = 113, kCommOk = 115, kPartial = 116;

// Pairs one status character with the id of the text shown for it.
struct Code {
  char digit;
  unsigned text;
};
struct Field {
  int control;
  int position;
  // Shorter rows are filled with zeros, which gives the end mark. A row of four has none and ends
  // with the array.
  Code codes[4];  // digit '\0' ends
};
// Position 0 (calibration) is decided apart.
const Field kFields[] = {
    {kModeField, 2, {{'1', kTransmission}}},
    {kSpecularField, 3, {{'0', kIncluded}, {'1', kExcluded}}},
    {kUVField, 4, {{'0', kIncluded}, {'1', kExcluded}, {'2', kPartial}}},
    {kLensField, 5, {{'0', kLarge}, {'1', kMedium}, {'2', kSmall}, {'3', kVerySmall}}},
    {kApertureField, 6, {{'0', kLarge}, {'1', kVerySmall}, {'2', kMedium}, {'3', kSmall}}},
};

const StatusPageOptions kDefaultOptions{};
// Starts at the built-in defaults, so it can be followed without a null test.
const StatusPageOptions* g_pOptions = &kDefaultOptions;

}  // namespace

// Keeps the address and makes no copy, so the options must stay alive until the panel is gone.
void SetStatusPageOptions(const StatusPageOptions& options) { g_pOptions = &options; }

CStatusPage::CStatusPage(CControlPanel& panel, const StatusPageOptions& options)
    : plat::ui::PropertyPage(kStatusDialog, &plat::ThisModule()), m_panel(panel), m_options(options) {}

void CStatusPage::DecodeStatus(const char* raw) {
  // A driver's own decoder replaces everything below, including the calibration field, and gets an
  // empty text for null.
  if (m_options.decodeStatus != nullptr) {
    m_options.decodeStatus(*this, raw != nullptr ? raw : "");
    return;
  }
  const std::size_t length = raw != nullptr ? std::strlen(raw) : 0;
  // Positions past the end read as NUL, which matches no code, so a short status falls back to the
  // default texts.
  auto at = [&](int i) { return static_cast<std::size_t>(i) < length ? raw[i] : '\0'; };
  // With calibratedNeedsBlack set, positions 0 and 1 must both be 1: a status starting with 10
  // then counts as uncalibrated.
  const bool calibrated = at(0) == '1' && (!m_options.calibratedNeedsBlack || at(1) == '1');
  SetDlgItemText(kCalibrationField, Text(calibrated ? kCalibrated : kUncalibrated));
  for (const Field& field : kFields) {
    // Mode has no error text: anything but 1 shows reflectance. For 1101230 the fields become
    // reflectance, excluded, partial, very small and large.
    unsigned text = field.control == kModeField ? kReflectance : kError;
    for (const Code& code : field.codes) {
      if (code.digit == '\0') break;
      if (code.digit == at(field.position)) text = code.text;
    }
    SetDlgItemText(field.control, Text(text));
  }
}

void CStatusPage::Refresh() {
  // Without communications ReadHead is not called, so timer ticks do not reach for an instrument
  // that is not there.
  if (stComm.bCommunications != 0) {
    char raw[kStatusTextSize] = {};
    const int result = ReadHead(COMM_INSTRSTATUS, nullptr, nullptr, raw);
    // DecodeStatus measures the text with strlen, so the last byte is forced to NUL whatever
    // ReadHead wrote.
    raw[sizeof raw - 1] = '\0';
    // After a failed read the decoded fields keep their last texts and only the system field
    // changes.
    if (result == RESULT_OK) DecodeStatus(raw);
    // Emulation is tested first, so it is shown even when the read failed.
    SetDlgItemText(kSystemField, Text(stComm.bEmulationMode != 0 ? m_options.textEmulating
                                      : result != RESULT_OK       ? kCommFailure
                                                                  : kCommOk));
  } else {
    SetDlgItemText(kSystemField, Text(kCommFailure));
  }
  // Outside the branches, so the profile state is also updated without communications.
  ShowProfileState(*this, m_profile, m_panel.m_bCalventoEnabled, m_options.serialControl);
}

void CStatusPage::StartTimer(unsigned failureText) {
  // A timer id of 0 means that no timer was made. The operator is told, and the page then updates
  // only on activation and on commands.
  if (SetTimer(kTimerId, kTimerMs) == 0) MessageBoxById(failureText, MB_OK);
}

void CStatusPage::StopTimer() { KillTimer(kTimerId); }

bool CStatusPage::OnInitDialog() {
  // The caption is the template's (the model name), on the tab from the start.
  plat::ui::PropertyPage::OnInitDialog();
  // Loaded before the first Refresh, which shows the profile's state.
  m_profile.Load(stComm.szSerialNumber);
  CheckDlgButton(kCalventoBox, m_panel.m_bCalventoEnabled != 0 ? 1 : 0);
  Refresh();
  StartTimer(m_options.textTimerFailed);
  return true;
}

bool CStatusPage::OnSetActive() {
  StartTimer(m_options.textTimerFailedOnActivate);
  Refresh();
  return plat::ui::PropertyPage::OnSetActive();
}

bool CStatusPage::OnKillActive() {
  // A page that is not in front stops asking the instrument for its status.
  StopTimer();
  return plat::ui::PropertyPage::OnKillActive();
}

void CStatusPage::OnTimer(std::uintptr_t id) {
  if (id == kTimerId) Refresh();
}

bool CStatusPage::OnCommand(int id, int code) {
  if (code == plat::ui::kBnClicked && id == kCalventoBox) {
    // Changes the panel's member, not the state block; the Refresh after it shows the new choice
    // at once.
    m_panel.m_bCalventoEnabled = IsDlgButtonChecked(id) != 0 ? 1 : 0;
    Refresh();
    return true;
  }
  for (const auto& button : m_options.buttons) {
    // Each entry holds a control id and the ReadHead operation it starts; a control id of 0 marks
    // an unused entry.
    if (button[0] == 0 || code != plat::ui::kBnClicked || id != button[0]) continue;
    if (stComm.bCommunications != 0) {
      char text[kStatusTextSize] = {};
      // Result and text are dropped, because the Refresh below reads the status again and shows
      // what the operation led to.
      ReadHead(button[1], nullptr, nullptr, text);
    }
    Refresh();
    return true;
  }
  return plat::ui::PropertyPage::OnCommand(id, code);
}

void CStatusPage::OnOK() {
  // The timer stops before the profile is released, because a tick would use the profile in
  // Refresh.
  StopTimer();
  m_profile.Release();
  plat::ui::PropertyPage::OnOK();
}

void CStatusPage::OnCancel() {
  StopTimer();
  m_profile.Release();
  plat::ui::PropertyPage::OnCancel();
}

void CStatusPage::OnDestroy() {
  // Covers a page destroyed without passing through OnOK or OnCancel.
  StopTimer();
  plat::ui::PropertyPage::OnDestroy();
}

CControlPanel::CControlPanel() : m_statusPage(*this, *g_pOptions) {
  m_bCalventoOnlyOnOk = g_pOptions->calventoOnlyOnOk;
  AddPage(&m_calibrationPage);
  AddPage(&m_statusPage);
  if (g_pOptions->makeExtraPage != nullptr) {
    // The panel owns the extra page and the sheet gets only a pointer. A maker that returns null
    // leaves the panel with two pages.
    m_extraPage.reset(g_pOptions->makeExtraPage());
    if (m_extraPage) AddPage(m_extraPage.get());
  }
}

int RunControlPanel() {
  // With nothrow, a failed allocation gives RunPanelSheet a null pointer instead of an exception
  // crossing the exported function.
  return RunPanelSheet([]() -> CPanelSheet* { return new (std::nothrow) CControlPanel; });
}

}  // namespace hubrix::v68

HUBRIX_EXPORT int ControlPanel() { return hubrix::v68::RunControlPanel(); }

// What the export set does differently for the 6.8 drivers (this object is
// linked into every 6.8 module through the ControlPanel anchor).
const hubrix::later::ExportVariant& hubrix::later::TheExportVariant() {
  // Built once at the first call, so the returned reference stays valid. Members not named here
  // keep the defaults of ExportVariant.
  static const ExportVariant variant{.selectLens = &hubrix::gen3::SelectFixedOptics,
                                     .selectAperture = &hubrix::gen3::SelectFixedOptics,
                                     .profileWithoutKind = true,
                                     .isConfiguredToProfile = &hubrix::v68::IsConfiguredToProfileExport};
  return variant;
}
