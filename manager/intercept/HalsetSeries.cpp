/*
 * Runs one Halset instrument: it identifies the unit over the direct port, then starts a bridge
 * and handles the command and reply chunks. Initialize must come first, as it creates the bridge
 * and obtains the serial number. After that, DetectMeasurement marks a measurement as pending,
 * IsMeasurementReply accepts a full-length frame only while that mark is set, and
 * ProcessMeasurement decodes, profiles and rebuilds the frame.
 */
#include "HalsetSeries.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <plat/clock.h>

#include "DiagnosticsLog.h"
#include "PortBridge.h"
#include "SeriesSupport.h"

namespace hubrix::intercept {
namespace {

void LogValues(const char* title, const HalsetValues& values) {
  CDiagnosticsLog& log = InterceptLog();
  log.Write(title);
  log.WriteValues(values.data(), kHalsetGridSteps);
  log.Write("");
}

}  // namespace

CHalsetSeries::CHalsetSeries(const char* modelName) : CInstrumentSeries(modelName, modelName) {}

CHalsetSeries::~CHalsetSeries() {
  // The bridge was given a pointer to this object, so it is stopped and destroyed before any part
  // of the object goes. The log closes after it.
  if (m_bridge) m_bridge->Stop();
  m_bridge.reset();
  InterceptLog().CloseFile();
}

int CHalsetSeries::IsMeasurementReply(int length) {
  return length == static_cast<int>(kHalsetFrameLength) && IsMeasurementPending() ? 1 : 0;
}

int CHalsetSeries::IsMeasurementData(const char*, int length) {
  return length == static_cast<int>(kHalsetFrameLength) ? 1 : 0;
}

int CHalsetSeries::GetVirtualPortTimeouts(plat::VSP_TIMEOUTS* timeouts) {
  if (timeouts != nullptr) *timeouts = {10, 100, 50, 0, 500};
  return 0;
}

int CHalsetSeries::DetectMeasurement(const char* command, int length) {
  // A pending measurement stays pending whatever this chunk holds; nothing here clears the mark
  // once it is set.
  if (IsMeasurementPending()) return 1;
  const int start = HalsetPayloadStart(command, length);
  bool pending = false;
  if (start >= 0) {
    // The command as text: up to its first zero byte, within the chunk.
    const std::string text(command, strnlen(command, static_cast<std::size_t>(length)));
    char line[96];
    std::snprintf(line, sizeof line, "   Command Length: %d   Start: %d", length, start);
    InterceptLog().Write(("CHalsetSeries::DetectMeasurement: " + text + line).c_str());
    InterceptLog().Write("");
    pending = IsHalsetMeasurementCommand(command, length);
  }
  SetPending(pending);
  return pending ? 1 : 0;
}

int CHalsetSeries::ProcessMeasurement(const char* reply, int length, char* out) {
  // Also keeps a negative length from turning into a huge size in the copies below.
  if (length <= 0) return 0;
  if (!IsCalventoEnabled() || length != static_cast<int>(kHalsetFrameLength)) {
    std::memcpy(out, reply, static_cast<std::size_t>(length));
    return length;
  }
  HalsetValues values{};
  DecodeHalsetFrame(reply, static_cast<std::size_t>(length), values);
  LogValues("RAW MEASUREMENT DATA", values);
  if (ProfilePercentValues(SerialNumber(), values.data(), 1)) LogValues("CALVENTOED DATA", values);
  const std::string built = BuildHalsetFrame(values, reply, static_cast<std::size_t>(length));
  // The built frame is 72 bytes, as long as the reply accepted above, so `out` needs no more room
  // than for a plain copy.
  std::memcpy(out, built.data(), built.size());
  return static_cast<int>(built.size());
}

int CHalsetSeries::GetSerialNumber(std::string& serial) {
  // Only a stored number ends the search here; after a failure the next call asks the instrument
  // again.
  if (!SerialNumber().empty()) {
    serial = SerialNumber();
    return 0;
  }
  CCommPort& port = DirectPort();
  port.SetTerminator("");
  port.SetSeparatorCount(0);
  port.SetExpectedLength(0);
  port.SetTimeout(20);
  std::string reply;
  // The result of this bare carriage return is ignored; only the register read below decides the
  // outcome.
  port.Transact("\r", reply);
  plat::Sleep(500);
  port.SetTimeout(1000);
  port.SetExpectedLength(8);
  int result = port.Transact(kHalsetSerialCommand, reply);
  std::string number;
  if (result == 0) result = ParseHalsetSerialReply(reply, GetModelCode(), number);
  if (result == 0) result = StoreSerialNumber(number);
  serial = SerialNumber();
  return result;
}

int CHalsetSeries::Initialize() {
  m_bridge = std::make_unique<CPortBridge>(this);
  ConfigureDirectPort(DirectPort(), m_bridge->PhysicalPortName(), 9600, plat::serial::kOneStopBit);

  CCommPort& port = DirectPort();
  port.SetTerminator("");
  port.SetSeparatorCount(0);
  port.SetTimeout(250);
  port.SetExpectedLength(1);
  std::string reply;
  port.Transact(HalsetWakeFrame(), reply);
  plat::Sleep(750);

  std::string serial;
  int status = GetSerialNumber(serial);
  // The direct port lets go of the physical line before the bridge is started.
  port.Close();
  if (status == 0 && !serial.empty()) {
    m_bridge->SetBaudRate(9600);
    status = m_bridge->Start();
  }
  if (status == 0 && ReadInterceptNumber("Diagnostics") == 1) InterceptLog().Open("C:\\Halset Velk.TXT");
  // Has to follow GetSerialNumber, because the base class names its counter file after the serial
  // number.
  CInstrumentSeries::Initialize();
  SetStatus(status);
  return status;
}

}  // namespace hubrix::intercept
