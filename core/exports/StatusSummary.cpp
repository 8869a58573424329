// The six-letter status summary of the common first-generation status line.
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"

namespace {

// Character `i` of a status line, or NUL past its end.
char At(const char* s, int i) {
  for (int k = 0; k < i; ++k) {
    if (s[k] == '\0') return '\0';
  }
  return s[i];
}

char Pick(char c, const char* codes, const char* letters, char otherwise) {
  for (int i = 0; codes[i] != '\0'; ++i) {
    if (codes[i] == c) return letters[i];
  }
  return otherwise;
}

}  // namespace

void SummarizeStatus(const char* raw, char* summary) {
  const char c0 = At(raw, 0), c1 = At(raw, 1), c2 = At(raw, 2), c3 = At(raw, 3);
  char calibration = 'X';
  if (c0 == '1' && c1 == '1') {
    if (c2 != '0' && c2 != '2') {
      calibration = 'B';  // transmission
    } else if (c2 == '2') {
      calibration = 'C';  // haze
    } else {
      calibration = c3 == '1' ? 'D' : 'C';  // reflectance, specular excluded / included
    }
  }
  summary[0] = calibration;
  summary[1] = Pick(c2, "02", "RH", 'T');
  summary[2] = c3 == '0' ? 'I' : 'E';
  summary[3] = Pick(At(raw, 4), "01", "IO", 'P');
  summary[4] = Pick(At(raw, 5), "0123", "LMSV", 'E');
  summary[5] = Pick(At(raw, 6), "0123", "LVMS", 'E');
  summary[6] = '\0';
  stComm.bCalibrated = calibration != 'X' ? 1 : 0;
}
