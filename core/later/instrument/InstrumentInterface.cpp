/*
 * Supplies the fixed answers for embedded profiling and gloss, and runs the progress window
 * through one owning pointer. ShowProgress fills that pointer, UpdateProgress works only while it
 * is set, and CloseProgress empties it, so a later ShowProgress builds a new window.
 * IsConfiguredToProfile is the one operation here that changes state outside the object.
 */
#include "instrument/InstrumentInterface.h"

#include "expiration/CalibrationExpiration.h"
#include "exports/InstrumentDescriptorEx.h"
#include "panel/LaterMsgDlg.h"
#include "text/TextHelpers.h"

// Defined here, not in the header, because unique_ptr needs the complete CMsgDlg type to delete
// it.
CInstrumentInterface::CInstrumentInterface() = default;

CInstrumentInterface::~CInstrumentInterface() { CloseProgress(); }

char CInstrumentInterface::GetEmbeddedProfileState() { return '0'; }

int CInstrumentInterface::QueryEmbeddedProfiler() { return 0; }

int CInstrumentInterface::PerformGlossMeasurement(double*, char*, int) { return -1; }

int CInstrumentInterface::ChangeEmbeddedCalvento() { return 111; }

int CInstrumentInterface::IsEmbeddedCalventoEnabled() { return 0; }

int CInstrumentInterface::SendEmbeddedProfile(const char*, int) { return 111; }

int CInstrumentInterface::GetEmbeddedProfile(int) { return 111; }

int CInstrumentInterface::GetSignatureVersion(char* out, std::size_t size) {
  CopyBoundedText(out, size, "V2");
  return 0;
}

int CInstrumentInterface::IsConfiguredToProfile(int* out, int) {
  if (out != nullptr) *out = 0;
  g_bConfiguredToProfile = 1;
  TheCalibrationExpiration().SuspendLimits();
  return 1;
}

int CInstrumentInterface::ShowProgress(const char* caption, const char* message) {
  if (!m_pProgress) {
    auto dialog = std::make_unique<hubrix::later::CMsgDlg>(nullptr);
    if (caption != nullptr) dialog->m_strCaption = caption;
    // The member takes the dialog only after creation succeeds, so a failure leaves it empty and
    // the next call tries again.
    if (!dialog->Create(nullptr)) return 0;
    m_pProgress = std::move(dialog);
  }
  if (message != nullptr) m_pProgress->SetMessage(message);
  return 0;
}

int CInstrumentInterface::UpdateProgress(const char* message) {
  if (m_pProgress && message != nullptr) m_pProgress->SetMessage(message);
  return 0;
}

int CInstrumentInterface::CloseProgress() {
  if (m_pProgress) m_pProgress->Close();
  m_pProgress.reset();
  return 0;
}
