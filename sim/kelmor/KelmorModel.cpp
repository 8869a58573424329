/*
 * Bytes received by the peer reach Handle, which sorts upload text from commands and passes each
 * recognised letter to Answer. Answer logs the letter, changes the simulated state and builds the
 * reply text, and Handle then attaches the delay set for that letter. The setters and getters meet
 * this path in the fields guarded by m_, so a test can change or read the instrument while the
 * line is running. Text formatting sits in static functions that touch no state.
 */
#include "KelmorModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "plat/number.h"

namespace hubrix::sim {
namespace {

// The separator is the seventh character of the field: 45.5 with ',' gives " 45.50,".
std::string Field(double percent, char after) {
  char buf[32];
  plat::FormatDecimal(buf, sizeof buf, "%6.2f%c", percent, after);
  return buf;
}

// Rounds by writing the value and reading it back, so 45.678 becomes 45.68; a text that does not
// parse leaves the value unrounded.
double AsSent(double percent) { return plat::ReadDecimal(Field(percent, ' ')).value_or(percent); }

}  // namespace

KelmorModel::KelmorModel() {
  peer_.SetBaud(9600);
  peer_.SetHandler([this](std::string& pending) { return Handle(pending); });
}

KelmorModel::~KelmorModel() = default;

bool KelmorModel::Create(std::string_view portName) { return peer_.Create(portName); }
std::string KelmorModel::TerminalPath() const { return peer_.TerminalPath(); }

void KelmorModel::SetVersion(std::string version) {
  std::lock_guard lock(m_);
  version_ = std::move(version);
}
void KelmorModel::SetSerialNumber(std::string serial) {
  std::lock_guard lock(m_);
  serial_ = std::move(serial);
}
void KelmorModel::SetIdentity(std::string identity) {
  std::lock_guard lock(m_);
  identity_ = std::move(identity);
}
void KelmorModel::SetBusyReplies(int count) {
  std::lock_guard lock(m_);
  busy_ = std::max(count, 0);
}
void KelmorModel::SetStatusLine(std::string line) {
  std::lock_guard lock(m_);
  status_ = std::move(line);
}
std::string KelmorModel::StatusLine() const {
  std::lock_guard lock(m_);
  return status_;
}
void KelmorModel::SetStatusChar(std::size_t index, char c) {
  std::lock_guard lock(m_);
  // SetStatusLine accepts any length, so an index past the end is ignored instead of growing the
  // line.
  if (index < status_.size()) status_[index] = c;
}
void KelmorModel::SetCalibrationRefused(bool white, bool black) {
  std::lock_guard lock(m_);
  refuseWhite_ = white;
  refuseBlack_ = black;
}
void KelmorModel::SetFlashLow(bool low) {
  std::lock_guard lock(m_);
  flashLow_ = low;
}
int KelmorModel::WhiteCalibrations() const {
  std::lock_guard lock(m_);
  return whiteCount_;
}
int KelmorModel::BlackCalibrations() const {
  std::lock_guard lock(m_);
  return blackCount_;
}

void KelmorModel::SetMeasurement(const Values& percent) {
  std::lock_guard lock(m_);
  fixed_ = percent;
}

KelmorModel::Values KelmorModel::DefaultValues(int n) {
  Values v{};
  // Stays between 7 and 83 percent: n = 0, s = 0 gives 45 + 38 = 83.00, and n = 1 starts at 68.62.
  // Two decimals are all that Field can carry.
  for (int s = 0; s < kSteps; ++s) v[s] = std::round((45.0 + 38.0 * std::cos(0.13 * s + 0.9 * n)) * 100.0) / 100.0;
  return v;
}

std::string KelmorModel::MeasurementReply(const std::string& statusLine, const Values& percent) {
  std::string out = statusLine + "\r\n";
  for (int s = 0; s < kSteps; ++s) {
    // Forty values make six lines of six and one of four; s = 39 is not a sixth value, so it needs
    // the second test to close its line.
    const bool lineEnd = s % 6 == 5 || s == kSteps - 1;
    out += Field(percent[s], lineEnd ? '\r' : ',');
    if (lineEnd) out += '\n';
  }
  return out + "#\r\n";
}

int KelmorModel::Measurements() const {
  std::lock_guard lock(m_);
  return measureCount_;
}
KelmorModel::Values KelmorModel::LastMeasurement() const {
  std::lock_guard lock(m_);
  return last_;
}

void KelmorModel::AddStandard(StoredSample sample) {
  std::lock_guard lock(m_);
  standards_.push_back(std::move(sample));
}
void KelmorModel::AddTrial(StoredSample sample) {
  std::lock_guard lock(m_);
  trials_.push_back(std::move(sample));
}

std::string KelmorModel::StoredSampleReply(const StoredSample& sample) {
  std::string out = sample.name + "\r\n";
  for (int s = 0; s < kSteps; ++s) {
    // Forty is a multiple of four, so the last value (s = 39) closes its line without a test of
    // its own.
    const bool lineEnd = s % 4 == 3;
    out += Field(sample.values[s], lineEnd ? '\r' : ',');
    if (lineEnd) out += '\n';
  }
  for (int i = 0; i < 10; ++i) out += i < 6 ? "0.80\r\n" : "1\r\n";  // tolerances, flags
  return out + sample.date + "\r\n" + sample.time + "\r\n";
}

std::string KelmorModel::Uploaded() const {
  std::lock_guard lock(m_);
  return uploaded_;
}
// Nothing received ends an upload, so commands are heard again only after this call. The collected
// text stays readable until the next "t".
void KelmorModel::EndUpload() {
  std::lock_guard lock(m_);
  uploading_ = false;
}

void KelmorModel::SetBaud(std::uint32_t baud) { peer_.SetBaud(baud); }
void KelmorModel::SetDelay(char command, std::uint32_t ms) {
  std::lock_guard lock(m_);
  delays_[command] = ms;
}
void KelmorModel::SetEcho(bool echo) { peer_.SetEcho(echo); }
void KelmorModel::SetSilent(bool silent) { peer_.SetSilent(silent); }
void KelmorModel::SetReply(char command, std::optional<std::string> bytes) {
  // An empty string is a valid replacement and makes the command go unanswered, which differs from
  // nullopt.
  std::lock_guard lock(m_);
  if (bytes)
    overrides_[command] = std::move(*bytes);
  else
    overrides_.erase(command);
}
void KelmorModel::SetHangUpOn(std::optional<char> command) {
  std::lock_guard lock(m_);
  hangUpOn_ = command;
}
void KelmorModel::HangUp() { peer_.HangUp(); }

std::vector<std::string> KelmorModel::Commands() const {
  std::lock_guard lock(m_);
  return commands_;
}
int KelmorModel::Count(const std::string& command) const {
  std::lock_guard lock(m_);
  return static_cast<int>(std::count(commands_.begin(), commands_.end(), command));
}
bool KelmorModel::WaitCommands(const std::function<bool(const std::vector<std::string>&)>& condition,
                               int timeoutMs) const {
  // The condition runs with m_ held, so it must look only at the vector it is given; calling
  // Commands() or Count() from it would lock the same mutex twice.
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return condition(commands_); });
}
bool KelmorModel::WaitIdle(int timeoutMs) const { return peer_.WaitIdle(timeoutMs); }
void KelmorModel::ClearLog() {
  {
    std::lock_guard lock(m_);
    commands_.clear();
  }
  peer_.ClearLog();
}

