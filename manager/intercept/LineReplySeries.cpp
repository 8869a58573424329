/*
 * Carries out the exchange with serial instruments that answer in texts of fixed length, and
 * corrects their measurement replies before they are passed on. A command starting with M marks a
 * measurement as pending. A reply is recognised mainly by its length, parsed into percent values,
 * corrected through the profile as fractions and encoded again at the same length. The models
 * share these steps and differ in layout, start-up and the route of their direct commands. Each
 * start-up creates the bridge first, because the port name and the bridged queries depend on it.
 */
#include "LineReplySeries.h"

#include <cstring>
#include <vector>

#include <plat/rc.h>
#include <plat/serial.h>
#include <plat/ui.h>

#include "DiagnosticsLog.h"
#include "ProfileClient.h"
#include "SeriesSupport.h"
#include "text/TextHelpers.h"

namespace hubrix::intercept {
namespace {

// The reply lengths below are two characters longer than the texts kept from them; ReadStatus and
// GetSerialNumber cut the rest off.
constexpr int kStatusLength = 16;
constexpr int kStatusReplyLength = 18;
constexpr int kSerialLength = 6;
constexpr int kSerialReplyLength = 8;
constexpr int kIntervalReplyLength = 4;
constexpr int kBaudRate = 9600;
constexpr int kLoggedReplyLength = 200;

constexpr char kLumbrelNotice[] =
    "The class to support the Lumbrel is provisional. A ProcessMeasurement function specific to the "
    "Lumbrel needs to be implemented.";
constexpr char kKelzonNotice[] =
    "The class to support the Kelzon Series is provisional. A ProcessMeasurement function specific to "
    "the Kelzon Series needs to be implemented.";

// Needs room for length bytes at out, not overlapping reply. The early return also keeps a
// negative length from turning into a huge size_t.
int CopyUnchanged(const char* reply, int length, char* out) {
  if (length <= 0) return 0;
  std::memcpy(out, reply, static_cast<std::size_t>(length));
  return length;
}

}  // namespace

// A null logFile becomes an empty string, which the destructor reads as having no log to close.
CLineReplySeries::CLineReplySeries(const char* modelName, const char* modelCode, const LineReplyLayout& layout,
                                   const char* logFile)
    : CInstrumentSeries(modelName, modelCode), m_layout(layout), m_logFile(logFile != nullptr ? logFile : "") {}

CLineReplySeries::~CLineReplySeries() {
  StopBridge();  // already stopped by the model's own destructor
  if (!m_logFile.empty()) InterceptLog().CloseFile();
}

// May be called repeatedly: once the pointer is reset, a further call does nothing and
// BridgeCommand answers 2.
void CLineReplySeries::StopBridge() {
  if (m_bridge != nullptr) m_bridge->Stop();
  m_bridge.reset();
}

// The flag is set anew by each command, so an "S" after an "M" clears the pending measurement.
// Only the first byte counts, and a lower-case m does not match.
int CLineReplySeries::DetectMeasurement(const char* command, int length) {
  SetPending(command != nullptr && length > 0 && command[0] == 'M');
  return IsMeasurementPending();
}

// Returns the number of bytes written to out, 0 for a null pointer. Whichever path is taken, out
// needs room for no more than length bytes.
int CLineReplySeries::ProcessMeasurement(const char* reply, int length, char* out) {
  if (reply == nullptr || out == nullptr) return 0;
  // Only a whole reply in the instrument's layout is rebuilt.
  if (!IsCalventoEnabled() || length != static_cast<int>(m_layout.length)) return CopyUnchanged(reply, length, out);
  CProfileClient profile;
  const bool loaded = profile.Load(SerialNumber().c_str()) == 0;
  // Without a profile, RebuildWithoutProfile decides between passing the bytes through and
  // re-encoding the uncorrected values with a new check character.
  if (!loaded && !RebuildWithoutProfile()) return CopyUnchanged(reply, length, out);
  LineReply parsed = ParseLineReply(reply, static_cast<std::size_t>(length));
  if (loaded) {
    // The correction works on fractions; the reply holds percent.
    std::array<double, LineReply::kValues> fractions{};
    // A reading of 45.20 percent goes in as 0.452 and is multiplied by 100 again afterwards.
    // Working on a separate array leaves the parsed values untouched if Apply fails.
    for (std::size_t i = 0; i < fractions.size(); ++i) fractions[i] = parsed.values[i] / 100.0;
    if (profile.Apply(fractions.data(), SpecularFromStatus(parsed.status), CProfileClient::kReflectance) == 0) {
      for (std::size_t i = 0; i < fractions.size(); ++i) parsed.values[i] = fractions[i] * 100.0;
    } else if (!RebuildWithoutProfile()) {
      profile.Release();
      return CopyUnchanged(reply, length, out);
    }
  }
  const std::string rebuilt = EncodeLineReply(parsed, m_layout);
  // EncodeLineReply gives exactly m_layout.length bytes, and length was compared with that above,
  // so the rebuilt reply is as long as the one received.
  std::memcpy(out, rebuilt.data(), rebuilt.size());
  profile.Release();
  return static_cast<int>(rebuilt.size());
}

// The instrument is asked only while no serial number is stored. From an eight-character reply
// such as "123456" plus two more, the first six are stored. After a failed query the caller gets
// whatever is stored, together with the error code.
int CLineReplySeries::GetSerialNumber(std::string& serial) {
  if (!SerialNumber().empty()) {
    serial = SerialNumber();
    return 0;
  }
  std::string reply;
  int result = DirectCommand(Prompts() ? "R\r" : "R", kSerialReplyLength, reply);
  if (result == 0) result = StoreSerialNumber(reply.substr(0, kSerialLength));
  serial = SerialNumber();
  return result;
}

// On failure m_status keeps the text of the last successful query.
int CLineReplySeries::ReadStatus() {
  std::string reply;
  const int result = DirectCommand(Prompts() ? "S\r" : "S", kStatusReplyLength, reply);
  if (result == 0) m_status = reply.substr(0, kStatusLength);
  return result;
}

int CLineReplySeries::SetInterval(int nm) {
  std::string reply;
  return DirectCommand(nm == 10 ? "1" : "2", kIntervalReplyLength, reply);
}

// Starting at 2 lets the loop begin; it ends at the first status query that succeeds, or returns
// the last failure once the attempts are used up.
int CLineReplySeries::WaitReady() {
  int result = 2;
  for (int attempt = 0; attempt < kReadyAttempts && result != 0; ++attempt) result = ReadStatus();
  return result;
}

int CLineReplySeries::DirectCommand(const char* command, int expectedLength, std::string& reply) {
  return BridgeCommand(command, expectedLength, reply);
}

// Folds each failure into 2, so callers see just 0 or 2. The reply is filled even after a failed
// read, so the result has to be checked before the text is used.
int CLineReplySeries::BridgeCommand(const char* command, int expectedLength, std::string& reply) {
  reply.clear();
  if (m_bridge == nullptr) return 2;
  CPortBridge& bridge = *m_bridge;
  // Remembers whether this call opened the port, so that a port already in use by the bridge stays
  // open at the end.
  const bool opened = !bridge.IsPhysicalOpen();
  if (opened) {
    if (bridge.OpenPhysicalPort(0) != 0) return 2;
    if (bridge.ConfigurePhysicalPort() != 0) {
      bridge.ClosePhysical();
      return 2;
    }
  }
  bridge.SetTimeout(kCommandTimeoutMs);
  bridge.SetTerminator(Prompts() ? ">" : "");
  // Prompting models end a reply with '>' and give no length; the others have no terminator and
  // are read by count, for example 18 characters for a status.
  bridge.SetExpectedLength(Prompts() ? 0 : expectedLength);
  bridge.SetSeparatorCount(0);
  int result = bridge.WritePhysical(command);
  if (result == 0) {
    // The vector starts zero-filled, so the text assigned below is empty when nothing was read.
    std::vector<char> buffer(CPortBridge::kDirectReplySize);
    // A time-out (1) is no response.
    result = bridge.ReadPhysical(buffer.data(), buffer.size()) == 0 ? 0 : 2;
    reply = buffer.data();
  }
  if (opened) bridge.ClosePhysical();
  return result == 0 ? 0 : 2;
}

// Needs m_bridge to exist. The bridge starts only once a serial number is known; the results of
// the ready wait, the interval command and the status query do not affect that.
int CLineReplySeries::InitializeWith(bool waitReady) {
  if (waitReady) {
    WaitReady();
    SetInterval(10);
  }
  std::string serial;
  int status = GetSerialNumber(serial);
  ReadStatus();
  if (status == 0 && !serial.empty()) {
    m_bridge->SetBaudRate(kBaudRate);
    status = m_bridge->Start();
  }
  // A missing or malformed Diagnostics value compares unequal to 1 and leaves the log closed; "01"
  // opens it.
  if (status == 0 && ReadInterceptNumber("Diagnostics") == 1)
    InterceptLog().Open(m_logFile.c_str());
  CInstrumentSeries::Initialize();
  SetStatus(status);
  return status;
}

CKelwynSeries::CKelwynSeries(const char* modelName, const char* modelCode)
    : CLineReplySeries(modelName, modelCode, kKelwynLayout, "C:\\Kelwyn Velk.TXT") {}

// The pending flag is required as well as the 308 bytes, whereas CKelbrookSeries goes by length
// alone.
int CKelwynSeries::IsMeasurementReply(int length) {
  return length == static_cast<int>(m_layout.length) && IsMeasurementPending() ? 1 : 0;
}

int CKelwynSeries::Initialize() {
  m_bridge = std::make_unique<CPortBridge>(this);
  // Direct commands go over this object's own transport, on the bridge's
  // physical port.
  ConfigurePortLine(*this, m_bridge->PhysicalPortName(), kBaudRate, plat::serial::kOneStopBit);
  return InitializeWith(true);
}

// Unlike BridgeCommand, hands back the code from Transact as it is, without folding it into 2.
int CKelwynSeries::DirectCommand(const char* command, int expectedLength, std::string& reply) {
  SetTimeout(kCommandTimeoutMs);
  SetTerminator("");
  SetSeparatorCount(0);
  SetExpectedLength(expectedLength);
  std::vector<char> buffer(kReplySize);
  const int result = Transact(command, buffer.data(), buffer.size());
  reply = buffer.data();
  return result;
}

CKelbrookSeries::CKelbrookSeries(const char* modelName, const char* modelCode)
    : CLineReplySeries(modelName, modelCode, kKelwynLayout, "C:\\Kelbrook Series Velk.TXT") {}

int CKelbrookSeries::IsMeasurementReply(int length) { return length == static_cast<int>(m_layout.length) ? 1 : 0; }

int CKelbrookSeries::Initialize() {
  m_bridge = std::make_unique<CPortBridge>(this);
  m_bridge->SetBaudRate(kBaudRate);
  return InitializeWith(true);
}

CKelgardSeries::CKelgardSeries(const char* modelName, const char* modelCode)
    : CLineReplySeries(modelName, modelCode, kKelgardLayout, "C:\\KelgardA Velk.TXT") {}

int CKelgardSeries::IsMeasurementReply(int length) {
  // Logged before the comparison, so a reply of 421 bytes, one short of the layout, leaves its
  // length in the log although it is refused.
  if (length > kLoggedReplyLength) InterceptLog().Write(std::to_string(length).c_str());
  return length == static_cast<int>(m_layout.length) ? 1 : 0;
}

int CKelgardSeries::Initialize() {
  m_bridge = std::make_unique<CPortBridge>(this);
  m_bridge->SetBaudRate(kBaudRate);
  return InitializeWith(false);
}

CLumbrelSeries::CLumbrelSeries(const char* modelName, const char* modelCode)
    : CLineReplySeries(modelName, modelCode, kKelwynLayout, nullptr) {}

int CLumbrelSeries::IsMeasurementReply(int) {
  plat::ui::MessageBox(kLumbrelNotice, MB_OK);
  return 0;
}

int CLumbrelSeries::ProcessMeasurement(const char* reply, int length, char* out) {
  plat::ui::MessageBox(kLumbrelNotice, MB_OK);
  if (reply == nullptr || out == nullptr) return 0;
  return CopyUnchanged(reply, length, out);
}

// Sends no query: an empty serial number is also reported with 0.
int CLumbrelSeries::GetSerialNumber(std::string& serial) {
  serial = SerialNumber();
  return 0;
}

int CLumbrelSeries::Initialize() {
  m_bridge = std::make_unique<CPortBridge>(this);
  m_bridge->SetBaudRate(kBaudRate);
  m_bridge->Start();
  CInstrumentSeries::Initialize();
  SetStatus(0);
  return 0;
}

CKelzonSeries::CKelzonSeries(const char* modelName, const char* modelCode)
    : CLineReplySeries(modelName, modelCode, kKelwynLayout, nullptr) {}

int CKelzonSeries::IsMeasurementReply(int) {
  plat::ui::MessageBox(kKelzonNotice, MB_OK);
  return 0;
}

int CKelzonSeries::Initialize() {
  m_bridge = std::make_unique<CPortBridge>(this);
  std::string reply;
  BridgeCommand("R\r", 0, reply);  // asked always; the answer is not used
  ReadStatus();
  m_bridge->SetBaudRate(kBaudRate);
  m_bridge->Start();
  CInstrumentSeries::Initialize();
  SetStatus(0);
  return 0;
}

CPlaceholderSeries::CPlaceholderSeries(const char*, const char*)
    : CLineReplySeries("", "", kKelwynLayout, nullptr) {}

// Clears the flag whatever the command, so no measurement becomes pending for this model here.
int CPlaceholderSeries::DetectMeasurement(const char*, int) {
  SetPending(false);
  return 0;
}

int CPlaceholderSeries::IsMeasurementReply(int) { return 0; }

int CPlaceholderSeries::GetSerialNumber(std::string& serial) {
  StoreSerialNumber("SN12345");
  serial = SerialNumber();
  return 0;
}

int CPlaceholderSeries::Initialize() {
  // Destroys an earlier bridge before the new one is built; the assignment alone would construct
  // the second while the first still existed.
  m_bridge.reset();
  m_bridge = std::make_unique<CPortBridge>(this);
  // This model's own rate (19200), not the family's 9600.
  ConfigurePortLine(DirectPort(), m_bridge->PhysicalPortName(), CPlaceholderSeries::kBaudRate,
                    plat::serial::kOneStopBit);
  std::string serial;
  GetSerialNumber(serial);
  m_bridge->SetBaudRate(CPlaceholderSeries::kBaudRate);
  const int status = m_bridge->Start();
  CInstrumentSeries::Initialize();
  SetStatus(status);
  return status;
}

}  // namespace hubrix::intercept
