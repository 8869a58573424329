// A simulated hand-held instrument of the Halset family (models Halwin and
// Halsey) as its drivers meet it: short ASCII commands and numbered
// parameter registers on a serial line, plus a binary wake-up frame.
//
// Lines end with CR.  Some lines act at once, the others are only held
// until a line "g" runs them ("g" runs the line before it):
//   at once:  "<addr>i"      register read: two decimal digits, CR LF
//             "174173i"      serial number: the high and the low byte as
//                            two hexadecimal tokens "%2.2X\r\n%2.2X\r\n"
//             "v"            the version: 20 characters, CR LF
//             "xhvizljd"     opens register writing ...
//             "<hh><addr>l0" ... writes hexadecimal value hh to addr ...
//             "lm"           ... and closes it again
//             ""             (a CR alone, key "cr") wakes the line; no answer
//   with "g": "m"            measurement: 668 characters (below)
//             "1k"           trigger: the instrument waits for its key; when
//                            the operator presses it, the key notice
//                            (Halwin "k4\r\n", Halsey "k") and then the
//                            measurement
//             "22y"          calibration mode (see SetOperator)
//             "p"            prepares the instrument for remote work
// Other lines get no answer.  Register addresses are three hexadecimal
// digits, either case; "004" holds the calibration state (3 = calibrated),
// "19b" the aperture (0 small, 1 medium, 2 large).
//
// Wake-up frame: 0x01 0xAA, a length byte, that many payload bytes and a
// check byte; payload 0x70 is answered with 0x06.  Check byte: leading
// 0x01, 0x02 and 0x06 bytes skipped, then from 0 each byte: rotate left by
// one bit, exclusive or with the byte (the intercept model's CheckByte and
// CommandFrame build such frames).  A frame with a wrong check byte, or
// another payload, gets no answer.
//
// Measurement text, exactly 668 characters: one header line, then one line
// per 10 nm from 400 nm to 700 nm, "NNNnm S" and the percent value, then
// the trailing lines (averages by default); the header is padded with
// blanks to the full length.
//
// Command keys in Line().Commands(): "wake", "bad-frame", "r<addr>",
// "serial", "v", "w<addr>" (a write taken), "m", "1k", "22y", "p",
// "g" (nothing to run), "cr" (a CR alone).  Echo, silence, short or replaced replies and
// delays come from Line().
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ModelLine.h"

namespace hubrix::sim {

class HalsetInstrument {
 public:
  enum class Model { kHalwin, kHalsey };
  // What the operator does once the instrument is in calibration mode.
  enum class Operator {
    kCalibratesNow,    // calibrated before the next status read
    kCalibratesLater,  // calibrated at the n-th status read (SetOperator)
    kNever,            // never calibrates
  };

  static constexpr int kSteps = 31;  // 400 nm to 700 nm
  static constexpr std::size_t kMeasurementLength = 668;
  using Values = std::array<double, kSteps>;  // percent

  explicit HalsetInstrument(Model model = Model::kHalwin);
  bool Create(std::string_view portName = {}) { return line_.Create(portName); }
  std::string TerminalPath() const { return line_.TerminalPath(); }
  ModelLine& Line() { return line_; }

  // Registers (address as three hexadecimal digits, either case).
  void SetRegister(std::string_view address, int value);
  int Register(std::string_view address) const;
  // A register that ignores writes (a set-up that cannot take its value).
  void SetReadOnly(std::string_view address, bool readOnly = true);
  void SetSerialRegisters(int high, int low);  // default 0x12, 0x34
  void SetVersion(std::string text);           // 20 characters expected

  void SetMeasurement(const Values& percent);  // default DefaultValues()
  // The lines after the 700 nm line, without line ends.
  void SetTrailingLines(std::vector<std::string> lines);
  static Values DefaultValues();
  std::string MeasurementText() const;

  void SetOperator(Operator op, int readsUntilCalibrated = 2);
  // The operator presses the key this long (scaled ms) after the trigger
  // command; nullopt: never.  The measurement follows `measureMs` later.
  // `splitMs` > 0: the key notice's first character comes alone, the rest
  // that much later (a notice the line delivers in two parts).
  void SetKeyPress(std::optional<std::uint32_t> afterMs, std::uint32_t measureMs = 200, std::uint32_t splitMs = 0);
  std::string KeyNotice() const;

  int Wakes() const;
  int Measurements() const;  // direct and triggered
  bool InCalibrationMode() const;

 private:
  std::optional<ModelCommand> Take(std::string& pending);
  std::string Answer(const ModelCommand& command);
  std::string MeasurementLocked() const;

  const Model model_;
  mutable std::mutex m_;
  std::map<std::string, int> registers_;
  std::map<std::string, bool> readOnly_;
  int high_ = 0x12, low_ = 0x34;
  std::string version_;
  Values values_;
  std::vector<std::string> trailing_;
  Operator operator_ = Operator::kCalibratesNow;
  int readsUntilCalibrated_ = 2, statusReads_ = 0;
  bool calibrating_ = false, writing_ = false;
  std::string held_;  // the line "g" would run
  std::optional<std::uint32_t> keyAfterMs_ = 1000;
  std::uint32_t measureMs_ = 200;
  std::uint32_t splitMs_ = 0;
  int wakes_ = 0, measurements_ = 0;
  ModelLine line_;  // last
};

}  // namespace hubrix::sim
