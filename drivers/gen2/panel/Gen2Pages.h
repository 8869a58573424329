// The pages of the second-generation control panel and its sheet.
#pragma once
#include <cstdint>
#include <string>

#include <plat/ui.h>

#include "panel/GanzGriesserPage.h"
#include "panel/LaterMsgDlg.h"
#include "profile/LaterProfileClient.h"
#include "exports/InstrumentDescriptorEx.h"
#include "tiles/WhiteTiles.h"

namespace gen2 {

class CPropSheet;

// Dialog 11252: the instrument's status, refreshed every 5000 ms, and the
// profiling choice.
class CInstrumentStatus : public plat::ui::PropertyPage {
 public:
  static constexpr std::uintptr_t kTimerId = 1000;
  static constexpr unsigned kTimerMs = 5000;

  explicit CInstrumentStatus(CPropSheet& sheet);

  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override;
  void OnTimer(std::uintptr_t id) override;
  bool OnCommand(int id, int code) override;
  void OnOK() override;
  void OnCancel() override;
  void OnDestroy() override;

  // Reads the status record while communications are established and fills
  // the boxes; then the system status, the profile state and the serial
  // number.  The status read's result (111 without communications).
  int Refresh();

 private:
  void StartTimer();
  void StopTimer();
  void ShowRecord(const char* record);
  void ShowProfile();
  void SetBox(int id, unsigned textId);

  CPropSheet& m_sheet;
  std::uintptr_t m_timer = 0;
  bool m_bCreated = false;
  std::string m_modelName;
  hubrix::later::CProfileClient m_profile;
};

// Dialog 11251: UV filter, aperture and specular component act on the
// instrument at once; Cancel puts them back; OK stores the flash counts.
class CInstrumentControls : public plat::ui::PropertyPage {
 public:
  explicit CInstrumentControls(CPropSheet& sheet);

  bool OnInitDialog() override;
  bool OnCommand(int id, int code) override;
  void OnOK() override;
  void OnCancel() override;

  std::string m_strWhite = "1";
  std::string m_strMeasurement = "1";
  std::string m_strBlack = "1";
  int m_nUVCalibratorPosition = 0;
  int m_nHighestUVPosition = 500;
  // The optical settings when the page opened (nApertureSize as its size code).
  int m_nOpeningSpecular = 0;
  int m_nOpeningAperture = 0;
  int m_nOpeningUV = 0;
  // The result of the restore Cancel ran (0 when nothing failed).
  int m_nCancelResult = 0;

 private:
  void UpdateUVControls();
  void OnUVRadio(int position);
  void OnUVCalibratorRadio();
  void OnUVPositionChanged();
  // Sends a UV position ("F%3.3d"); on success status letter 4 and nUVPosition follow.
  int SendUVPosition(int position);
  // A calibrator position (4 and up): one outside what the page offers, or
  // one the driver or the instrument refuses, is told to the operator.
  int SendCalibratorPosition(int position);
  // The highest calibrator position offered: 255 for model "x", else 500,
  // and no higher than the capability record's count of positions allows.
  int HighestOffered() const;
  void OnAperture(int sizeCode);
  void OnFlashCountChanged(int id);
  void RefreshRecords();

  CPropSheet& m_sheet;
  char m_status[kStatusRecordLength + 1] = {};
  char m_head[kHeadRecordLength + 1] = {};
  bool m_bSettingText = false;
};

// Dialog 11250: the factory white-tile tables, calibrations, the expiry limits.
class CCalibrationData : public plat::ui::PropertyPage {
 public:
  CCalibrationData();

  bool OnInitDialog() override;
  void DoDataExchange(plat::ui::DataExchange& dx) override;
  bool OnCommand(int id, int code) override;
  bool OnNotify(const plat::ui::Notification& n) override;
  void OnOK() override;
  void OnCancel() override {}

  int m_nHours = 8;
  int m_nMinutes = 0;
  int m_nMeasurements = 250;
  int m_bTimeLimit = 0;
  int m_bMeasurementLimit = 0;
  double m_table[kFactoryTileCount];
  CFactoryWhiteTileData m_factory;

 private:
  void EnableEdits();
  void Fill();
  plat::ui::Grid* m_pGrid = nullptr;
};

class CPropSheet : public plat::ui::PropertySheet {
 public:
  explicit CPropSheet(const std::string& model);

  CInstrumentStatus m_status;
  CInstrumentControls m_controls;
  CCalibrationData m_calibration;
  hubrix::later::CGanzGriesserPage m_ganzGriesser;
  InstrumentDescriptorEx* pstComm = nullptr;
  int m_bCalventoEnabled = 0;  // the sheet's profiling switch until OK
};

}  // namespace gen2
