// The calibration page of a driver's control panel (dialog 107): the time and
// measurement limits of the calibration expiry, read from and written to a
// store each generation supplies (the first generation's INI rules, the
// later generations' expiration object).
#pragma once
#include <plat/ui.h>

class CCalibrationLimitsPage : public plat::ui::PropertyPage {
 public:
  CCalibrationLimitsPage();

  // Reads the limits and flags from the store, then shows them.
  bool OnInitDialog() override;
  // Reloads the controls from the members from the second activation on.
  bool OnSetActive() override;
  // Takes the values from the controls and validates them; false keeps the
  // page open after the validation text was shown.
  bool OnKillActive() override;
  // OK: hands the members to the store.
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

 protected:
  // The store: fill the five members / write them.
  virtual void ReadStore() = 0;
  virtual void WriteStore() = 0;

 private:
  void EnableEdits();
};
