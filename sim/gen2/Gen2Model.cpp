/*
 * Turns the bytes a host sends into the instrument's replies. The peer passes its receive buffer
 * to Handle, which cuts it into frames, logs each command, applies the requested faults and gets
 * the reply text from Answer. Answer works on the status record, the capability record and the
 * calibration records. Calibration spans two commands: a black step remembers the record number
 * and mode, and a matching white step writes that record. Setters, getters and the handler share
 * this state under m_, which Answer and the Locked functions expect to be held already.
 */
#include "Gen2Model.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "plat/number.h"

namespace hubrix::sim {
namespace {

constexpr std::string_view kFrameEnd = ":\r\n";
// Fifteen characters, so the model letter that Reset appends lands at index 15 and the record with
// "6.01" is 20 long.
constexpr std::string_view kStartStatus = "INR000x0xx1xxxx";
constexpr std::size_t kMaxPending = 4096;  // a frame is never this long
constexpr std::string_view kFreeRecord = "xxxxxxx";

bool Fixed(char c) { return c == 'F' || c == 'W'; }

// Eight lines of five values, each "%07.3f," (the first `count` only;
// `decimals` other than 3: "%0<4+decimals>.<decimals>f,").
std::string ValueLines(const Gen2Model::Values& v, int count = Gen2Model::kSteps, int decimals = 3) {
  std::string out;
  char buf[32];
  char format[32];
  // The width grows with the decimals, so three zero-padded integer digits remain: 3 gives
  // "%07.3f," and 50 becomes "050.000,"; 2 gives "%06.2f," and "050.00,".
  std::snprintf(format, sizeof format, "%%0%d.%df,", 4 + decimals, decimals);
  for (int i = 0; i < count && i < Gen2Model::kSteps; ++i) {
    plat::FormatDecimal(buf, sizeof buf, format, v[static_cast<std::size_t>(i)]);
    out += buf;
    // A short last line is closed too: 38 values make seven lines of five and one of three. A
    // count of 0 gives no line at all.
    if (i % 5 == 4 || i + 1 == count) out += "\r\n";
  }
  return out;
}

// Lens letter of an aperture command ("AN" -> 'N'), or 0.
char LensLetter(const std::string& command) {
  static const std::string_view kLetters = "XNMSUA";
  if (command.size() != 2 || command[0] != 'A') return 0;
  return kLetters.find(command[1]) == std::string_view::npos ? 0 : command[1];
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

Gen2Model::Gen2Model() {
  Reset();
  records_.fill(std::string(kFreeRecord));
  white_ = DefaultWhiteTile();
  measurement_ = DefaultMeasurement();
  peer_.SetBaud(19200);
  peer_.SetHandler([this](std::string& pending) { return Handle(pending); });
}

Gen2Model::~Gen2Model() = default;

bool Gen2Model::Create(std::string_view portName) { return peer_.Create(portName); }
std::string Gen2Model::TerminalPath() const { return peer_.TerminalPath(); }

// Keeps the model letter, falling back to 's' on the constructor's call, when the record is still
// empty. Calibration records, a pending black step and the undetermined flag are left alone.
void Gen2Model::Reset() {
  char letter = status_.size() > 15 ? status_[15] : 's';
  status_ = std::string(kStartStatus) + letter + "6.01";
}

void Gen2Model::SetModelLetter(char letter) {
  std::lock_guard lock(m_);
  status_[15] = letter;
}

void Gen2Model::SetCapabilities(std::string record) {
  std::lock_guard lock(m_);
  // Answer indexes this record up to position 33 without a length check, so it must keep its 40
  // characters.
  record.resize(40, ' ');
  caps_ = std::move(record);
}

std::string Gen2Model::Capabilities() const {
  std::lock_guard lock(m_);
  return caps_;
}

void Gen2Model::SetPlateLetter(char letter) {
  std::lock_guard lock(m_);
  plate_ = letter;
}

std::string Gen2Model::StatusRecord() const {
  std::lock_guard lock(m_);
  return StatusLineLocked();
}

void Gen2Model::SetStatusChar(std::size_t index, char c) {
  std::lock_guard lock(m_);
  if (index < status_.size()) status_[index] = c;
}

std::string Gen2Model::Record(int index) const {
  std::lock_guard lock(m_);
  return index >= 0 && index < kRecords ? records_[index] : std::string();
}

void Gen2Model::SetRecord(int index, std::string record) {
  std::lock_guard lock(m_);
  // Keeps the "HC" lines at seven characters; an empty string becomes the free record.
  record.resize(7, 'x');
  if (index >= 0 && index < kRecords) records_[index] = std::move(record);
}

void Gen2Model::SetWhiteTile(const Values& percent) {
  std::lock_guard lock(m_);
  white_ = percent;
}

void Gen2Model::SetMeasurement(const Values& percent) {
  std::lock_guard lock(m_);
  measurement_ = percent;
}

Gen2Model::Values Gen2Model::DefaultWhiteTile() {
  Values v{};
  for (int i = 0; i < kSteps; ++i) v[i] = 57.5 + 31.0 * (1.0 - std::exp(-i / 6.0));
  return v;
}

Gen2Model::Values Gen2Model::DefaultMeasurement() {
  Values v{};
  // Swings between about 10 and 70 percent, so no value needs a minus sign in its field.
  for (int i = 0; i < kSteps; ++i) v[i] = 40.0 + 30.0 * std::sin(i / 7.0);
  return v;
}

// Goes through the text form to get the same rounding: 12.34567 becomes "012.346" and then 12.346.
// It uses three decimals whatever SetMeasurementDecimals has set.
double Gen2Model::AsSent(double percent) {
  char field[32];
  plat::FormatDecimal(field, sizeof field, "%07.3f", percent);
  return plat::ReadDecimal(field).value_or(percent);
}

int Gen2Model::Measurements() const {
  std::lock_guard lock(m_);
  return measurements_;
}

// Includes the steps answered with a failure, but not those refused for their record number.
int Gen2Model::BlackSteps() const {
  std::lock_guard lock(m_);
  return blacks_;
}

int Gen2Model::WhiteSteps() const {
  std::lock_guard lock(m_);
  return whites_;
}

void Gen2Model::FailCalibration(char step, int count) {
  std::lock_guard lock(m_);
  (step == 'W' ? failWhite_ : failBlack_) = count;
}

void Gen2Model::SetUndetermined(bool lasting) {
  std::lock_guard lock(m_);
  undetermined_ = true;
  lasting_ = lasting;
}

void Gen2Model::RejectCommands(int count) {
  std::lock_guard lock(m_);
  reject_ = count;
}

void Gen2Model::SetMeasurementValueCount(int count) {
  std::lock_guard lock(m_);
  measurementValues_ = count;
}

void Gen2Model::SetMeasurementTrailerGlued(bool glued) {
  std::lock_guard lock(m_);
  trailerGlued_ = glued;
}

void Gen2Model::SetMeasurementDecimals(int decimals) {
  std::lock_guard lock(m_);
  measurementDecimals_ = decimals;
}

void Gen2Model::CutNextReply(std::size_t bytes) {
  std::lock_guard lock(m_);
  cut_ = bytes;
}

void Gen2Model::SetEcho(bool echo) { peer_.SetEcho(echo); }
void Gen2Model::SetSilent(bool silent) { peer_.SetSilent(silent); }
void Gen2Model::SetBaud(std::uint32_t baud) { peer_.SetBaud(baud); }

void Gen2Model::AnswerWakeUpLate(int nth) {
  std::lock_guard lock(m_);
  lateWake_ = nth;
}

void Gen2Model::SetDelay(char first, std::uint32_t ms) {
  std::lock_guard lock(m_);
  delays_[first] = ms;
}

std::vector<std::string> Gen2Model::Commands() const {
  std::lock_guard lock(m_);
  return commands_;
}

std::vector<std::string> Gen2Model::CommandsSent() const {
  std::lock_guard lock(m_);
  std::vector<std::string> out;
  for (const auto& c : commands_)
    if (c != "*") out.push_back(c);
  return out;
}

// The condition runs with m_ held, so it must look only at the list it is given; calling a locking
// member of the model from it would deadlock. Returns false if it still does not hold at the
// timeout.
bool Gen2Model::WaitCommands(const std::function<bool(const std::vector<std::string>&)>& condition,
                             int timeoutMs) const {
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return condition(commands_); });
}

// Clears the logs only; the step and measurement counters run on.
void Gen2Model::ClearLog() {
  {
    std::lock_guard lock(m_);
    commands_.clear();
  }
  peer_.ClearLog();
}

std::string Gen2Model::StatusLineLocked(bool failed) const {
  // The marks go into a copy, so the real optics letters survive in status_ and show again once
  // the undetermined state ends.
  std::string s = status_;
  if (undetermined_) s[0] = s[1] = 'x';
  if (failed) s[8] = 'E';
  return s;
}

// Consumes each complete frame and leaves a partial one in `pending` for the next call. For
// example "S   ****:\r\n" gives the frame "S   ****" and the command "S".
std::vector<Reply> Gen2Model::Handle(std::string& pending) {
  std::vector<Reply> replies;
  for (;;) {
    std::size_t end = pending.find(kFrameEnd);
    if (end == std::string::npos) break;
    std::string frame = pending.substr(0, end);
    pending.erase(0, end + kFrameEnd.size());

    std::string command;
    bool known = true;
    if (frame == "*") {
      command = "*";
    } else if (frame.size() >= 4 && frame.compare(frame.size() - 4, 4, "****") == 0 && frame[0] != '*') {
      command = frame.substr(0, frame.size() - 4);
      while (!command.empty() && command.back() == ' ') command.pop_back();
    } else {
      command = frame;
      known = false;  // "*" commands and malformed frames: not understood
    }

    std::string reply;
    std::uint32_t delay = 0;
    {
      std::lock_guard lock(m_);
      commands_.push_back(command);
      // The countdown moves on wake-ups only. With 2 the first is answered as usual; the second
      // reaches 0, gets no reply and leaves a line end for the next command.
      if (command == "*" && lateWake_ > 0 && --lateWake_ == 0) {
        lineEndDue_ = true;
      } else if (command == "*") {
        reply = "?\r\n";
      } else {
        // Rejection comes before Answer, so a rejected command changes no optics, records or
        // counters. Malformed frames do not use up the count.
        if (known && reject_ > 0) {
          --reject_;
          known = false;
        }
        if (known) reply = Answer(command);
        if (reply.empty()) reply = "?\r\n";
        if (auto it = delays_.find(command[0]); it != delays_.end()) delay = it->second;
        // The cut is used up even by a reply that is already short enough. It comes before the
        // late line end is inserted, so the count covers the reply alone: 10 turns a default "S"
        // reply into "*INR000x0x".
        if (cut_) {
          if (reply.size() > *cut_) reply.resize(*cut_);
          cut_.reset();
        }
        if (lineEndDue_) {
          reply.insert(0, "\r\n");
          lineEndDue_ = false;
        }
      }
    }
    // Waiters can see the command before its reply goes out, since the replies are returned after
    // the loop.
    changed_.notify_all();
    if (!reply.empty()) replies.push_back({std::move(reply), delay});
  }
  if (pending.size() > kMaxPending) pending.clear();
  return replies;
}

// Called with m_ held.  Empty: not understood.
std::string Gen2Model::Answer(const std::string& c) {
  const char letter = status_[15];
  const bool hasHead = std::islower(static_cast<unsigned char>(letter)) && letter != 'x';
  // The highest record is capped at 7, the last index of records_; a character that is not a digit
  // allows record 0 only.
  const int highest = std::isdigit(static_cast<unsigned char>(caps_[31])) ? std::min(caps_[31] - '0', kRecords - 1) : 0;
  auto plain = [&](std::string s) { return "*" + s + "0690:\r\n"; };

  if (c == "S") return plain(StatusLineLocked());
  if (c == "H") return hasHead ? "*" + StatusLineLocked() + "\r\n" + caps_ + ":\r\n" : std::string();
  if (c == "SX") {
    if (!hasHead || caps_[33] != 'Y') return {};
    return "*" + std::string(1, plate_) + std::string(19, 'x') + ":\r\n";
  }
  if (c == "HC") {
    std::string out = "*" + StatusLineLocked() + "\r\n";
    for (const auto& r : records_) out += r + "\r\n";
    return out + "2022:\r\n";
  }
  if (c == "GI" || c == "GE") {
    // Fixed optics: 'T' is set in the reply's copy only, and an undetermined state is not ended.
    if (Fixed(caps_[0])) {
      std::string s = StatusLineLocked();
      s[12] = 'T';
      return plain(s);
    }
    status_[0] = c[1];
    // One flag covers both positions, so a specular command alone makes the lens letter readable
    // again, and the reverse.
    if (!lasting_) undetermined_ = false;
    return plain(StatusLineLocked());
  }
  if (char lens = LensLetter(c)) {
    if (Fixed(caps_[5])) {
      std::string s = StatusLineLocked();
      s[1] = 'T';
      return plain(s);
    }
    status_[1] = lens;
    if (!lasting_) undetermined_ = false;
    return plain(StatusLineLocked());
  }
  if (c.size() == 4 && c[0] == 'F' && AllDigits(c.substr(1))) {
    status_.replace(3, 3, c.substr(1));
    return plain(StatusLineLocked());
  }
  if (c == "R") {
    Reset();
    return plain(StatusLineLocked());
  }
  // "B<f>R<r>" / "B<f>T<r>"
  if (c.size() >= 4 && c[0] == 'B' && std::isdigit(static_cast<unsigned char>(c[1])) && c[1] != '0' &&
      (c[2] == 'R' || c[2] == 'T') && AllDigits(c.substr(3))) {
    // More than two digits count as kRecords, which is above any `highest` and so refused; this
    // also keeps std::stoi from overflowing on a long number.
    int record = c.size() > 5 ? kRecords : std::stoi(c.substr(3));
    if (record > highest) return {};
    ++blacks_;
    // A failed black step leaves an earlier pending one in place.
    if (failBlack_ > 0) {
      --failBlack_;
      return plain(StatusLineLocked(true));
    }
    status_[2] = 'B';
    lastBlack_ = record;
    lastBlackMode_ = c[2];
    return plain(StatusLineLocked());
  }
  // "W<f>RE" / "W<f>TE"
  if (c.size() == 4 && c[0] == 'W' && std::isdigit(static_cast<unsigned char>(c[1])) && c[1] != '0' &&
      (c[2] == 'R' || c[2] == 'T') && c[3] == 'E') {
    ++whites_;
    // The white step needs a pending black step of the same mode: "B1R0" then "W1TE" fails. A
    // failure keeps the black step, so the white step can be repeated alone.
    bool failed = lastBlack_ < 0 || lastBlackMode_ != c[2];
    if (!failed && failWhite_ > 0) {
      --failWhite_;
      failed = true;
    }
    if (!failed) {
      // The mode goes into the status first, then the record is built as mode, specular, lens,
      // mode, UV position. After "GE", "AS", "F001" and "B1R3", "W1RE" writes "RESR001" to record
      // 3.
      status_[2] = c[2];
      std::string s = StatusLineLocked();
      records_[lastBlack_] = std::string(1, c[2]) + s[0] + s[1] + c[2] + s.substr(3, 3);
      // The black step is used up, so another white step needs a new one.
      lastBlack_ = -1;
    }
    // The tile values are sent even when the step failed; only the 'E' tells them apart.
    return "*" + StatusLineLocked(failed) + "\r\n" + ValueLines(white_) + "471B:\r\n";
  }
  // "M<f>@<r>"
  if (c.size() >= 4 && c[0] == 'M' && std::isdigit(static_cast<unsigned char>(c[1])) && c[1] != '0' &&
      c[2] == '@' && AllDigits(c.substr(3))) {
    // The record number is checked for range only; a free record is measured with as well, and the
    // values do not depend on it.
    int record = c.size() > 5 ? kRecords : std::stoi(c.substr(3));
    if (record > highest) return {};
    ++measurements_;
    std::string lines = ValueLines(measurement_, measurementValues_, measurementDecimals_);
    // Drops the last line end so that the trailing field follows the final comma; with no values
    // there is nothing to drop.
    if (trailerGlued_ && lines.size() >= 2) lines.resize(lines.size() - 2);
    return "*" + StatusLineLocked() + "\r\n" + lines + "0000:\r\n";
  }
  return {};
}

}  // namespace hubrix::sim
