/*
 * Simulates a multi-angle instrument whose measure command has a one-byte and a two-byte form,
 * chosen by the firmware version text. Handle cuts the received bytes into commands, Answer logs
 * them, updates the state and builds the reply, and Shape turns that reply into timed pieces for
 * the peer. State is shared with the test's thread under m_, which is not recursive, so methods
 * that lock it must be called without it. A hang-up triggered by a command runs on a separate
 * thread, which the destructor waits for.
 */
#include "KelroddModel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "plat/number.h"

namespace hubrix::sim {
namespace {

constexpr int kPerLine = 6;

// One value as the instrument writes it.
std::string FormatValue(double percent) {
  char buf[64];
  plat::FormatDecimal(buf, sizeof buf, "%6.2f", percent);
  return buf;
}

// The remainder keeps the number at five digits: 3 gives "W00003" for 'W', and 100001 wraps round
// to "W00001".
std::string Counter(char letter, int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c%05d", letter, n % 100000);
  return buf;
}

}  // namespace

KelroddModel::KelroddModel() {
  peer_.SetBaud(9600);
  peer_.SetHandler([this](std::string& pending) { return Handle(pending); });
}

KelroddModel::~KelroddModel() {
  // A detached hang-up thread still uses this object, so destruction waits until none is left.
  // stopping_ is set first so that Answer starts no new one, and the wait releases m_, which those
  // threads need to count themselves out.
  std::unique_lock lock(m_);
  stopping_ = true;
  changed_.wait(lock, [&] { return hangUpsRunning_ == 0; });
}

bool KelroddModel::Create(std::string_view portName) { return peer_.Create(portName); }
bool KelroddModel::Attach(std::string_view virtualPort) { return peer_.Attach(virtualPort); }
std::string KelroddModel::TerminalPath() const { return peer_.TerminalPath(); }

// ---- identity and state ----

void KelroddModel::SetVersion(std::string version) {
  std::lock_guard lock(m_);
  version_ = std::move(version);
}

std::string KelroddModel::Version() const {
  std::lock_guard lock(m_);
  return version_;
}

// Locks m_ through Version(), so it cannot be called with the lock held.
std::string KelroddModel::MeasureCommand() const { return MeasureCommandFor(Version()); }

// "M2.7-31" splits into "", "2", "7" and "31", so the revision is 31 and the command is "1\r";
// "M2.7-32" gives "M". A part counts only if it begins with a digit: in "V2.7.31" the "V2" is
// skipped, two numbers remain and the result is "M".
std::string KelroddModel::MeasureCommandFor(std::string_view version) {
  // The firmware's revision is the third number of the version text, whose
  // parts are separated by 'M', '.' and '-'; revisions before 32 take the
  // old two-byte command.  A text without three numbers is new firmware.
  int found = 0;
  std::size_t i = 0;
  while (i < version.size()) {
    std::size_t end = version.find_first_of("M.-", i);
    if (end == std::string_view::npos) end = version.size();
    std::string_view part = version.substr(i, end - i);
    if (!part.empty() && part[0] >= '0' && part[0] <= '9') {
      int number = 0;
      for (char c : part) {
        // Stops at the first non-digit, so "31b" reads as 31. The bound on number ends the loop
        // long before an int could overflow.
        if (c < '0' || c > '9' || number > 100000) break;
        number = number * 10 + (c - '0');
      }
      if (++found == 3) return number < 32 ? "1\r" : "M";
    }
    i = end + 1;
  }
  return "M";
}

void KelroddModel::SetSerialNumber(std::string serial) {
  std::lock_guard lock(m_);
  serial_ = std::move(serial);
}

void KelroddModel::SetIdentity(std::string identity) {
  std::lock_guard lock(m_);
  identity_ = std::move(identity);
}

void KelroddModel::SetBusyReplies(int count) {
  std::lock_guard lock(m_);
  busy_ = count < 0 ? 0 : count;
}

void KelroddModel::SetStatusLine(std::string line) {
  std::lock_guard lock(m_);
  status_ = std::move(line);
}

std::string KelroddModel::StatusLine() const {
  std::lock_guard lock(m_);
  return status_;
}

void KelroddModel::SetStatusChar(std::size_t index, char c) {
  std::lock_guard lock(m_);
  if (index < status_.size()) status_[index] = c;
}

// Changes the flag only; the calibration counters move just when a calibration command arrives. A
// status line too short for the character is left alone.
void KelroddModel::SetWhiteCalibrated(bool on) { SetStatusChar(0, on ? '1' : '0'); }
void KelroddModel::SetBlackCalibrated(bool on) { SetStatusChar(1, on ? '1' : '0'); }

bool KelroddModel::WhiteCalibrated() const {
  std::lock_guard lock(m_);
  // A missing character, or one other than '1', reads as not calibrated.
  return !status_.empty() && status_[0] == '1';
}

bool KelroddModel::BlackCalibrated() const {
  std::lock_guard lock(m_);
  return status_.size() > 1 && status_[1] == '1';
}

void KelroddModel::SetCalibrationRefused(bool white, bool black) {
  std::lock_guard lock(m_);
  refuseWhite_ = white;
  refuseBlack_ = black;
}

int KelroddModel::WhiteCalibrations() const {
  std::lock_guard lock(m_);
  return whiteCount_;
}

int KelroddModel::BlackCalibrations() const {
  std::lock_guard lock(m_);
  return blackCount_;
}

// ---- measurements ----

void KelroddModel::SetMeasurement(const Values& percent) {
  std::lock_guard lock(m_);
  fixed_ = percent;
}

void KelroddModel::ClearMeasurement() {
  std::lock_guard lock(m_);
  // Later measurements return to DefaultValues at the current count, not at 0, because fixed
  // measurements were counted too.
  fixed_.reset();
}

KelroddModel::Values KelroddModel::DefaultValues(int n) {
  Values v{};
  for (int a = 0; a < kAngles; ++a) {
    for (int s = 0; s < kSteps; ++s) {
      // A smooth curve between 7 and 87 percent whose phase moves with n,
      // each further angle one percent lower.
      double x = 47.0 + 40.0 * std::sin(0.15 * s + 0.7 * n) - 1.0 * a;
      // Values lie angle after angle, step s of angle a at a * kSteps + s; MeasurementReply reads
      // them by the same rule.
      v[static_cast<std::size_t>(a * kSteps + s)] = std::round(x * 100.0) / 100.0;
    }
  }
  return v;
}

std::string KelroddModel::MeasurementReply(const std::string& statusLine, const Values& percent) {
  std::string out;
  for (int a = 0; a < kAngles; ++a) {
    out += statusLine;
    out += '\n';
    for (int s = 0; s < kSteps; ++s) {
      out += FormatValue(percent[static_cast<std::size_t>(a * kSteps + s)]);
      // The second test closes an angle's last line even when it holds fewer than six values, so
      // the "#" starts a line of its own.
      out += (s % kPerLine == kPerLine - 1 || s == kSteps - 1) ? "\n" : ", ";
    }
    out += "#\n";
  }
  return out;
}

int KelroddModel::Measurements() const {
  std::lock_guard lock(m_);
  return measureCount_;
}

KelroddModel::Values KelroddModel::LastMeasurement() const {
  std::lock_guard lock(m_);
  return last_;
}

// ---- timing ----

void KelroddModel::SetBaud(std::uint32_t baud) { peer_.SetBaud(baud); }

void KelroddModel::SetDelay(Command command, std::uint32_t ms) {
  std::lock_guard lock(m_);
  delays_[command] = ms;
}

std::uint32_t KelroddModel::Delay(Command command) const {
  std::lock_guard lock(m_);
  auto it = delays_.find(command);
  return it == delays_.end() ? 0 : it->second;
}

// ---- line faults ----

void KelroddModel::SetEcho(bool echo) { peer_.SetEcho(echo); }
void KelroddModel::SetSilent(bool silent) { peer_.SetSilent(silent); }
void KelroddModel::SetGarbage(bool garbage) { peer_.SetGarbage(garbage); }

void KelroddModel::SetSplit(std::size_t pieceBytes, std::uint32_t pauseMs) {
  // A piece size of 0 turns splitting off. The pause applies between pieces; the first piece waits
  // for the command's delay instead.
  std::lock_guard lock(m_);
  pieceBytes_ = pieceBytes;
  piecePauseMs_ = pauseMs;
}

void KelroddModel::SetReply(Command command, std::optional<std::string> bytes) {
  std::lock_guard lock(m_);
  if (bytes)
    overrides_[command] = std::move(*bytes);
  else
    overrides_.erase(command);
}

void KelroddModel::SetHangUpOn(std::optional<Command> command) {
  std::lock_guard lock(m_);
  hangUpOn_ = command;
}

void KelroddModel::HangUp() {
  // Called before m_ is taken: the peer's thread may be inside Handle and need that lock, while
  // hanging up waits for that thread.
  peer_.HangUp();
  std::lock_guard lock(m_);
  hungUp_ = true;
  changed_.notify_all();
}

bool KelroddModel::Reopen() {
  // A failed reopening leaves hungUp_ as it was.
  if (!peer_.Reopen()) return false;
  std::lock_guard lock(m_);
  hungUp_ = false;
  return true;
}

bool KelroddModel::HungUp() const {
  std::lock_guard lock(m_);
  return hungUp_;
}

// ---- what happened ----

std::vector<std::string> KelroddModel::Commands() const {
  std::lock_guard lock(m_);
  return commands_;
}

bool KelroddModel::WaitCommands(const std::function<bool(const std::vector<std::string>&)>& condition,
                                int timeoutMs) const {
  // The condition is evaluated under m_, so it must not call back into locking methods such as
  // Commands() or HungUp().
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return condition(commands_); });
}

