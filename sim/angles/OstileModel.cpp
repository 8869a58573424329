/*
 * Gives the shared angle model the command set of one instrument. NextCommand decides where a
 * command ends, by its first letter, and Answer then looks at that letter again to build the
 * reply, so a new command has to be added to both. The version string matters beyond its own
 * query, as it decides which measuring command gets an answer. Stored samples and the worklist
 * switch are kept here under the base class's lock.
 */
#include "OstileModel.h"

#include <cstdio>

#include "plat/number.h"

namespace hubrix::sim {

OstileModel::OstileModel() : AngleModel("M0.0.33-A", "OS0417", "OSX406") {
  for (int i = 0; i < kStoredValues; ++i) stored_.percent[static_cast<std::size_t>(i)] = 20.0 + 0.25 * i;
}

// The line's handler calls this part's Answer: the line stops before it goes.
OstileModel::~OstileModel() { peer_.Stop(); }

// Finds the third number of the version. In "M0.0.33-A" the leading "M" gives an empty part, which
// is skipped; then come 0, 0 and 33, and as 33 is not below 32 the command is "M". A third number
// of 31 would give "1\r". Parts that start with a letter are not counted.
std::string OstileModel::MeasureCommandFor(std::string_view version) {
  int found = 0;
  std::size_t i = 0;
  while (i < version.size()) {
    std::size_t end = version.find_first_of("M.-", i);
    if (end == std::string_view::npos) end = version.size();
    const std::string_view part = version.substr(i, end - i);
    if (!part.empty() && part[0] >= '0' && part[0] <= '9') {
      int number = 0;
      for (char c : part) {
        // Stopping above 100000 keeps the number far from overflow, however many digits follow.
        if (c < '0' || c > '9' || number > 100000) break;
        number = number * 10 + (c - '0');
      }
      if (++found == 3) return number < 32 ? "1\r" : "M";
    }
    i = end + 1;
  }
  return "1\r";  // missing numbers count 0
}

void OstileModel::SetStoredSample(StoredSample sample) {
  std::lock_guard lock(m_);
  stored_ = std::move(sample);
}
void OstileModel::SetWorklistCapable(bool capable) {
  std::lock_guard lock(m_);
  worklistCapable_ = capable;
}
bool OstileModel::WorklistOn() const {
  std::lock_guard lock(m_);
  return worklistOn_;
}
std::vector<std::string> OstileModel::Texts() const {
  std::lock_guard lock(m_);
  return texts_;
}

std::optional<std::string> OstileModel::NextCommand(std::string& pending) {
  if (pending.empty()) return std::nullopt;
  const char c = pending[0];
  switch (c) {
    case 'L': case 'I': case 'O': case 'Q': {
      const std::size_t cr = pending.find('\r');
      if (cr == std::string::npos) return std::nullopt;  // the text is still coming
      std::string command = pending.substr(0, cr + 1);
      pending.erase(0, cr + 1);
      return command;
    }
    case '1': case 'H': case 'J': {
      // The next byte decides. If it is not CR, only the first byte is dropped and the next is
      // looked at afresh: "1v" gives an empty command and then "v".
      if (pending.size() < 2) return std::nullopt;
      const bool whole = pending[1] == '\r';
      std::string command = whole ? pending.substr(0, 2) : std::string();
      pending.erase(0, whole ? 2 : 1);
      return command;
    }
    // These commands are one byte long and complete at once. An unknown byte is removed too, or
    // the caller's loop would meet it again for ever.
    default:
      pending.erase(0, 1);
      switch (c) {
        case 'v': case 'R': case 'X': case 'Y': case 'K': case 'S': case 'C': case 'B': case 'M':
        case 'P': case 'n': case 'W': case 'U': case 'Z': case 'E':
          return std::string(1, c);
        default:
          return std::string();
      }
  }
}

std::string OstileModel::StoredSampleLocked() const {
  const bool dated = !stored_.date.empty() || !stored_.time.empty();
  std::string out = stored_.name + "\r\n";
  char buf[32];
  for (int i = 0; i < kStoredValues; ++i) {
    plat::FormatDecimal(buf, sizeof buf, "%.2f", stored_.percent[static_cast<std::size_t>(i)]);
    out += buf;
    // A dated sample keeps its 161 lines: the last four values two a line.
    const bool pairFirst = dated && i >= kStoredValues - 4 && i % 2 == 0;
    out += pairFirst ? " " : "\r\n";
  }
  if (dated) out += stored_.date + "\r\n" + stored_.time + "\r\n";
  return out;
}

std::string OstileModel::Answer(const std::string& command) {
  // Needs a command that is not empty; Handle skips the empty ones.
  const char c = command[0];
  auto statusReply = [&] {
    char w[16], k[16];
    // The remainder keeps the counter at five digits: 100001 is sent as W00001.
    std::snprintf(w, sizeof w, "W%05d", whiteCount_ % 100000);
    std::snprintf(k, sizeof k, "K%05d", blackCount_ % 100000);
    return "OK\n" + status_ + "\n" + w + "\n" + k + "\n";
  };
  switch (c) {
    case 'L': case 'I': case 'O': case 'Q':
      texts_.push_back(command);
      return "";
    case 'v':
      return version_ + "\n";
    case 'R':
      return SerialLocked();
    case 'X':
      return identity_ + "\n";
    case 'Y':
      return "1\n";
    case 'K':
      return "43\n";
    case 'S':
      return statusReply();
    case 'C':
      // Comes before the reply is built, so the answer already shows the new flag and count.
      CalibrateLocked(0, whiteCount_);
      return statusReply();
    case 'B':
      CalibrateLocked(1, blackCount_);
      return statusReply();
    case 'M': case '1':
      if (command != MeasureCommandFor(version_)) return "";  // this firmware does not know that form
      return MeasurementLocked(kBlocks);
    case 'P':
      return MeasurementLocked(kBlocks);
    case 'n': case 'W': case 'U':
      return StoredSampleLocked();
    case 'E':
      return worklistCapable_ ? "1\n" : "0\n";
    case 'H': case 'J':
      // The switch follows the command whatever worklistCapable_ says; that flag only affects the
      // answer to "E".
      worklistOn_ = c == 'J';
      return "OK\n";
    default:  // "Z"
      return "";
  }
}

}  // namespace hubrix::sim
