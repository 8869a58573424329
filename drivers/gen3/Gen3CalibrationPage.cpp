/*
 * Moves the limits and the two flags between the page's members and the module's one expiration
 * object. Saving sets the object first and then stores it, so the file gets what the page holds.
 */
#include "Gen3CalibrationPage.h"

#include "expiration/CalibrationExpiration.h"

namespace hubrix::gen3 {

void CCalibrationPage::ReadStore() {
  const CCalibrationExpiration& expiration = TheCalibrationExpiration();
  expiration.GetLimits(m_nHours, m_nMinutes, m_nMeasurements);
  m_bTimeLimit = expiration.GetTimeLimitEnabled() != 0 ? 1 : 0;
  m_bMeasurementLimit = expiration.GetMeasurementLimitEnabled() != 0 ? 1 : 0;
}

void CCalibrationPage::WriteStore() {
  SetExpiration();
  TheCalibrationExpiration().Save();
}

void CCalibrationPage::SetExpiration() {
  CCalibrationExpiration& expiration = TheCalibrationExpiration();
  expiration.SetLimits(m_nHours, m_nMinutes, m_nMeasurements);
  // The span is in seconds, widened before multiplying: 2 hours 30 minutes gives 7200 + 1800 =
  // 9000.
  expiration.SetExpirationSpan(static_cast<long long>(m_nHours) * 3600 + static_cast<long long>(m_nMinutes) * 60);
  expiration.SetTimeLimitEnabled(m_bTimeLimit);
  expiration.SetMeasurementLimitEnabled(m_bMeasurementLimit);
}

}  // namespace hubrix::gen3