bool KelroddModel::WaitIdle(int timeoutMs) const { return peer_.WaitIdle(timeoutMs); }

void KelroddModel::ClearLog() {
  {
    std::lock_guard lock(m_);
    commands_.clear();
  }
  peer_.ClearLog();
}

// ---- the instrument ----

std::vector<Reply> KelroddModel::Handle(std::string& pending) {
  // Holds no lock itself, since Answer and Shape each take m_.
  std::vector<Reply> replies;
  std::size_t i = 0;
  while (i < pending.size()) {
    const char c = pending[i];
    std::string received;
    Command command;
    switch (c) {
      case kVersion: case kSerial: case kIdentity: case kStatus: case kWhite: case kBlack: case kMeasure:
        received.assign(1, c);
        command = static_cast<Command>(c);
        ++i;
        break;
      case '1':
        // A '1' at the end of the buffer cannot be judged yet. For "S1" the reply to "S" is
        // returned now and "1" stays in pending, to be joined by the next bytes received.
        if (i + 1 >= pending.size()) {
          pending.erase(0, i);  // the rest of it is still on its way
          return replies;
        }
        if (pending[i + 1] != '\r') {
          // Only the '1' is skipped; the byte after it gets its own turn, so "1S" still answers
          // "S".
          ++i;  // not a command
          continue;
        }
        received = "1\r";
        command = kMeasure;
        i += 2;
        break;
      default:
        ++i;  // line noise, a stray terminator: ignored
        continue;
    }
    std::optional<std::string> reply = Answer(command, received);
    // Returning an empty list also discards replies to earlier commands in the same buffer.
    if (!reply) {  // the line hangs up: nothing more goes out
      pending.clear();
      return {};
    }
    for (auto& piece : Shape(std::move(*reply), command)) replies.push_back(std::move(piece));
  }
  pending.clear();
  return replies;
}

