/*
 * Plays an instrument with framed text commands that replies to whatever complete command it
 * receives, with "?" when the command is unknown. Take strips framing and padding down to a bare
 * key, and Answer picks the calibration or measurement reply, built from ValuesPayload, Checksum
 * and Frame. The status record and values are shared between test calls and the line's handler
 * under m_; reply markers go into a copy of the record.
 */
#include "NorburyModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace hubrix::sim {

NorburyModel::NorburyModel()
    : white_(DefaultWhite()),
      values_(DefaultValues()),
      line_([this](std::string& pending) { return Take(pending); },
            [this](const ModelCommand& c) { return Answer(c); }, 19200) {}

void NorburyModel::SetStatusRecord(std::string record) {
  std::lock_guard lock(m_);
  record_ = std::move(record);
}

std::string NorburyModel::StatusRecord() const {
  std::lock_guard lock(m_);
  return record_;
}

void NorburyModel::SetSpecularExcluded(bool excluded) {
  std::lock_guard lock(m_);
  // An empty record has no character 0 to write.
  if (!record_.empty()) record_[0] = excluded ? 'E' : 'I';
}

void NorburyModel::SetCalibrationFails(bool fails) {
  std::lock_guard lock(m_);
  fails_ = fails;
}

void NorburyModel::SetWhiteValues(const Values& percent) {
  std::lock_guard lock(m_);
  white_ = percent;
}

void NorburyModel::SetMeasurement(const Values& percent) {
  std::lock_guard lock(m_);
  values_ = percent;
}

NorburyModel::Values NorburyModel::DefaultWhite() {
  Values v{};
  for (int i = 0; i < kSteps; ++i) v[static_cast<std::size_t>(i)] = std::round((90.0 + 4.0 * std::cos(0.2 * i)) * 1000.0) / 1000.0;
  return v;
}

NorburyModel::Values NorburyModel::DefaultValues() {
  Values v{};
  for (int i = 0; i < kSteps; ++i) v[static_cast<std::size_t>(i)] = std::round((50.0 + 45.0 * std::sin(0.11 * i + 0.4)) * 1000.0) / 1000.0;
  return v;
}

int NorburyModel::BlackCalibrations() const {
  std::lock_guard lock(m_);
  return black_;
}

int NorburyModel::WhiteCalibrations() const {
  std::lock_guard lock(m_);
  return whiteCount_;
}

int NorburyModel::Measurements() const {
  std::lock_guard lock(m_);
  return measurements_;
}

std::string NorburyModel::Checksum(std::string_view payload) {
  std::int32_t sum = 0;
  // The cast fixes the sign whatever the platform's char is: 0x80 adds -128, which prints as FF80.
  for (char c : payload) sum += static_cast<std::int8_t>(c);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%4.4X", static_cast<unsigned>(sum) & 0xFFFFu);
  return buf;
}

std::string NorburyModel::Frame(std::string_view payload) {
  return "*" + std::string(payload) + Checksum(payload) + ":\r\n";
}

std::string NorburyModel::ValuesPayload(const std::string& record, const Values& percent) {
  std::string out = record + "\r\n";
  for (int i = 0; i < kSteps; ++i) {
    // The clamp holds each number to seven characters, so a line is 5 * 8 + 2 = 42 bytes and the
    // frame 1 + 22 + 8 * 42 + 4 + 3 = 366.
    out += FormatNumber("%07.3f,", std::clamp(percent[static_cast<std::size_t>(i)], -99.999, 999.999));
    if (i % 5 == 4) out += "\r\n";
  }
  return out;
}

std::optional<ModelCommand> NorburyModel::Take(std::string& pending) const {
  const std::size_t end = pending.find(":\r\n");
  if (end == std::string::npos) {
    // Caps what is kept while no terminator comes; shorter input waits for the rest.
    if (pending.size() > 1024) pending.clear();  // noise without an end
    return std::nullopt;
  }
  ModelCommand c;
  c.received = pending.substr(0, end + 3);
  pending.erase(0, end + 3);
  std::string text = c.received.substr(0, end);
  // Text made up of stars alone has no other character to find, so it is erased whole.
  text.erase(0, text.find_first_not_of('*') == std::string::npos ? text.size() : text.find_first_not_of('*'));
  while (!text.empty() && (text.back() == '*' || text.back() == ' ')) text.pop_back();
  // ModelLine drops empty keys, so the bare wake-up is named "*" to get its "?" answer.
  c.key = text.empty() ? "*" : text;
  return c;
}

std::string NorburyModel::Answer(const ModelCommand& command) {
  std::lock_guard lock(m_);
  const std::string& k = command.key;
  // Takes the record by value, so the 'E' appears in this reply and record_ keeps its own
  // character. A record of eight characters or fewer is returned unmarked.
  auto failed = [&](std::string record) {
    if (fails_ && record.size() > 8) record[8] = 'E';
    return record;
  };
  if (k == "B1R0") {
    ++black_;
    std::string record = failed(record_);
    if (record.size() > 2) record[2] = 'B';
    return Frame(record);
  }
  if (k == "W1E0") {
    ++whiteCount_;
    return Frame(ValuesPayload(failed(record_), white_));
  }
  // isdigit is undefined for negative values, hence the cast to unsigned char.
  const auto digit = [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; };
  // Exactly four characters match, so "M1@0" measures and "M10@0" gets "?".
  if (k.size() == 4 && k[0] == 'M' && digit(k[1]) && k[2] == '@' && digit(k[3])) {
    ++measurements_;
    return Frame(ValuesPayload(record_, values_));
  }
  return "?\r\n";
}

}  // namespace hubrix::sim
