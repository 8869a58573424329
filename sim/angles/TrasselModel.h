// A simulated Trassel: a four-angle spectrophotometer that measures three
// angle blocks, on a serial line of single-letter commands.
//
//   "v"    1 line: the version text (SetVersion, default "M1.0.10-T")
//   "R"    1 line: the 4-character serial number; "u" (busy) the first N
//          times (SetBusyReplies)
//   "X"    1 line: the identity (SetIdentity, default "T4X1")
//   "S"    3 lines: the status line three times
//   "C"    white calibration: status character 0 becomes '1'; 1 line: the
//          status line
//   "B"    black calibration: the same with character 1
//   "1" CR a measurement: 27 lines, three blocks (see AngleModel)
//   "P"    the measurement taken at the instrument: 27 lines, the same form
// Any other byte is ignored.
#pragma once
#include "AngleModel.h"

namespace hubrix::sim {

class TrasselModel : public AngleModel {
 public:
  static constexpr int kBlocks = 3;
  TrasselModel();
  ~TrasselModel() override;

 protected:
  std::optional<std::string> NextCommand(std::string& pending) override;
  std::string Answer(const std::string& command) override;
};

}  // namespace hubrix::sim