// Needs m_ held by the caller. After two white calibrations and no black one, the lines below the
// status are "W00002" and "K00000".
std::string KelroddModel::StatusReplyLocked() const {
  return "OK\n" + status_ + "\n" + Counter('W', whiteCount_) + "\n" + Counter('K', blackCount_) + "\n";
}

// Logs the command, applies its state change and returns its reply ("" for
// none); nullopt when the command makes the line hang up.
std::optional<std::string> KelroddModel::Answer(Command command, const std::string& received) {
  std::unique_lock lock(m_);
  // The bytes are logged as received, so "1\r" and "M" stay distinct in the log although both are
  // kMeasure.
  commands_.push_back(received);
  changed_.notify_all();
  if (hangUpOn_ && *hangUpOn_ == command) {
    // Cleared at once, so the same command works normally after Reopen().
    hangUpOn_.reset();
    if (!stopping_) {
      // The peer's own thread runs this handler and cannot wait for itself.
      ++hangUpsRunning_;
      // The count went up under m_ before this thread starts, so the destructor cannot miss it.
      std::thread([this] {
        peer_.HangUp();
        // Held through the notification, so the destructor cannot wake and destroy changed_ while
        // it is still in use here.
        std::lock_guard done(m_);
        hungUp_ = true;
        --hangUpsRunning_;
        changed_.notify_all();
      }).detach();
    }
    // Set here as well as in the thread, so HungUp() is true as soon as the command has been
    // handled.
    hungUp_ = true;
    return std::nullopt;
  }
  std::string reply;
  switch (command) {
    case kVersion:
      reply = version_ + "\n";
      break;
    case kSerial:
      if (busy_ > 0) {
        --busy_;
        reply = "u\n";
      } else {
        reply = serial_ + "\n";
      }
      break;
    case kIdentity:
      reply = identity_ + "\n";
      break;
    case kStatus:
      reply = StatusReplyLocked();
      break;
    case kWhite:
      ++whiteCount_;
      if (!refuseWhite_ && !status_.empty()) status_[0] = '1';
      reply = StatusReplyLocked();
      break;
    case kBlack:
      ++blackCount_;
      if (!refuseBlack_ && status_.size() > 1) status_[1] = '1';
      reply = StatusReplyLocked();
      break;
    case kMeasure: {
      // MeasureCommand() locks m_ itself, so the lock is released around the call.
      lock.unlock();
      const bool understood = received == MeasureCommand();
      lock.lock();
      // The wrong form stays in the log but is not counted as a measurement, and it returns before
      // any replacement set by SetReply is looked up.
      if (!understood) return std::string();  // this firmware does not know that form
      Values v = fixed_ ? *fixed_ : DefaultValues(measureCount_);
      // Keep the values as the text carries them.
      for (double& x : v) x = plat::ReadDecimal(FormatValue(x)).value_or(x);
      // Raised after DefaultValues has used it, so the first measurement has n = 0.
      ++measureCount_;
      last_ = v;
      reply = MeasurementReply(status_, v);
      break;
    }
  }
  // A replacement swaps the text only; the state changes above stand.
  auto it = overrides_.find(command);
  if (it != overrides_.end()) reply = it->second;
  return reply;
}

// The reply's pieces: after the command's delay, whole or split.
std::vector<Reply> KelroddModel::Shape(std::string reply, Command command) const {
  std::vector<Reply> pieces;
  // No reply means no piece, so the command's delay has no effect either.
  if (reply.empty()) return pieces;
  std::lock_guard lock(m_);
  auto it = delays_.find(command);
  const std::uint32_t delay = it == delays_.end() ? 0 : it->second;
  if (pieceBytes_ == 0 || reply.size() <= pieceBytes_) {
    pieces.push_back({std::move(reply), delay});
    return pieces;
  }
  // With pieces of 4 bytes, a delay of 50 and a pause of 20, a 10-byte reply becomes 4 bytes after
  // 50, 4 after 20 and the last 2 after 20; substr shortens the final piece.
  for (std::size_t at = 0; at < reply.size(); at += pieceBytes_)
    pieces.push_back({reply.substr(at, pieceBytes_), at == 0 ? delay : piecePauseMs_});
  return pieces;
}

}  // namespace hubrix::sim
