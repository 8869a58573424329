// A simulated instrument of the Halset line as the intercept meets it: binary
// command frames and short ASCII register reads.
//
// Command frame: 0x01 0xAA, a length byte, that many payload bytes, a check
// byte.  Understood payloads:
//   0x70        wake-up: one byte, 0x06
//   "56754gzq"  measurement: the 72-byte frame
// A frame with a wrong check byte, or another payload, gets no answer.
// "\r" alone gets no answer.  "174173i\r" (the serial-number registers) is
// answered with two hexadecimal lines "%2.2X\r\n" (high, low register).
// Other bytes are ignored.
//
// Measurement frame: 0x06 0x02 0x44; 31 values, 400 nm to 700 nm, each a
// signed 16-bit integer high byte first (percent / 100 * 32768, held to
// -32768..32767); six trailing bytes; the check byte over bytes 2 to 70.
//
// Check byte: skip the leading 0x06, 0x02 and 0x01 bytes; from 0, each
// further byte: rotate left by one bit, then exclusive or with the byte.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "ModelLine.h"

namespace hubrix::sim {

class HalsetModel {
 public:
  static constexpr int kSteps = 31;  // 400 nm to 700 nm
  using Values = std::array<double, kSteps>;  // percent
  using Trailer = std::array<std::uint8_t, 6>;
  static constexpr std::size_t kFrameLength = 72;

  HalsetModel();
  bool Create(std::string_view portName = {}) { return line_.Create(portName); }
  std::string TerminalPath() const { return line_.TerminalPath(); }
  ModelLine& Line() { return line_; }

  // Serial-number registers; default 0x12 and 0x34.
  void SetSerialRegisters(int high, int low);
  void SetMeasurement(const Values& percent);  // default DefaultValues()
  void SetTrailer(const Trailer& bytes);       // default 10 20 30 40 50 60 (hex)
  static Values DefaultValues();

  int Wakes() const;
  int Measurements() const;

  static std::uint8_t CheckByte(std::string_view bytes);
  // 0x01 0xAA, length, payload, check byte.
  static std::string CommandFrame(std::string_view payload);
  static std::int16_t Encode(double percent);
  static std::string MeasurementFrame(const Values& percent, const Trailer& trailer);

 private:
  std::optional<ModelCommand> Take(std::string& pending) const;
  std::string Answer(const ModelCommand& command);

  mutable std::mutex m_;
  int high_ = 0x12, low_ = 0x34;
  Values values_;
  Trailer trailer_{0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  int wakes_ = 0, measurements_ = 0;
  ModelLine line_;  // last
};

}  // namespace hubrix::sim
