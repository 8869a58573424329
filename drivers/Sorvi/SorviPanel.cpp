// The Sorvi drivers' control panel: the status page shows the instrument's
// measuring parameters, carries the filter-check choice and a diagnostics
// command line, and polls the instrument twice a second.
#include <string>
#include <vector>

#include <plat/rc.h>

#include "Sorvi.h"
#include "SorviIds.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "instrument/NumberedMessage.h"
#include "panel/DriverPanel.h"
#include "panel/MessageBox.h"

namespace sorvi {

namespace {

// SetTimer takes this at the end of Refresh and of Transmit, so the half second runs from the end
// of one exchange to the start of the next poll.
constexpr unsigned kPollMs = 500;
// Limits what the operator can type. The CR and LF that Transmit appends come on top of these 20
// characters.
constexpr int kCommandChars = 20;
constexpr char kCommandFormatText[] =
    "Command formatted incorrectly!\nCommand Format    ; <Message Number> <no, one or more parameters>";

// With no field table and no decode function here, CSorviStatusPage::Refresh fills the five
// parameter fields itself. The sheet and the page are both built from this one form.
const StatusPageForm kSorviStatusForm = {
    .dialogId = IDD_SORVI_STATUS,
    .fields = nullptr,
    .fieldCount = 0,
    .decode = nullptr,
    .systemControl = IDC_SORVI_GENERAL,
    .textEmulating = IDS_SORVI_EMULATING,
    .textFailure = IDS_NO_STATUS,
    .textEstablished = IDS_SORVI_COMM_OK,
    .emulatingNeedsShowFlag = true,
    .timerMs = kPollMs,
    .textTimerFailed = IDS_SORVI_TIMER_FAILED,
    .textTimerFailedOnActivate = IDS_SORVI_TIMER_FAILED,
    .serialControl = IDC_SORVI_SERIAL,
    .calventoControl = IDC_SORVI_CALVENTO,
    .profileControl = IDC_SORVI_PROFILE,
    .textNoProfileObject = IDS_SORVI_CALVENTO_MISSING,
    .textNoProfile = IDS_SORVI_CALVENTO_NO_PROFILE,
    .textProfileEnabled = IDS_SORVI_CALVENTO_ENABLED,
    .angles = false,
    .singleAngleName = nullptr,
    .propertiesTitle = true,
    .textCannotLoad = IDS_PANEL_CANNOT_LOAD,
    .calventoOnlyOnOk = true,
};

// The texts of the parameter codes; 109 "Error" for a code outside them.
unsigned DensityText(int code) { return code >= 0 && code <= 3 ? IDS_DENSITY_FIRST + code : IDS_SORVI_ERROR; }
// A code selects its text by value here, while the density, illuminant and filter functions add
// the code to a first id and so need consecutive resource ids.
unsigned WhiteText(int code) {
  return code == 0 ? IDS_WHITE_PAPER : code == 1 ? IDS_WHITE_ABSOLUTE : IDS_SORVI_ERROR;
}
unsigned IlluminantText(int code) {
  return code >= 0 && code <= 27 ? IDS_ILLUMINANT_FIRST + code : IDS_SORVI_ERROR;
}
unsigned ObserverText(int code) {
  return code == 0 ? IDS_OBSERVER_2 : code == 1 ? IDS_OBSERVER_10 : IDS_SORVI_ERROR;
}
// Filter codes start at 1, hence the minus 1: code 1 gives IDS_FILTER_NONE, code 3 the id two
// above it, and 0 or 9 the error text.
unsigned FilterText(int code) { return code >= 1 && code <= 3 ? IDS_FILTER_NONE + code - 1 : IDS_SORVI_ERROR; }

class CSorviPanel;

class CSorviStatusPage : public CStatusPage {
 public:
  CSorviStatusPage(CControlPanel& sheet, int& filterCheck) : CStatusPage(sheet, kSorviStatusForm), m_filterCheck(filterCheck) {}

  bool OnInitDialog() override {
    CenterWindow();
    if (auto* command = Item<plat::ui::Control>(IDC_SORVI_COMMAND)) command->SetLimitText(kCommandChars);
    CheckDlgButton(IDC_SORVI_FILTER_CHECK, m_filterCheck != 0 ? 1 : 0);
    return CStatusPage::OnInitDialog();
  }

