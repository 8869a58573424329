/*
 * Plays the instrument's end of a serial line for tests. The peer passes received bytes to Handle,
 * which cuts them into commands; Answer logs each command, applies it to the state and builds the
 * reply, which goes back to the peer with that command's delay. Tests steer and read the same
 * state from their own thread while the peer's thread runs the handler, so m_ guards what both
 * sides touch. Scripted replies change only the text sent, after the command has had its effect.
 */
#include "YarrixModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "plat/number.h"

namespace hubrix::sim {
namespace {

std::string Format(double percent) {
  char buf[64];
  plat::FormatDecimal(buf, sizeof buf, "%6.2f", percent);
  return buf;
}

// A letter added here also needs a case in Answer; without one it is logged but gets no reply
// unless one is scripted.
constexpr std::string_view kLetters = "rvsotcbm";

}  // namespace

YarrixModel::YarrixModel(Variant variant) : variant_(variant) {
  peer_.SetBaud(2400);
  peer_.SetHandler([this](std::string& pending) { return Handle(pending); });
}

YarrixModel::~YarrixModel() = default;

bool YarrixModel::Create(std::string_view portName) { return peer_.Create(portName); }
std::string YarrixModel::TerminalPath() const { return peer_.TerminalPath(); }

// Each setter holds m_ so that a command being answered sees the old value or the new one. A type
// with a bare comma, such as std::map<char, int>, would be split into two macro arguments.
#define YARRIX_MODEL_SET(name, member, type)   \
  void YarrixModel::name(type value) {         \
    std::lock_guard lock(m_);                  \
    member = std::move(value);                 \
  }
YARRIX_MODEL_SET(SetSerialNumber, serial_, std::string)
YARRIX_MODEL_SET(SetVersion, version_, std::string)
YARRIX_MODEL_SET(SetWakeReply, wake_, std::string)
YARRIX_MODEL_SET(SetTransmission, transmission_, bool)
YARRIX_MODEL_SET(SetSpecularExcluded, specularExcluded_, bool)
YARRIX_MODEL_SET(SetUvExcluded, uvExcluded_, bool)
YARRIX_MODEL_SET(SetLens, lens_, char)
YARRIX_MODEL_SET(SetCalibrationRefused, refused_, bool)
YARRIX_MODEL_SET(SetLensOnCalibration, lensOnCalibration_, std::optional<char>)
YARRIX_MODEL_SET(SetStatusOverride, override_, std::optional<std::string>)
#undef YARRIX_MODEL_SET

void YarrixModel::SetBusyReplies(int count) {
  std::lock_guard lock(m_);
  busy_ = std::max(0, count);
}

// On the Yarrin variant the specular setting at the time of the call picks the flag, so it has to
// be set first.
void YarrixModel::SetCalibrated(char mode, bool on) {
  std::lock_guard lock(m_);
  if (mode == 'T') transmissionCal_ = on;
  else if (variant_ == Variant::kYarrin && specularExcluded_) reflectanceExcluded_ = on;
  else reflectanceIncluded_ = on;
}

// The caller holds m_, which is not recursive. Calibration is worked out for the current mode
// only: after a reflectance calibration the word is "CRIIL", switching to transmission gives
// "XTIIL", and switching back gives "CRIIL" again because the flags are kept apart.
std::string YarrixModel::WordLocked() const {
  if (override_) return *override_;
  char calibration = 'X';
  if (transmission_) {
    if (transmissionCal_) calibration = 'B';
  } else if (variant_ == Variant::kYarrin && specularExcluded_) {
    if (reflectanceExcluded_) calibration = 'D';
  } else if (reflectanceIncluded_) {
    calibration = 'C';
  }
  std::string word(5, ' ');
  word[0] = calibration;
  word[1] = transmission_ ? 'T' : 'R';
  word[2] = specularExcluded_ ? 'E' : 'I';
  word[3] = uvExcluded_ ? 'O' : 'I';
  word[4] = lens_;
  return word;
}

std::string YarrixModel::Status() const {
  std::lock_guard lock(m_);
  return WordLocked();
}

void YarrixModel::SetMeasurement(const Values& percent) {
  std::lock_guard lock(m_);
  fixed_ = percent;
}

void YarrixModel::ClearMeasurement() {
  std::lock_guard lock(m_);
  fixed_.reset();
}

YarrixModel::Values YarrixModel::DefaultValues(int n) {
  Values v{};
  for (int i = 0; i < kValues; ++i) {
    // Stays between 10 and 80 percent, and n shifts the phase so that successive measurements
    // differ. For n = 0 the first two values are 45.00 and 55.34.
    const double x = 45.0 + 35.0 * std::sin(0.3 * i + 0.9 * n);
    v[static_cast<std::size_t>(i)] = std::round(x * 100.0) / 100.0;
  }
  return v;
}

std::string YarrixModel::MeasurementReply(const std::string& status, const Values& percent) {
  std::string out = status + ",\n";
  for (int i = 0; i < kValues; ++i) {
    out += Format(percent[static_cast<std::size_t>(i)]);
    if (i < kValues - 1) out += ',';
    // The break follows the tenth value's comma. With a five-letter status and six-character
    // values the reply is 7 + 71 + 70 = 148 characters.
    if (i == 9) out += '\n';
  }
  return out + "\n";
}

YarrixModel::Values YarrixModel::LastMeasurement() const {
  std::lock_guard lock(m_);
  return last_;
}

int YarrixModel::Measurements() const {
  std::lock_guard lock(m_);
  return measurements_;
}

void YarrixModel::SetBaud(std::uint32_t baud) { peer_.SetBaud(baud); }

void YarrixModel::SetDelay(char command, std::uint32_t ms) {
  std::lock_guard lock(m_);
  delays_[command] = ms;
}

std::uint32_t YarrixModel::Delay(char command) const {
  std::lock_guard lock(m_);
  auto it = delays_.find(command);
  return it == delays_.end() ? 0 : it->second;
}

void YarrixModel::SetReply(char command, std::optional<std::string> bytes) {
  std::lock_guard lock(m_);
  if (bytes) replies_[command] = std::move(*bytes);
  else replies_.erase(command);
}

void YarrixModel::QueueReply(char command, std::optional<std::string> bytes) {
  std::lock_guard lock(m_);
  queued_[command].push_back(std::move(bytes));
}

void YarrixModel::ClearQueuedReplies() {
  std::lock_guard<std::mutex> lock(m_);
  queued_.clear();
}

void YarrixModel::SetEcho(bool echo) { peer_.SetEcho(echo); }
// Sets both switches, so turning loop-back off also ends an echo or silence that was set on its
// own.
void YarrixModel::SetLoopBack(bool on) {
  peer_.SetEcho(on);
  peer_.SetSilent(on);
}
void YarrixModel::SetSilent(bool silent) { peer_.SetSilent(silent); }
void YarrixModel::SetGarbage(bool garbage) { peer_.SetGarbage(garbage); }

std::vector<std::string> YarrixModel::Commands() const {
  std::lock_guard lock(m_);
  return commands_;
}

int YarrixModel::Count(std::string_view command) const {
  std::lock_guard lock(m_);
  return static_cast<int>(std::count(commands_.begin(), commands_.end(), command));
}

// The condition runs with m_ held and must not call the model's locking methods, such as Count.
// The result is false if it still fails at the timeout.
bool YarrixModel::WaitCommands(const std::function<bool(const std::vector<std::string>&)>& condition,
                               int timeoutMs) const {
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return condition(commands_); });
}

