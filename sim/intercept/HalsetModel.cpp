/*
 * Answers binary command frames and CR-ended text requests from values set beforehand. The line
 * object passes received bytes to Take, which cuts one command off the front and names it by a
 * key, then passes that command to Answer, which counts it and builds the reply. Setters, counters
 * and Answer share their state under m_, while Take looks only at the pending bytes and needs no
 * lock. The frame builders are static, so a caller can form the same bytes without a model.
 */
#include "HalsetModel.h"

#include <cmath>
#include <cstdio>

namespace hubrix::sim {

HalsetModel::HalsetModel()
    : values_(DefaultValues()),
      line_([this](std::string& pending) { return Take(pending); },
            [this](const ModelCommand& c) { return Answer(c); }, 9600) {}

void HalsetModel::SetSerialRegisters(int high, int low) {
  std::lock_guard lock(m_);
  high_ = high;
  low_ = low;
}

void HalsetModel::SetMeasurement(const Values& percent) {
  std::lock_guard lock(m_);
  values_ = percent;
}

void HalsetModel::SetTrailer(const Trailer& bytes) {
  std::lock_guard lock(m_);
  trailer_ = bytes;
}

HalsetModel::Values HalsetModel::DefaultValues() {
  Values v{};
  for (int i = 0; i < kSteps; ++i) v[static_cast<std::size_t>(i)] = 20.0 + 2.0 * i;
  return v;
}

int HalsetModel::Wakes() const {
  std::lock_guard lock(m_);
  return wakes_;
}

int HalsetModel::Measurements() const {
  std::lock_guard lock(m_);
  return measurements_;
}

// For 01 AA 01 70 the first 01 is skipped, AA gives AA, 01 gives 55 ^ 01 = 54, and 70 gives A8 ^
// 70 = D8. Skipping stops at the first other byte, so the 01 after AA counts.
std::uint8_t HalsetModel::CheckByte(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == 0x06 || bytes[i] == 0x02 || bytes[i] == 0x01)) ++i;
  unsigned c = 0;
  for (; i < bytes.size(); ++i) c = (((c << 1) | (c >> 7)) & 0xFFu) ^ static_cast<unsigned char>(bytes[i]);
  return static_cast<std::uint8_t>(c);
}

std::string HalsetModel::CommandFrame(std::string_view payload) {
  std::string f("\x01\xAA", 2);
  // One byte carries the length, so a payload must stay within 255 bytes.
  f += static_cast<char>(payload.size());
  f += payload;
  f += static_cast<char>(CheckByte(f));
  return f;
}

std::int16_t HalsetModel::Encode(double percent) {
  // Truncates toward zero, and the limits are tested before the cast because converting an
  // out-of-range double to an integer is undefined.
  const double raw = std::trunc(percent / 100.0 * 32768.0);
  if (raw >= 32767.0) return 32767;
  if (raw <= -32768.0) return -32768;
  return static_cast<std::int16_t>(raw);
}

std::string HalsetModel::MeasurementFrame(const Values& percent, const Trailer& trailer) {
  std::string f("\x06\x02\x44", 3);
  for (double v : percent) {
    const auto raw = static_cast<std::uint16_t>(Encode(v));
    f += static_cast<char>(raw >> 8);
    f += static_cast<char>(raw & 0xFF);
  }
  for (auto b : trailer) f += static_cast<char>(b);
  f += static_cast<char>(CheckByte(std::string_view(f).substr(2)));
  return f;
}

std::optional<ModelCommand> HalsetModel::Take(std::string& pending) const {
  if (pending.empty()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(pending[i]); };
  if (byte(0) == 0x01) {
    if (pending.size() >= 2 && byte(1) != 0xAA) {
      // Drops just this byte under an empty key, so the next call can find a command starting
      // right behind it.
      pending.erase(0, 1);
      return ModelCommand{};
    }
    if (pending.size() < 3) return std::nullopt;
    const std::size_t total = 3 + byte(2) + 1;
    // An incomplete frame stays in pending untouched until more bytes arrive; a wake-up needs 3 +
    // 1 + 1 = 5.
    if (pending.size() < total) return std::nullopt;
    ModelCommand c{"", pending.substr(0, total)};
    pending.erase(0, total);
    const std::string_view frame(c.received);
    const std::string_view payload = frame.substr(3, total - 4);
    if (CheckByte(frame.substr(0, total - 1)) != static_cast<unsigned char>(frame.back()))
      c.key = "bad-check";
    else if (payload == "\x70")
      c.key = "wake";
    else if (payload == "56754gzq")
      c.key = "measure";
    else
      c.key = "frame";
    return c;
  }
  const std::size_t cr = pending.find('\r');
  if (cr == std::string::npos) {
    if (pending.size() > 256) pending.clear();
    return std::nullopt;
  }
  ModelCommand c{"", pending.substr(0, cr + 1)};
  pending.erase(0, cr + 1);
  const std::string text = c.received.substr(0, cr);
  // A lone CR needs a non-empty key, or ModelLine::Handle would drop it unlogged. Unknown text is
  // its own key.
  c.key = text.empty() ? "\r" : text == "174173i" ? "serial" : text;
  return c;
}

std::string HalsetModel::Answer(const ModelCommand& command) {
  std::lock_guard lock(m_);
  if (command.key == "wake") {
    ++wakes_;
    return "\x06";
  }
  if (command.key == "measure") {
    ++measurements_;
    return MeasurementFrame(values_, trailer_);
  }
  if (command.key == "serial") {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%2.2X\r\n%2.2X\r\n", high_ & 0xFF, low_ & 0xFF);
    return buf;
  }
  return {};
}

}  // namespace hubrix::sim