  bool OnCommand(int id, int code) override {
    if (id == IDC_SORVI_FILTER_CHECK && code == plat::ui::kBnClicked) {
      m_filterCheck = IsDlgButtonChecked(id) != 0 ? 1 : 0;
      Refresh();
      return true;
    }
    if (id == IDC_SORVI_TRANSMIT && code == plat::ui::kBnClicked) {
      Transmit();
      return true;
    }
    return CStatusPage::OnCommand(id, code);
  }

  // Runs one poll with the timer stopped, so no tick falls into the exchange. The parameters are
  // read before the base refresh, because the serial number request made there can set them back;
  // the texts are written afterwards.
  void Refresh() override {
    KillTimer(kTimerId);
    SorviParameters parameters;
    // The zero fill makes a silent instrument look like a reply without the leading colon, which
    // then counts as no status.
    std::vector<char> reply(ReplyBufferSize(), '\0');
    QueryParameters(parameters, reply.data(), reply.size());
    const bool statusReply = reply[0] == ':';
    // Without a status reply these stay empty, and the loop below blanks the five fields instead
    // of leaving old values standing.
    std::string texts[5];
    if (statusReply) {
      texts[0] = LoadDriverText(DensityText(parameters.density));
      texts[1] = LoadDriverText(WhiteText(parameters.white));
      texts[2] = LoadDriverText(IlluminantText(parameters.illuminant));
      texts[3] = LoadDriverText(ObserverText(parameters.observer));
      texts[4] = LoadDriverText(FilterText(parameters.filter));
    }
    // Profile state and serial number (the serial number export sends L).
    CStatusPage::Refresh();
    const int edits[5] = {IDC_SORVI_DENSITY, IDC_SORVI_WHITE, IDC_SORVI_ILLUMINANT, IDC_SORVI_OBSERVER,
                          IDC_SORVI_FILTER};
    for (int i = 0; i < 5; ++i) SetDlgItemText(edits[i], texts[i]);
    // Comes after the base refresh so that the text chosen here is the one left in the general
    // field.
    ShowGeneralStatus(reply.data());
    SetTimer(kTimerId, kPollMs);
  }

 private:
  void ShowGeneralStatus(const char* reply) {
    const unsigned text = reply[0] != ':'                                      ? IDS_NO_STATUS
                          : stComm.bShowEmulationStatus && stComm.bEmulationMode ? IDS_SORVI_EMULATING
                                                                                 : IDS_SORVI_COMM_OK;
    SetFieldText(IDC_SORVI_GENERAL, text);
  }

  // Sends the typed message as it is (after the preamble); the reply, less
  // its last character (the CR), goes to the Response field.
  void Transmit() {
    // The line end is added before the check, so even an empty entry has two characters to compare
    // and is refused. "; 7" passes, "7" does not.
    const std::string message = GetDlgItemText(IDC_SORVI_COMMAND) + "\r\n";
    if (message.compare(0, 2, "; ") != 0) {
      MessageBoxText(kCommandFormatText, MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    // Polling pauses until the reply is on display; the next poll then starts a full period later.
    KillTimer(kTimerId);
    std::vector<char> reply(ReplyBufferSize(), '\0');
    TransactTypedMessage(message.c_str(), reply.data(), reply.size());
    std::string shown(reply.data());
    if (!shown.empty()) shown.pop_back();
    SetDlgItemText(IDC_SORVI_RESPONSE, shown);
    ShowGeneralStatus(reply.data());
    SetTimer(kTimerId, kPollMs);
  }

  // Refers to the sheet's m_bFilterCheck, so a click changes the panel's copy and not yet the
  // global setting.
  int& m_filterCheck;
};

class CSorviPanel : public CControlPanel {
 public:
  // Both stock pages are taken out and the calibration page is added again last, which puts this
  // driver's status page in front of it.
  CSorviPanel() : CControlPanel(kSorviStatusForm), m_sorviPage(*this, m_bFilterCheck) {
    RemovePage(&m_statusPage);
    RemovePage(&m_calibrationPage);
    AddPage(&m_sorviPage);
    AddPage(&m_calibrationPage);
  }

  int m_bFilterCheck = 1;
  CSorviStatusPage m_sorviPage;
};

}  // namespace

// The panel edits a copy of the global setting. The callback given to RunDriverPanel is what
// copies the choice back, so a cancelled sheet leaves g_bFilterCheck as it was.
int RunSorviControlPanel() {
  CSorviPanel panel;
  panel.m_bFilterCheck = g_bFilterCheck;
  return RunDriverPanel(panel, IDS_PANEL_CANNOT_LOAD, [&panel] { g_bFilterCheck = panel.m_bFilterCheck; });
}

}  // namespace sorvi