// Only the logs go; measurements_ keeps counting, so the default curves do not start again.
void YarrixModel::ClearLog() {
  {
    std::lock_guard lock(m_);
    commands_.clear();
  }
  peer_.ClearLog();
}

// ---- the instrument ----

std::vector<Reply> YarrixModel::Handle(std::string& pending) {
  std::vector<Reply> replies;
  std::size_t i = 0;
  while (i < pending.size()) {
    const char c = pending[i];
    char command = '\0';
    if (c == '\r') {
      ++i;
      // The first CR of a run is the command and the next three are swallowed; a fifth in a row
      // starts a new wake-up. The count is a member, so a run may arrive in several pieces.
      if (wakeRun_ == 0) command = '\r';
      wakeRun_ = (wakeRun_ + 1) % 4;
    } else if (kLetters.find(c) != std::string_view::npos) {
      wakeRun_ = 0;
      // Leaving the loop here keeps the letter in pending, and it is looked at again when more
      // bytes arrive.
      if (i + 1 >= pending.size()) break;  // its CR is still on the way
      // A letter followed by anything but CR is dropped alone, and the byte after it is read
      // afresh.
      i += pending[i + 1] == '\r' ? 2 : 1;
      if (pending[i - 1] == '\r') command = c;
    } else {
      wakeRun_ = 0;
      ++i;  // line noise
    }
    if (command == '\0') continue;
    std::string reply = Answer(command);
    // Delay takes m_ itself, so it can be called only once Answer has released it. An empty reply
    // sends nothing, which lets a scripted empty string stand for a missing answer.
    if (!reply.empty()) replies.push_back({std::move(reply), Delay(command)});
  }
  pending.erase(0, i);
  return replies;
}

std::string YarrixModel::Answer(char command) {
  std::lock_guard lock(m_);
  commands_.push_back(std::string(1, command));
  changed_.notify_all();
  std::string reply;
  switch (command) {
    case '\r':
      reply = wake_ + "\n";
      break;
    case 'r':
      if (busy_ > 0) {
        --busy_;
        reply = "u\n";
      } else {
        reply = serial_ + "\n";
      }
      break;
    case 'v':
      reply = version_ + "\n";
      break;
    case 's':
      reply = WordLocked() + "\n";
      break;
    case 'o':
    case 't':
      transmission_ = command == 't';
      reply = WordLocked() + "\n";
      break;
    case 'c':
    case 'b':
      if (lensOnCalibration_) lens_ = *lensOnCalibration_;
      // "b" counts only in transmission and "c" only in reflectance. Otherwise the flags stay as
      // they are and the status word is still sent.
      if (!refused_ && transmission_ == (command == 'b')) {
        if (transmission_) transmissionCal_ = true;
        else if (variant_ == Variant::kYarrin && specularExcluded_) reflectanceExcluded_ = true;
        else reflectanceIncluded_ = true;
      }
      reply = WordLocked() + "\n";
      break;
    case 'm': {
      Values v = fixed_ ? *fixed_ : DefaultValues(measurements_);
      for (double& x : v) x = plat::ReadDecimal(Format(x)).value_or(x);  // as the text carries them
      ++measurements_;
      last_ = v;
      reply = MeasurementReply(WordLocked(), v);
      break;
    }
    default:
      break;
  }
  // A queued entry is used up even when it is nullopt; that one gives the usual answer and passes
  // over the reply set by SetReply.
  if (auto queue = queued_.find(command); queue != queued_.end() && !queue->second.empty()) {
    std::optional<std::string> next = std::move(queue->second.front());
    queue->second.pop_front();
    return next ? *next : reply;
  }
  auto it = replies_.find(command);
  if (it != replies_.end()) reply = it->second;
  return reply;
}

}  // namespace hubrix::sim
