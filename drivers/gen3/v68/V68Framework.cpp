/*
 * Runs the connection, port and settings sequences that the 6.8 drivers share. The state block
 * stComm carries settings and flags between the functions, and the module's single CCommChannel
 * carries the traffic. Opening the port copies name and rate from stComm to the channel, lets the
 * driver configure the line, then opens it. A connection reports success through g_bConnected and
 * not through its return value, so connection steps must set that flag themselves. CommonOperation
 * answers the operations all dispatchers share and returns false for the rest, which the caller
 * then handles.
 */
#include "V68Framework.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <plat/rc.h>

#include "CommChannel.h"
#include "V68Protocol.h"
#include "expiration/CalibrationExpiration.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"
#include "panel/MessageBox.h"
#include "Gen3Connect.h"
#include "serial/DriverPort.h"
#include "settings/SettingsSection.h"
#include "text/TextHelpers.h"

namespace hubrix::v68 {

namespace {

constexpr char kAttempting[] = "Attempting to communicate with the spectrophotometer...";

}  // namespace

int CInstrumentInterface::IsConfiguredToProfile(int* out, char* message, std::size_t size) {
  if (out != nullptr) *out = 0;
  CCalibrationExpiration& expiry = TheCalibrationExpiration();
  std::string text;
  if (expiry.GetMeasurementLimitEnabled() != 0) text += "UNCHECK calibration expiration measurements option\r\n";
  if (expiry.GetTimeLimitEnabled() != 0) text += "UNCHECK calibration expiration duration option\r\n";
  // The collected text also decides the result, so a caller passing no message still learns
  // whether an option is on. With both options on, the message has two lines and the result is 0.
  if (!text.empty() && message != nullptr && size > 0) CopyBoundedText(message, size, text.c_str());
  return text.empty() ? 1 : 0;
}

int ConfigureDefaultDcb() {
  CCommChannel& channel = TheCommChannel();
  plat::serial::DCB dcb{};
  // On failure the channel keeps the DCB it had.
  if (channel.GetDefaultDcb(&dcb) != 0) return 1;
  // The state block's line settings are laid over the port's defaults, so this must come before
  // the DCB is handed to the channel.
  SetDcbLine(dcb);
  channel.SetDcb(dcb);
  return 0;
}

int OpenInstrumentPort(CInstrumentInterface& instrument) {
  // Emulation returns before the channel is touched, so no port name or rate is stored either.
  if (stComm.bEmulationMode != 0) return 0;
  CCommChannel& channel = TheCommChannel();
  channel.SetBaudRate(stComm.nBaudRate);
  channel.SetPortName(stComm.szPort);
  // Runs after the name is stored, because a driver calling ConfigureDefaultDcb needs it to read
  // the port, and before Open, which applies the DCB.
  instrument.ConfigurePort();
  const int result = channel.Open(stComm.szPort, stComm.nBaudRate);
  // Without hold-open this call only proves that the port can be opened; the result is still the
  // one from Open.
  if (channel.GetHoldPortOpen() == 0) channel.Close();
  return result;
}

int RunConnection(CInstrumentInterface& instrument, const char* caption,
                  int (*steps)(CInstrumentInterface& instrument, char* status), char* status) {
  hubrix::gen3::BeginConnect();
  // Read once before the steps run, so the progress window and the emulation offer go by the same
  // mode.
  const bool emulating = stComm.bEmulationMode != 0;
  if (!emulating) instrument.ShowProgress(caption, kAttempting);
  const int result = steps(instrument, status);
  // The flag decides here, not the result: steps that connected but returned an error get no
  // emulation offer, and the error still reaches the caller.
  if (g_bConnected == 0 && !emulating) {
    // A port held open for a connection that failed is released.
    TheCommChannel().Close();
    hubrix::gen3::OfferEmulation();
  }
  instrument.CloseProgress();
  return result;
}

// On entry, result holds what the connection step returned, and an operation that does not assign
// it passes that on.
bool CommonOperation(CInstrumentInterface& instrument, int operation, char* status, int& result) {
  switch (operation) {
    case 0:  // COMM_INIT
      if (g_bConnected != 0) {
        // An open connection is answered from the state block, without new traffic.
        SetStatusText(status, stComm.szSerialNumber);
        result = 0;
      } else {
        result = instrument.Connect(status);
      }
      return true;
    case 19:  // COMM_CLOSE
      TheCommChannel().Close();
      result = 0;
      return true;
    case 20:  // COMM_CALCHECK
      // Assigned only on failure, so an earlier error survives a good status. The default raw
      // status starts with 9 and therefore gives 101.
      if (g_szRawStatus[0] != '1') result = 101;
      return true;
    case 21:  // COMM_TRANSCHECK
      // The first character is tested so that position 1 is not read beyond an empty text. The
      // text 01 gives 1, 10 gives 0.
      result = status != nullptr && status[0] != '\0' && status[1] == '1' ? 1 : 0;
      return true;
    default:
      return false;
  }
}

void SetStatusText(char* status, const char* text) {
  // A null text empties the status instead of leaving the old one in place.
  if (status != nullptr) CopyBoundedText(status, kStatusTextSize, text != nullptr ? text : "");
}

namespace {

// A [MAIN] integer: a text that is not a decimal number keeps `value`.
void ExchangeNumber(CSettingsSection& main, const char* key, std::int32_t& value, bool store) {
  if (!store) {
    std::string text = std::to_string(value);
    // Starts as the current value, the default that the exchange is given for the key.
    std::string read = text;
    main.ExchangeString(key, read, false);
    char* end = nullptr;
    const long number = std::strtol(read.c_str(), &end, 10);
    // The whole text must be a number: 12 is taken, while 12x stops at the x and keeps the current
    // value.
    const bool valid = !read.empty() && end != read.c_str() && *end == '\0';
    if (valid) value = static_cast<std::int32_t>(number);
  }
  int v = value;
  // Also runs on loading, so the section then holds the value in effect, even where the stored
  // text was rejected.
  main.ExchangeInt(key, v, true);
}

}  // namespace

void ExchangeInstrumentSettings(bool store, MainKeys keys) {
  hubrix::later::CMainSection main;
  if (keys == MainKeys::kAll) {
    ExchangeNumber(main, "VSAV", stComm.nVSAVMode, store);
    ExchangeNumber(main, "WARNINGS", stComm.nWarnings, store);
  }
  ExchangeNumber(main, "MODE", stComm.nMode, store);
  ExchangeNumber(main, "HOLD_PORT_OPEN", stComm.bHoldPortOpen, store);
  if (!store) TheCommChannel().SetHoldPortOpen(stComm.bHoldPortOpen);
}

int IsConfiguredToProfileExport(int* out, char* text) {
  std::unique_ptr<::CInstrumentInterface> object(CreateDriverInterface());
  // CreateDriverInterface returns the general interface. An object not derived from the 6.8 class
  // gives null here and the result 1; the unique_ptr deletes it on either path.
  auto* instrument = dynamic_cast<CInstrumentInterface*>(object.get());
  if (instrument == nullptr) return 1;
  return instrument->IsConfiguredToProfile(out, text, kStatusTextSize);
}

void SetLineDefaults(const char* model) {
  SetBoundedText(stComm.szEmulationName, model);
  SetBoundedText(stComm.szInstrumentName, model);
  stComm.nDriverRevision = 12;
  stComm.nReserved1 = 4;
  stComm.nReserved3 = 1;
  stComm.nStartingWavelength = 360;
  stComm.nEndingWavelength = 750;
  stComm.nWavelengthInterval = 10;
  // Both ends count: (750 - 360) / 10 + 1 = 40. Change the range, the interval and this count
  // together.
  stComm.nWavelengthCount = 40;
  stComm.nVisibleCount = 31;
  // Index 4 is 360 + 4 * 10 = 400 nm, and 31 values from there end at 700 nm.
  stComm.nStartingVisible = 4;
  stComm.nAngleCount = 1;
  stComm.nGeometry = 0;
  stComm.nTriggerMode = 0;
  stComm.nStatusLength = 17;
  SetLaterPortDefaults(9600);
  stComm.nSpecularComponent = 1;
  stComm.nUVPosition = 0;
  stComm.bAPHASupported = 1;
  stComm.bReflectanceSupported = 1;
  stComm.bOverLightOverDarkSupported = 1;
  stComm.bSCESupported = 1;
  stComm.bAssessmentsSupported = 1;
  stComm.bShowEmulationStatus = 1;
  stComm.bSCISupported = 0;
  stComm.bTransmissionSupported = 0;
  stComm.bReflectanceTransmissionSupported = 0;
  stComm.bHazeSupported = 0;
  stComm.bOJSupported = 0;
  stComm.bWorklistSupported = 0;
  stComm.bCalibrationFailureModeSupported = 0;
  stComm.bSpecularComponentRequired = 0;
  stComm.bLightLevelTestSupported = 0;
  stComm.bSerialEntryRequired = 0;
  stComm.nCalventoID = 10;
  stComm.bCalventoEnabled = 1;
  SetBoundedText(stComm.szSerialPrefix, "CB");
  SetBoundedText(g_szRawStatus, kDefaultRawStatus);
  SetBoundedText(g_szCalibrationStatus, "XREILL");
  SetBoundedText(g_szMeasurementStatus, "XREILL");
  g_nCannedIndex = 0;
  TheCalibrationExpiration().SetSaveWithoutFile(true);
}

}  // namespace hubrix::v68
