// The Yarrix driver's emulated instrument: the status word it keeps, the
// calibration flags of the two modes and the canned measurements.
#include <cstring>

#include "Yarrix.h"
#include "YarrixFamily.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"

namespace hubrix::yarrix::reference {
namespace {

// Plays the instrument from memory: commands b, c, o, t and s change g_szWord and answer with it,
// m lays it over a canned measurement. SetInstrumentDefaults first calls ResetEmulation, then
// hands EmulateReply on to the command policy. Mode and optics settings are not kept here but read
// from stComm at each command, so a change there shows in the next answer.
char g_szWord[kStatusLength + 1] = "CRIOS";
bool g_bReflectanceCalibrated = true;
bool g_bTransmissionCalibrated = true;

void SetOpticsLetters() {
  g_szWord[2] = stComm.bSCESupported ? 'E' : 'I';
  g_szWord[3] = stComm.nUVPosition != 0 ? 'O' : 'I';
}

void ResetShortWord() {
  if (std::strlen(g_szWord) < kStatusLength) std::strcpy(g_szWord, kInitialStatus);
}

}  // namespace

void ResetEmulation() {
  std::strcpy(g_szWord, kInitialStatus);
  g_bReflectanceCalibrated = true;
  g_bTransmissionCalibrated = true;
  ResetCannedMeasurements();
}

int EmulateReply(const char* command, char* reply, std::size_t size) {
  if (reply == nullptr || size == 0) return RESULT_FAILED;
  const bool transmission = InTransmission();
  switch (command != nullptr ? command[0] : '\0') {
    case 'b':
    case 'c':
      ResetShortWord();
      // The letter follows the command, the flag set next follows the mode in stComm.
      g_szWord[0] = command[0] == 'b' ? 'B' : 'C';
      (transmission ? g_bTransmissionCalibrated : g_bReflectanceCalibrated) = true;
      SetOpticsLetters();
      return EmulatedAnswer(reply, size, g_szWord);
    case 'm':
      SetOpticsLetters();
      NextCannedMeasurement(g_szWord, reply, size);
      return RESULT_OK;
    case 'o':
    case 't': {
      const bool toTransmission = command[0] == 't';
      // Starts over from the initial word, so the lens letter is the initial one again. With
      // transmission calibrated, nUVPosition 0 and no SCE support, t gives "BTII" and that lens
      // letter.
      std::strcpy(g_szWord, kInitialStatus);
      g_szWord[1] = toTransmission ? 'T' : 'R';
      SetOpticsLetters();
      const bool calibrated = toTransmission ? g_bTransmissionCalibrated : g_bReflectanceCalibrated;
      g_szWord[0] = calibrated ? (toTransmission ? 'B' : 'C') : 'X';
      return EmulatedAnswer(reply, size, g_szWord);
    }
    case 's':
      ResetShortWord();
      g_szWord[4] = 'L';
      stComm.nApertureSize = 0;
      SetOpticsLetters();
      if (transmission) g_szWord[0] = g_bTransmissionCalibrated ? 'B' : 'X';
      else g_szWord[0] = g_bReflectanceCalibrated ? 'C' : 'X';
      return EmulatedAnswer(reply, size, g_szWord);
    default:
      // Also answers the wake-up, r and v. "H12345" neither starts with 'u' nor has 'X' second, so
      // ConnectInstrument accepts it.
      return EmulatedAnswer(reply, size, "H12345");
  }
}

}  // namespace hubrix::yarrix::reference
