// The dispatcher the family's members share; each hands over what it does
// its own way in a Member.
#include "YarrixFamily.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "instrument/CommandTransaction.h"
#include "serial/SerialPort.h"

namespace hubrix::yarrix {
namespace {

// Routes an operation code to the family's shared transactions or to the function a Member
// supplies for it. Dispatch first sets the attempts and clears the reply, so no operation starts
// with what the last one left. Status operations read the instrument and then copy one of the
// shared status words into text, also when the read failed, so the caller then gets the letters
// last stored. The letter checks send nothing themselves.
int StatusInto(const Member& member, char* text, const char* status) {
  const int result = member.readStatus();
  CopyText(text, status);
  return result;
}

// With the raw word "XRIIL" and no checkedStatus, COMM_CALCHECK gives RESULT_NOT_CALIBRATED while
// COMM_TRANSCHECK gives RESULT_OK.
int CheckStatusLetter(const Member& member, const char* text, std::size_t position, char letter, int hit) {
  const char* status = member.checkedStatus != nullptr ? member.checkedStatus(text) : g_szRawStatus;
  return CheckLetter(status, position, letter, hit);
}

}  // namespace

int Dispatch(const Member& member, int operation, double* data, int* argument, char* text) {
  g_nAttempts = 3;
  ClearReply();
  if (member.own != nullptr) {
    // An empty result passes the operation on to the switch; a returned RESULT_OK still ends it
    // here.
    if (const auto result = member.own(operation, data, argument, text)) return *result;
  }
  switch (operation) {
    case COMM_INIT:
      return member.initialize(text);
    case COMM_RESET:
      if (stComm.bCommunications || !member.resetNeedsConnection) return QuerySerialNumber(text);
      CopyText(text, " ");
      return RESULT_OK;
    case COMM_STATUS:
      return StatusInto(member, text, g_szMeasurementStatus);
    case COMM_VERSION:
      return QueryVersion(text);
    case COMM_TRANSMIT:
      return member.switchMode(1, text);
    case COMM_REFLECT:
      return member.switchMode(0, text);
    // The code does not choose the mode: calibrate is not told which of the two came in.
    case COMM_CALIBRATE:
    case COMM_CALIBRATE_TRANSMIT:
      return member.calibrate(text);
    case COMM_MEASURE:
      return member.measure(data, text);
    case COMM_CLOSE:
      if (member.beforeClose != nullptr) member.beforeClose();
      g_port.Close();
      stComm.bCommunications = 0;
      return RESULT_OK;
    case COMM_CALCHECK:
      return CheckStatusLetter(member, text, 0, 'X', RESULT_NOT_CALIBRATED);
    case COMM_TRANSCHECK:
      return CheckStatusLetter(member, text, 1, 'T', RESULT_FAILED);
    case COMM_UVCHECK:
      return CheckStatusLetter(member, text, 3, 'O', RESULT_FAILED);
    case COMM_COLDRESET:
      return QueryIdString(text);
    case COMM_HEADSYNC:
      return ConnectInstrument();
    case COMM_SET_INTERVAL:
      return SetInterval(argument, member.firstNm);
    case COMM_STATUS_REFRESH: {
      int result = member.readStatus();
      // The comparison may put 'X' into the summary, so the text is copied after it, whatever the
      // result.
      if (result == RESULT_OK && member.compareCalibrationState != nullptr) result = member.compareCalibrationState();
      CopyText(text, g_szStatusSummary);
      return result;
    }
    case COMM_CALSTATUS:
      CopyText(text, g_szStatusSummary);
      return RESULT_OK;
    case COMM_PREMEASCHECK:
      return member.preMeasureCheck();
    case COMM_INSTRSTATUS:
      // One attempt for this read only; the next call of Dispatch sets three again.
      g_nAttempts = 1;
      return StatusInto(member, text, g_szRawStatus);
    default:
      return RESULT_OK;
  }
}

}  // namespace hubrix::yarrix
