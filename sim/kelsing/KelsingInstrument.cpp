/*
 * Plays the instrument's side of a serial dialogue. The line object passes received bytes to Take,
 * which cuts off one command at its CR, and Answer turns that command into a reply ending with CR
 * and the prompt. Setters, queries and Answer share the state under one mutex, so a test can
 * change settings while the line is running. MeasurementLocked expects its caller to hold that
 * mutex already.
 */
#include "KelsingInstrument.h"

#include <cstdio>

#include "plat/number.h"

namespace hubrix::sim {

namespace {

constexpr std::size_t kMaxLine = 64;  // a longer run without CR is noise

}  // namespace

// Both callbacks use this object's fields. line_ is declared last, so it is built after them and
// destroyed before them.
KelsingInstrument::KelsingInstrument()
    : values_(DefaultValues()),
      line_([this](std::string& pending) { return Take(pending); },
            [this](const ModelCommand& c) { return Answer(c); }, 2400) {}

KelsingInstrument::Values KelsingInstrument::DefaultValues() {
  Values v{};
  // Rises evenly from 7.20 through 24.60 (i = 4) to 89.85 (i = 19), so no two positions hold the
  // same value.
  for (int i = 0; i < kValues; ++i) v[static_cast<std::size_t>(i)] = 7.2 + 4.35 * i;
  return v;
}

void KelsingInstrument::SetSerial(std::string serial) {
  std::lock_guard lock(m_);
  serial_ = std::move(serial);
}

void KelsingInstrument::SetVersion(std::string version) {
  std::lock_guard lock(m_);
  version_ = std::move(version);
}

void KelsingInstrument::SetSpecular(char letter) {
  std::lock_guard lock(m_);
  // Status letters are counted from 1 in the header but from 0 here: letter 3 is index 2. The
  // letter is stored unchecked.
  status_[2] = letter;
}

void KelsingInstrument::SetFilter(char letter) {
  std::lock_guard lock(m_);
  status_[3] = letter;
}

void KelsingInstrument::SetLens(char letter) {
  std::lock_guard lock(m_);
  status_[4] = letter;
}

void KelsingInstrument::SetCalibrated(bool calibrated) {
  std::lock_guard lock(m_);
  status_[0] = calibrated ? 'C' : 'X';
}

void KelsingInstrument::SetRefuseCalibration(bool refuse) {
  std::lock_guard lock(m_);
  refuse_ = refuse;
}

std::string KelsingInstrument::Status() const {
  std::lock_guard lock(m_);
  return status_;
}

void KelsingInstrument::SetValues(const Values& percent) {
  std::lock_guard lock(m_);
  values_ = percent;
}

void KelsingInstrument::QueueValues(const Values& percent) {
  std::lock_guard lock(m_);
  queued_.push_back(percent);
}

int KelsingInstrument::Measurements() const {
  std::lock_guard lock(m_);
  return measurements_;
}

std::optional<ModelCommand> KelsingInstrument::Take(std::string& pending) {
  const auto end = pending.find('\r');
  if (end == std::string::npos) {
    // Up to 64 bytes wait for their CR; the 65th makes the whole run noise with an empty key.
    if (pending.size() <= kMaxLine) return std::nullopt;
    ModelCommand noise{"", pending};
    pending.clear();
    return noise;
  }
  std::string line = pending.substr(0, end);
  // Later bytes stay for the next call: "s\rv\r" gives "s" and leaves "v\r".
  pending.erase(0, end + 1);
  while (!line.empty() && line.front() == '\n') line.erase(0, 1);
  if (line.empty()) return ModelCommand{"", line};
  // Only a single known letter is its own key; "rs" or "q" becomes "?".
  const bool known = line.size() == 1 && std::string_view("rsvotcbm").find(line[0]) != std::string_view::npos;
  return ModelCommand{known ? line : "?", line};
}

std::string KelsingInstrument::MeasurementLocked() {
  Values values = values_;
  if (!queued_.empty()) {
    values = queued_.front();
    queued_.pop_front();
  }
  ++measurements_;
  // 5 + 2 + 20 x 6 + 20 separators = 147: a comma after every value but
  // the fifth, tenth and fifteenth, which end their line with LF.
  std::string text = status_ + ",,";
  for (int i = 0; i < kValues; ++i) {
    char field[32];
    // The width is a minimum: 1000 would take seven characters and push the reply past 147.
    plat::FormatDecimal(field, sizeof field, "%6.2f", values[static_cast<std::size_t>(i)]);
    text += field;
    text += (i % 5 == 4 && i + 1 < kValues) ? '\n' : ',';
  }
  return text;
}

std::string KelsingInstrument::Answer(const ModelCommand& command) {
  std::lock_guard lock(m_);
  const std::string& key = command.key;
  std::string reply;
  if (key == "r") {
    reply = serial_;
  } else if (key == "s") {
    reply = status_;
  } else if (key == "v") {
    reply = version_;
  } else if (key == "o" || key == "t") {
    const char mode = key == "o" ? 'R' : 'T';
    if (status_[1] != mode) status_[0] = 'X';
    status_[1] = mode;
    reply = status_;
  } else if (key == "c" || key == "b") {
    // "c" needs both the mode and the filter, "b" only the mode. A refused attempt also removes a
    // calibration that was there before.
    const bool fits = key == "c" ? status_[1] == 'R' && status_[3] != 'O' : status_[1] == 'T';
    status_[0] = refuse_ || !fits ? 'X' : 'C';
    reply = status_;
  } else if (key == "m") {
    return MeasurementLocked() + "\r>";
  } else {
    reply = "?";
  }
  return reply + "\r>";
}

}  // namespace hubrix::sim
