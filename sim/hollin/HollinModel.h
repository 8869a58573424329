// A simulated spectrophotometer of the escape-sequence kind: commands are
// ESC, one or two characters and DC1 (0x11), or ENQ (0x05) alone; every
// reply has the fixed length its command sets.
//
//   ESC F DC1    2 bytes: 'k' (not calibrated) or 'm' (calibrated), CR
//   ESC K DC1    2 bytes: "K" CR; the instrument is calibrated afterwards
//                (unless it answered with an error, or SetRefuseCalibration
//                makes it acknowledge the command without calibrating)
//   ESC M0 DC1   2 bytes: "M" CR; starts a measurement
//   ESC M4 DC1   12 bytes: the next point from 330 nm upward, "600:  92.32"
//                (wavelength, colon, percent right-aligned in 7), CR
//   ENQ          1 byte 0x06: the measurement is over
// Any other byte is ignored.  SetError makes the instrument answer a
// command with "XER<nn>" or "YER<nn>" (no CR) instead; Send puts stray
// bytes on the line.
//
// All member functions may be called from any thread.
#pragma once
#include <array>
#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PtyPeer.h"

namespace hubrix::sim {

class HollinModel {
 public:
  static constexpr int kPoints = 40;  // 330 nm to 720 nm
  using Points = std::array<double, kPoints>;  // percent

  HollinModel();
  ~HollinModel();
  HollinModel(const HollinModel&) = delete;
  HollinModel& operator=(const HollinModel&) = delete;

  bool Create(std::string_view portName = {});

  void SetCalibrated(bool calibrated);
  // ESC K DC1 is acknowledged but the instrument stays not calibrated.
  void SetRefuseCalibration(bool refuse);
  bool Calibrated() const;
  int Calibrations() const;
  int Measurements() const;  // ESC M0 DC1 received
  // Percent values of the next measurements (DefaultPoints(n) otherwise).
  void SetPoints(const Points& percent);
  static Points DefaultPoints(int n);
  // After `count` points of a measurement the instrument starts again at
  // 360 nm (a restart in the middle of the transfer); 0: never.
  void SetRestartAfter(int count);
  // Answers `command` ('F', 'K', '0' for M0, '4' for M4) with the error
  // text; nullopt: normally.
  void SetError(char command, std::optional<std::string> text);
  // The commands received, by their key ('F', 'K', '0', '4', 'E' for ENQ).
  std::string Commands() const;
  void ClearLog();

  void SetBaud(std::uint32_t baud) { peer_.SetBaud(baud); }
  void SetDelay(char command, std::uint32_t ms);
  void SetEcho(bool on) { peer_.SetEcho(on); }
  void SetSilent(bool on) { peer_.SetSilent(on); }
  void SetGarbage(bool on) { peer_.SetGarbage(on); }
  // Stray bytes, unasked.
  void Send(std::string bytes) { peer_.Send(std::move(bytes)); }
  PtyPeer& Peer() { return peer_; }

 private:
  std::vector<Reply> Handle(std::string& pending);
  std::string Answer(char key);

  mutable std::mutex m_;
  bool calibrated_ = false;
  bool refuseCalibration_ = false;
  int calibrations_ = 0, measurements_ = 0;
  std::optional<Points> fixed_;
  Points current_{};
  int next_ = 0;  // next point of the measurement
  int sent_ = 0;  // points sent in this measurement
  int restartAfter_ = 0;
  std::map<char, std::string> errors_;
  std::map<char, std::uint32_t> delays_;
  std::string commands_;
  PtyPeer peer_;  // last: its thread stops before the state above goes
};

}  // namespace hubrix::sim
