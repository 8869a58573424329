/*
 * Plays the instrument's side of an escape-sequence protocol. The peer calls Handle with its
 * pending bytes; Handle cuts out each complete command, logs its key, lets Answer update the state
 * and produce the normal reply, then applies any error text or delay set for that key. A
 * measurement command fixes a set of points, which the point command then hands out one by one.
 * Handle holds m_ throughout, so setters take effect between its calls.
 */
#include "HollinModel.h"

#include <cstdio>

#include "plat/number.h"

namespace hubrix::sim {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kDc1 = '\x11';
constexpr char kEnq = '\x05';
constexpr std::size_t kMaxPending = 256;

}  // namespace

HollinModel::HollinModel() {
  peer_.SetBaud(9600);
  peer_.SetHandler([this](std::string& pending) { return Handle(pending); });
}

HollinModel::~HollinModel() = default;

bool HollinModel::Create(std::string_view portName) { return peer_.Create(portName); }

void HollinModel::SetCalibrated(bool calibrated) {
  std::lock_guard lock(m_);
  calibrated_ = calibrated;
}

bool HollinModel::Calibrated() const {
  std::lock_guard lock(m_);
  return calibrated_;
}

int HollinModel::Calibrations() const {
  std::lock_guard lock(m_);
  return calibrations_;
}

int HollinModel::Measurements() const {
  std::lock_guard lock(m_);
  return measurements_;
}

void HollinModel::SetPoints(const Points& percent) {
  std::lock_guard lock(m_);
  fixed_ = percent;
}

HollinModel::Points HollinModel::DefaultPoints(int n) {
  Points p{};
  // Successive measurements differ by 3.0 and repeat after five: the first point is 12.5 for n =
  // 0, 15.5 for n = 1 and 12.5 again for n = 5.
  for (int i = 0; i < kPoints; ++i) p[i] = 12.5 + 1.75 * i + 3.0 * (n % 5);
  return p;
}

void HollinModel::SetRestartAfter(int count) {
  std::lock_guard lock(m_);
  restartAfter_ = count;
}

void HollinModel::SetRefuseCalibration(bool refuse) {
  std::lock_guard lock(m_);
  refuseCalibration_ = refuse;
}

void HollinModel::SetError(char command, std::optional<std::string> text) {
  std::lock_guard lock(m_);
  if (text) errors_[command] = *text;
  else errors_.erase(command);
}

std::string HollinModel::Commands() const {
  std::lock_guard lock(m_);
  return commands_;
}

void HollinModel::ClearLog() {
  {
    std::lock_guard lock(m_);
    commands_.clear();
  }
  peer_.ClearLog();
}

void HollinModel::SetDelay(char command, std::uint32_t ms) {
  std::lock_guard lock(m_);
  delays_[command] = ms;
}

// Runs under m_.
std::string HollinModel::Answer(char key) {
  switch (key) {
    case 'F':
      return calibrated_ ? "m\r" : "k\r";
    case 'K':
      // Counts commands received, including those refused or answered with an error.
      ++calibrations_;
      // An instrument that answers the calibration with an error, or that
      // acknowledges it but cannot calibrate, stays as it was.
      if (errors_.count('K') == 0 && !refuseCalibration_) calibrated_ = true;
      return "K\r";
    case '0':
      ++measurements_;
      // The counter has already moved on, so the first measurement uses DefaultPoints(0). The copy
      // keeps a later SetPoints from changing a transfer under way.
      current_ = fixed_ ? *fixed_ : DefaultPoints(measurements_ - 1);
      next_ = 0;
      sent_ = 0;
      return "M\r";
    case '4': {
      // With a count of 10 the points 330 to 420 nm go out, then 360 nm follows. sent_ keeps
      // growing past the count, so this happens once per measurement.
      if (restartAfter_ > 0 && sent_ == restartAfter_) next_ = 3;  // back to 360 nm
      // Requests beyond the last point repeat the one at 720 nm.
      const int n = next_ < kPoints ? next_ : kPoints - 1;
      ++next_;
      ++sent_;
      char point[32];
      plat::FormatDecimal(point, sizeof point, "%3d:%7.2f\r", 330 + 10 * n, current_[n]);
      return point;
    }
    case 'E':
      return "\x06";
    default:
      return {};
  }
}

std::vector<Reply> HollinModel::Handle(std::string& pending) {
  std::vector<Reply> replies;
  std::lock_guard lock(m_);
  for (;;) {
    // Bytes before a command are noise.
    const std::size_t start = pending.find_first_of(std::string{kEsc, kEnq});
    if (start == std::string::npos) {
      pending.clear();
      break;
    }
    pending.erase(0, start);
    char key = 0;
    if (pending[0] == kEnq) {
      key = 'E';
      pending.erase(0, 1);
    } else {
      const std::size_t end = pending.find(kDc1);
      if (end == std::string::npos) {
        // An unfinished sequence waits for its DC1 in `pending`, but is dropped once it exceeds
        // the limit.
        if (pending.size() > kMaxPending) pending.clear();
        break;
      }
      const std::string body = pending.substr(1, end - 1);
      pending.erase(0, end + 1);
      if (body == "F") key = 'F';
      else if (body == "K") key = 'K';
      else if (body == "M0") key = '0';
      else if (body == "M4") key = '4';
      else continue;
    }
    commands_ += key;
    // Runs even when an error text replaces its result, so a failed point request still moves on
    // to the next point.
    std::string answer = Answer(key);
    if (const auto it = errors_.find(key); it != errors_.end()) answer = it->second;
    const auto delay = delays_.find(key);
    if (!answer.empty()) replies.push_back({answer, delay != delays_.end() ? delay->second : 0});
  }
  return replies;
}

}  // namespace hubrix::sim
