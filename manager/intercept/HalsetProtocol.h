// What the intercept reads and writes of the Halset line's binary protocol:
// the check byte, the wake-up frame, the application's measurement command,
// the 72-byte measurement frame decoded and built again, and the serial
// number read from the instrument's two registers.
//
// Every function works within the length it is given.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hubrix::intercept {

constexpr std::size_t kHalsetFrameLength = 72;
constexpr int kHalsetGridSteps = 40;  // the 360-750 nm grid the profile works on
using HalsetValues = std::array<double, kHalsetGridSteps>;

// Skips the leading 0x06, 0x02 and 0x01 bytes; from 0, each further byte:
// rotate left by one bit, exclusive or with the byte.
std::uint8_t HalsetCheckByte(std::string_view bytes);
// 0x01 0xAA 0x01 0x70 and its check byte.
std::string HalsetWakeFrame();
// The serial-number register read, as the instrument takes it.
inline constexpr const char* kHalsetSerialCommand = "174173i\r";

// The payload position (three bytes after the first 0x01 0xAA pair) of a
// command chunk longer than 11 bytes, or -1.
int HalsetPayloadStart(const char* command, int length);
// A chunk whose payload at that position is "56754gzq".
bool IsHalsetMeasurementCommand(const char* command, int length);

// Values 400-700 nm of the first 0x06 0x02 of the reply into indices 4 to 34
// (percent); the rest 0.  False (all 0) when no 0x06 0x02 is followed by its
// 31 values within `length`.
bool DecodeHalsetFrame(const char* reply, std::size_t length, HalsetValues& values);
// 0x06 0x02 0x44, values 4 to 34 (percent / 100 * 32768, toward zero, held
// to -32768..32767), bytes 65-70 of the reply (0 where it is shorter), the
// check byte over bytes 2 to 70.
std::string BuildHalsetFrame(const HalsetValues& values, const char* reply, std::size_t length);

// The registers' reply (two hexadecimal lines) into `code` + six digits.
// 1 (serial untouched) when it does not hold two hexadecimal lines.
int ParseHalsetSerialReply(std::string_view reply, const std::string& code, std::string& serial);

}  // namespace hubrix::intercept
