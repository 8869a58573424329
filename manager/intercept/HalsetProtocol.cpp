/*
 * Recognises, decodes and builds the binary frames exchanged with the instrument, and turns its
 * register reply into a serial number. The functions share no state. DecodeHalsetFrame and
 * BuildHalsetFrame are a pair around the same 40-step array: the caller may change the percentages
 * in between, and the builder then computes a new check byte with HalsetCheckByte.
 */
#include "HalsetProtocol.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace hubrix::intercept {
namespace {

constexpr char kMeasurePayload[] = "56754gzq";

// The limit of 8 digits keeps each value within 32 bits, so std::stoull cannot overflow and throw
// in ParseHalsetSerialReply.
bool IsHex(std::string_view s) {
  if (s.empty() || s.size() > 8) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

// For the wake-up bytes 01 AA 01 70 the first 01 is skipped, then the value goes AA, 54 (AA
// rotated is 55, xor 01) and D8 (54 rotated is A8, xor 70). Only leading bytes are skipped; the
// second 01 counts.
std::uint8_t HalsetCheckByte(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == 0x06 || bytes[i] == 0x02 || bytes[i] == 0x01)) ++i;
  unsigned c = 0;
  for (; i < bytes.size(); ++i) c = (((c << 1) | (c >> 7)) & 0xFFu) ^ static_cast<unsigned char>(bytes[i]);
  return static_cast<std::uint8_t>(c);
}

std::string HalsetWakeFrame() {
  std::string f("\x01\xAA\x01\x70", 4);
  f += static_cast<char>(HalsetCheckByte(f));
  return f;
}

int HalsetPayloadStart(const char* command, int length) {
  if (command == nullptr || length <= 11) return -1;
  // A pair at the very end gives a position past the chunk, so callers must check the length
  // before reading there.
  for (int i = 0; i + 1 < length; ++i)
    if (command[i] == '\x01' && static_cast<unsigned char>(command[i + 1]) == 0xAA) return i + 3;
  return -1;
}

bool IsHalsetMeasurementCommand(const char* command, int length) {
  const int start = HalsetPayloadStart(command, length);
  if (start < 0 || start + 8 > length) return false;
  return std::string_view(command + start, 8) == kMeasurePayload;
}

bool DecodeHalsetFrame(const char* reply, std::size_t length, HalsetValues& values) {
  values.fill(0.0);
  if (reply == nullptr) return false;
  const std::string_view r(reply, length);
  const std::size_t at = r.find("\x06\x02", 0, 2);
  if (at == std::string_view::npos || at + 3 + 62 > length) return false;
  for (int k = 0; k < 31; ++k) {
    const std::size_t p = at + 3 + 2 * static_cast<std::size_t>(k);
    // High byte first, signed: 0x40 0x00 is 16384 and gives 50.0 percent. Index 4 is 400 nm on a
    // grid that starts at 360.
    const auto raw = static_cast<std::int16_t>(static_cast<std::uint16_t>(
        (static_cast<unsigned char>(r[p]) << 8) | static_cast<unsigned char>(r[p + 1])));
    values[static_cast<std::size_t>(4 + k)] = raw / 32768.0 * 100.0;
  }
  return true;
}

std::string BuildHalsetFrame(const HalsetValues& values, const char* reply, std::size_t length) {
  std::string f("\x06\x02\x44", 3);
  for (int k = 0; k < 31; ++k) {
    const double v = values[static_cast<std::size_t>(4 + k)];
    // Toward zero; a value that is a whole step but for rounding in the
    // decoding keeps its step, so an unchanged frame comes back unchanged.
    const double exact = v == v ? v / 100.0 * 32768.0 : 0.0;
    const double nearest = std::round(exact);
    double raw = std::fabs(exact - nearest) < 1e-6 ? nearest : std::trunc(exact);
    // Held to range before the cast, which could not represent more: 100 percent is 32768 and
    // becomes 32767.
    raw = raw > 32767.0 ? 32767.0 : raw < -32768.0 ? -32768.0 : raw;
    const auto word = static_cast<std::uint16_t>(static_cast<std::int16_t>(raw));
    f += static_cast<char>(word >> 8);
    f += static_cast<char>(word & 0xFF);
  }
  for (std::size_t p = 65; p <= 70; ++p) f += (reply != nullptr && p < length) ? reply[p] : '\0';
  // The range starts at 0x44, which HalsetCheckByte does not skip, so bytes 2 to 70 all count.
  f += static_cast<char>(HalsetCheckByte(std::string_view(f).substr(2)));
  return f;
}

int ParseHalsetSerialReply(std::string_view reply, const std::string& code, std::string& serial) {
  while (!reply.empty() && (reply.back() == '\r' || reply.back() == '\n')) reply.remove_suffix(1);
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < reply.size() && lines.size() < 2) {
    at = reply.find_first_not_of("\r\n", at);
    if (at == std::string_view::npos) break;
    std::size_t end = reply.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = reply.size();
    lines.push_back(reply.substr(at, end - at));
    at = end;
  }
  if (lines.size() < 2 || !IsHex(lines[0]) || !IsHex(lines[1])) return 1;
  const unsigned long long high = std::stoull(std::string(lines[0]), nullptr, 16);
  const unsigned long long low = std::stoull(std::string(lines[1]), nullptr, 16);
  char buf[32];
  // Lines "0012" and "0034" give 18 * 256 + 52 = 4660, written as "004660". The first two
  // characters are then set to '0' whatever they were.
  std::snprintf(buf, sizeof buf, "%6.6llu", high * 256 + (low & 0xFF));
  buf[0] = buf[1] = '0';
  serial = code + buf;
  return 0;
}

}  // namespace hubrix::intercept
