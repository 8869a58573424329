// The Brevan dispatcher with its connection, status, calibration and
// measurement exchanges.
#include <cstring>
#include <string>

#include <plat/rc.h>

#include "Brevan.h"
#include "BrevanIds.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "text/TextHelpers.h"
#include "panel/ControlPanel.h"
#include "panel/MessageBox.h"
#include "panel/MsgDlg.h"
#include "serial/PortRoutines.h"
#include "serial/SerialPort.h"
#include "settings/CalibrationExpiry.h"

namespace brevan {

namespace {

// Turns operation codes into exchanges with the instrument and keeps what they yield in shared
// state. A status byte is decoded into the digits of g_szRawStatus, BuildStatusSummary turns those
// into letters, and TrackSetting loads the stores when the lens or specular digit has changed.
// Calibration measures black and then white energies into g_brevan, from which Measure computes
// reflectance. COMM_INIT comes first: it settles emulation, connects and loads the calibration
// that later operations rely on.
constexpr std::size_t kSerialLength = 12;
// Both values carry the position in bits 2 and 3, where the status byte has it: 4 is position 1,
// included, and 8 is position 2, excluded.
constexpr unsigned char kSpecularIncluded = 4;
constexpr unsigned char kSpecularExcluded = 8;

// Emulation as decided at the last connect.
bool g_emulationDecided = false;
bool g_emulationLatched = false;
// First three summary letters the pre-measure check saw last.
char g_lastPreMeasure[4] = "";

void AdjustPortSettings(plat::serial::DCB& dcb) {
  dcb.SetFlag(plat::serial::kDcbNull, false);  // NUL bytes are data here
  dcb.XonLim = 30;
  dcb.XoffLim = 30;
  dcb.EofChar = '>';
}

// Everything the driver resets at library start and at every connect, but
// the port settings, which the INI and the setters choose.
void ApplyInstrumentDefaults() {
  SetBoundedText(stComm.szEmulationName, kModelName);
  SetBoundedText(stComm.szInstrumentName, kModelName);
  stComm.nDriverRevision = 7;
  stComm.nAngleCount = 1;
  // 360 to 750 in steps of 10 makes the 40 values of kSteps; the visible range starts at index 4,
  // which is 400 nm.
  stComm.nStartingWavelength = 360;
  stComm.nEndingWavelength = 750;
  stComm.nWavelengthInterval = 10;
  stComm.nWavelengthCount = kSteps;
  stComm.nVisibleCount = kChannels;
  stComm.nStartingVisible = kFirstChannelIndex;
  stComm.nGeometry = 1;
  stComm.nStatusLength = 1;
  stComm.nTriggerMode = 0;
  stComm.nUVPosition = 0;
  stComm.nVSAVMode = 0;
  stComm.nUploadMode = 0;
  stComm.nDownloadMode = 0;
  stComm.nOJReference = 0;
  for (std::int32_t* flag :
       {&stComm.bCalibrationFailureModeSupported, &stComm.bAPHASupported, &stComm.bReflectanceSupported,
        &stComm.bTransmissionSupported, &stComm.bReflectanceTransmissionSupported,
        &stComm.bOverLightOverDarkSupported, &stComm.bOJSupported, &stComm.bShowEmulationStatus,
        &stComm.bSCESupported, &stComm.bSCISupported, &stComm.bAssessmentsSupported}) {
    *flag = 1;
  }
  for (std::int32_t* flag : {&stComm.bWorklistSupported, &stComm.bHazeSupported, &stComm.bSpecularComponentRequired,
                             &stComm.bCalventoEnabled, &stComm.bLightLevelTestSupported, &stComm.nCalventoID}) {
    *flag = 0;
  }
  stComm.nDefaultBaudRate = 19200;
  stComm.nCommPortType = 1;
  stComm.szSerialPrefix[0] = '\0';
  // Only '1' in characters 0 and 1 counts as calibrated, so the driver starts out uncalibrated.
  std::strcpy(g_szRawStatus, "0000000000000000");
  std::strcpy(g_szMeasurementStatus, "XRIIS");
  std::strcpy(g_szStatusSummary, "XRIIS");

  g_port.SetTerminator('>');
  // Drops the CR LF before the prompt. QueryStatus accepts a reply of exactly one byte, so two
  // leftover bytes would make each status reply too long.
  g_port.SetTrimBeforeTerminator(2);
  g_port.SetAdjustSettings(&AdjustPortSettings);
}

void ApplyPortDefaults() {
  SetBoundedText(stComm.szPort, "COM1:");
  stComm.nBaudRate = 19200;
  stComm.byByteSize = 8;
  stComm.byParity = 0;
  stComm.byStopBits = 0;
}

// Character 0 tells of the white calibration, 1 of the black, 2 holds the mode, 3 specular, 5 the
// lens and 6 the aperture. In 3, 5 and 6 a '9' marks an illegal position.
bool Raw(int i, char c) { return g_szRawStatus[i] == c; }

// After a status query: a change of lens or specular position makes another
// setting current, whose settings and energies are loaded.
void TrackSetting() {
  const char lens = g_szRawStatus[5];
  const char specular = g_szRawStatus[3];
  if (lens == g_brevan.lens && specular == g_brevan.specular) return;
  // The digits are stored before the loads because they name the setting whose stores are read.
  g_brevan.lens = lens;
  g_brevan.specular = specular;
  LoadSettings();
  LoadCalibrationEnergies();
  // LoadCalibrationEnergies has just set characters 0 and 1, so the summary built while decoding
  // no longer fits.
  BuildStatusSummary(g_szMeasurementStatus);
}

// A reply that begins with the command's letter and goes on: the line
// looped the command back.  (A single byte is a status byte, whatever it is.)
bool IsLoopedBack(const std::string& reply, char command) { return reply.size() > 1 && reply[0] == command; }

int Question(unsigned textId) { return MessageBoxById(textId, MB_YESNO | MB_ICONQUESTION); }

unsigned NotCalibratedQuestion() { return stComm.nMode == 1 ? IDS_NOT_CAL_TRANSMISSION : IDS_NOT_CAL_REFLECTANCE; }

// Returns whether measuring may go on.
bool PreMeasureCheck(const char* summary, bool force) {
  // The letters are copied first because CheckPosition and Calibrate rebuild g_szStatusSummary,
  // which callers pass in. What is remembered is thus the state before any calibration.
  char seen[4] = {};
  std::memcpy(seen, summary, 3);
  bool goOn = true;
  // Only an uncalibrated state needs action. When nCalibrationRequestState is not 0 the question
  // is left out and calibration starts at once.
  if (summary[0] == 'X') {
    if (!force && std::strncmp(seen, g_lastPreMeasure, 3) == 0) {
      goOn = false;  // asked about this state already
    } else if (CheckPosition() != RESULT_OK) {
      goOn = false;
    } else if (stComm.nCalibrationRequestState == 0 && Question(NotCalibratedQuestion()) != IDYES) {
      goOn = false;
    } else {
      // The result does not change the answer; Measure itself refuses to work without calibrated
      // energies.
      Calibrate();
    }
  }
  std::memcpy(g_lastPreMeasure, seen, sizeof seen);
  return goOn;
}

int LoadCalibrationState() {
  // Comes first because the lens and specular digits it brings decide which setting is loaded and
  // validated.
  const int result = QueryStatus();
  if (result == RESULT_OK) {
    LoadSettings();
    ValidateCalibrationData();
    LoadCalibrationEnergies();
  }
  return result;
}

void SyncMode() {
  const char digit = stComm.nMode == 1 ? '1' : '0';
  // A mode other than 0 or 1 never matches the digit and ends up as reflectance: with nMode 5 the
  // comparison is against '5', and both nMode and the digit become 0.
  if (g_szRawStatus[2] != '0' + stComm.nMode) {
    stComm.nMode = stComm.nMode == 1 ? 1 : 0;
    g_szRawStatus[2] = digit;
  }
  BuildStatusSummary(g_szStatusSummary);
  std::strcpy(g_szMeasurementStatus, g_szStatusSummary);
}

int SelectMode(int mode) {
  // Before a connect the mode is only noted; SyncMode carries it into the raw status once the
  // instrument answers.
  if (!stComm.bCommunications) {
    stComm.nMode = mode;
    return RESULT_OK;
  }
  // The raw digit and nMode must change together and before CheckPosition: the summary is built
  // from the digit, while the position rules and the setting's name go by nMode.
  g_szRawStatus[2] = mode == 1 ? '1' : '0';
  stComm.nMode = mode;
  if (CheckPosition() != RESULT_OK) return RESULT_OK;
  // TrackSetting watches the lens and specular digits only, so a change of mode has to load its
  // settings here.
  LoadSettings();
  int result = ValidateCalibrationData();
  if (result == RESULT_OK) LoadCalibrationEnergies();
  BuildStatusSummary(g_szStatusSummary);
  if (!PreMeasureCheck(g_szStatusSummary, true)) result = RESULT_FAILED;
  return result;
}

int Initialize(char* text) {
  const InstrumentDescriptor chosen = stComm;
  ApplyInstrumentDefaults();
  // The port the INI or the setters chose stays.
  std::memcpy(stComm.szPort, chosen.szPort, sizeof stComm.szPort);
  stComm.nBaudRate = chosen.nBaudRate;
  stComm.byByteSize = chosen.byByteSize;
  stComm.byParity = chosen.byParity;
  stComm.byStopBits = chosen.byStopBits;
  // ApplyInstrumentDefaults has just set bShowEmulationStatus to 1, so at a connect bEmulationMode
  // alone decides.
  g_emulationLatched = stComm.bEmulationMode && stComm.bShowEmulationStatus;
  g_emulationDecided = true;
  // No raw digit equals '\0', so the next status query loads the setting even if the instrument
  // has not moved since the last connect.
  g_brevan.lens = g_brevan.specular = '\0';

  int result = ProbeInstrumentPort();
  if (result != RESULT_OK) return result;
  result = ConnectInstrument();
  if (result != RESULT_OK) return result;
  result = QuerySerialNumber(text);
  if (result != RESULT_OK) return result;
  if (!Emulating()) {
    result = LoadCalibrationState();
    if (result != RESULT_OK) return result;
  }
  // Has to precede PreMeasureCheck: a calibration started there offers a retry, and checks the
  // transmission positions in CalibrationCheck, only while this is set.
  stComm.bCommunications = 1;
  result = QueryStatus();
  if (result != RESULT_OK) return result;
  SyncMode();
  // The answer is not used: a connect succeeds even when the operator declines to calibrate.
  PreMeasureCheck(g_szStatusSummary, true);
  return RESULT_OK;
}

int MeasureOperation(double* data, char* text) {
  int result = RESULT_OK;
  // A calibrated setting needs only its position checked. Otherwise PreMeasureCheck checks the
  // position and offers a calibration; if that is declined, Measure ends with
  // RESULT_NOT_CALIBRATED.
  if (stComm.bCalibrated) {
    result = CheckPosition();
    if (result != RESULT_OK) return result;
  } else {
    PreMeasureCheck(g_szStatusSummary, true);
  }
  result = ValidateCalibrationData();
  if (result != RESULT_OK) return result;
  result = Measure(data);
  if (result != RESULT_OK) return result;
  BuildStatusSummary(g_szMeasurementStatus);
  CopyText(text, g_szMeasurementStatus);
  return RESULT_OK;
}

int PreMeasureOperation(char* text) {
  if (CCalibrationExpiry().IsExpired()) return RESULT_OK;
  int result = CheckPosition();
  if (result == RESULT_OK && g_szStatusSummary[0] == 'X') {
    result = Question(NotCalibratedQuestion()) == IDYES ? Calibrate() : RESULT_FAILED;
  }
  CopyText(text, g_szStatusSummary);
  return result;
}

// A calibration step: the prompt, the energy read and, on failure, the retry
// question, which defaults to No so that a run without an operator ends.
template <class Step>
int CalibrationStep(unsigned promptId, unsigned retryId, Step measure) {
  // The loop ends when the energy is accepted, when the operator answers No, or at once and
  // without a question when communications are not up. A Yes shows the placing prompt again before
  // the next read.
  for (;;) {
    MessageBoxById(promptId, MB_OK | MB_ICONINFORMATION);
    const int result = measure();
    if (result == RESULT_OK) {
      BuildStatusSummary(g_szStatusSummary);
      return RESULT_OK;
    }
    if (!stComm.bCommunications) return result;
    if (MessageBoxById(retryId, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
      BuildStatusSummary(g_szStatusSummary);
      return result;
    }
  }
}

int WithText(int result, char* text, const char* source) {
  // Callers pass the operation itself as `result` and a status buffer as `source`. The buffer is
  // read only here, after the operation has rebuilt it, so the text shows the new state.
  CopyText(text, source);
  return result;
}

}  // namespace

bool Emulating() {
  // A change of the emulation flags after a connect waits for the next COMM_INIT, so a session
  // cannot switch between the line and canned replies halfway.
  if (g_emulationDecided) return g_emulationLatched;
  return stComm.bEmulationMode && stComm.bShowEmulationStatus;
}

void CopyText(char* text, const char* source) { CopyBoundedText(text, kTextSize, source); }

}  // namespace brevan

// Applies the defaults a connect applies and adds what a connect leaves alone: the port settings,
// the hold flag, the emulation's state and the panel to run.
void SetInstrumentDefaults() {
  using namespace brevan;
  ApplyInstrumentDefaults();
  ApplyPortDefaults();
  stComm.bHoldPortOpen = 1;
  ResetEmulation();
  SetControlPanelRunner(&RunBrevanControlPanel);
}

namespace brevan {

// ---- Status -------------------------------------------------------------------

void DecodeStatusByte(unsigned char status) {
  // Bits 0 and 1 are the lens, bits 2 and 3 the specular position, which counts only when bit 4 is
  // set. 153 gives lens 1 and position 2, so characters 5 and 3 both become '1'.
  const int lens = status & 3;
  g_szRawStatus[5] = lens == 3 ? '9' : static_cast<char>('0' + lens);
  char specular = '0';
  // With the bit clear, specular stays '0', included. With it set, positions 0 and 3 are illegal
  // and give '9'.
  if ((status & 0x10) != 0) {
    const int position = (status >> 2) & 3;
    specular = position == 1 ? '0' : position == 2 ? '1' : '9';
  }
  g_szRawStatus[3] = specular;
  // The aperture is not in the status byte; its digit comes from the descriptor.
  const int aperture = stComm.nApertureSize;
  g_szRawStatus[6] = aperture >= 0 && aperture <= 2 ? static_cast<char>('0' + aperture) : '9';
  BuildStatusSummary(g_szMeasurementStatus);
}

// Besides writing the letters it updates nSpecularComponent, nApertureSize and bCalibrated, so it
// has to run after each change of the raw digits. Raw digits 1101000 give "DREILL": 'D' stands for
// calibrated reflectance with specular excluded, 'C' for other calibrated states and 'X' for
// uncalibrated.
void BuildStatusSummary(char* summary) {
  const char* r = g_szRawStatus;
  char first = 'X';
  if (r[0] == '1' && r[1] == '1') first = r[2] == '0' && r[3] == '1' ? 'D' : 'C';
  summary[0] = first;
  summary[1] = r[2] == '0' ? 'R' : 'T';
  summary[2] = r[3] == '0' ? 'I' : 'E';
  stComm.nSpecularComponent = r[3] == '0' ? 0 : 1;
  summary[3] = r[4] == '0' ? 'I' : r[4] == '1' ? 'O' : 'P';
  auto area = [](char c) { return c == '0' ? 'L' : c == '1' ? 'S' : c == '2' ? 'V' : 'E'; };
  summary[4] = area(r[5]);
  summary[5] = area(r[6]);
  // An illegal digit leaves the size as it was.
  if (r[6] >= '0' && r[6] <= '2') stComm.nApertureSize = r[6] - '0';
  summary[6] = '\0';
  stComm.bCalibrated = first != 'X' ? 1 : 0;
}

int QueryStatus() {
  int result = ExchangeStatus("I", 5000);
  if (result == RESULT_OK) {
    const std::string& reply = g_lastReply.bytes;
    if (IsLoopedBack(reply, 'I')) {
      result = RESULT_NO_INSTRUMENT;
    } else if (reply.size() == 1) {
      DecodeStatusByte(static_cast<unsigned char>(reply[0]));
    } else {
      result = RESULT_NO_STATUS;  // no status byte, or more than one
    }
  }
  // Runs after a failed query too. The digits are then the old ones, so it loads something only if
  // the setting was reset before, as Initialize does.
  TrackSetting();
  return result;
}

// ---- Connection ------------------------------------------------------------

int ConnectInstrument() {
  if (stComm.nSpare4 == 1) OpenConnectDialog(kModelName);
  int result = RESULT_RETRY;
  // Each try may itself transfer the command g_nAttempts times. With the 3 that ReadHead sets, a
  // silent instrument gets up to 12 commands.
  for (int tries = 0; tries < 4; ++tries) {
    result = ExchangeStatus("I", 5000);
    if (result == RESULT_OK) {
      const std::string& reply = g_lastReply.bytes;
      if (IsLoopedBack(reply, 'I')) {
        result = RESULT_NO_INSTRUMENT;
      } else if (reply.empty() || reply[0] == 'N' || reply[0] == 'u' || (reply.size() > 1 && reply[1] == 'X')) {
        // Such an answer counts as not ready, and the loop tries again.
        result = RESULT_REQUEST_FAILED;
      }
    }
    if (result == RESULT_OK) break;
    if (g_pConnectDlg != nullptr && g_pConnectDlg->Cancelled()) break;
  }
  if (result == RESULT_OK) {
    // The loop only tested the reply; this query decodes a status byte and loads the setting that
    // belongs to it.
    result = QueryStatus();
    BuildStatusSummary(g_szStatusSummary);
  }
  // Reached however the loop ended, so the dialog does not outlive the attempt. A true answer from
  // it overrides even a good connection.
  if (CloseConnectDialog()) return RESULT_NO_RESPONSE;
  return result;
}

int QuerySerialNumber(char* text) {
  int result = ExchangeLine("R", 25000);
  if (result != RESULT_OK) return result;
  if (!g_lastReply.bytes.empty() && g_lastReply.bytes[0] == 'u') {  // busy: asked once more
    result = ExchangeLine("R", 5000);
    if (result != RESULT_OK) return result;
  }
  const std::string serial = g_lastReply.bytes;
  if (IsLoopedBack(serial, 'R')) return RESULT_NO_INSTRUMENT;
  // The length must match exactly; the emulated "123456XL0691" has these 12 characters.
  if (serial.size() != kSerialLength) return RESULT_BAD_SERIAL;
  CopyText(text, serial.c_str());
  SetBoundedText(stComm.szSerialNumber, serial.c_str());
  result = QueryStatus();
  BuildStatusSummary(g_szStatusSummary);
  return result;
}

// ---- Positions and calibration -----------------------------------------------

int CheckPosition() {
  if (QueryStatus() != RESULT_OK) return RESULT_FAILED;
  BuildStatusSummary(g_szStatusSummary);
  // Reflectance is allowed in any position. Transmission needs the large lens and specular not
  // excluded, and both messages can appear in one call.
  if (stComm.nMode != 1) return RESULT_OK;
  int result = RESULT_OK;
  if (Raw(3, '1')) {
    MessageBoxById(IDS_ILLEGAL_SPECULAR, MB_OK | MB_ICONERROR);
    result = RESULT_FAILED;
  }
  if (!Raw(5, '0')) {
    MessageBoxById(IDS_ILLEGAL_LENS, MB_OK | MB_ICONERROR);
    result = RESULT_FAILED;
  }
  return result;
}

int CalibrationCheck() {
  if (QueryStatus() != RESULT_OK) return RESULT_FAILED;
  if (!Raw(0, '1')) {
    g_szStatusSummary[0] = 'X';
    return RESULT_FAILED;
  }
  // The query rebuilds g_szMeasurementStatus, not this summary, so the letter dates from the last
  // time a caller built it. Callers therefore build g_szStatusSummary beforehand.
  if (g_szStatusSummary[0] == 'X') return RESULT_FAILED;
  if (stComm.nMode != 1 || !stComm.bCommunications) return RESULT_OK;
  return Raw(5, '0') && Raw(6, '0') && Raw(3, '0') ? RESULT_OK : RESULT_FAILED;
}

int Calibrate() {
  // Neither '9' counts as calibrated, so only measurements accepted in this run can bring back the
  // '1's.
  g_szRawStatus[0] = g_szRawStatus[1] = '9';
  // Black comes first because MeasureEnergy compares the white energies with the black ones just
  // measured.
  if (ValidateCalibrationData() == RESULT_OK && RunBlackCalibration() == RESULT_OK) RunWhiteCalibration();
  const bool calibrated = Raw(0, '1') && Raw(1, '1');
  if (calibrated) {
    StoreCalibrationDate();
    StoreBlackEnergies();
    StoreWhiteEnergies();
    CCalibrationExpiry().Restart();
  } else {
    // A calibration that did not succeed leaves the stored calibration of
    // the setting as it was, and the driver goes on with it: what a
    // half-done run measured is dropped.
    LoadCalibrationEnergies();
  }
  BuildStatusSummary(g_szStatusSummary);
  return calibrated ? RESULT_OK : RESULT_FAILED;
}

int RunBlackCalibration() {
  return CalibrationStep(IDS_PLACE_BLACK_TRAP, IDS_NOT_BLACK_CALIBRATED, [] { return MeasureEnergy(COMM_BLACKCAL); });
}

int RunWhiteCalibration() {
  const bool transmission = stComm.nMode == 1;
  const int result = CalibrationStep(transmission ? IDS_PLACE_WHITE_TRANSMIT : IDS_PLACE_WHITE_TILE,
                                     IDS_NOT_CALIBRATED_RETRY, [transmission] {
                                       return MeasureEnergy(transmission ? COMM_CALIBRATE_TRANSMIT : COMM_CALIBRATE);
                                     });
  if (result != RESULT_OK) return result;
  if (CalibrationCheck() != RESULT_OK && CheckPosition() != RESULT_OK) {
    g_szStatusSummary[0] = 'X';
    return RESULT_FAILED;
  }
  return RESULT_OK;
}

int MeasureEnergy(int kind) {
  SendWithPayload(g_brevan.mechanicalOffset);
  ClearReply();
  const int result = ExchangeBlock(25000);
  if (result != RESULT_OK) return result;
  const Samples samples = DecodeSamples(reinterpret_cast<const unsigned char*>(g_lastReply.bytes.data()));
  const bool black = kind == COMM_BLACKCAL;
  // A single one of the 1000 samples outside the range refuses the block: 1501 in a black one,
  // 9999 or 45001 in a white one.
  const int low = black ? 0 : 10000;
  const int high = black ? 1500 : 45000;
  char& flag = g_szRawStatus[black ? 1 : 0];
  for (std::uint16_t s : samples) {
    if (s < low || s > high) {
      flag = '9';
      return black ? RESULT_NOT_BLACK_CALIBRATED : RESULT_NOT_CALIBRATED;
    }
  }
  Energies energies{};
  if (!ConvertEnergies(samples, g_brevan.pulses, energies)) {
    flag = '9';
    return RESULT_CALIBRATION_DATA_INVALID;
  }
  if (!black && !WhiteAboveBlack(g_brevan.black, energies)) {
    flag = '9';  // no reflectance can be made of these
    return RESULT_NOT_CALIBRATED;
  }
  (black ? g_brevan.black : g_brevan.white) = energies;
  // Flag and energies are set only after all the tests, so a refused block leaves the earlier
  // energies in g_brevan and marks them with '9'.
  flag = '1';
  return RESULT_OK;
}

int Measure(double* data) {
  if (data == nullptr) return RESULT_FAILED;
  // Energies of a setting that is not calibrated make no reflectance.
  if (!Raw(0, '1') || !Raw(1, '1')) return RESULT_NOT_CALIBRATED;
  if (g_brevan.showWarnings) {
    const std::string question = TextWith(IDS_APERTURE_PLATE, AreaName(g_brevan.lens));
    if (MessageBoxText(question.c_str(), MB_YESNO) != IDYES) return RESULT_DECLINED;
  }
  const int result = ExchangeBlock(25000);
  if (result != RESULT_OK) return result;
  const Samples samples = DecodeSamples(reinterpret_cast<const unsigned char*>(g_lastReply.bytes.data()));
  Energies energies{};
  if (!ConvertEnergies(samples, g_brevan.pulses, energies)) return RESULT_CALIBRATION_DATA_INVALID;
  double values[kSteps];
  if (!ComputeReflectance(values, energies, g_brevan.black, g_brevan.white, g_brevan.tiles)) {
    return RESULT_NOT_CALIBRATED;
  }
  g_brevan.sample = energies;
  // `data` needs room for 40 doubles and is written only on success.
  std::memcpy(data, values, sizeof values);
  return RESULT_OK;
}

int SetSpecular(int position) {
  std::string command = "C";
  command += static_cast<char>(position);
  const int result = ExchangeStatus(command, 25000);
  if (result != RESULT_OK) return result;
  const std::string& reply = g_lastReply.bytes;
  if (IsLoopedBack(reply, 'C')) return RESULT_NO_INSTRUMENT;
  if (reply.size() != 1) return RESULT_NO_STATUS;
  // Decoding sets this again from the new specular digit. The energies of the new position are not
  // loaded here; the next status query sees the changed digit and loads them.
  stComm.nSpecularComponent = 0;
  DecodeStatusByte(static_cast<unsigned char>(reply[0]));
  return Raw(3, '9') ? RESULT_REQUEST_FAILED : RESULT_OK;
}

int ReportInstrumentErrors() {
  // Judges the digits as the last status left them and asks the instrument nothing.
  if (!Raw(3, '9') && !Raw(5, '9') && !Raw(6, '9')) return RESULT_OK;
  std::string report = Text(IDS_ERROR_CONDITIONS) + "\n\n";
  if (Raw(3, '9')) report += Text(IDS_ILLEGAL_SPECULAR) + "\n";
  if (Raw(5, '9')) report += Text(IDS_ILLEGAL_LENS) + "\n";
  if (Raw(6, '9')) report += Text(IDS_ILLEGAL_APERTURE) + "\n";
  report += std::string(g_szRawStatus) + "\n\n" + Text(IDS_PRINT_DIAGNOSTICS);
  // There is nothing to print: the answer only closes the report.
  MessageBoxText(report.c_str(), MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2);
  return RESULT_OK;
}

// ---- The dispatcher ------------------------------------------------------------

}  // namespace brevan

int ReadHead(int operation, double* data, int* argument, char* text) {
  using namespace brevan;
  (void)argument;
  // Set anew on each call because COMM_INSTRSTATUS lowers it.
  g_nAttempts = 3;
  ClearReply();
  switch (operation) {
    case COMM_INIT:
      return Initialize(text);
    case COMM_STATUS: {
      const int result = QueryStatus();
      return WithText(result, text, g_szMeasurementStatus);
    }
    case COMM_TRANSMIT:
    case COMM_REFLECT: {
      const int result = SelectMode(operation == COMM_TRANSMIT ? 1 : 0);
      return WithText(result, text, g_szStatusSummary);
    }
    case COMM_CALIBRATE:
    case COMM_CALIBRATE_TRANSMIT: {
      // An emulated calibration only sets the flags, with no prompts and nothing stored.
      if (Emulating()) {
        g_szRawStatus[0] = g_szRawStatus[1] = '1';
        BuildStatusSummary(g_szStatusSummary);
        return WithText(RESULT_OK, text, g_szStatusSummary);
      }
      const int position = CheckPosition();
      if (position != RESULT_OK) return WithText(position, text, g_szStatusSummary);
      return WithText(Calibrate(), text, g_szStatusSummary);
    }
    case COMM_MEASURE:
      return MeasureOperation(data, text);
    case COMM_CLOSE:
      // The port is given back; the next exchange opens it again.
      g_port.Close();
      return RESULT_OK;
    case COMM_CALCHECK:
      // Answers from the remembered white flag without an exchange.
      return Raw(0, '1') ? RESULT_OK : RESULT_NOT_CALIBRATED;
    case COMM_BLACKCAL:
      // A black or white step run alone changes only the energies in memory; storing them and the
      // date is left to Calibrate.
      return WithText(RunBlackCalibration() == RESULT_OK ? RESULT_OK : RESULT_FAILED, text, g_szStatusSummary);
    case COMM_HEADSYNC:
      return ConnectInstrument();
    case COMM_SPECULAR_INCLUDED:
    case COMM_SPECULAR_EXCLUDED: {
      const int result = SetSpecular(operation == COMM_SPECULAR_INCLUDED ? kSpecularIncluded : kSpecularExcluded);
      // The text here is the raw digits, not the summary letters.
      if (result == RESULT_OK) CopyText(text, g_szRawStatus);
      return result;
    }
    case COMM_STATUS_REFRESH: {
      QueryStatus();
      BuildStatusSummary(g_szStatusSummary);
      const int result = CalibrationCheck();
      return WithText(result, text, g_szStatusSummary);
    }
    case COMM_CALSTATUS: {
      const int result = QueryStatus();
      BuildStatusSummary(g_szStatusSummary);
      return WithText(result, text, g_szStatusSummary);
    }
    case COMM_PREMEASCHECK:
      return PreMeasureOperation(text);
    case COMM_INSTRSTATUS: {
      // One unanswered transfer is enough to give up.
      g_nAttempts = 1;
      const int result = QueryStatus();
      return WithText(result, text, g_szRawStatus);
    }
    case COMM_ERRORREPORT:
      return ReportInstrumentErrors();
    case COMM_WHITECAL:
      return WithText(RunWhiteCalibration() == RESULT_OK ? RESULT_OK : RESULT_FAILED, text, g_szStatusSummary);
    default:
      return RESULT_OK;
  }
}
