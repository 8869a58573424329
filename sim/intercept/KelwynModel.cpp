/*
 * Plays an instrument that speaks either of two text dialects, chosen once at construction. Take
 * splits the input by the form's rule, one byte at a time or up to a CR, and Answer turns the
 * resulting key into a reply with that form's ending. Answer runs from the line's handler while a
 * test calls setters and counters, so both sides lock m_; form_ is const and is read without it.
 */
#include "KelwynModel.h"

#include <algorithm>
#include <cmath>

namespace hubrix::sim {

KelwynModel::KelwynModel(Form form)
    : form_(form),
      values_(DefaultValues()),
      line_([this](std::string& pending) { return Take(pending); },
            [this](const ModelCommand& c) { return Answer(c); }, 9600) {}

void KelwynModel::SetSerialNumber(std::string serial) {
  std::lock_guard lock(m_);
  serial_ = std::move(serial);
}

void KelwynModel::SetStatus(std::string status) {
  std::lock_guard lock(m_);
  status_ = std::move(status);
}

void KelwynModel::SetMeasurement(const Values& percent) {
  std::lock_guard lock(m_);
  values_ = percent;
}

KelwynModel::Values KelwynModel::DefaultValues() {
  Values v{};
  // Hundredths survive the "%6.2f" text unchanged, so a parsed reply can be compared with the
  // values put in.
  for (int i = 0; i < kSteps; ++i) v[static_cast<std::size_t>(i)] = std::round((50.0 + 45.0 * std::sin(0.13 * i)) * 100.0) / 100.0;
  return v;
}

int KelwynModel::Measurements() const {
  std::lock_guard lock(m_);
  return measurements_;
}

char KelwynModel::Interval() const {
  std::lock_guard lock(m_);
  return interval_;
}

char KelwynModel::CheckCharacter(std::string_view text, std::size_t count) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < count && i < text.size(); ++i) sum += static_cast<unsigned char>(text[i]);
  // Unsigned wrap-around does the negation: "AB" sums to 131 and gives 125, while a sum of 240
  // gives 16, raised to 48.
  unsigned check = (0u - sum) & 0xFFu;
  if (check < 32) check += 32;
  return static_cast<char>(check);
}

std::string KelwynModel::MeasurementReply(Form form, const std::string& status, const Values& percent) {
  const bool kelgard = form == Form::Kelgard;
  // The widest values the fields hold.
  const double high = kelgard ? 9999.999 : 999.99, low = kelgard ? -999.999 : -99.99;
  std::string out = status + "\r\n";
  for (int i = 0; i < kSteps; ++i) {
    // Clamping keeps each field at its fixed width, on which the reply length depends: 18 + 40 * 6
    // + 33 commas + 7 * 2 = 305 bytes before the check character.
    const double v = std::clamp(percent[static_cast<std::size_t>(i)], low, high);
    out += FormatNumber(kelgard ? "%8.3f" : "%6.2f", v);
    if (i % 6 == 5 || i == kSteps - 1)
      out += "\r\n";
    else
      out += kelgard ? ", " : ",";
  }
  const std::size_t checked = out.size();
  out += CheckCharacter(out, checked);
  out += "\r\n";
  if (kelgard) out += '>';
  return out;
}

std::optional<ModelCommand> KelwynModel::Take(std::string& pending) const {
  if (pending.empty()) return std::nullopt;
  if (form_ == Form::Kelwyn) {
    const char c = pending[0];
    pending.erase(0, 1);
    // Other bytes get an empty key, so a CR sent after "M" is dropped without being logged.
    if (c == 'S' || c == 'R' || c == '1' || c == '2' || c == 'M') return ModelCommand{std::string(1, c), std::string(1, c)};
    return ModelCommand{};
  }
  const std::size_t cr = pending.find('\r');
  if (cr == std::string::npos) {
    if (pending.size() > 256) pending.clear();  // noise without an end
    return std::nullopt;
  }
  std::string text = pending.substr(0, cr);
  pending.erase(0, cr + 1);
  // After "S\r\n" the LF is still pending and would otherwise become part of the next command.
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  if (text.empty()) return ModelCommand{};
  return ModelCommand{text, text + "\r"};
}

std::string KelwynModel::Answer(const ModelCommand& command) {
  std::lock_guard lock(m_);
  const std::string end = form_ == Form::Kelgard ? "\r\n>" : "\r\n";
  const std::string& k = command.key;
  if (k == "S") return status_ + end;
  if (k == "R") return serial_ + end;
  if (k == "M") {
    ++measurements_;
    return MeasurementReply(form_, status_, values_);
  }
  // In the Kelgard form these keys fall through to the empty reply and leave interval_ alone.
  if (form_ == Form::Kelwyn && (k == "1" || k == "2")) {
    interval_ = k[0];
    return k + "0\r\n";
  }
  return {};
}

}  // namespace hubrix::sim
