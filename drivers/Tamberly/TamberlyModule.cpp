// The Tamberly instrument module: requests, records, status, checks,
// calibration, measurement, standardization modes, connection, settings and
// the emulation simulator.
#include "TamberlyModule.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <plat/rc.h>

#include "Gen3App.h"
#include "Gen3Connect.h"
#include "Gen3Panel.h"
#include "TamberlyResourceIds.h"
#include "app/DriverApp.h"
#include "app/RealStateKeeper.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"
#include "expiration/CalibrationExpiration.h"
#include "panel/MessageBox.h"
#include "serial/CommMutex.h"
#include "serial/DriverPort.h"
#include "serial/SerialNumberEntry.h"
#include "text/TextHelpers.h"

namespace tamberly {

namespace {

// The same layout as ReadMode's request for a slot, with FFFF in place of the slot number.
constexpr char kCurrentModePayload[] = "FFFFF0FFFFFFFFFFFF";
constexpr char kDevicePayload[] = "D0005";
// The caller's text buffer for TamberlyIsConfiguredToProfile must hold this many characters.
constexpr std::size_t kProfileTextSize = 256;

bool Emulating() { return stComm.bEmulationMode != 0; }
bool Communicating() { return stComm.bCommunications == 1; }

struct State {
  // Transact keeps the payload here before it sends, and IsEcho compares the reply with it.
  std::string lastPayload;
  // Letters 1, 2, 6 and 3 at the last CheckCalibrated.
  char checked[4] = {0, 0, 0, 0};
  // Letters 6, 3 and 4 at the last calibration.
  char calibrated6 = 0, calibrated3 = 0, calibrated4 = 0;
  int apertureAtCalibration = 0;
  // Set by PreMeasurementCheck after a calibration, when the tile may still be in place, and
  // cleared by MeasureOperation once it has asked for the sample.
  bool promptForSample = false;
  // Tells ExchangeSettings at unload whether current holds a record from the instrument. Without
  // one, the keys read at load are written back.
  bool haveRecord = false;
  ModeRecord current;
  // The standardization keys read from [MAIN] at load, applied to the
  // instrument at the first successful connection.
  bool instrumentPartDone = false;
  bool haveStored = false;
  ModeRecord stored;
};
State& S() {
  static State state;
  return state;
}

// The real instrument's module state across an emulation in the same load
// (the letters and positions of its last check and calibration, the status
// texts and what they decode to): an emulated calibration never stands for
// the real instrument's.
struct RealState {
  State state;
  hubrix::later::RealStatus status;
  int aperture, vsav;
};

// Must take the same items that GiveReal puts back; a field added to one function belongs in the
// other too.
void TakeReal(RealState& r) {
  r.state = S();
  r.status.Take();
  r.aperture = stComm.nApertureSize;
  r.vsav = stComm.nVSAVMode;
}

void GiveReal(const RealState& r) {
  S() = r.state;
  r.status.Give();
  stComm.nApertureSize = r.aperture;
  stComm.nVSAVMode = r.vsav;
}

hubrix::later::RealStateKeeper<RealState>& RealKeeper() {
  static hubrix::later::RealStateKeeper<RealState> keeper(TakeReal, GiveReal);
  return keeper;
}

// Counts letters from 1, so Letter(code, 6) is the same character as code[5] in the checks below.
char& Letter(char* code, int n) { return code[n - 1]; }
char* Instrument() { return g_szInstrumentStatus; }
char* Calibration() { return g_szCalibrationStatus; }

// The sizes are hexadecimal text: 06D6 is 1750, which the profile messages call 1.75 inch, and
// 01F4 is 500. The caller picks the letter for an unlisted size.
char SizeLetter(const std::string& size, char other) {
  if (size == "06D6") return 'X';
  if (size == "03E8") return 'L';
  if (size == "01F4") return 'M';
  if (size == "00FA") return 'S';
  if (size == "007D") return 'V';
  return other;
}

bool Yes(unsigned id, unsigned flags) { return MessageBoxById(id, flags) == IDYES; }

}  // namespace

// Builds the start byte, three length digits, "1", the payload and four digits of the byte sum.
// For "H" the frame before the sum is 01 and "0011H", whose bytes add up to 267, so "010B"
// follows.
std::string FrameCommand(std::string_view payload) {
  char head[8];
  std::snprintf(head, sizeof head, "%3.3x", static_cast<unsigned>(payload.size() & 0xFFFu));
  std::string frame = "\x01";
  frame += head;
  frame += '1';
  frame += payload;
  unsigned sum = 0;
  // Taken as unsigned char so that a byte above 127 adds its value and not a negative number.
  for (unsigned char c : frame) sum += c;
  char check[8];
  std::snprintf(check, sizeof check, "%4.4X", sum & 0xFFFFu);
  return frame + check;
}

// The mask keeps the text at four digits, which the request layout needs: slot 3 gives "0003" and
// -1 gives "FFFF".
std::string SlotText(int slot) {
  char text[8];
  std::snprintf(text, sizeof text, "%4.4X", static_cast<unsigned>(slot) & 0xFFFFu);
  return text;
}

bool IsHexField(const std::string& text, std::size_t at, std::size_t count) {
  // The length test comes first, so a short reply is refused before the loop indexes past its end.
  if (text.size() < at + count) return false;
  for (std::size_t i = at; i < at + count; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// A letter of '\0' accepts any record letter. Callers that do name a letter must pass a minimum of
// at least 6, since reply[5] is then read.
bool IsReplyFrame(const std::string& reply, std::size_t minimum, char letter) {
  return reply.size() >= minimum && reply[0] == '\x01' && IsHexField(reply, 1, 3) && reply[4] == '1' &&
         (letter == '\0' || reply[5] == letter);
}

bool ParseModeRecord(const std::string& reply, ModeRecord* record) {
  // The record's own shape: the frame, "F", slot, UV, lens and plate as
  // hexadecimal numbers, three flags, two hexadecimal time stamps.  A reply
  // of garbage (of the right length) is no record.
  if (!IsReplyFrame(reply, static_cast<std::size_t>(kModeReplyBytes) - 4, 'F')) return false;
  // The first 16 digits cover slot, UV, lens and plate, four each; the 16 from position 25 cover
  // the two stamps, eight each. The record is filled after all tests have passed, so a refused
  // reply leaves it as it was.
  if (!IsHexField(reply, 6, 16) || !IsHexField(reply, 25, 16)) return false;
  for (std::size_t i = 22; i < 25; ++i)
    if (reply[i] != '0' && reply[i] != '1') return false;
  record->slot = reply.substr(6, 4);
  record->uv = reply.substr(10, 4);
  record->lens = reply.substr(14, 4);
  record->plate = reply.substr(18, 4);
  record->flags = reply.substr(22, 3);
  record->primary = reply.substr(25, 8);
  record->secondary = reply.substr(33, 8);
  return true;
}

// The caller may pass no buffer; one that is passed must hold kExportTextSize characters.
void SetCallerStatus(char* status, const char* text) {
  if (status != nullptr) CopyBoundedText(status, kExportTextSize, text);
}

int ApertureAtCalibration() { return S().apertureAtCalibration; }
const ModeRecord& CurrentRecord() { return S().current; }

void FollowEmulation() { RealKeeper().Follow(); }

// The keeper is reset before the state and the simulator return to their start values, so nothing
// kept from before can be given back later.
void ResetModuleState() {
  RealKeeper().Reset();
  S() = State{};
  Simulator() = CInstrumentSimulator{};
}

// ---- Transaction -------------------------------------------------------------

namespace {

// Copies the settings before each real exchange, so a changed port name or hold flag reaches the
// port object with the next request.
void ConfigureDriverPort() {
  CCommPort& port = DriverCommPort();
  port.SetPortName(stComm.szPort);
  port.SetBaudRate(stComm.nBaudRate);
  port.SetHoldOpen(stComm.bHoldPortOpen != 0);
}

}  // namespace

// Carries every request of this module, to the simulator or to the port. The reply is cleared
// first and filled on success alone, so a caller finds it empty after a failed port exchange.
int Transact(std::string_view payload, std::string& reply, int count, int timeoutMs) {
  FollowEmulation();
  // Held until return, so one request and its reply stay together. Two calls in a row, as in
  // RefreshStatus, take the lock separately.
  CCommMutexLock guard;
  S().lastPayload = std::string(payload);
  reply.clear();
  if (Emulating()) return Simulator().Answer(payload, reply);
  CCommPort& port = DriverCommPort();
  ConfigureDriverPort();
  // Opens on demand: with the hold flag off the port was closed after the previous exchange.
  if (!port.IsOpen() && port.Open(stComm.szPort, stComm.nBaudRate) != 0) return RESULT_NO_RESPONSE;
  std::vector<char> buffer(static_cast<std::size_t>(count) + 1, '\0');
  const std::string frame = FrameCommand(payload);
  const int result = port.TransactBytes(frame.c_str(), buffer.data(), count, timeoutMs);
  if (result == 0) reply.assign(buffer.data(), static_cast<std::size_t>(count));
  // Reached after a failed exchange too, so the port does not stay open when it is not to be held.
  if (stComm.bHoldPortOpen == 0) port.Close();
  return result;
}

// Looks at the first character alone. A framed reply starts with the byte 01 and so cannot match a
// payload that starts with a letter.
bool IsEcho(const std::string& reply) {
  const std::string& payload = S().lastPayload;
  return !reply.empty() && !payload.empty() && reply[0] == payload[0];
}

// ---- Records and status ------------------------------------------------------

namespace {

// The current mode as the real instrument reported it, for [MAIN]: the
// emulation's canned modes never stand in for it.
void KeepRecord(const ModeRecord& record) {
  if (Emulating()) return;
  S().current = record;
  S().haveRecord = true;
}

}  // namespace

// A negative slot asks for the current mode; slot 3 sends "F00030FFFFFFFFFFFF". The record is
// filled when the result is 0 and otherwise stays untouched.
int ReadMode(int slot, ModeRecord* record) {
  const std::string payload =
      slot < 0 ? std::string(kCurrentModePayload) : "F" + SlotText(slot) + "0FFFFFFFFFFFF";
  std::string reply;
  int result = Transact(payload, reply, kModeReplyBytes, kRecordTimeoutMs);
  if (result == 0 && IsEcho(reply)) result = RESULT_NO_INSTRUMENT;
  if (result == 0 && !ParseModeRecord(reply, record)) result = RESULT_NO_STATUS;
  return result;
}

// Sends UV, lens and plate; the flags and time stamps of the record do not go out. Slot 3 with
// 0002, 06D6 and 06D6 sends "F00030000206D606D6".
int WriteMode(int slot, const ModeRecord& record) {
  std::string reply;
  int result = Transact("F" + SlotText(slot) + "0" + record.uv + record.lens + record.plate, reply, kModeReplyBytes,
                        kShortTimeoutMs);
  if (result == 0 && IsEcho(reply)) result = RESULT_NO_INSTRUMENT;
  return result;
}

int DeleteMode(int slot) {
  std::string reply;
  // The 1 after the slot, where ReadMode and WriteMode send 0, makes this a delete.
  int result = Transact("F" + SlotText(slot) + "1FFFFFFFFFFFF", reply, kModeReplyBytes, kRecordTimeoutMs);
  if (result == 0 && IsEcho(reply)) result = RESULT_NO_INSTRUMENT;
  return result;
}

bool IsDeviceRecord(const std::string& reply) {
  return IsReplyFrame(reply, 15, '\0') && IsHexField(reply, 11, 4);
}

// Plate and UV are set on success alone. The UV position is the character at 6, the same one
// DecodeStatus reads.
int ReadDevice(std::string& plate, char* uv) {
  std::string reply;
  int result = Transact(kDevicePayload, reply, kDeviceReplyBytes, kRecordTimeoutMs);
  if (result == 0 && IsEcho(reply)) result = RESULT_NO_INSTRUMENT;
  if (result == 0 && !IsDeviceRecord(reply)) result = RESULT_NO_STATUS;
  if (result == 0) {
    plate = reply.substr(11, 4);
    if (uv != nullptr) *uv = reply[6];
  }
  return result;
}

// Turns the two records into the status letters and the descriptor fields. A standardized mode
// with UV '0' and 06D6 for lens and plate gives D, E, O, X, X for letters 1 and 3 to 6. Letter 2
// is left alone, as SyncMode keeps it.
void DecodeStatus(const ModeRecord& mode, const std::string& device) {
  char* code = Instrument();
  const char uv = device.size() > 6 ? device[6] : '0';
  const std::string plate = device.size() >= 15 ? device.substr(11, 4) : "0000";
  Letter(code, 1) = mode.Standardized() ? 'D' : 'X';
  Letter(code, 3) = 'E';
  Letter(code, 4) = uv == '0' ? 'O' : 'I';
  Letter(code, 5) = SizeLetter(mode.lens, '0');
  Letter(code, 6) = SizeLetter(plate, 'O');
  switch (Letter(code, 6)) {
    case 'X': stComm.nApertureSize = -1; break;
    case 'L': stComm.nApertureSize = 0; break;
    case 'M': stComm.nApertureSize = 1; break;
    case 'S': stComm.nApertureSize = 2; break;
    case 'V': stComm.nApertureSize = 3; break;
    // An unlisted plate gives 'O' and keeps the previous aperture size.
    default: break;
  }
  stComm.nVSAVMode = Letter(code, 6) == 'V' ? 1 : 0;
  stComm.nUVPosition = uv == '0' ? 1 : 0;
  stComm.nSpecularComponent = 1;
  stComm.bCalibrated = Letter(code, 1) != 'X' ? 1 : 0;
}

// Reads the mode and then the device, and decodes when both are whole. On failure the status
// letters and descriptor fields keep their last values, so callers must test the result before
// they rely on them.
int RefreshStatus() {
  std::string mode;
  int result = Transact(kCurrentModePayload, mode, kModeReplyBytes, kRecordTimeoutMs);
  if (result == 0 && IsEcho(mode)) result = RESULT_NO_INSTRUMENT;
  std::string device;
  if (result == 0) {
    result = Transact(kDevicePayload, device, kDeviceReplyBytes, kRecordTimeoutMs);
    if (result == 0 && IsEcho(device)) result = RESULT_NO_INSTRUMENT;
    if (result == 0 && !IsDeviceRecord(device)) result = RESULT_NO_STATUS;
    // A mode reply starting with byte 05 is answered with a "Z" request whose reply is read and
    // dropped. The result is then a failure, whatever the device request returned.
    if (!mode.empty() && mode[0] == '\x05') {
      std::string error;
      Transact("Z", error, kErrorReplyBytes, kRecordTimeoutMs);
      result = RESULT_NO_RESPONSE;
    }
  }
  ModeRecord record;
  if (result == 0 && !ParseModeRecord(mode, &record)) result = RESULT_NO_STATUS;
  if (result == 0) {
    DecodeStatus(record, device);
    KeepRecord(record);
  }
  return result;
}

namespace {

// The empty request with its one-byte reply: 0 with the reply, the
// transaction's failure, or 110 for an echo.
int StatusRequest(std::string& reply, int timeoutMs) {
  int result = Transact("", reply, kStatusReplyBytes, timeoutMs);
  if (result == 0 && IsEcho(reply)) result = RESULT_NO_INSTRUMENT;
  return result;
}

int ChangeMode(int mode) {
  std::string reply;
  int result = StatusRequest(reply, kShortTimeoutMs);
  if (result == 0 && reply.size() != 6) result = RESULT_NO_STATUS;
  if (result == 0) {
    stComm.nMode = mode;
    CopyBoundedText(Instrument(), kStatusTextSize, reply.c_str());
  }
  return result;
}

}  // namespace

int SetTransmission() { return ChangeMode(1); }
int SetReflectance() { return ChangeMode(0); }

// Brings letter 2 into line with the wanted mode: nMode 1 with letter 'R' asks for transmission,
// nMode 0 with any other letter asks for reflectance. Then it derives the calibrated flag and
// copies the instrument's letters to the calibration status.
int SyncMode() {
  char* code = Instrument();
  int result = 0;
  const bool wantTransmission = stComm.nMode == 1 && Letter(code, 2) == 'R';
  const bool wantReflectance = stComm.nMode == 0 && Letter(code, 2) != 'R';
  if (wantTransmission || wantReflectance) {
    result = wantTransmission ? SetTransmission() : SetReflectance();
    if (Emulating()) Letter(code, 1) = wantTransmission ? 'B' : 'D';
    // Changed on success alone, so after a failure the letters still disagree with nMode and the
    // next call tries again.
    if (result == 0) Letter(code, 2) = wantTransmission ? 'T' : 'R';
  }
  if (Letter(code, 1) == 'X' || stComm.nVSAVMode == 1) {
    stComm.bCalibrated = 0;
  } else {
    stComm.bCalibrated = 1;
    S().apertureAtCalibration = stComm.nApertureSize;
  }
  CopyBoundedText(Calibration(), kStatusTextSize, Instrument());
  return result;
}

// ---- Checks ------------------------------------------------------------------

int CheckPositionsForCalibration() {
  const char* code = Instrument();
  if (stComm.nVSAVMode == 1 && code[5] == 'L') {
    MessageBoxById(IDS_TAMBERLY_LARGE_AREA_LENS, MB_OK | MB_ICONERROR);
    stComm.nVSAVMode = 0;
  }
  if (stComm.nMode == 0) return 0;
  bool specular = false;
  if (code[2] == 'E') {
    MessageBoxById(IDS_TAMBERLY_SPECULAR_ILLEGAL, MB_OK | MB_ICONERROR);
    specular = true;
  }
  if (code[5] != 'L') {
    MessageBoxById(IDS_TAMBERLY_LENS_ILLEGAL, MB_OK | MB_ICONERROR);
    return 1;
  }
  return specular ? 1 : 0;
}

// Compares the instrument with the last calibration. 0 means it still holds, 1 that the status
// failed or the calibration does not fit, and 3 or 4 that the operator declined a changed
// position.
int CheckPositions(int prompt) {
  if (RefreshStatus() != 0) return 1;
  char* code = Instrument();
  char* cal = Calibration();
  if (Letter(code, 1) == 'X') {
    Letter(cal, 1) = 'X';
    return 1;
  }
  if (stComm.nInitialization == 1) {
    const char l1 = Letter(code, 1), l2 = Letter(code, 2), l3 = Letter(code, 3), l4 = Letter(code, 4),
               l6 = Letter(code, 6);
    // While nInitialization is 1, letter 3 'E' does not go with letter 1 'C' or letter 2 'T', 'I'
    // does not go with letter 1 'D', and 'T' needs plate 'L'. Letter 4 'O' counts when warnings
    // are on.
    bool fails = (l4 == 'O' && stComm.nWarnings != 0) ||
                 (l3 == 'E' ? (l1 == 'C' || l2 == 'T') : (l3 == 'I' && l1 == 'D')) || (l2 == 'T' && l6 != 'L');
    if (stComm.nVSAVMode != 0)
      fails = fails || Letter(cal, 6) != 'V' || stComm.bCalibrated == 0;
    else
      fails = fails || Letter(cal, 6) == 'V';
    if (fails) {
      // The calibration status takes over the instrument's letters but is marked X, so a new
      // calibration is needed. Clearing nInitialization keeps this block from running again on the
      // next call.
      CopyBoundedText(cal, kStatusTextSize, code);
      if (stComm.nVSAVMode != 0 && Letter(cal, 6) == 'S') Letter(cal, 6) = 'V';
      Letter(cal, 1) = 'X';
      stComm.nInitialization = 0;
      return 1;
    }
  }
  // A changed plate ends the calibration without a question, whatever prompt and the warnings
  // setting say.
  if (Letter(cal, 6) != Letter(code, 6)) return 1;
  if (prompt == 0 || stComm.nWarnings == 0) return 0;
  if (Letter(cal, 4) != Letter(code, 4) && stComm.nInitialization == 0) {
    const unsigned id =
        Letter(cal, 3) == Letter(code, 3) ? IDS_TAMBERLY_UV_CHANGED : IDS_TAMBERLY_UV_SPECULAR_CHANGED;
    return Yes(id, MB_YESNO | MB_ICONQUESTION) ? 0 : 4;
  }
  if (Letter(cal, 3) != Letter(code, 3) && stComm.nInitialization == 0) {
    // Declining gives 4 in transmission and 3 in reflectance, while the UV question above gives 4
    // in both.
    if (!Yes(IDS_TAMBERLY_SPECULAR_CHANGED, MB_YESNO | MB_ICONQUESTION)) return stComm.nMode == 1 ? 4 : 3;
  }
  return 0;
}

// Offers a calibration once for each set of positions. With letter 1 'X' and the same four letters
// as last time it returns false without asking; a moved plate changes the letters, and the
// question comes again.
bool CheckCalibrated(const char* code) {
  (void)code;
  const char* now = Instrument();
  // Copied before Calibrate can change the status, so what is remembered is the state the operator
  // was asked about.
  const char letters[4] = {now[0], now[1], now[5], now[2]};
  char* remembered = S().checked;
  bool result = true;
  if (letters[0] == 'X') {
    if (std::equal(letters, letters + 4, remembered)) {
      result = false;
    } else {
      const unsigned ask = stComm.nMode == 1 ? IDS_TAMBERLY_CALIBRATE_TRANS : IDS_TAMBERLY_CALIBRATE_REFL;
      result = CheckPositionsForCalibration() == 0 && Yes(ask, MB_YESNO | MB_ICONQUESTION) && Calibrate() == 0;
    }
  }
  std::copy(letters, letters + 4, remembered);
  return result;
}

// Returns 0 when the positions suit transmission, 2 when a position is wrong and 6 when the status
// failed or the mode is reflectance.
int CheckTransmissionPositions() {
  if (RefreshStatus() != 0) return 6;
  const char* code = Instrument();
  if (stComm.nVSAVMode == 1 && code[5] == 'L') {
    MessageBoxById(IDS_TAMBERLY_LARGE_AREA_LENS, MB_OK | MB_ICONERROR);
    Letter(Calibration(), 6) = 'V';
    stComm.nVSAVMode = 0;
  }
  if (stComm.nMode == 0) return 6;
  if (code[2] == 'E') {
    MessageBoxById(IDS_TAMBERLY_SPECULAR_ILLEGAL, MB_OK | MB_ICONERROR);
    return 2;
  }
  if (code[5] != 'L') {
    MessageBoxById(IDS_TAMBERLY_LENS_ILLEGAL, MB_OK | MB_ICONERROR);
    return 2;
  }
  return 0;
}

// ---- Calibration -------------------------------------------------------------

namespace {

// "I0" or "I1": 0 when the reply reports the step done, else 101.
int Standardize(const char* payload) {
  std::string reply;
  const int result = Transact(payload, reply, kStandardizeReplyBytes, kLongTimeoutMs);
  if (result != 0 || !IsReplyFrame(reply, 7, 'I') || reply[6] != '1') return RESULT_NOT_CALIBRATED;
  return 0;
}

// Compares the mode wanted now with the plate of the last calibration status. VSAV mode without a
// 'V' there asks to insert the plate; a 'V' without VSAV mode asks to remove it.
unsigned WhitePrompt() {
  const bool vsavPlate = Calibration()[5] == 'V';
  if (stComm.nVSAVMode == 1) return vsavPlate ? IDS_TAMBERLY_VSAV_WHITE : IDS_TAMBERLY_INSERT_VSAV_WHITE;
  if (vsavPlate) return IDS_TAMBERLY_REMOVE_VSAV_WHITE;
  return stComm.nMode == 1 ? IDS_TAMBERLY_SPECTRALON : IDS_TAMBERLY_WHITE_TILE;
}

// Repeats the tile prompt and the "I1" request until the step succeeds or the operator stops. Only
// a return of 0 leaves the new calibration letters in the module state.
int WhiteStep() {
  for (;;) {
    if (MessageBoxById(WhitePrompt(), MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) {
      CheckPositions(0);
      return RESULT_NOT_CALIBRATED;
    }
    if (Standardize("I1") != 0) {
      // No one answering ends the retries: No is the default.
      if (Communicating() &&
          MessageBoxById(IDS_TAMBERLY_RETRY_CALIBRATION, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
        continue;
      CopyBoundedText(Calibration(), kStatusTextSize, Instrument());
      return RESULT_NOT_CALIBRATED;
    }
    // Copied before CheckPositions, which compares the instrument with this text. The old letters
    // would report a plate changed before the calibration as moved.
    CopyBoundedText(Calibration(), kStatusTextSize, Instrument());
    S().apertureAtCalibration = stComm.nApertureSize;
    if (CheckPositions(1) != 0) {
      CheckTransmissionPositions();
      // The step itself worked but the positions do not fit, so the copied status is marked X
      // again.
      Letter(Calibration(), 1) = 'X';
      stComm.bCalibrated = 0;
      return RESULT_NOT_CALIBRATED;
    }
    const char* code = Instrument();
    // PreMeasurementCheck compares letters 6 and 3 with these to see whether plate and specular
    // position are still those of the calibration.
    S().calibrated6 = code[5];
    S().calibrated3 = code[2];
    S().calibrated4 = code[3];
    return 0;
  }
}

}  // namespace

// Runs the black glass step, then the white step. Cancelling the black glass box skips that step
// alone: the result stays 0 and the white step follows.
int Calibrate() {
  int result = 0;
  if (MessageBoxById(IDS_TAMBERLY_BLACK_GLASS, MB_OKCANCEL | MB_ICONINFORMATION) == IDOK) {
    result = Standardize("I0");
    if (result == 0) result = RefreshStatus();
  }
  if (result == 0) {
    result = WhiteStep();
    // The calibrated flag follows letter 1 and not the result, because a failed white step can
    // leave an earlier calibration standing.
    if (Letter(Calibration(), 1) == 'X') {
      stComm.bCalibrated = 0;
    } else {
      stComm.bCalibrated = 1;
      // A white step that failed restarts nothing: the failure below
      // clears the date and the expiry keeps its old end.
      if (result == 0) TheCalibrationExpiration().Restart();
    }
  }
  // This refresh counts towards the result: a good white step followed by an unreadable status
  // ends as a failure and clears the date.
  const int refreshed = RefreshStatus();
  if (result == 0) result = refreshed;
  CopyBoundedText(Calibration(), kStatusTextSize, Instrument());
  if (result == 0) {
    TheCalibrationExpiration().Restart();
    return 0;
  }
  const std::string text = LoadDriverText(IDS_TAMBERLY_CALIBRATION_FAILED) + "\n" +
                           LoadDriverText(IDS_TAMBERLY_COMM_FAILURE);
  MessageBoxText(text.c_str(), MB_OK | MB_ICONERROR);
  TheCalibrationExpiration().ClearCalibrationDate();
  return result;
}

// ---- Motors ------------------------------------------------------------------

int MoveMotor(char item, const char* position) {
  std::string reply;
  const int result =
      Transact(std::string("M1") + item + position, reply, kMotorReplyBytes, kRecordTimeoutMs);
  if (result != 0 || !IsReplyFrame(reply, 14, 'M') || reply[12] != '1') return RESULT_NO_RESPONSE;
  return 0;
}

int QueryMotor(char item, std::string& position) {
  // Set first, so a failed query leaves "FFFF", which is also what the request sends in place of a
  // position.
  position = "FFFF";
  std::string reply;
  const int result = Transact(std::string("M1") + item + "FFFF", reply, kMotorReplyBytes, kRecordTimeoutMs);
  if (result != 0 || !IsReplyFrame(reply, 14, 'M')) return RESULT_NO_RESPONSE;
  // These two items report their position as four digits. The others report a code of '1' or '2'
  // at character 13, which is turned into "0000" or "0001" below.
  if (item == '2' || item == '4') {
    if (!IsHexField(reply, 8, 4)) return RESULT_NO_RESPONSE;
    position = reply.substr(8, 4);
    return 0;
  }
  const char code = reply[13];
  if (code != '1' && code != '2') return RESULT_NO_RESPONSE;
  // Item '5' counts the opposite way: code '1' is "0000" here and "0001" for the remaining items.
  if (item == '5')
    position = code == '1' ? "0000" : "0001";
  else
    position = code == '1' ? "0001" : "0000";
  return 0;
}

// ---- Measurement -------------------------------------------------------------

int ParseSpectrum(const std::string& reply, double* data, int interval) {
  if (!IsReplyFrame(reply, 11, 'H')) return RESULT_INVALID_RESPONSE;
  double measured[kMeasuredCount];
  for (int i = 0; i < kMeasuredCount; ++i) {
    const std::size_t at = 11 + 8 * static_cast<std::size_t>(i);
    if (reply.size() < at + 8) return RESULT_INVALID_RESPONSE;
    std::uint32_t bits = 0;
    for (std::size_t k = at; k < at + 8; ++k) {
      const unsigned char c = static_cast<unsigned char>(reply[k]);
      if (!std::isxdigit(c)) return RESULT_INVALID_RESPONSE;
      bits = bits * 16 + static_cast<std::uint32_t>(std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10);
    }
    float value;
    // The bits are copied and not converted; a cast would give the integer's value instead of the
    // float it encodes.
    std::memcpy(&value, &bits, sizeof value);
    // Eight valid digits can still encode no number: "7FC00000" is a NaN and is refused here.
    if (!std::isfinite(value)) return RESULT_INVALID_RESPONSE;
    measured[i] = value;
  }
  // Without an array the reply is still checked in full, and its result is reported.
  if (data == nullptr) return 0;
  if (interval == 10) {
    // At 10 nm the caller's array must hold kValueCount entries; at the other interval it needs
    // 20. Entries outside the measured range become 0.
    std::fill(data, data + kValueCount, 0.0);
    for (int i = 0; i < kMeasuredCount; ++i) data[kFirstMeasured + i] = measured[i];
  } else {
    // 20 nm: 360 + 20k nm at k, the measured 400 to 700 nm at 2..17.
    std::fill(data, data + 20, 0.0);
    // Takes every second measured value: k = 2 reads entry 0 for 400 nm, and k = 17 reads entry 30
    // for 700 nm.
    for (int k = 2; k <= 17; ++k) data[k] = measured[2 * (k - 2)];
  }
  return 0;
}

int MeasureSpectrum(double* data) {
  std::string reply;
  int result = Transact("H", reply, kMeasureReplyBytes, kLongTimeoutMs);
  if (result == 0 && IsEcho(reply)) result = RESULT_NO_INSTRUMENT;
  // A reply that begins with 'X' instead of a frame means not calibrated. It has to be caught
  // before the length and frame tests, which would report another error.
  if (result == 0 && !reply.empty() && reply[0] == 'X') result = RESULT_NOT_CALIBRATED;
  if (result == 0 && reply.size() <= 6) result = RESULT_REQUEST_FAILED;
  if (result == 0) result = ParseSpectrum(reply, data, stComm.nWavelengthInterval);
  if (result != 0) return result;
  RefreshStatus();
  // Updated after a good measurement alone, so a failed one leaves the status of the last good
  // one.
  CopyBoundedText(g_szMeasurementStatus, kStatusTextSize, Instrument());
  return 0;
}

// Refuses to measure while letter 1 of the calibration status is 'X'. The caller's status is
// written on both paths.
int MeasureOperation(double* data, char* status) {
  // With nSpare3 set the prompt is held back, and the flag stays for a later measurement.
  if (S().promptForSample && stComm.nSpare3 == 0) {
    MessageBoxById(IDS_TAMBERLY_PLACE_SAMPLE, MB_OK | MB_ICONINFORMATION);
    S().promptForSample = false;
  }
  if (Letter(Calibration(), 1) == 'X') {
    MessageBoxById(IDS_TAMBERLY_NOT_CALIBRATED, MB_OK | MB_ICONINFORMATION);
    SetCallerStatus(status, g_szMeasurementStatus);
    return RESULT_NOT_CALIBRATED;
  }
  const int measured = MeasureSpectrum(data);
  SetCallerStatus(status, g_szMeasurementStatus);
  CopyBoundedText(Calibration(), kStatusTextSize, Instrument());
  // A good measurement is followed by one more status read, whose failure becomes the result
  // although data is already filled.
  return measured != 0 ? measured : RefreshStatus();
}

// Decides before a measurement whether a calibration is due. An expired calibration or an earlier
// failure hands the caller's result back; unchanged plate and specular letters give 0; otherwise
// the operator is asked.
int PreMeasurementCheck(int result) {
  if (TheCalibrationExpiration().IsExpired()) return result;
  if (RefreshStatus() != 0) return 1;
  if (result != 0) return result;
  const char* code = Instrument();
  if (stComm.bCalibrated == 1 && code[5] == S().calibrated6 && code[2] == S().calibrated3) return 0;
  if (const int r = CheckPositionsForCalibration(); r != 0) return r;
  const unsigned ask = stComm.nMode == 1 ? IDS_TAMBERLY_CALIBRATE_TRANS : IDS_TAMBERLY_CALIBRATE_REFL;
  if (!Yes(ask, MB_YESNO | MB_ICONQUESTION)) return 1;
  result = Calibrate();
  if (result == 0) S().promptForSample = true;
  return result;
}

// The status is read first because the position check works on the letters it decodes. The caller
// gets the calibration status whatever the result.
int CalibrateOperation(char* status) {
  int result = 0;
  if (RefreshStatus() != 0) {
    result = RESULT_NO_RESPONSE;
  } else if (CheckPositionsForCalibration() != 0) {
    result = RESULT_NOT_CALIBRATED;
  } else {
    result = Calibrate();
  }
  SetCallerStatus(status, Calibration());
  return result;
}

// ---- Standardization modes ---------------------------------------------------

namespace {

// Reads the current record, walks the slots with `wanted`, writes the
// current record back to its own slot.
template <typename Wanted>
int WalkSlots(Wanted wanted) {
  ModeRecord current;
  const bool haveCurrent = ReadMode(-1, &current) == 0;
  int found = -1;
  // Ends at the first match, so the lowest fitting slot is returned, and -1 when none fits. A slot
  // that cannot be read is passed over.
  for (int slot = 0; slot < kSlotCount && found < 0; ++slot) {
    ModeRecord record;
    if (ReadMode(slot, &record) == 0 && wanted(record)) found = slot;
  }
  if (haveCurrent) {
    unsigned slot = 0;
    // A slot text that does not parse, or names a slot outside the table, is not written.
    if (std::sscanf(current.slot.c_str(), "%4X", &slot) == 1 && slot < kSlotCount)
      WriteMode(static_cast<int>(slot), current);
  }
  return found;
}

}  // namespace

// The slot must be marked standardized as well as match all three fields; an unstandardized slot
// with the same settings does not count.
int FindStandardizationMode(const std::string& uv, const std::string& lens, const std::string& plate) {
  return WalkSlots([&](const ModeRecord& r) {
    return r.Standardized() && r.uv == uv && r.lens == lens && r.plate == plate;
  });
}

int FindFreeSlot() {
  return WalkSlots([](const ModeRecord& r) { return !r.Standardized(); });
}

// ---- Port, connection, settings ----------------------------------------------

void SetTamberlyDefaults() {
  stComm = InstrumentDescriptorEx{};
  // Follows the wipe and comes before the values below, so that this instrument's own settings
  // replace the shared ones.
  SetLaterDefaults("Tamberly");
  InstrumentDescriptorEx& s = stComm;
  SetBoundedText(s.szEmulationName, "Tamberly");
  SetBoundedText(s.szInstrumentName, "Tamberly");
  SetBoundedText(s.szSerialPrefix, "QZ");
  // The later defaults give the line: "COM1:", 8 data bits, no parity, one
  // stop bit, RS-232, held open; this instrument talks at 9600 baud.
  s.nBaudRate = s.nDefaultBaudRate = 9600;
  s.nDriverRevision = 14;
  s.nReserved1 = 4;
  s.nAngleCount = 1;
  hubrix::gen3::SetWavelengthInterval(20);
  s.nStatusLength = 7;
  s.nGeometry = 0;
  s.nTriggerMode = 0;
  s.nMode = 0;
  s.bAPHASupported = s.bReflectanceSupported = s.bOverLightOverDarkSupported = s.bOJSupported = 1;
  s.bShowEmulationStatus = s.bSCESupported = s.bAssessmentsSupported = 1;
  s.bTransmissionSupported = s.bReflectanceTransmissionSupported = s.bSCISupported = 0;
  s.nCalventoID = 16;
  s.bCalventoEnabled = 1;
  s.bSerialEntryRequired = 1;
  // The leading X marks the module as not calibrated, so MeasureOperation refuses until a
  // connection or calibration has replaced it.
  for (char* text : {g_szInstrumentStatus, g_szCalibrationStatus, g_szMeasurementStatus})
    CopyBoundedText(text, kStatusTextSize, "XREILL");
}


// With the hold flag off, the open is a test of the port: it is closed again at once, and Transact
// opens it for each request.
int OpenInstrumentPort() {
  if (Emulating()) return 0;
  CDriverInterface driver;
  ConfigureDriverPort();
  driver.ConfigurePort();
  CCommPort& port = DriverCommPort();
  const int result = port.Open(stComm.szPort, stComm.nBaudRate);
  if (result == 0 && stComm.bHoldPortOpen == 0) port.Close();
  return result;
}

namespace {

void ExchangeRecordKeys(hubrix::later::CMainSection& main, ModeRecord& record, bool store) {
  struct Key {
    const char* name;
    std::string* field;
    std::size_t width;
  } keys[] = {
      {"STANDARDIZATION_MODE", &record.slot, 4},
      {"STANDARDIZATION_UV", &record.uv, 4},
      {"STANDARDIZATION_SPOT_SIZE", &record.lens, 4},
      {"STANDARDIZATION_PORT_PLATE", &record.plate, 4},
      {"STANDARDIZATION_PRIMARY_TIME_STAMP", &record.primary, 8},
      {"STANDARDIZATION_SECONDARY_TIME_STAMP", &record.secondary, 8},
  };
  for (Key& key : keys) {
    // Starts from the field's own value, which is then what a store writes. On reading, the text
    // is cut to the key's width: "0002ABCD" becomes "0002".
    std::string text = *key.field;
    main.ExchangeString(key.name, text, store);
    if (!store) *key.field = text.substr(0, key.width);
  }
}

// Writes the mode found for the stored UV, lens and plate to the instrument.
void SelectStoredMode(const ModeRecord& stored) {
  // The search ends by writing the old current record back, so the chosen mode has to be written
  // after it to be the last one set.
  const int slot = FindStandardizationMode(stored.uv, stored.lens, stored.plate);
  if (slot < 0) return;
  ModeRecord record;
  if (ReadMode(slot, &record) == 0) WriteMode(slot, record);
}

}  // namespace

// Called with withInstrument false at load and unload and true at the first real connection. The
// keys before the emulation test are exchanged in every case.
void ExchangeSettings(bool store, bool withInstrument) {
  if (withInstrument) {
    CDriverInterface driver;
    driver.ConfigurePort();
  }
  hubrix::later::CMainSection main;
  main.ExchangeInt("WARNINGS", stComm.nWarnings, store);
  main.ExchangeInt("MODE", stComm.nMode, store);
  hubrix::gen3::ExchangeHoldPortOpen(main, store);

  State& s = S();
  // The standardization keys are the real instrument's: an emulation
  // neither reads its canned modes into them nor writes them.
  if (Emulating()) return;
  if (withInstrument) {
    ModeRecord record;
    // Only a whole record of the instrument's own shape is stored.
    if (ReadMode(-1, &record) != 0) return;
    KeepRecord(record);
    // Keys missing from the file take the instrument's values.
    ExchangeRecordKeys(main, record, store);
    if (!store) SelectStoredMode(record);
    return;
  }
  // Load and unload: the file and the last record known only.
  if (store) {
    // A record read from the instrument goes before the keys kept from load. With neither, the
    // keys in the file are left alone.
    if (s.haveRecord)
      ExchangeRecordKeys(main, s.current, true);
    else if (s.haveStored)
      ExchangeRecordKeys(main, s.stored, true);
    return;
  }
  ModeRecord stored;
  // Clears the record first, so that a key missing from the file reads as empty and haveStored
  // below can tell that nothing was stored.
  stored.slot = stored.uv = stored.lens = stored.plate = "";
  stored.primary = stored.secondary = "";
  ExchangeRecordKeys(main, stored, false);
  // UV, lens and plate decide, because SelectStoredMode searches by these three; a slot or time
  // stamp alone does not count.
  s.haveStored = !stored.uv.empty() || !stored.lens.empty() || !stored.plate.empty();
  if (s.haveStored) s.stored = stored;
}

}  // namespace tamberly

using namespace tamberly;

void ExchangeInstrumentSettings(bool store) { ExchangeSettings(store, false); }

int CDriverInterface::ConfigurePort() {
  CCommPort& port = DriverCommPort();
  plat::serial::DCB dcb{};
  // Without default line settings the port is left as it is, and the result is still 0, so callers
  // learn nothing of it.
  if (port.GetDefaultDcb(&dcb) != 0) return 0;
  SetDcbLine(dcb);
  // Flow control runs by the XON and XOFF characters, 11 and 13 hexadecimal, in both directions.
  // DTR and RTS are simply held on, and CTS and DSR are not used to hold back output.
  dcb.SetFlag(plat::serial::kDcbOutX, true);
  dcb.SetFlag(plat::serial::kDcbInX, true);
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.XonLim = 20;
  dcb.XoffLim = 140;
  dcb.SetDtrControl(plat::serial::kDtrControlEnable);
  dcb.SetRtsControl(plat::serial::kRtsControlEnable);
  dcb.SetFlag(plat::serial::kDcbOutxCtsFlow, false);
  dcb.SetFlag(plat::serial::kDcbOutxDsrFlow, false);
  dcb.SetFlag(plat::serial::kDcbDsrSensitivity, false);
  dcb.SetFlag(plat::serial::kDcbNull, false);
  dcb.SetFlag(plat::serial::kDcbAbortOnError, false);
  dcb.EvtChar = '\r';
  dcb.EofChar = 0;
  port.SetDcb(dcb);
  return 0;
}

// Asks for a missing serial number, opens the port, reads the status, applies the stored mode once
// and offers a calibration. Declining the calibration does not fail the connection: the result
// stays 0 with the status marked uncalibrated.
int CDriverInterface::Connect(char* status) {
  hubrix::gen3::BeginConnect();
  if (stComm.szSerialNumber[0] == '\0') {
    // A refused entry leaves the serial number empty: no profile, and the
    // expiry kept in the driver's own INI.
    RunSerialNumberEntry(stComm.szSerialNumber, kModelName, kSerialPrefix);
  }
  if (!Emulating()) ShowProgress(kModelName, "Attempting to communicate with the spectrophotometer...");
  int result = OpenInstrumentPort();
  if (result == 0) result = RefreshStatus();
  if (result == 0) {
    UpdateProgress("Initializing driver...");
    // The stored mode goes to the real instrument at its first connection
    // (an emulated connection leaves that to it).
    if (!S().instrumentPartDone && !Emulating()) {
      // Set before the exchange, so that one which fails is not tried again at the next
      // connection.
      S().instrumentPartDone = true;
      ExchangeSettings(false, true);
    }
    for (;;) {
      // Read anew in each round, since the operator may have moved a plate while the retry
      // question was up.
      result = RefreshStatus();
      if (result != 0) break;
      SyncMode();
      if (CheckCalibrated(Calibration())) break;
      // No one answering ends the retries: Cancel is the default.
      if (MessageBoxById(IDS_TAMBERLY_RETRY_CALIBRATION, MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) != IDOK)
        break;
    }
    CopyBoundedText(Calibration(), kStatusTextSize, Instrument());
  }
  SetCallerStatus(status, stComm.szSerialNumber);
  if (result == 0) {
    // An emulated connection counts as communicating but not as connected.
    g_bConnected = Emulating() ? 0 : 1;
    stComm.bCommunications = 1;
  }
  // Comes after the result is settled: a real connection that failed ends with the offer to
  // emulate.
  if (g_bConnected == 0 && !Emulating()) hubrix::gen3::OfferEmulation();
  CloseProgress();
  return result;
}

CInstrumentInterface* CreateDriverInterface() { return new CDriverInterface; }

// Prepares the instrument for a profile and then asks the base form. A refusal for a wrong plate
// or a full slot table returns 0, with *out left at 0 and the reason in text.
int TamberlyIsConfiguredToProfile(int* out, char* text) {
  // Not configured until the base form says so: every path, emulated or
  // refused, answers the caller's out value.
  if (out != nullptr) *out = 0;
  g_bConfiguredToProfile = 1;
  RefreshStatus();
  auto put = [text](const char* message) {
    if (text != nullptr) CopyBoundedText(text, kProfileTextSize, message);
  };
  // 'X' is the letter DecodeStatus gives plate 06D6, the 1.75 inch plate.
  if (Letter(Instrument(), 6) != 'X') {
    put("Calvento requires the 1.75 inch port plate be in place to create a profile.  Please put the 1.75 inch "
        "plate on the instrument.");
    return 0;
  }
  ModeRecord wanted;
  wanted.uv = "0002";
  wanted.lens = "06D6";
  wanted.plate = "06D6";
  int slot = FindStandardizationMode(wanted.uv, wanted.lens, wanted.plate);
  // A slot that already holds this mode is preferred; a free one is taken when there is none, so
  // no standardized mode is overwritten.
  if (slot < 0) slot = FindFreeSlot();
  if (slot < 0) {
    put("Unable to set the instrument into the correct mode for Calvento.  Please use the instrument control panel "
        "to set the instrument to Calibrated UV, 1.75 Inch Aperture, 1.75 Inch Lens mode.");
    return 0;
  }
  if (const int r = WriteMode(slot, wanted); r != 0) return r;
  CDriverInterface driver;
  return driver.IsConfiguredToProfile(out, 0);
}
