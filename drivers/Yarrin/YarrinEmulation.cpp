// The Yarrin driver's emulated instrument: reflectance calibrated per
// specular setting, transmission calibrated, the canned measurements.
#include <cstring>

#include "Yarrin.h"
#include "YarrixFamily.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"

namespace hubrix::yarrix::nearinfrared {
namespace {

char g_szWord[kStatusLength + 1] = "CRIOS";
bool g_bTransmissionCalibrated = true;
bool g_bIncludedCalibrated = true;  // reflectance, specular component included
bool g_bExcludedCalibrated = true;  // reflectance, specular component excluded

bool SpecularExcluded() { return stComm.nSpecularComponent == 1; }

// Both letters are rewritten from stComm, whatever the word held, so a setting changed since the
// last answer shows in the next one. With nSpecularComponent 1 and nUVPosition 1, "CRIOS" becomes
// "CREOS".
void SetOpticsLetters() {
  g_szWord[2] = SpecularExcluded() ? 'E' : 'I';
  g_szWord[3] = stComm.nUVPosition != 0 ? 'O' : 'I';
}

char ReflectanceLetter() { return g_bIncludedCalibrated ? 'C' : g_bExcludedCalibrated ? 'D' : 'X'; }

}  // namespace

void ResetEmulation() {
  std::strcpy(g_szWord, kInitialStatus);
  g_bTransmissionCalibrated = g_bIncludedCalibrated = g_bExcludedCalibrated = true;
  ResetCannedMeasurements();
}

// Writes the driver's raw status, not g_szWord. SyncInstrumentMode calls it after a successful
// switch and has already set the mode letter itself.
void EmulateModeSwitch(int mode) {
  if (mode == 1) g_szRawStatus[0] = 'B';
  else g_szRawStatus[0] = SpecularExcluded() ? 'D' : 'C';
}

int EmulateReply(const char* command, char* reply, std::size_t size) {
  if (reply == nullptr || size == 0) return RESULT_FAILED;
  const bool transmission = InTransmission();
  // The cases below write letters by index; in a shorter word they would land behind the
  // terminator and be lost.
  if (std::strlen(g_szWord) < kStatusLength) std::strcpy(g_szWord, kInitialStatus);
  // A null command reads as '\0' and so takes the default branch.
  switch (command != nullptr ? command[0] : '\0') {
    case 'b':
    case 'c':
      g_szWord[0] = command[0] == 'b' ? 'B' : 'C';
      if (!transmission) (SpecularExcluded() ? g_bExcludedCalibrated : g_bIncludedCalibrated) = true;
      else if (!SpecularExcluded()) g_bTransmissionCalibrated = true;
      SetOpticsLetters();
      return EmulatedAnswer(reply, size, g_szWord);
    case 'm':
      SetOpticsLetters();
      NextCannedMeasurement(g_szWord, reply, size);
      return RESULT_OK;
    case 'o':
    case 't':
    case 's': {
      const bool toTransmission = command[0] == 't' || (command[0] == 's' && transmission);
      if (command[0] != 's') {
        // Starting again from the initial word drops the 'L' that an earlier 's' left in the lens
        // position.
        std::strcpy(g_szWord, kInitialStatus);
        g_szWord[1] = toTransmission ? 'T' : 'R';
      } else {
        // The aperture size must agree with the lens letter: PostProcessStatus also derives 0 from
        // 'L'. With nUVPosition 1 and the specular component included, "CRIOS" is answered as
        // "CRIOL".
        g_szWord[4] = 'L';
        stComm.nApertureSize = 0;
      }
      SetOpticsLetters();
      // Set last, because the copy of the initial word above overwrites the calibration letter
      // too.
      g_szWord[0] = toTransmission ? (g_bTransmissionCalibrated ? 'B' : 'X') : ReflectanceLetter();
      return EmulatedAnswer(reply, size, g_szWord);
    }
    default:
      return EmulatedAnswer(reply, size, "H00000");
  }
}

}  // namespace hubrix::yarrix::nearinfrared
