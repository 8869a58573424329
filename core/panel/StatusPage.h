// The status page of a first-generation driver's control panel (dialog 7510):
// the instrument's status decoded from its raw status text, refreshed by a
// timer, and in one form or the other the profiling choice (Calvento) or the
// choice between multi-angle operation and the single-angle emulation.
//
// A driver does not copy the page: it describes its form and hands it over.
//   1. Resources: the two forms the core carries are chosen in the driver's
//      .rc before it includes Core.rc (or through its DEFINITIONS):
//        #define HUBRIX_STATUS_PAGE_COMMON   (kCommonStatusPage)
//        #define HUBRIX_STATUS_PAGE_ANGLES   (kAngleStatusPage)
//      A driver with a dialog or texts of its own defines neither and brings
//      them in its own .rc.
//   2. Code, once, usually in SetInstrumentDefaults:
//        SetStatusPageForm(kAngleStatusPage);
//      kCommonStatusPage is the default.  A form of its own (a StatusPageForm
//      with static storage) names its dialog, a table of status characters
//      and their texts, an optional decoding routine of its own, and its
//      texts; it may start from a copy of one of the two.
//   3. Its dispatcher answers ReadHead(COMM_INSTRSTATUS, null, null, text)
//      with the raw status text, and the module exports GetSerialNumber.
// The status routines of the common form are in panel/StatusRoutines.h.
#pragma once
#include <cstdint>
#include <string>

#include <plat/ui.h>

#include "profile/ProfileClient.h"

class CControlPanel;
class CStatusPage;

// One code of a status character and the text it shows.
struct StatusCode {
  char code;      // '\0' ends a list
  unsigned text;  // string-table id
};

// A field of the page filled from one character of the raw status.
struct StatusField {
  int control;         // the read-only edit
  int index;           // the character (from 0); -1: no character, always `otherwise`
  int alsoIndex;       // -1, or a second character that must carry the same code
  unsigned otherwise;  // text for any other code (and a status too short)
  StatusCode codes[4];
};

struct StatusPageForm {
  unsigned dialogId;
  // The fields decoded from the raw status, in order.
  const StatusField* fields;
  int fieldCount;
  // The driver's own decoding after the table (may be null); it may set
  // field texts with CStatusPage::SetFieldText.
  void (*decode)(const char* rawStatus, CStatusPage& page);

  // System status.
  int systemControl;
  unsigned textEmulating, textFailure, textEstablished;
  bool emulatingNeedsShowFlag;  // "Emulating" only with bShowEmulationStatus as well

  // Refresh timer (id 1000).
  unsigned timerMs;
  unsigned textTimerFailed;
  // Text when the timer cannot be started again on activation; 0: the timer
  // is neither restarted on activation nor stopped when the page is left.
  unsigned textTimerFailedOnActivate;

  // Serial number, Calvento check box and profile state (0 controls: none).
  int serialControl, calventoControl, profileControl;
  unsigned textNoProfileObject, textNoProfile, textProfileEnabled;

  // Multi-angle / single-angle choice (false: none).
  bool angles;
  const char* singleAngleName;  // the emulated model in single-angle mode

  // The sheet: "<model> Properties" as its title, and the text shown when it
  // cannot run (0: none).
  bool propertiesTitle;
  unsigned textCannotLoad;

  // Which results of the sheet hand its profiling choice to the driver:
  // every result but -1, Cancel as well (false), or OK only (true).
  bool calventoOnlyOnOk = false;
  // The text shown (information icon) when no memory for the sheet can be
  // had (0: none).
  unsigned textNoMemory = 0;
  // The angle list's four items as the driver's dialog lists them; null:
  // each angle label followed by a degree sign.
  const char* const* angleItems = nullptr;
};

// The form most first-generation drivers show: serial number, profiling
// choice, calibration, mode, specular, UV, lens and aperture (define
// HUBRIX_STATUS_PAGE_COMMON in the driver's .rc).
extern const StatusPageForm kCommonStatusPage;
// The multi-angle family's form: operation mode and angle, and the status
// fields (define HUBRIX_STATUS_PAGE_ANGLES in the driver's .rc).
extern const StatusPageForm kAngleStatusPage;
// The angle list of the family members whose dialog lists its own items
// ("15°", "45°", "75°", "110°") whatever their angle labels.
extern const char* const kListedAngleItems[4];

// The form RunControlPanel shows (kept by pointer: give it static storage).
void SetStatusPageForm(const StatusPageForm& form);
const StatusPageForm& CurrentStatusPageForm();

// The model name: the application object's, else the state block's.
std::string DriverModelName();

class CStatusPage : public plat::ui::PropertyPage {
 public:
  static constexpr std::uintptr_t kTimerId = 1000;

  CStatusPage(CControlPanel& panel, const StatusPageForm& form);

  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override;
  void OnOK() override;
  void OnCancel() override;
  void OnDestroy() override;
  void OnTimer(std::uintptr_t id) override;
  bool OnCommand(int id, int code) override;

  // Reads the instrument's raw status (ReadHead COMM_INSTRSTATUS) while
  // communications are established and fills the fields.
  virtual void Refresh();
  // Fills the status fields from a raw status text.
  void DecodeStatus(const char* rawStatus);
  // A field's text from the module's string table.
  void SetFieldText(int control, unsigned textId);

  const StatusPageForm& Form() const { return m_form; }
  CProfileClient& ProfileClient() { return m_profile; }

  // The angle form: the current angle (0 to 3) and operation mode (0
  // multi-angle, 1 single-angle), and their values when the page opened.
  int m_nAngle = 0;
  int m_nMode = 0;
  int m_nOpeningAngle = 0;
  int m_nOpeningMode = 0;

 protected:
  // The profile state (Calvento check box and its text) and the serial number.
  void RefreshProfile();

 private:
  void StartTimer(unsigned failureText);
  void StopTimer();
  void EnableAngleList();
  void ConfirmAngleChange();

  CControlPanel& m_panel;
  const StatusPageForm& m_form;
  CProfileClient m_profile;
  std::uintptr_t m_timer = 0;
};
