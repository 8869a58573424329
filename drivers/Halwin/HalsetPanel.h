// The Halset control panel: a sheet with the status page (dialog 7510, the
// driver core's common form with lens and aperture hidden) and the
// calibration-expiry page of the third-generation framework.
#pragma once
#include <cstdint>

#include <plat/ui.h>

#include "Gen3CalibrationPage.h"
#include "exports/InstrumentDescriptorEx.h"
#include "profile/LaterProfileClient.h"

class CControlPanel;

class CStatusPage : public plat::ui::PropertyPage {
 public:
  static constexpr std::uintptr_t kTimerId = 1000;
  static constexpr std::uint32_t kTimerMs = 5000;

  explicit CStatusPage(CControlPanel& sheet);

  bool OnInitDialog() override;
  bool OnKillActive() override;
  void OnTimer(std::uintptr_t id) override;
  bool OnCommand(int id, int code) override;

  // Version, fixed texts, system status, profiling line and serial number.
  void Refresh();

 private:
  CControlPanel& m_sheet;
  hubrix::later::CProfileClient m_profile{hubrix::later::CProfileClient::Form::ThirdDriver};
};

class CControlPanel : public plat::ui::PropertySheet {
 public:
  CControlPanel();

  InstrumentDescriptorEx* m_pComm = &stComm;
  int m_bCalventoEnabled = 0;
  CStatusPage m_statusPage;
  hubrix::gen3::CCalibrationPage m_calibrationPage;
};

// The export's body: one sheet at a time; -1 (the open sheet gets the focus)
// when one is open or the sheet cannot run.
int RunHalsetControlPanel();
