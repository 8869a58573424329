// The instrument settings page of the second-generation control panel.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include <plat/rc.h>

#include "Protocol.h"
#include "panel/ControlPanel.h"
#include "panel/Gen2PanelIds.h"
#include "panel/Gen2Pages.h"
#include "panel/MessageBox.h"

// The module's dispatcher.
extern "C" int ReadHead(int operation, double* data, int* argument, char* text);

namespace gen2 {
namespace {

// Dispatcher operations the page runs.
constexpr int kOpStatus = 89;
constexpr int kOpSpecularIncluded = 49;
constexpr int kOpSpecularExcluded = 50;
// Both flash count operations share one text buffer: character 0 is the measurement count, 1 the
// white count and 2 the black count. OnInitDialog unpacks it in that order and OnOK packs it the
// same way.
constexpr int kOpReadFlashCounts = 106;
constexpr int kOpWriteFlashCounts = 107;
// The aperture command by table index (size code + 1): "AX" ... "AA".
constexpr int kApertureOps[] = {108, 109, 120, 110, 111, 124};
// The UV selection by position 0..4.
constexpr int kUVOps[] = {67, 68, 72, 73, 71};

// The index is the UV position: UpdateUVControls checks kUVRadios[i] for position i, with 4
// standing for every calibrator position. Reordering the entries would check the wrong radio.
constexpr int kUVRadios[] = {IDC_UV_INCLUDED, IDC_UV_400, IDC_UV_420, IDC_UV_460, IDC_UV_CALIBRATOR};
constexpr int kApertureRadios[] = {IDC_AP_XLAV, IDC_AP_LAV, IDC_AP_MAV, IDC_AP_SAV, IDC_AP_USAV, IDC_AP_XUSAV,
                                   IDC_AP_VARIABLE};
// Indexed by positions 1 to 3. The empty entry only keeps the index equal to the position, since
// position 0 is asked about with its own text.
constexpr const char* kCutoffNames[] = {"", "400nm Cutoff", "420nm Cutoff", "460nm Cutoff"};
constexpr const char* kFilterNames[] = {"UV Included", "400nm Cutoff", "420nm Cutoff", "460nm Cutoff"};

// With either letter in its place in the capability record, the page disables the controls of that
// setting.
bool FixedOrWired(char c) { return c == 'F' || c == 'W'; }

void ShowInvalidPosition(int highest) {
  char text[96];
  std::snprintf(text, sizeof text, "An invalid value has been entered. The valid range is 004..%3.3d", highest);
  MessageBoxText(text, MB_OK | MB_ICONEXCLAMATION);
}

// Tells the operator that the instrument did not take `setting` (result 119:
// it refused it; otherwise it did not answer).
void ShowNotTaken(int result, const std::string& setting) {
  const std::string text = result == 119 ? "The spectrophotometer refused the " + setting + "."
                                         : "The spectrophotometer did not answer; the " + setting + " was not set.";
  MessageBoxText(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// The whole text as a number (digits only, at most 9 of them).
bool ParseCount(const std::string& text, int& value) {
  // Nine digits at most keep the number within a 32-bit int. "007" gives 7; "12a" is refused
  // because the parse stops before the end, and "-5" because it is negative. In both refusals
  // `value` may already be overwritten, so callers must test the result before they use it.
  if (text.empty() || text.size() > 9) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

// The table operation for a size code, or 0 when there is none; callers take 0 as "send nothing".
// Size code 4 has index 5 and so operation 124.
int ApertureOperation(int sizeCode) {
  const int index = ApertureIndexFromSize(sizeCode);
  return index >= 0 && index < 6 ? kApertureOps[index] : 0;
}

}  // namespace

CInstrumentControls::CInstrumentControls(CPropSheet& sheet)
    : plat::ui::PropertyPage(IDD_GEN2_SETTINGS), m_sheet(sheet) {}

void CInstrumentControls::RefreshRecords() {
  // Without communications m_head keeps what it held before. The status part is a copy of the
  // shared StatusRecord, so this sends no status command of its own.
  if (stComm.bCommunications != 0) ReadHeadCapabilities(m_head);
  std::memcpy(m_status, StatusRecord, sizeof m_status);
  m_status[kStatusRecordLength] = '\0';
}

bool CInstrumentControls::OnInitDialog() {
  plat::ui::PropertyPage::OnInitDialog();
  // The shared capability record is copied first, so that the page has one to go by when
  // RefreshRecords does not read it from the instrument.
  std::memcpy(m_head, HeadRecord, sizeof m_head);
  m_head[kHeadRecordLength] = '\0';
  RefreshRecords();
  // Needs both records in place: HighestOffered looks at the model letter in m_status and the
  // capability in m_head.
  m_nHighestUVPosition = HighestOffered();

  const bool specular = !FixedOrWired(m_head[0]);
  for (int id : {IDC_SPECULAR_GROUP, IDC_SPEC_INCLUDED, IDC_SPEC_EXCLUDED})
    if (auto* c = GetDlgItem(id)) c->EnableWindow(specular);

  UpdateUVControls();

  auto enable = [this](int id, bool on) {
    if (auto* c = GetDlgItem(id)) c->EnableWindow(on);
  };
  if (FixedOrWired(m_head[5])) {
    for (int id : {IDC_APERTURE_GROUP, IDC_AP_XLAV, IDC_AP_LAV, IDC_AP_MAV, IDC_AP_SAV, IDC_AP_USAV, IDC_AP_XUSAV})
      enable(id, false);
  } else {
    // Each lens has its own 'Y' flag in the capability record, and the flags do not stand in the
    // order of the radios.
    enable(IDC_AP_XLAV, m_head[9] == 'Y');
    enable(IDC_AP_LAV, m_head[8] == 'Y');
    enable(IDC_AP_MAV, m_head[35] == 'Y');
    enable(IDC_AP_SAV, m_head[7] == 'Y');
    enable(IDC_AP_USAV, m_head[6] == 'Y');
    enable(IDC_AP_XUSAV, m_head[36] == 'Y');
  }
  enable(IDC_AP_VARIABLE, false);

  int aperture = 0;
  switch (m_status[1]) {
    case '?': aperture = IDC_AP_VARIABLE; break;
    case 'M': aperture = IDC_AP_MAV; break;
    case 'N': aperture = IDC_AP_LAV; break;
    case 'S': aperture = IDC_AP_SAV; break;
    case 'U': aperture = IDC_AP_USAV; break;
    case 'X': aperture = IDC_AP_XLAV; break;
    default: break;
  }
  // At most one radio matches; when the letter named none, `aperture` is 0 and they are all
  // cleared.
  for (int id : kApertureRadios) CheckDlgButton(id, id == aperture ? 1 : 0);
  if (m_status[0] == '?' || m_status[0] == 'I') CheckRadioButton(IDC_SPEC_INCLUDED, IDC_SPEC_EXCLUDED, IDC_SPEC_INCLUDED);
  else if (m_status[0] == 'E') CheckRadioButton(IDC_SPEC_INCLUDED, IDC_SPEC_EXCLUDED, IDC_SPEC_EXCLUDED);

  if (stComm.bCommunications != 0) {
    char text[kReplySize] = {};
    if (ReadHead(kOpReadFlashCounts, nullptr, nullptr, text) != 0) {
      MessageBoxById(IDS_FLASH_UPLOAD_FAILED, MB_OK | MB_ICONEXCLAMATION);
    } else {
      // Anything but 1 to 9 becomes "1". The tests on the earlier characters stop at the end of a
      // short reply: "3" gives measurement 3, white 1 and black 1.
      auto digit = [](char c) { return std::string(1, c >= '1' && c <= '9' ? c : '1'); };
      m_strMeasurement = digit(text[0]);
      m_strWhite = digit(text[0] != '\0' ? text[1] : '\0');
      m_strBlack = digit(text[0] != '\0' && text[1] != '\0' ? text[2] : '\0');
    }
  }
  // The starting point for both ways out of the page: OnOK compares against these to decide
  // whether the calibration still holds, and OnCancel sends them back. They must be taken before a
  // radio can act.
  m_nOpeningSpecular = stComm.nSpecularComponent;
  m_nOpeningAperture = stComm.nApertureSize;
  m_nOpeningUV = stComm.nUVPosition;
  // Setting a text can raise the same change notification as typing does. The flag lets OnCommand
  // and OnFlashCountChanged pass over what the page writes itself.
  m_bSettingText = true;
  SetDlgItemText(IDC_FLASH_MEASURE, m_strMeasurement);
  SetDlgItemText(IDC_FLASH_WHITE, m_strWhite);
  SetDlgItemText(IDC_FLASH_BLACK, m_strBlack);
  m_bSettingText = false;
  return true;
}

int CInstrumentControls::HighestOffered() const {
  // The page's limit, and no higher than the instrument's capability allows.
  const int page = m_status[15] == 'x' ? 255 : 500;
  // The smaller limit wins: model letter 'x' with an instrument that allows 500 gives 255, while
  // another model whose instrument allows 200 gives 200.
  return std::min(page, HighestUVPositionIn(m_head));
}

// Rebuilds the UV controls from the records: what is enabled, which radio is checked and the text
// of the position edit. It also serves to undo on screen an entry that was refused or declined,
// since the text comes from the status record and not from the operator.
void CInstrumentControls::UpdateUVControls() {
  RefreshRecords();
  auto enable = [this](int id, bool on) {
    if (auto* c = GetDlgItem(id)) c->EnableWindow(on);
  };
  if (FixedOrWired(m_head[1])) {
    for (int id : {IDC_UV_GROUP, IDC_UV_INCLUDED, IDC_UV_400, IDC_UV_420, IDC_UV_460, IDC_UV_CALIBRATOR})
      enable(id, false);
  } else if (m_head[1] == 'A') {
    // Characters 2 to 4 are read as a decimal number, with a non-digit counting as 0. "002"
    // enables UV Included and the 400 and 420 cutoffs but not 460 or the calibrator; "501" enables
    // them all.
    int n = 0;
    for (int i = 2; i <= 4; ++i) n = n * 10 + (m_head[i] >= '0' && m_head[i] <= '9' ? m_head[i] - '0' : 0);
    enable(IDC_UV_GROUP, n >= 1);
    enable(IDC_UV_INCLUDED, n >= 1);
    enable(IDC_UV_400, n >= 1);
    enable(IDC_UV_420, n >= 2);
    enable(IDC_UV_460, n >= 3);
    enable(IDC_UV_CALIBRATOR, n >= 4);
  }
  // The position is characters 3 to 5 of the status record; strnlen stops early if the record ends
  // there.
  const std::string digits(m_status + 3, strnlen(m_status + 3, 3));
  // Calibrator unless the digits name one of the four filters: "002" selects 2, "007" stays at 4.
  int selected = 4;
  static constexpr const char* kCodes[] = {"000", "001", "002", "003"};
  for (int i = 0; i < 4; ++i)
    if (digits == kCodes[i]) selected = i;
  enable(IDC_UV_POSITION, selected == 4 && !FixedOrWired(m_head[1]) && m_head[1] != 'M');
  // The remembered position follows the record, so that OnUVPositionChanged can tell a real change
  // from the same number typed again.
  int position = 0;
  if (ParseCount(digits, position)) m_nUVCalibratorPosition = position;
  m_bSettingText = true;
  SetDlgItemText(IDC_UV_POSITION, digits);
  m_bSettingText = false;
  for (int i = 0; i < 5; ++i) CheckDlgButton(kUVRadios[i], i == selected ? 1 : 0);
}

// Returns 0 only when an action ran and succeeded. The result starts at 1, so a missing action or
// a negative position counts as a failure. Positions from 4 up are all kept as 4 in nUVPosition,
// which is also the index of the calibrator in kUVOps when OnCancel restores it.
int CInstrumentControls::SendUVPosition(int position) {
  const PanelActions& actions = CurrentPanelActions();
  int result = 1;
  if (position >= 4) {
    if (actions.setUVCalibratorPosition != nullptr) result = actions.setUVCalibratorPosition(position);
  } else if (position >= 0) {
    // The driver's own selection, so the status letters stay as its
    // decoding has them.
    if (actions.selectUVFilter != nullptr) result = actions.selectUVFilter(position);
  }
  // The state follows the filter, so that Cancel can put it back.
  if (result == 0) stComm.nUVPosition = position >= 4 ? 4 : position;
  return result;
}

// Returns -1 for a position outside the range, without sending anything; a -1 from the driver gets
// the same range message. Other failures are reported as not taken. Callers need only test for 0,
// as the operator has been told already.
int CInstrumentControls::SendCalibratorPosition(int position) {
  if (position < 4 || position > m_nHighestUVPosition) {
    ShowInvalidPosition(m_nHighestUVPosition);
    return -1;
  }
  const int result = SendUVPosition(position);
  if (result == -1) {
    ShowInvalidPosition(m_nHighestUVPosition);
  } else if (result != 0) {
    char setting[48];
    std::snprintf(setting, sizeof setting, "UV Calibrator position %3.3d", position);
    ShowNotTaken(result, setting);
  }
  return result;
}

void CInstrumentControls::OnUVRadio(int position) {
  const int result = SendUVPosition(position);
  // The edit is closed whatever the result. After a failure UpdateUVControls opens it again if the
  // record still shows a calibrator position.
  if (auto* c = GetDlgItem(IDC_UV_POSITION)) c->EnableWindow(false);
  if (result == 0) return;
  // Not taken: the operator hears so, and the page shows the instrument's
  // filter again.
  ShowNotTaken(result, std::string("UV filter setting ") + kFilterNames[position]);
  UpdateUVControls();
}

void CInstrumentControls::OnUVCalibratorRadio() {
  int p = 0;
  // An empty or unreadable text counts as 0 and so leads to position 4. With "003" in the edit the
  // position becomes 7, while "007" stays 7.
  if (!ParseCount(GetDlgItemText(IDC_UV_POSITION), p)) p = 0;
  // Positions 0..3 name the filters; the calibrator's start at 4.
  const int position = p < 4 ? p + 4 : p;
  m_nUVCalibratorPosition = position;
  if (auto* c = GetDlgItem(IDC_UV_POSITION)) c->EnableWindow(true);
  SendCalibratorPosition(position);
}

// Runs on each change of the text, so every intermediate text is judged as a complete entry.
// Calibrator positions are sent directly; 0 to 3 belong to the filters and are sent only after the
// operator agrees.
void CInstrumentControls::OnUVPositionChanged() {
  const std::string text = GetDlgItemText(IDC_UV_POSITION);
  if (text.empty()) return;  // the operator is still typing
  int a = -1;
  const bool number = ParseCount(text, a);
  // The same number in another form, such as "7" for "007", sends nothing and leaves the text as
  // typed.
  if (number && a == m_nUVCalibratorPosition) return;
  if (number && a >= 4 && a <= m_nHighestUVPosition) {
    if (SendCalibratorPosition(a) == 0) m_nUVCalibratorPosition = a;
  } else if (number && a == 0) {
    if (MessageBoxText("The UV Calibrator position you have entererd is for UV Included.  Do you want to proceed "
                       "with setting?",
                       MB_YESNO | MB_ICONQUESTION) == IDYES &&
        SendUVPosition(0) == 0)
      m_nUVCalibratorPosition = 0;
  } else if (number && a >= 1 && a <= 3) {
    const std::string question = std::string("The UV Calibrator position you have entererd is ") + kCutoffNames[a] +
                                 ".  Do you want to proceed with this setting?";
    if (MessageBoxText(question.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES) SendUVPosition(a);
  } else {
    ShowInvalidPosition(m_nHighestUVPosition);
  }
  // Runs after every outcome, so a number that was refused or answered with No is replaced by the
  // position in the status record, and the radios follow an accepted filter.
  UpdateUVControls();
}

void CInstrumentControls::OnAperture(int sizeCode) {
  const int operation = ApertureOperation(sizeCode);
  // A size without an operation sends nothing and leaves nApertureSize alone.
  if (operation == 0) return;
  char status[kReplySize] = {};
  // A command that failed leaves the size as the instrument's reply had it.
  if (ReadHead(operation, nullptr, nullptr, status) == 0) stComm.nApertureSize = sizeCode;
}

void CInstrumentControls::OnFlashCountChanged(int id) {
  if (m_bSettingText) return;
  // This compares text, not numbers: an empty edit, "0" and "05" all sort before "1" and are
  // replaced, while "3" stays. The flag keeps the replacement from entering this method again.
  if (GetDlgItemText(id) < std::string("1")) {
    m_bSettingText = true;
    SetDlgItemText(id, "1");
    m_bSettingText = false;
  }
}

bool CInstrumentControls::OnCommand(int id, int code) {
  if (code == plat::ui::kBnClicked) {
    char status[kReplySize] = {};
    switch (id) {
      case IDC_SPEC_INCLUDED:
        // As for the other radios, the shared state changes only after the operation returned 0,
        // so that OnOK and OnCancel compare what was really set.
        if (ReadHead(kOpSpecularIncluded, nullptr, nullptr, status) == 0) stComm.nSpecularComponent = 0;
        return true;
      case IDC_SPEC_EXCLUDED:
        if (ReadHead(kOpSpecularExcluded, nullptr, nullptr, status) == 0) stComm.nSpecularComponent = 1;
        return true;
      // The argument is the size code, which runs from -1 for the extra large lens to 4 for the
      // extra ultra small one.
      case IDC_AP_XLAV: OnAperture(-1); return true;
      case IDC_AP_LAV: OnAperture(0); return true;
      case IDC_AP_SAV: OnAperture(2); return true;
      case IDC_AP_USAV: OnAperture(3); return true;
      case IDC_AP_XUSAV: OnAperture(4); return true;
      case IDC_UV_INCLUDED: OnUVRadio(0); return true;
      case IDC_UV_400: OnUVRadio(1); return true;
      case IDC_UV_420: OnUVRadio(2); return true;
      case IDC_UV_460: OnUVRadio(3); return true;
      case IDC_UV_CALIBRATOR: OnUVCalibratorRadio(); return true;
      default: break;
    }
  }
  if (code == plat::ui::kEnChange) {
    if (id == IDC_UV_POSITION) {
      if (!m_bSettingText) OnUVPositionChanged();
      return true;
    }
    if (id == IDC_FLASH_BLACK || id == IDC_FLASH_WHITE || id == IDC_FLASH_MEASURE) {
      OnFlashCountChanged(id);
      return true;
    }
  }
  return plat::ui::PropertyPage::OnCommand(id, code);
}

void CInstrumentControls::OnOK() {
  InstrumentDescriptorEx* comm = m_sheet.pstComm;
  if (comm == nullptr) {
    MessageBoxText("pstComm not initialized!", MB_OK | MB_ICONSTOP);
    return;
  }
  // Only the end state counts: changing a setting and changing it back before OK keeps the
  // calibration.
  if (comm->nSpecularComponent != m_nOpeningSpecular || comm->nApertureSize != m_nOpeningAperture ||
      comm->nUVPosition != m_nOpeningUV)
    comm->bCalibrated = 0;
  // Only the first character is kept, so "35" is stored as 3; an empty text or a leading non-digit
  // gives 1.
  auto count = [this](int id) {
    const std::string text = GetDlgItemText(id);
    return !text.empty() && text[0] >= '0' && text[0] <= '9' ? text[0] : '1';
  };
  m_strMeasurement = std::string(1, count(IDC_FLASH_MEASURE));
  m_strWhite = std::string(1, count(IDC_FLASH_WHITE));
  m_strBlack = std::string(1, count(IDC_FLASH_BLACK));
  if (comm->bCommunications != 0) {
    char text[kReplySize] = {};
    text[0] = m_strMeasurement[0];
    text[1] = m_strWhite[0];
    text[2] = m_strBlack[0];
    if (ReadHead(kOpWriteFlashCounts, nullptr, nullptr, text) != 0)
      MessageBoxById(IDS_FLASH_DOWNLOAD_FAILED, MB_OK | MB_ICONEXCLAMATION);
  }
}

void CInstrumentControls::OnCancel() {
  m_nCancelResult = 0;
  char status[kReplySize] = {};
  if (stComm.bCommunications != 0) {
    // The status is read before anything is put back. If that fails, no restore is tried, and
    // m_nCancelResult keeps the failure.
    m_nCancelResult = ReadHead(kOpStatus, nullptr, nullptr, status);
    if (m_nCancelResult != 0) return;
  }
  // Each setting put back takes its old value only when the instrument took it.
  if (stComm.nSpecularComponent != m_nOpeningSpecular &&
      ReadHead(m_nOpeningSpecular == 0 ? kOpSpecularIncluded : kOpSpecularExcluded, nullptr, nullptr, status) == 0)
    stComm.nSpecularComponent = m_nOpeningSpecular;
  if (stComm.nApertureSize != m_nOpeningAperture) {
    const int operation = ApertureOperation(m_nOpeningAperture);
    if (operation != 0 && ReadHead(operation, nullptr, nullptr, status) == 0) stComm.nApertureSize = m_nOpeningAperture;
  }
  // The range test guards the index into kUVOps. Opening position 0 runs operation 67, opening
  // position 4 runs 71.
  if (stComm.nUVPosition != m_nOpeningUV && m_nOpeningUV >= 0 && m_nOpeningUV <= 4 &&
      ReadHead(kUVOps[m_nOpeningUV], nullptr, nullptr, status) == 0)
    stComm.nUVPosition = m_nOpeningUV;
}

}  // namespace gen2
