/*
 * Ties the shared calibration page to CCalibrationExpiry: its limits and flags fill the page's
 * members, and on OK they are stored along with an expiration that follows the new time limit.
 */
#include "panel/CalibrationPage.h"

#include "settings/CalibrationExpiry.h"

void CCalibrationPage::ReadStore() {
  CCalibrationExpiry expiry;
  expiry.ReadLimits(m_nHours, m_nMinutes, m_nMeasurements);
  m_bTimeLimit = expiry.GetTimeLimitEnabled() != 0 ? 1 : 0;
  m_bMeasurementLimit = expiry.GetMeasurementLimitEnabled() != 0 ? 1 : 0;
}

void CCalibrationPage::WriteStore() {
  CCalibrationExpiry expiry;
  expiry.WriteLimits(m_nHours, m_nMinutes, m_nMeasurements);
  expiry.SetExpirationSpan(CCalibrationExpiry::MakeSpan(m_nHours, m_nMinutes));
  expiry.SetTimeLimitEnabled(m_bTimeLimit);
  expiry.SetMeasurementLimitEnabled(m_bMeasurementLimit);
}