std::vector<Reply> KelmorModel::Handle(std::string& pending) {
  std::vector<Reply> replies;
  for (char c : pending) {
    {
      // The mode is checked for each byte because a "t" can arrive in the same buffer as its text:
      // "tAB" starts the upload and stores "AB". The block ends before Answer, which locks m_
      // itself.
      std::lock_guard lock(m_);
      if (uploading_) {
        uploaded_ += c;
        continue;
      }
    }
    // This list and the switch in Answer must name the same letters. A byte missing here is
    // neither logged nor answered.
    if (std::string_view("v1RXSCBJKMTcdnpbt").find(c) == std::string_view::npos) continue;
    std::optional<std::string> reply = Answer(c);
    // Replies already collected from this buffer are dropped too: with a hang-up set on "M", the
    // input "SM" sends nothing for "S".
    if (!reply) {  // the line hangs up: nothing more goes out
      pending.clear();
      return {};
    }
    if (reply->empty()) continue;
    std::lock_guard lock(m_);
    auto it = delays_.find(c);
    replies.push_back({std::move(*reply), it == delays_.end() ? 0u : it->second});
  }
  pending.clear();
  return replies;
}

// The caller must hold m_; Answer calls this in the middle of its own locked work.
std::string KelmorModel::StatusReplyLocked() const { return status_ + "\r\n"; }

