/*
 * Plays the instrument's end of a serial line. The peer passes received bytes to Handle, which has
 * the derived model cut them into commands and answer each one, then applies the replies and
 * delays that a test has set. Tests change and read the same state from their own threads, so m_
 * guards it. Functions ending in Locked, and the derived Answer, run with m_ already held and must
 * not call the public methods that lock it again.
 */
#include "AngleModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "plat/number.h"

namespace hubrix::sim {

// The handler calls pure virtual functions, so Create must wait until the derived constructor has
// finished.
AngleModel::AngleModel(std::string version, std::string serial, std::string identity)
    : version_(std::move(version)), serial_(std::move(serial)), identity_(std::move(identity)) {
  peer_.SetBaud(9600);
  peer_.SetHandler([this](std::string& pending) { return Handle(pending); });
}

AngleModel::~AngleModel() = default;

bool AngleModel::Create(std::string_view portName) { return peer_.Create(portName); }

void AngleModel::SetVersion(std::string version) {
  std::lock_guard lock(m_);
  version_ = std::move(version);
}
std::string AngleModel::Version() const {
  std::lock_guard lock(m_);
  return version_;
}
void AngleModel::SetSerialNumber(std::string serial) {
  std::lock_guard lock(m_);
  serial_ = std::move(serial);
}
void AngleModel::SetIdentity(std::string identity) {
  std::lock_guard lock(m_);
  identity_ = std::move(identity);
}
void AngleModel::SetBusyReplies(int count) {
  std::lock_guard lock(m_);
  // A negative count is taken as none.
  busy_ = std::max(count, 0);
}
void AngleModel::SetStatusLine(std::string line) {
  std::lock_guard lock(m_);
  status_ = std::move(line);
}
std::string AngleModel::StatusLine() const {
  std::lock_guard lock(m_);
  return status_;
}
// The status line may have any length, so an index past its end is ignored; the calibration
// getters check the length for the same reason.
void AngleModel::SetStatusChar(std::size_t index, char c) {
  std::lock_guard lock(m_);
  if (index < status_.size()) status_[index] = c;
}
bool AngleModel::WhiteCalibrated() const {
  std::lock_guard lock(m_);
  return !status_.empty() && status_[0] == '1';
}
bool AngleModel::BlackCalibrated() const {
  std::lock_guard lock(m_);
  return status_.size() > 1 && status_[1] == '1';
}
int AngleModel::WhiteCalibrations() const {
  std::lock_guard lock(m_);
  return whiteCount_;
}
int AngleModel::BlackCalibrations() const {
  std::lock_guard lock(m_);
  return blackCount_;
}
// Blocks are matched by position. If a measurement needs more than were given, the remaining ones
// use the default curve.
void AngleModel::SetMeasurement(std::vector<Block> blocks) {
  std::lock_guard lock(m_);
  fixed_ = std::move(blocks);
}
void AngleModel::ClearMeasurement() {
  std::lock_guard lock(m_);
  fixed_.reset();
}
std::vector<AngleModel::Block> AngleModel::LastMeasurement() const {
  std::lock_guard lock(m_);
  return last_;
}
int AngleModel::Measurements() const {
  std::lock_guard lock(m_);
  return measureCount_;
}
void AngleModel::SetBaud(std::uint32_t baud) { peer_.SetBaud(baud); }
void AngleModel::SetDelay(const std::string& command, std::uint32_t ms) {
  std::lock_guard lock(m_);
  delays_[command] = ms;
}
void AngleModel::SetEcho(bool echo) { peer_.SetEcho(echo); }
void AngleModel::SetSilent(bool silent) { peer_.SetSilent(silent); }
void AngleModel::SetReply(const std::string& command, std::optional<std::string> bytes) {
  std::lock_guard lock(m_);
  if (bytes) overrides_[command] = std::move(*bytes);
  else overrides_.erase(command);
}
std::vector<std::string> AngleModel::Commands() const {
  std::lock_guard lock(m_);
  return commands_;
}
// Compares the whole command, including a closing CR: "1\r" is counted, "1" is not.
int AngleModel::Count(const std::string& command) const {
  std::lock_guard lock(m_);
  return static_cast<int>(std::count(commands_.begin(), commands_.end(), command));
}
// The condition runs with m_ held and must use only the list it is given; calling a locking method
// of the model from it would deadlock. The result is false if the condition still fails when the
// time is up.
bool AngleModel::WaitCommands(const std::function<bool(const std::vector<std::string>&)>& condition,
                              int timeoutMs) const {
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return condition(commands_); });
}
void AngleModel::ClearLog() {
  {
    std::lock_guard lock(m_);
    commands_.clear();
  }
  peer_.ClearLog();
}

