/*
 * Turns CR-ended text lines into replies and keeps the settings, calibration state and logs behind
 * them. Handle takes m_, cuts complete lines from the pending bytes, logs each one and passes it
 * to Answer, which changes state silently or builds reply text. A scan shows how the parts depend
 * on each other: it needs an earlier CA or SetCalibrated, and its range comes from the WS, WE and
 * WI settings.
 */
#include "PellumModel.h"

#include <algorithm>
#include <cstdio>

#include "plat/number.h"

namespace hubrix::sim {
namespace {

// The order matters twice: ResetLocked pairs each name with the default at the same index, and CF
// lists the settings in this order, which the sorted map would not give.
const char* const kNames[] = {"DF", "IL", "OB", "PR", "PT", "AV", "CR", "SC",
                              "PF", "RF", "WS", "WE", "WI", "CHIGH", "CLOW"};

std::string Pairs(int from, int to, int step, double (*value)(int)) {
  std::string out;
  char line[64];
  // Both ends are included, so 400 to 700 by 10 gives 31 lines. Without the test on step, a WI of
  // 0 would loop forever; with it the result is empty.
  for (int nm = from; step > 0 && nm <= to; nm += step) {
    plat::FormatDecimal(line, sizeof line, "%d.0  %6.2f\r", nm, value(nm));
    out += line;
  }
  return out;
}

}  // namespace

PellumModel::PellumModel() {
  ResetLocked();
  peer_.SetHandler([this](std::string& pending) { return Handle(pending); });
}

// Restores config_ only; calibration, a download in progress and replaced replies stay. Handle
// calls it with m_ held; the constructor needs no lock, as it runs before Create.
void PellumModel::ResetLocked() {
  const int defaults[] = {0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 400, 700, 10, 0, 1};
  for (int i = 0; i < 15; ++i) config_[kNames[i]] = defaults[i];
}

double PellumModel::ScanValue(int nm) { return 5.32 + (nm - 400) * 0.2495; }
double PellumModel::TileValue(int nm) { return 76.31 + (nm - 400) * 0.0383; }

void PellumModel::SetCalibrated(bool calibrated) {
  std::lock_guard<std::mutex> lock(m_);
  calibrated_ = calibrated;
}
void PellumModel::SetSmallArea(bool small) {
  std::lock_guard<std::mutex> lock(m_);
  small_ = small;
}
void PellumModel::SetReply(const std::string& command, std::string reply) {
  std::lock_guard<std::mutex> lock(m_);
  replies_[command] = std::move(reply);
}
void PellumModel::HangUpAfter(std::string line) {
  std::lock_guard<std::mutex> lock(m_);
  hangUpAfter_ = std::move(line);
}
int PellumModel::Setting(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_);
  auto it = config_.find(name);
  return it == config_.end() ? -1 : it->second;
}
std::vector<std::string> PellumModel::Lines() const {
  std::lock_guard<std::mutex> lock(m_);
  return lines_;
}
int PellumModel::Count(const std::string& line) const {
  std::lock_guard<std::mutex> lock(m_);
  return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
}
std::vector<std::string> PellumModel::Downloaded() const {
  std::lock_guard<std::mutex> lock(m_);
  return downloaded_;
}
int PellumModel::Calibrations() const {
  std::lock_guard<std::mutex> lock(m_);
  return calibrations_;
}

std::vector<Reply> PellumModel::Handle(std::string& pending) {
  std::vector<Reply> replies;
  std::lock_guard<std::mutex> lock(m_);
  for (;;) {
    // DC2 has no CR after it, so it is looked for before each line is cut. It counts only at the
    // front: inside an unfinished line it stays part of the text.
    if (!pending.empty() && pending.front() == '\x12') {
      pending.erase(0, 1);
      lines_.push_back("\x12");
      ResetLocked();
      continue;
    }
    const std::size_t cr = pending.find('\r');
    if (cr == std::string::npos) break;
    std::string line = pending.substr(0, cr);
    pending.erase(0, cr + 1);
    lines_.push_back(line);
    if (!hangUpAfter_.empty() && line == hangUpAfter_) {
      peer_.HangUpSoon();
      break;
    }
    std::string reply = Answer(line);
    if (!reply.empty()) replies.push_back({reply});
  }
  return replies;
}

// Runs with m_ held.
std::string PellumModel::Answer(const std::string& line) {
  auto custom = replies_.find(line);
  // A replaced reply skips the command itself: with one set for "CA", calibrated_ and the count
  // stay as they were.
  if (custom != replies_.end()) return custom->second;
  const std::size_t eq = line.find('=');
  if (eq != std::string::npos) {
    const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    if (name == "TD") {
      downloading_ = true;
      downloaded_.clear();
      return "";
    }
    if (name == "NL") return Pairs(400, 700, 10, &TileValue);
    if (config_.count(name) != 0) {
      // atoi stops at the decimal point, so "WS=400.0" stores 400; text with no number stores 0.
      config_[name] = std::atoi(value.c_str());
      return "";
    }
    return "COMMAND NOT FOUND\r";
  }
  if (downloading_ && !line.empty() && (line[0] == '-' || (line[0] >= '0' && line[0] <= '9'))) {
    downloaded_.push_back(line);
    return "";
  }
  // A line that gets here ends the download; a setting has returned above and leaves it running.
  downloading_ = false;
  if (line == "CF") {
    std::string out;
    char text[32];
    for (const char* name : kNames) {
      const int v = config_[name];
      const bool decimal = std::string(name) == "WS" || std::string(name) == "WE" || std::string(name) == "WI";
      std::snprintf(text, sizeof text, decimal ? "%s=%d.0\r" : "%s=%d\r", name, v);
      out += text;
    }
    return out;
  }
  if (line == "STATUS") {
    // Calibrated with SC=1 gives 0x140, sent as "320"; the small area makes it 328.
    int flags = (calibrated_ ? 0x100 : 0) | (config_["SC"] ? 0x40 : 0) | (small_ ? 0x8 : 0);
    return std::to_string(flags) + "\r";
  }
  if (line == "CA") {
    calibrated_ = true;
    ++calibrations_;
    return "OK\r";
  }
  if (line == "ST") {
    if (!calibrated_) return "NO CALIBRATION ????\r";
    return Pairs(config_["WS"], config_["WE"], config_["WI"], &ScanValue);
  }
  return "COMMAND NOT FOUND\r";
}

}  // namespace hubrix::sim
