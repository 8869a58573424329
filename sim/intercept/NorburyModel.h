// A simulated instrument of the Norbury line: framed ASCII commands ending
// ":\r\n", framed replies "*" + payload + checksum + ":\r\n".
//
// A command is read up to ":\r\n"; leading '*' and the trailing '*' and blank
// padding are dropped ("B1R0****:\r\n" is "B1R0").  Understood:
//   "B1R0"      black calibration: the 20-character status record with 'B'
//               at 2 (and 'E' at 8 when failing)
//   "W1E0"      white calibration: the frame of the 40 white-tile values
//               ('E' at 8 when failing)
//   "M<d>@<d>"  measurement: the frame of the 40 measured values (366 bytes)
// Anything else, the empty wake-up "*:\r\n" among it, is answered "?\r\n".
//
// A value frame's payload: the status record, CR LF, then eight lines of
// five values "%07.3f," each ending CR LF.  The checksum, "%4.4X", is the
// low 16 bits of the sum of the payload's bytes, each a signed 8-bit value.
#pragma once
#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "ModelLine.h"

namespace hubrix::sim {

class NorburyModel {
 public:
  static constexpr int kSteps = 40;  // 360 nm to 750 nm
  using Values = std::array<double, kSteps>;  // percent
  static constexpr std::size_t kFrameLength = 366;

  NorburyModel();
  bool Create(std::string_view portName = {}) { return line_.Create(portName); }
  std::string TerminalPath() const { return line_.TerminalPath(); }
  ModelLine& Line() { return line_; }

  // The 20-character status record; default "INR000xxxx1xxxxs2.10".
  void SetStatusRecord(std::string record);
  std::string StatusRecord() const;
  // Character 0 of the record: 'E' specular excluded, 'I' included.
  void SetSpecularExcluded(bool excluded);
  // Calibrations answer with 'E' at 8.
  void SetCalibrationFails(bool fails);
  void SetWhiteValues(const Values& percent);  // default DefaultWhite()
  void SetMeasurement(const Values& percent);  // default DefaultValues()
  static Values DefaultWhite();   // 86 to 94 percent
  static Values DefaultValues();  // 5 to 95 percent

  int BlackCalibrations() const;
  int WhiteCalibrations() const;
  int Measurements() const;

  // "*" + payload + checksum + ":\r\n".
  static std::string Frame(std::string_view payload);
  static std::string Checksum(std::string_view payload);
  // The payload of a value frame.
  static std::string ValuesPayload(const std::string& record, const Values& percent);

 private:
  std::optional<ModelCommand> Take(std::string& pending) const;
  std::string Answer(const ModelCommand& command);

  mutable std::mutex m_;
  std::string record_ = "INR000xxxx1xxxxs2.10";
  bool fails_ = false;
  Values white_, values_;
  int black_ = 0, whiteCount_ = 0, measurements_ = 0;
  ModelLine line_;  // last
};

}  // namespace hubrix::sim
