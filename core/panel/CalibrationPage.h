// The calibration page of a driver's control panel (dialog 107): the time and
// measurement limits of the calibration expiry.
#pragma once
#include <plat/ui.h>

class CCalibrationPage : public plat::ui::PropertyPage {
 public:
  CCalibrationPage();

  bool OnInitDialog() override;
  // Reloads the controls from the members from the second activation on.
  bool OnSetActive() override;
  // Takes the values from the controls and validates them; false keeps the
  // page open after the validation text was shown.
  bool OnKillActive() override;
  // OK: writes the limits, moves EXPIRATION to the last DATE plus the new
  // time limit and stores both flags.
  void OnOK() override;
  void OnCancel() override {}
  bool OnCommand(int id, int code) override;
  void DoDataExchange(plat::ui::DataExchange& dx) override;

  // The text id of the first rule the members break (0 when valid) and the
  // control that should get the focus (0: none).
  int Validate(int* focus = nullptr) const;

  int m_nHours = 8;
  int m_nMinutes = 0;
  int m_nMeasurements = 250;
  int m_bTimeLimit = 0;
  int m_bMeasurementLimit = 0;

 private:
  void EnableEdits();
};
