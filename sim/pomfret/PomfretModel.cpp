/*
 * Answers CR-ended text commands from a serial peer and makes up measurement data that can be
 * compared with what a driver received. Handle cuts the pending bytes at each CR and calls Answer,
 * which logs the command, updates state and builds the reply; Handle then adds the command's
 * delay. Answer takes m_ itself, so Handle must not hold it during the call. Measurements asked
 * for by "m" and those taken at the keypad share one builder and one counter.
 */
#include "PomfretModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "plat/number.h"

namespace hubrix::sim {

PomfretModel::PomfretModel() {
  peer_.SetBaud(9600);
  peer_.SetHandler([this](std::string& pending) { return Handle(pending); });
}

PomfretModel::~PomfretModel() = default;

bool PomfretModel::Create(std::string_view portName) { return peer_.Create(portName); }

void PomfretModel::SetVersion(std::string version) {
  std::lock_guard lock(m_);
  version_ = std::move(version);
}
void PomfretModel::SetSpecular(char setting) {
  std::lock_guard lock(m_);
  specular_ = setting;
}
char PomfretModel::Specular() const {
  std::lock_guard lock(m_);
  return specular_;
}
void PomfretModel::SetCalibrated(bool calibrated) {
  std::lock_guard lock(m_);
  calibrated_ = calibrated;
}
void PomfretModel::SetLineEnd(std::string end) {
  std::lock_guard lock(m_);
  lineEnd_ = std::move(end);
}
void PomfretModel::SetOkLine(bool on) {
  std::lock_guard lock(m_);
  ok_ = on;
}
void PomfretModel::SetReply(const std::string& command, std::optional<std::string> bytes) {
  std::lock_guard lock(m_);
  // An empty string is kept as an override and silences the command; only nullopt removes the
  // entry.
  if (bytes) overrides_[command] = std::move(*bytes);
  else overrides_.erase(command);
}
void PomfretModel::SetMeasurement(const Values& percent) {
  std::lock_guard lock(m_);
  fixed_ = percent;
}
void PomfretModel::TakeMeasurementAtKeypad() {
  std::lock_guard lock(m_);
  keypadMeasurement_ = true;
}
PomfretModel::Values PomfretModel::LastMeasurement() const {
  std::lock_guard lock(m_);
  return last_;
}
int PomfretModel::Measurements() const {
  std::lock_guard lock(m_);
  return measureCount_;
}
void PomfretModel::SetBaud(std::uint32_t baud) { peer_.SetBaud(baud); }
void PomfretModel::SetDelay(const std::string& command, std::uint32_t ms) {
  std::lock_guard lock(m_);
  delays_[command] = ms;
}
void PomfretModel::SetEcho(bool echo) { peer_.SetEcho(echo); }
void PomfretModel::SetSilent(bool silent) { peer_.SetSilent(silent); }

std::vector<std::string> PomfretModel::Commands() const {
  std::lock_guard lock(m_);
  return commands_;
}
int PomfretModel::Count(const std::string& command) const {
  std::lock_guard lock(m_);
  return static_cast<int>(std::count(commands_.begin(), commands_.end(), command));
}
void PomfretModel::ClearLog() {
  {
    std::lock_guard lock(m_);
    commands_.clear();
  }
  peer_.ClearLog();
}

PomfretModel::Values PomfretModel::DefaultValues(int n) {
  Values v{};
  for (int i = 0; i < kValues; ++i) {
    // Stays between 5 and 75. n shifts the wave, so successive default measurements differ; for n
    // = 0 the first two values are 40.00 and 46.95.
    const double x = 40.0 + 35.0 * std::sin(0.2 * i + 0.9 * n);
    v[static_cast<std::size_t>(i)] = std::round(x * 100.0) / 100.0;
  }
  return v;
}

// Needs m_ held. The count is read before it is raised, so the first default measurement uses n =
// 0.
std::string PomfretModel::MeasurementLines(bool withOk) {
  Values v = fixed_ ? *fixed_ : DefaultValues(measureCount_);
  std::string out = Line("D31");
  char buf[64];
  for (double& x : v) {
    plat::FormatDecimal(buf, sizeof buf, "%10.2f", x);
    // Reads back the printed text so that last_ holds what was sent: 45.678 goes out as 45.68 and
    // is kept as 45.68.
    x = plat::ReadDecimal(buf).value_or(x);
    out += Line(buf);
  }
  ++measureCount_;
  last_ = v;
  if (withOk) out += OkLine();
  return out;
}

std::string PomfretModel::Answer(const std::string& command) {
  std::lock_guard lock(m_);
  commands_.push_back(command);
  std::string reply;
  auto specularReply = [&] { return Line(std::string("0") + specular_ + "0000") + OkLine(); };
  // CRs alone are taken in pairs: the second clears lastWasCr_, so a third starts a new pair, and
  // another command in between breaks the pair. A keypad measurement waits until a pair is
  // complete.
  const bool secondCr = command.empty() && lastWasCr_;
  lastWasCr_ = command.empty() && !secondCr;
  if (command.empty()) {
    if (secondCr && keypadMeasurement_) {
      keypadMeasurement_ = false;
      reply = MeasurementLines(false);
    }
  } else if (command == "m") {
    reply = MeasurementLines(true);
  } else if (command == "me") {
    reply = Line("E00") + OkLine();
  } else if (command == "v") {
    reply = Line(version_) + OkLine();
  } else if (command == "p") {
    reply = Line("RESET");
  } else if (command == "00000ss") {
    reply = specularReply();
  } else if (command == "10000ss" || command == "20000ss") {
    // Set before the reply is built, because specularReply reads specular_ when called: "20000ss"
    // answers "020000".
    specular_ = command[0];
    reply = specularReply();
  } else if (command == "ys") {
    reply = Line(calibrated_ ? "CALIBRATION OK" : "CALIBRATION NG") + OkLine();
  } else if (command == "024sc" || command == "211sp" || command == "t" || command == "00t" || command == "oo") {
    reply = Line("S") + OkLine();
  } else {
    reply = OkLine();
  }
  // Applied last, so the command keeps its effects: an overridden "m" still raises the count and
  // replaces last_.
  if (auto it = overrides_.find(command); it != overrides_.end()) reply = it->second;
  return reply;
}

std::vector<Reply> PomfretModel::Handle(std::string& pending) {
  std::vector<Reply> replies;
  for (std::size_t pos; (pos = pending.find('\r')) != std::string::npos;) {
    const std::string command = pending.substr(0, pos);
    // Bytes after the last CR stay in pending until the rest of the command arrives.
    pending.erase(0, pos + 1);
    std::string reply = Answer(command);
    if (reply.empty()) continue;
    std::uint32_t delay = 0;
    {
      std::lock_guard lock(m_);
      if (auto it = delays_.find(command); it != delays_.end()) delay = it->second;
    }
    replies.push_back({std::move(reply), delay});
  }
  return replies;
}

}  // namespace hubrix::sim
