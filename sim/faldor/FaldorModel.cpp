/*
 * Plays two related instruments, chosen by kind_, that take CR-ended text commands. The peer's
 * line handler passes each line to Answer, which logs its three-letter name, changes the state and
 * builds the reply in the form of that kind. Answer holds m_ throughout, so the functions ending
 * in Locked rely on it and must not lock again. The setters and getters share that state under the
 * same mutex, while baud rate, echo, silence and hang-up go straight to the peer.
 */
#include "FaldorModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "plat/number.h"

namespace hubrix::sim {
namespace {

std::string Percent(double v) {
  char buf[32];
  plat::FormatDecimal(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = s.find(',', start);
    // Empty fields are kept, so positions stay true: "CPS,1,,3" gives four fields, and an empty
    // text gives one.
    out.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

}  // namespace

FaldorModel::FaldorModel(Kind kind) : kind_(kind) {
  peer_.SetBaud(9600);
  peer_.SetHandler(PtyPeer::LineHandler('\r', [this](const std::string& line) { return Answer(line); }));
}

FaldorModel::~FaldorModel() = default;

bool FaldorModel::Create(std::string_view portName) { return peer_.Create(portName); }

void FaldorModel::SetIdentity(std::string identity) {
  std::lock_guard lock(m_);
  identity_ = std::move(identity);
}
void FaldorModel::SetCalibrated(bool white, bool zero) {
  std::lock_guard lock(m_);
  white_ = white;
  zero_ = zero;
}
bool FaldorModel::WhiteCalibrated() const {
  std::lock_guard lock(m_);
  return white_;
}
bool FaldorModel::ZeroCalibrated() const {
  std::lock_guard lock(m_);
  return zero_;
}
void FaldorModel::SetSpecularExcluded(bool excluded) {
  std::lock_guard lock(m_);
  excluded_ = excluded;
}
void FaldorModel::SetFlashLow(bool low) {
  std::lock_guard lock(m_);
  flashLow_ = low;
}
FaldorModel::Parameters FaldorModel::CurrentParameters() const {
  std::lock_guard lock(m_);
  return params_;
}
void FaldorModel::SetParameters(const Parameters& p) {
  std::lock_guard lock(m_);
  params_ = p;
}
std::vector<std::string> FaldorModel::CpsMessages() const {
  std::lock_guard lock(m_);
  return cps_;
}
void FaldorModel::SetMeasurement(const Values& percent) {
  std::lock_guard lock(m_);
  // From here on every measurement returns these values instead of the default curve.
  fixed_ = percent;
}
FaldorModel::Values FaldorModel::DefaultValues(int n) {
  Values v{};
  // A sine between 15 and 85, rounded to two decimals; n shifts it, so successive measurements
  // differ. Value 0 is 50.00 for n = 0 and 75.11 for n = 1.
  for (int i = 0; i < kFaldaneValues; ++i) v[i] = std::round((50.0 + 35.0 * std::sin(0.2 * i + 0.8 * n)) * 100) / 100;
  return v;
}
FaldorModel::Values FaldorModel::LastMeasurement() const {
  std::lock_guard lock(m_);
  return last_;
}
int FaldorModel::Measurements() const {
  std::lock_guard lock(m_);
  return measureCount_;
}
void FaldorModel::SetBaud(std::uint32_t baud) { peer_.SetBaud(baud); }
void FaldorModel::SetEcho(bool echo) { peer_.SetEcho(echo); }
void FaldorModel::SetSilent(bool silent) { peer_.SetSilent(silent); }
void FaldorModel::SetReply(const std::string& command, std::optional<std::string> bytes) {
  std::lock_guard lock(m_);
  if (bytes)
    overrides_[command] = std::move(*bytes);
  else
    overrides_.erase(command);
}
void FaldorModel::HangUp() { peer_.HangUp(); }
std::vector<std::string> FaldorModel::Commands() const {
  std::lock_guard lock(m_);
  return commands_;
}
int FaldorModel::Count(const std::string& command) const {
  std::lock_guard lock(m_);
  // Matches the three-letter name as Answer logs it: ask for "CPS", not for the line with its
  // fields.
  return static_cast<int>(std::count(commands_.begin(), commands_.end(), command));
}
bool FaldorModel::WaitIdle(int timeoutMs) const { return peer_.WaitIdle(timeoutMs); }
void FaldorModel::ClearLog() {
  {
    std::lock_guard lock(m_);
    // Only the logs are emptied; measureCount_ runs on, and with it the default curve.
    commands_.clear();
    cps_.clear();
  }
  peer_.ClearLog();
}

std::string FaldorModel::StatusReplyLocked() const {
  if (kind_ == Kind::kFaldane) {
    // W is inverted, '0' for a calibrated white, while S is '1' for specular excluded. The zero
    // calibration does not appear in this form.
    return std::string("OK00,W=") + (white_ ? '0' : '1') + ",S=" + (excluded_ ? '1' : '0') + "\rEND\r";
  }
  // One flag stands for both calibrations: 0 only when white and zero are both done.
  const int b = white_ && zero_ ? 0 : 1;
  return "OK00,0," + std::to_string(b) + ",0," + (excluded_ ? "1" : "0") + ",0,0\r";
}

std::string FaldorModel::MeasurementLocked(bool remote) {
  // Uses the count before it is raised, so the first measurement is DefaultValues(0).
  Values v = fixed_ ? *fixed_ : DefaultValues(measureCount_);
  // Passes each value through its printed form, so that LastMeasurement() equals what a reader of
  // the reply gets: 33.333 is kept as 33.33.
  for (double& x : v) x = plat::ReadDecimal(Percent(x)).value_or(x);
  ++measureCount_;
  last_ = v;
  std::string out;
  if (kind_ == Kind::kFaldane) {
    std::string status = "1100000000000000";
    // Counted from 0, so the thirteenth character. The comma form below does not show a low flash.
    if (flashLow_) status[12] = 'N';
    out = status + "\r";
    for (int i = 0; i < kFaldaneValues; ++i) out += Percent(v[i]) + "\r";
    return out;
  }
  out = remote ? "1100000000000000" : "OK00";
  // One line with the first kFaldorValues values, where the Faldane form above sends each of its
  // values on a line of its own.
  for (int i = 0; i < kFaldorValues; ++i) out += "," + Percent(v[i]);
  return out + "\r";
}

std::string FaldorModel::Answer(const std::string& received) {
  // Anything before the command's letters (a stray byte) is not part of it.
  std::string line = received;
  // Skips to the first letter that can start a command: "?MES" is read as "MES". A line with none
  // of the five letters is neither logged nor answered.
  const std::size_t start = line.find_first_of("ICUMS");
  if (start == std::string::npos) return {};
  line = line.substr(start);
  const std::string name = line.substr(0, 3);
  std::lock_guard lock(m_);
  // Logged before the name is checked, so Commands() also lists names that get no answer.
  commands_.push_back(name);
  std::string reply;
  const bool faldane = kind_ == Kind::kFaldane;
  if (name == "IDR") {
    reply = identity_ + "\r" + (faldane ? "V2\r" : "");
  } else if (name == "CPR" && !faldane) {
    char buf[160];
    const Parameters& p = params_;
    // The 13 values go out in the order in which "CPS" takes them, so a driver can send back what
    // it read.
    plat::FormatDecimal(buf, sizeof buf, "OK00,%d,%d,%.2f,%.2f,%d,%d,%d,%d,%d,%d,%d,%d,%d\r", p.display, p.mode, p.cmcL,
                  p.cmcC, p.autoPrint, p.autoAverage, p.deleteOutlier, p.autoSelect, p.buzzer, p.observer,
                  p.illuminant1, p.illuminant2, p.target);
    reply = buf;
  } else if (name == "CPS" && !faldane) {
    // Kept before the fields are counted, so CpsMessages() also holds the refused ones.
    cps_.push_back(line);
    const auto f = SplitCommas(line);
    // The name and 13 values. With any other number params_ stays as it was and the error line is
    // sent.
    if (f.size() == 14) {
      Parameters& p = params_;
      // atoi gives 0 for text that is no number, so such a field is stored as 0 and not refused.
      p.display = std::atoi(f[1].c_str());
      p.mode = std::atoi(f[2].c_str());
      p.cmcL = plat::ReadDecimal(f[3]).value_or(0.0);
      p.cmcC = plat::ReadDecimal(f[4]).value_or(0.0);
      p.autoPrint = std::atoi(f[5].c_str());
      p.autoAverage = std::atoi(f[6].c_str());
      p.deleteOutlier = std::atoi(f[7].c_str());
      p.autoSelect = std::atoi(f[8].c_str());
      p.buzzer = std::atoi(f[9].c_str());
      p.observer = std::atoi(f[10].c_str());
      p.illuminant1 = std::atoi(f[11].c_str());
      p.illuminant2 = std::atoi(f[12].c_str());
      p.target = std::atoi(f[13].c_str());
      reply = "OK00\r";
    } else {
      reply = "E-22 BAD PARAMETERS\r";
    }
  } else if (name == "CAL" || name == "UZC") {
    (name == "CAL" ? white_ : zero_) = true;
    // The Faldane reports a calibration in two lines, the other kind in one.
    reply = faldane ? "OK00\rDONE\r" : "OK00\r";
  } else if (name == "STR") {
    reply = StatusReplyLocked();
  } else if (name == "MES" || name == "SES") {
    reply = MeasurementLocked(name == "SES");
  } else {
    // "CPR" and "CPS" end here too on a Faldane. An override set for such a name has no effect, as
    // the lookup below is not reached.
    return {};
  }
  auto it = overrides_.find(name);
  // Replaces only the reply: by now the calibration, the parameters or the measurement count have
  // already changed.
  if (it != overrides_.end()) reply = it->second;
  return reply;
}

}  // namespace hubrix::sim
