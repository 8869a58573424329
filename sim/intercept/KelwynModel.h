// A simulated instrument of the line-reply family, in two forms:
//
// Kelwyn (also Kelbrook): one-character commands, no terminator; every reply
// ends CR LF.
//   "S"  the 16-digit status (18 bytes)       "R"  the serial number (6 + CR LF)
//   "1"  "10" (10 nm interval)                "2"  "20"
//   "M"  the 308-byte measurement: the status, CR LF; 40 percent values
//        "%6.2f" joined by ',' six to a line (four on the seventh), each line
//        ending CR LF; a line of one check character.
// Kelgard: commands end CR ("S\r", "R\r", "M\r"); replies end with '>'.
//   "S"  status, CR LF, '>'                   "R"  serial number, CR LF, '>'
//   "M"  the 422-byte measurement: status, CR LF; values "%8.3f" joined by
//        ", " with CR LF after every sixth and after the last; the check
//        character, CR LF, '>'.
// Any other byte (Kelwyn) or line (Kelgard) gets no answer; a stray CR or LF
// is ignored.
//
// Check character: 0 minus the sum of the bytes before it (305 for Kelwyn,
// 418 for Kelgard), modulo 256; 32 is added when that is below 32.
#pragma once
#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "ModelLine.h"

namespace hubrix::sim {

class KelwynModel {
 public:
  enum class Form { Kelwyn, Kelgard };
  static constexpr int kSteps = 40;  // 360 nm to 750 nm in 10 nm steps
  using Values = std::array<double, kSteps>;  // percent

  explicit KelwynModel(Form form = Form::Kelwyn);
  bool Create(std::string_view portName = {}) { return line_.Create(portName); }
  std::string TerminalPath() const { return line_.TerminalPath(); }
  ModelLine& Line() { return line_; }
  Form GetForm() const { return form_; }

  void SetSerialNumber(std::string serial);  // default "CB0417"
  void SetStatus(std::string status);        // default "1100000000000000"
  // Values of the following measurements; default DefaultValues().
  void SetMeasurement(const Values& percent);
  static Values DefaultValues();  // a smooth curve, 5 to 95 percent, two decimals

  int Measurements() const;
  // The last interval command ('1' or '2'; 0 before any).
  char Interval() const;

  static std::size_t ReplyLength(Form form) { return form == Form::Kelwyn ? 308 : 422; }
  // The measurement reply for a status and values.
  static std::string MeasurementReply(Form form, const std::string& status, const Values& percent);
  // The check character over the first `count` bytes of `text` (bytes past
  // its end count as 0).
  static char CheckCharacter(std::string_view text, std::size_t count);

 private:
  std::optional<ModelCommand> Take(std::string& pending) const;
  std::string Answer(const ModelCommand& command);

  const Form form_;
  mutable std::mutex m_;
  std::string serial_ = "CB0417";
  std::string status_ = "1100000000000000";
  Values values_;
  int measurements_ = 0;
  char interval_ = 0;
  ModelLine line_;  // last
};

}  // namespace hubrix::sim