// Logs the command, applies its state change and returns its reply ("" for
// none); nullopt when the command makes the line hang up.
std::optional<std::string> KelmorModel::Answer(char command) {
  std::unique_lock lock(m_);
  commands_.emplace_back(1, command);
  // Waiters wake here but need m_, which is held until Answer returns, so they see the command's
  // state change as well as its log entry.
  changed_.notify_all();
  if (hangUpOn_ && *hangUpOn_ == command) {
    hangUpOn_.reset();
    peer_.HangUpSoon();
    return std::nullopt;
  }
  std::string reply;
  switch (command) {
    case 'v': reply = version_ + "\r\n"; break;
    case '1': reply = "10\r\n"; break;
    case 'R':
      if (busy_ > 0) {
        --busy_;
        reply = "u\r\n";
      } else {
        reply = serial_ + "\r\n";
      }
      break;
    case 'X':
      // After "c" or "d" the first "X" is silent and clears the flag; a second "X" gets the
      // identity again.
      if (downloading_) {
        downloading_ = false;  // end of download: no reply
      } else {
        reply = identity_ + "\r\n";
      }
      break;
    case 'S': reply = StatusReplyLocked(); break;
    case 'C':
      ++whiteCount_;
      // A refused calibration is still counted and leaves the character as it was, even if it was
      // already '1'.
      if (!refuseWhite_ && !status_.empty()) status_[0] = '1';
      reply = StatusReplyLocked();
      break;
    case 'B':
      ++blackCount_;
      if (!refuseBlack_ && status_.size() > 1) status_[1] = '1';
      reply = StatusReplyLocked();
      break;
    case 'J':
    case 'K':
      if (status_.size() > 3) status_[3] = command == 'K' ? '1' : '0';
      reply = StatusReplyLocked();
      break;
    case 'M':
    case 'T': {
      // The count is read before it goes up, so the first measurement uses n = 0. Measurements
      // with fixed values advance it too.
      Values v = fixed_ ? *fixed_ : DefaultValues(measureCount_);
      for (double& x : v) x = AsSent(x);
      ++measureCount_;
      last_ = v;
      // The 'N' goes into a copy, so a later "S" still reports the stored character 12.
      std::string line = status_;
      if (flashLow_ && line.size() > 12) line[12] = 'N';
      reply = MeasurementReply(line, v);
      break;
    }
    case 'c':
      downloading_ = true;
      // Samples already fetched are gone from the lists: with three standards and two trials, one
      // "n" lowers the next count to 4.
      reply = std::to_string(standards_.size() + trials_.size()) + "\r\n";
      break;
    case 'd':
      downloading_ = true;
      reply = "1\r\n";
      break;
    case 'n':
    case 'p': {
      auto& list = command == 'n' ? standards_ : trials_;
      if (list.empty()) {
        reply = "NONE\r\n";
      } else {
        reply = StoredSampleReply(list.front());
        list.pop_front();
      }
      break;
    }
    case 'b': reply = "192\r\n"; break;
    case 't':
      uploading_ = true;
      uploaded_.clear();
      break;
    default: break;
  }
  // Looked up last, so a replaced reply changes only the bytes sent; counters, flags and sample
  // lists have already moved on.
  auto it = overrides_.find(command);
  if (it != overrides_.end()) reply = it->second;
  return reply;
}

}  // namespace hubrix::sim
