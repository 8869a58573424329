// KelbrookUV's instrument simulator: answers every command while the driver
// emulates an instrument.  It keeps its own 16-digit status, the index of
// the next canned measurement, a UV level and one calibrated flag for each
// of the two modes (status position 2 '0' and '1').
#pragma once
#include <string>

class CInstrumentSimulator {
 public:
  static constexpr int kMaxUVLevel = 9999;

  CInstrumentSimulator();

  // The reply to `command` (its first token, split at space, CR and LF,
  // selects); 0, or 1 for a command it does not know (after a message box
  // naming it; the reply is empty).
  //   "S", "L"      the status
  //   "C", "B"      position 0 '1'; then, in mode '0' or '1', position 1
  //                 '1' and that mode calibrated; the status as it was
  //                 before position 1 changed
  //   "I"           position 1 '1'; the status
  //   "M"           the next canned measurement, cycling
  //   "R", "X"      "XA0691" (one serial number: an emulated connection
  //                 passes its serial-number check)
  //   "V"           "XA1234"
  //                 ("v", the firmware-version request, is not known: an
  //                 emulated GetFirmwareVersion shows the message and is 1)
  //   "T0", "T1"    mode '0' / '1'; positions 0 and 1 '1' when that mode
  //                 is calibrated, else '9'; the status
  //   "E0", "E1"    position 3 '0' / '1'; the status
  //   "J"           specular included: position 3 '0'; the status
  //   "K"           specular excluded: position 3 '1' and the UV level
  //                 as 4 digits in positions 7 to 10; the status
  //   "UV00dddd", "UV01dddd"
  //                 the UV level lowered / raised by dddd, kept within
  //                 0..9999; empty
  int Answer(const char* command, std::string& reply);

  const std::string& Status() const { return m_status; }
  int UVLevel() const { return m_nUVLevel; }
  void Reset();

 private:
  std::string m_status;
  int m_nNextMeasurement = 0;
  int m_nUVLevel = 500;
  bool m_bCalibrated[2] = {false, false};
};

// The module's simulator.
CInstrumentSimulator& TheInstrumentSimulator();
