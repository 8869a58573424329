// A simulated Ostile: a four-angle spectrophotometer with a sample memory
// and a work list, on a serial line of single-letter commands.
//
//   "v"        1 line: the version text (default "M0.0.33-A")
//   "R"        1 line: the 6-character serial number; "u" (busy) first N times
//   "X", "Y"   1 line: the identity (SetIdentity), "1"
//   "K"        1 line: "43"
//   "S"        4 lines: "OK", the status line, "W<whites>", "K<blacks>"
//   "C", "B"   white / black calibration, then the 4 lines of "S"
//   "M" or "1" CR  a measurement of 36 lines (four blocks, see AngleModel);
//              the firmware takes "1" CR when the third number of its
//              version text (split at 'M', '.' and '-'; a missing number
//              counts 0) is below 32, else "M"; the other form is logged
//              and never answered
//   "P"        the measurement taken at the instrument, 36 lines
//   "n", "W", "U"  the stored sample (SetStoredSample) in 161 lines: its
//              name, its 160 values one a line, and when it has a date the
//              last four values two a line followed by a date line and a
//              time line; every line ends CR LF
//   "Z"        no reply
//   "E"        1 line: "1" when the instrument takes a work list, else "0"
//   "H" CR, "J" CR  work list off / on; 1 line "OK"
//   "L", "I", "O", "Q"  followed by a text up to its CR: the work-list name,
//              a work-list item, texts; no reply (Texts() lists them)
#pragma once
#include <array>

#include "AngleModel.h"

namespace hubrix::sim {

class OstileModel : public AngleModel {
 public:
  static constexpr int kBlocks = 4;
  static constexpr int kStoredValues = 160;
  struct StoredSample {
    std::string name = "STORED-1";
    std::array<double, kStoredValues> percent{};
    std::string date, time;  // both empty: no date
  };

  OstileModel();
  ~OstileModel() override;

  static std::string MeasureCommandFor(std::string_view version);
  void SetStoredSample(StoredSample sample);
  void SetWorklistCapable(bool capable);
  bool WorklistOn() const;
  // The texts received with "L", "I", "O" and "Q": the letter, then the text
  // with its CR.
  std::vector<std::string> Texts() const;

 protected:
  std::optional<std::string> NextCommand(std::string& pending) override;
  std::string Answer(const std::string& command) override;

 private:
  std::string StoredSampleLocked() const;
  StoredSample stored_;
  bool worklistCapable_ = true;
  bool worklistOn_ = false;
  std::vector<std::string> texts_;
};

}  // namespace hubrix::sim
