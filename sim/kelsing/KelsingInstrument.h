// A simulated one-angle instrument of the Kelsing line as its driver meets
// it at 2400 baud: one-letter commands ended by CR, each answered by one
// line, CR, and the prompt ">".
//
//   "r"  the serial number (six characters)               key "r"
//   "s"  the status: five letters                          "s"
//        1 calibration ('X' not calibrated), 2 mode ('R'/'T'),
//        3 specular ('I'/'E'), 4 UV filter ('I' out, 'O' in place),
//        5 lens ('L', 'S', 'M')
//   "v"  the firmware version                              "v"
//   "o"  reflectance mode: the new status                  "o"
//   "t"  transmission mode: the new status                 "t"
//   "c"  calibrate in reflectance: the new status          "c"
//   "b"  calibrate in transmission: the new status         "b"
//   "m"  measure: 147 characters, the status, ",,", then   "m"
//        20 values "%6.2f," (percent, 360 nm to 740 nm in
//        20 nm steps; lines end after every fifth value) --
//        no CR before its end
// A calibration is refused (status letter 1 'X') when SetRefuseCalibration
// asks for it, when the command does not match the mode ("c" in
// transmission, "b" in reflectance) or, in reflectance, with the UV filter
// in place.  Changing the lens or the filter keeps the calibration; a mode
// change loses it.  Other lines are answered "?".
#pragma once
#include <array>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ModelLine.h"

namespace hubrix::sim {

class KelsingInstrument {
 public:
  static constexpr int kValues = 20;
  static constexpr std::size_t kMeasurementLength = 147;
  using Values = std::array<double, kValues>;  // percent

  KelsingInstrument();
  bool Create(std::string_view portName = {}) { return line_.Create(portName); }
  std::string TerminalPath() const { return line_.TerminalPath(); }
  ModelLine& Line() { return line_; }

  void SetSerial(std::string serial);  // six characters expected
  void SetVersion(std::string version);
  // Status letters 3, 4, 5 (the instrument's switches and lens).
  void SetSpecular(char letter);
  void SetFilter(char letter);
  void SetLens(char letter);
  void SetCalibrated(bool calibrated);
  void SetRefuseCalibration(bool refuse);
  std::string Status() const;

  // The values of every measurement; QueueValues gives the next ones
  // (first in, first used) before the standing values apply again.
  void SetValues(const Values& percent);
  void QueueValues(const Values& percent);
  static Values DefaultValues();
  int Measurements() const;

 private:
  std::optional<ModelCommand> Take(std::string& pending);
  std::string Answer(const ModelCommand& command);
  std::string MeasurementLocked();

  mutable std::mutex m_;
  std::string serial_ = "204711", version_ = "KS 2.07";
  std::string status_ = "XRIIL";
  bool refuse_ = false;
  Values values_;
  std::deque<Values> queued_;
  int measurements_ = 0;
  ModelLine line_;  // last
};

}  // namespace hubrix::sim
