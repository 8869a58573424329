/*
 * Cuts the incoming bytes into commands in NextCommand and builds the reply text for each in
 * Answer, while version, identity, status, calibration and measurement lines come from the
 * AngleModel base.
 */
#include "TrasselModel.h"

namespace hubrix::sim {

TrasselModel::TrasselModel() : AngleModel("M1.0.10-T", "T417", "T4X1") {}
// The line's handler calls this part's Answer: the line stops before it goes.
TrasselModel::~TrasselModel() { peer_.Stop(); }

std::optional<std::string> TrasselModel::NextCommand(std::string& pending) {
  if (pending.empty()) return std::nullopt;
  const char c = pending[0];
  if (c == '1') {
    if (pending.size() < 2) return std::nullopt;  // its CR is on its way
    // A '1' measures only with a CR right behind it: of "1v" the '1' goes alone as an empty
    // command and the 'v' stays for the next call.
    const bool measure = pending[1] == '\r';
    pending.erase(0, measure ? 2 : 1);
    return measure ? std::string("1\r") : std::string();
  }
  pending.erase(0, 1);
  switch (c) {
    case 'v': case 'R': case 'X': case 'S': case 'C': case 'B': case 'P':
      return std::string(1, c);
    default:
      return std::string();
  }
}

std::string TrasselModel::Answer(const std::string& command) {
  const std::string line = status_ + "\n";
  switch (command[0]) {
    case 'v':
      return version_ + "\n";
    case 'R':
      return SerialLocked();
    case 'X':
      return identity_ + "\n";
    case 'S':
      return line + line + line;
    case 'C':
      CalibrateLocked(0, whiteCount_);
      // Reads status_ afresh, since `line` was built before the calibration.
      return status_ + "\n";
    case 'B':
      CalibrateLocked(1, blackCount_);
      return status_ + "\n";
    default:  // "1\r", "P"
      return MeasurementLocked(kBlocks);
  }
}

}  // namespace hubrix::sim