AngleModel::Block AngleModel::DefaultBlock(int n, int angle) {
  Block b{};
  for (int s = 0; s < kSteps; ++s) {
    // For angles 0 to 3 the values stay between 45 - 38 - 6 = 1 and 45 + 38 = 83, so they are
    // positive percentages that fit the "%6.2f" field. Step 0 of block 0 in measurement 0 is
    // 45.00.
    const double x = 45.0 + 38.0 * std::sin(0.17 * s + 0.6 * n + 0.3 * angle) - 2.0 * angle;
    b[static_cast<std::size_t>(s)] = std::round(x * 100.0) / 100.0;
  }
  return b;
}

std::string AngleModel::BlockText(const std::string& statusLine, const Block& percent) {
  std::string out = statusLine + "\n";
  char buf[32];
  for (int s = 0; s < kSteps; ++s) {
    plat::FormatDecimal(buf, sizeof buf, "%6.2f", percent[static_cast<std::size_t>(s)]);
    out += buf;
    out += (s % 6 == 5 || s == kSteps - 1) ? "\n" : ", ";
  }
  return out + "#\n";
}

std::string AngleModel::MeasurementLocked(int blocks) {
  std::vector<Block> sent;
  std::string out;
  for (int a = 0; a < blocks; ++a) {
    Block b = fixed_ && static_cast<std::size_t>(a) < fixed_->size() ? (*fixed_)[static_cast<std::size_t>(a)]
                                                                       : DefaultBlock(measureCount_, a);
    char buf[32];
    // Rounds each value by way of its text, so 33.333 is kept as 33.33 and LastMeasurement equals
    // what a reader parses from the line.
    for (double& x : b) {  // as the text carries them
      plat::FormatDecimal(buf, sizeof buf, "%6.2f", x);
      x = plat::ReadDecimal(buf).value_or(x);  // "nan" and "inf" stay as they are
    }
    out += BlockText(status_, b);
    sent.push_back(b);
  }
  // Counted after the loop, so that all blocks of one measurement share the same n, starting at 0.
  ++measureCount_;
  last_ = sent;
  return out;
}

// With a busy count of 2, two requests get "u" and the third gets the serial number.
std::string AngleModel::SerialLocked() {
  if (busy_ > 0) {
    --busy_;
    return "u\n";
  }
  return serial_ + "\n";
}

void AngleModel::SetCalibrationRefused(bool white, bool black) {
  std::lock_guard lock(m_);
  refused_[0] = white;
  refused_[1] = black;
}

// The attempt is counted even when it is refused. flag is both the index into refused_ and the
// position in the status line: 0 for white, 1 for black.
void AngleModel::CalibrateLocked(std::size_t flag, int& count) {
  ++count;
  if (flag < 2 && refused_[flag]) return;
  if (flag < status_.size()) status_[flag] = '1';
}

std::vector<Reply> AngleModel::Handle(std::string& pending) {
  std::vector<Reply> replies;
  for (;;) {
    std::optional<std::string> command = NextCommand(pending);
    // An unfinished command stays in pending until more bytes arrive.
    if (!command) break;
    if (command->empty()) continue;
    std::string reply;
    std::uint32_t delay = 0;
    {
      std::lock_guard lock(m_);
      commands_.push_back(*command);
      // A waiter woken here cannot take m_ before this block ends, so it sees the state that
      // Answer leaves behind.
      changed_.notify_all();
      // Answer runs even if its text is then replaced, because it also carries out the command's
      // effect on the state.
      reply = Answer(*command);
      if (auto it = overrides_.find(*command); it != overrides_.end()) reply = it->second;
      if (auto it = delays_.find(*command); it != delays_.end()) delay = it->second;
    }
    // An empty reply sends nothing, and its delay is dropped with it.
    if (!reply.empty()) replies.push_back({std::move(reply), delay});
  }
  return replies;
}

}  // namespace hubrix::sim
