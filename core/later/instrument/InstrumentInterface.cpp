#include "instrument/InstrumentInterface.h"

#include "expiration/CalibrationExpiration.h"
#include "exports/InstrumentDescriptorEx.h"
#include "text/TextHelpers.h"

// The progress window while it is open: its caption and message.
class CProgressWindow {
 public:
  explicit CProgressWindow(const char* caption) : m_caption(caption != nullptr ? caption : "") {}
  void SetMessage(const char* message) { m_message = message != nullptr ? message : ""; }
  const std::string& Caption() const { return m_caption; }
  const std::string& Message() const { return m_message; }

 private:
  std::string m_caption;
  std::string m_message;
};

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
  if (!m_pProgress) m_pProgress = std::make_unique<CProgressWindow>(caption);
  if (message != nullptr) m_pProgress->SetMessage(message);
  return 0;
}

int CInstrumentInterface::UpdateProgress(const char* message) {
  if (m_pProgress && message != nullptr) m_pProgress->SetMessage(message);
  return 0;
}

int CInstrumentInterface::CloseProgress() {
  m_pProgress.reset();
  return 0;
}
