/*
 * Holds what the instrument objects have in common: model name and code, serial number,
 * measurement flags, two counters and a progress window. The counters live in memory while the
 * object exists: Initialize loads them from a file and the destructor writes them back. That
 * file's path contains the model name and the serial number, so a derived class must store the
 * serial number before it calls Initialize here.
 */
#include "InstrumentSeries.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <plat/home.h>
#include <plat/rc.h>
#include <plat/ui.h>

#include "SettingsSection.h"
#include "hubrix/TVRegistry.h"

namespace hubrix::intercept {
namespace {

constexpr char kCountersSection[] = "MAIN";
constexpr char kMeasurementCountKey[] = "MeasurementCount";
constexpr char kCalventoCountKey[] = "CalventoCount";
// CTVRegistry's buffer: 512 bytes of value and a NUL.
constexpr std::size_t kRegistryTextSize = 513;

// Shared by the virtual getter, which a model may override, and the default getter, so the default
// values stay available beside a model's own.
void FillVirtualPortTimeouts(plat::VSP_TIMEOUTS* timeouts) {
  if (timeouts != nullptr) *timeouts = plat::VSP_TIMEOUTS{10, 100, 0, 0, 0};
}

// Creates the file, and every missing folder on its way, when it does not
// exist.  A file that cannot be made is left to the settings section, which
// then reads the defaults.
void EnsureFile(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path host = plat::MapPath(path);
  std::error_code error;
  // An existing file must not reach the fopen below, since mode "w" would empty it.
  if (fs::exists(host, error)) return;
  fs::create_directories(host.parent_path(), error);
  if (std::FILE* file = std::fopen(host.c_str(), "w")) std::fclose(file);
}

}  // namespace

CInstrumentSeries::CInstrumentSeries(const char* modelName, const char* modelCode)
    : m_modelName(modelName != nullptr ? modelName : ""), m_modelCode(modelCode != nullptr ? modelCode : "") {}

// Writes the counters while the model name and serial number still exist, as the file path is made
// from them. The calls are qualified because overrides in a derived class can no longer run at
// this point.
CInstrumentSeries::~CInstrumentSeries() {
  int count = m_unprofiledCount;
  CInstrumentSeries::ExchangeMeasurementCount(&count, 1);
  count = m_profiledCount;
  CInstrumentSeries::ExchangeCalventoCount(&count, 1);
  m_directPort.Close();
  CloseProgress();
}

int CInstrumentSeries::IsMeasurementReply(int) { return 0; }

int CInstrumentSeries::ControlPanel() {
  plat::ui::MessageBox("The ControlPanel feature is not supported at this time.", MB_OK);
  return 0;
}

int CInstrumentSeries::SetModelType(int type) {
  m_modelType = type;
  return 0;
}

int CInstrumentSeries::Reserved() { return 0; }
void CInstrumentSeries::SetModelName(const char* name) { m_modelName = name != nullptr ? name : ""; }
const char* CInstrumentSeries::GetModelName() const { return m_modelName.c_str(); }
void CInstrumentSeries::SetModelCode(const char* code) { m_modelCode = code != nullptr ? code : ""; }
const char* CInstrumentSeries::GetModelCode() const { return m_modelCode.c_str(); }
int CInstrumentSeries::GetStatus() const { return m_status; }
int CInstrumentSeries::IsMeasurementPending() const { return m_pending; }
int CInstrumentSeries::IsMeasurementData(const char*, int) { return 0; }
int CInstrumentSeries::DetectWhiteCalibration(const char*, int) { return m_whiteCalibration; }
int CInstrumentSeries::GetWhiteCalibration() const { return m_whiteCalibration; }

int CInstrumentSeries::SetWhiteCalibration(int on) {
  m_whiteCalibration = on != 0 ? 1 : 0;
  return 0;
}

int CInstrumentSeries::GetVirtualPortTimeouts(plat::VSP_TIMEOUTS* timeouts) {
  FillVirtualPortTimeouts(timeouts);
  return 0;
}

int CInstrumentSeries::GetDefaultVirtualPortTimeouts(plat::VSP_TIMEOUTS* timeouts) {
  FillVirtualPortTimeouts(timeouts);
  return 0;
}

int CInstrumentSeries::CountProfiledMeasurement() {
  ++m_profiledCount;
  return 0;
}

int CInstrumentSeries::CountUnprofiledMeasurement() {
  ++m_unprofiledCount;
  return 0;
}

// Without a driver folder, model "Halwin" with serial "Halwin004660" gives
// C:\Halwin\Halwin004660.INI.
std::string CInstrumentSeries::CountersFile() const {
  char driverPath[kRegistryTextSize] = {};
  CTVRegistry registry;
  registry.GetRegistryInfo(0, 1, driverPath);
  // Without a driver folder the counters live at the root of the system
  // drive (a bare leading separator would name the host's root).
  const std::string folder = driverPath[0] != '\0' ? driverPath : "C:";
  return folder + "\\" + m_modelName + "\\" + SerialNumber() + ".INI";
}

// A `store` of 0 reads the file's value into *count; the destructor passes 1 to write it. The file
// is selected by the push and must be released by the matching pop, so no return may be added
// between them.
int CInstrumentSeries::ExchangeCount(const char* key, int* count, int store) {
  if (count == nullptr) return 0;
  const std::string file = CountersFile();
  EnsureFile(file);
  CSettingsSection section(kCountersSection);
  section.PushProfileFile(file.c_str());
  section.ExchangeInt(key, count, store);
  section.PopProfileFile();
  return *count;
}

int CInstrumentSeries::ExchangeMeasurementCount(int* count, int store) {
  return ExchangeCount(kMeasurementCountKey, count, store);
}

int CInstrumentSeries::ExchangeCalventoCount(int* count, int store) {
  return ExchangeCount(kCalventoCountKey, count, store);
}

int CInstrumentSeries::GetProfiledCount() const { return m_profiledCount; }
int CInstrumentSeries::GetUnprofiledCount() const { return m_unprofiledCount; }

// Clears the counts in memory only; the file keeps its old numbers until the destructor stores the
// new ones.
int CInstrumentSeries::ResetCounters() {
  m_profiledCount = 0;
  m_unprofiledCount = 0;
  return 0;
}

// Replaces both counters with the stored totals, so later measurements add to those of earlier
// runs. Anything counted before this call is overwritten by what is read.
int CInstrumentSeries::Initialize() {
  int count = m_unprofiledCount;
  ExchangeMeasurementCount(&count, 0);
  m_unprofiledCount = count;
  count = m_profiledCount;
  ExchangeCalventoCount(&count, 0);
  m_profiledCount = count;
  return 0;
}

int CInstrumentSeries::EnableCalvento() {
  m_profiling = 1;
  return 0;
}

int CInstrumentSeries::DisableCalvento() {
  m_profiling = 0;
  return 0;
}

int CInstrumentSeries::SetMeasurementPending(int pending) {
  m_pending = pending != 0 ? 1 : 0;
  return 0;
}

int CInstrumentSeries::SetCounterCallback(CounterCallback callback) {
  m_callback = callback;
  return 0;
}

int CInstrumentSeries::NotifyCounterCallback(const char* name) {
  // Loaded once into a local, so a callback cleared by another thread between the test and the
  // call cannot lead to a call through null.
  if (CounterCallback callback = m_callback.load()) callback(name);
  return 0;
}

// The caption counts only when the window is created; later calls change just the text. The window
// is kept only if Create succeeds, so after a failure the next call tries again, and the result is
// 0 either way.
int CInstrumentSeries::ShowProgress(const char* caption, const char* text) {
  if (m_progress == nullptr) {
    auto window = std::make_unique<CMsgDlg>();
    if (caption != nullptr) window->m_strCaption = caption;
    if (!window->Create(nullptr)) return 0;
    m_progress = std::move(window);
  }
  if (text != nullptr) m_progress->SetMessage(text);
  return 0;
}

int CInstrumentSeries::UpdateProgress(const char* text) {
  if (m_progress != nullptr && text != nullptr) m_progress->SetMessage(text);
  return 0;
}

int CInstrumentSeries::CloseProgress() {
  m_progress.reset();
  return 0;
}

// The serial number becomes a file name in CountersFile, so only ASCII letters, digits, '-' and
// '_' pass. Separators and dots are refused, which keeps a reply such as "..\x" from leading to
// another folder. The explicit ranges do not depend on the locale.
bool CInstrumentSeries::IsPlainSerialNumber(const std::string& serial) {
  if (serial.empty()) return false;
  for (const char c : serial) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                       u == '-' || u == '_';
    if (!plain) return false;
  }
  return true;
}

// Returns a copy made under the lock, so the caller's string stays valid if another thread stores
// a new number.
std::string CInstrumentSeries::SerialNumber() const {
  std::lock_guard lock(m_serialLock);
  return m_serialNumber;
}

int CInstrumentSeries::StoreSerialNumber(const std::string& serial) {
  // A refused number leaves the stored one as it was.
  if (!IsPlainSerialNumber(serial)) return 2;
  std::lock_guard lock(m_serialLock);
  m_serialNumber = serial;
  return 0;
}

}  // namespace hubrix::intercept
