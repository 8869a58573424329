// A simulated Pomfret: a one-angle spectrophotometer calibrated at its own
// keypad, on a serial line.  Every command is a short text ended by CR;
// replies are lines ending CR LF (or LF alone, SetLineEnd), and most end
// with an OK line: "OK" and six more characters.
//
//   hubrix::sim::PomfretModel model;
//   ASSERT_TRUE(model.Create("COM3"));
//   model.SetCalibrated(false);
//   ... run the driver ...
//   auto sent = model.LastMeasurement();   // the 31 percent values sent
//
// What the instrument understands (the text before the CR):
//   "" (CR alone)  wakes the instrument, no reply; a second CR alone in a
//                  row collects a measurement taken at the keypad
//                  (TakeMeasurementAtKeypad): its 32 lines, no OK line
//   "m"            a measurement: a header line, 31 values (400-700 nm,
//                  "%10.2f"), the OK line
//   "me"           the error of the last measurement: "E00", the OK line
//   "v"            the version line (SetVersion), the OK line
//   "p"            a reset: "RESET" (one line, no OK line)
//   "00000ss"      the specular setting: "0<s>0000" (s '1' included, '2'
//                  excluded), the OK line
//   "10000ss", "20000ss"  select included / excluded, then as "00000ss"
//   "ys"           "CALIBRATION OK" or "CALIBRATION NG", the OK line
//   "024sc", "211sp", "t", "00t", "oo"  a setting: "S", the OK line
// Anything else is answered with the OK line alone.
#pragma once
#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PtyPeer.h"

namespace hubrix::sim {

class PomfretModel {
 public:
  static constexpr int kValues = 31;  // 400 nm to 700 nm, 10 nm apart
  using Values = std::array<double, kValues>;

  PomfretModel();
  ~PomfretModel();
  PomfretModel(const PomfretModel&) = delete;
  PomfretModel& operator=(const PomfretModel&) = delete;

  bool Create(std::string_view portName = {});

  void SetVersion(std::string version);  // default "Pomfret Ver.1.20"
  void SetSpecular(char setting);        // '1' included (default), '2' excluded, other: a fault
  char Specular() const;
  void SetCalibrated(bool calibrated);   // default true
  // Replaces the line ending of every reply line (default "\r\n").
  void SetLineEnd(std::string end);
  // Leaves the OK line off every reply.
  void SetOkLine(bool on);
  // Replaces the reply to a command (the text before its CR) by exactly
  // these bytes; nullopt restores the instrument's reply.
  void SetReply(const std::string& command, std::optional<std::string> bytes);
  // Values of every following measurement (percent).
  void SetMeasurement(const Values& percent);
  static Values DefaultValues(int n);
  // A measurement taken at the keypad, collected by the next CR alone.
  void TakeMeasurementAtKeypad();
  Values LastMeasurement() const;
  int Measurements() const;

  void SetBaud(std::uint32_t baud);
  // The instrument's own time before it answers `command` (scaled ms).
  void SetDelay(const std::string& command, std::uint32_t ms);
  void SetEcho(bool echo);
  void SetSilent(bool silent);

  // Commands received, as their text before the CR.
  std::vector<std::string> Commands() const;
  int Count(const std::string& command) const;
  bool WaitIdle(int timeoutMs = 5000) const { return peer_.WaitIdle(timeoutMs); }
  void ClearLog();
  PtyPeer& Peer() { return peer_; }

 private:
  std::vector<Reply> Handle(std::string& pending);
  std::string Answer(const std::string& command);
  std::string Line(const std::string& text) const { return text + lineEnd_; }
  std::string OkLine() const { return ok_ ? Line("OK000000") : std::string(); }
  std::string MeasurementLines(bool withOk);

  mutable std::mutex m_;
  std::string version_ = "Pomfret Ver.1.20";
  char specular_ = '1';
  bool calibrated_ = true;
  std::string lineEnd_ = "\r\n";
  bool ok_ = true;
  std::map<std::string, std::string> overrides_;
  std::map<std::string, std::uint32_t> delays_;
  std::optional<Values> fixed_;
  Values last_{};
  int measureCount_ = 0;
  bool keypadMeasurement_ = false;
  bool lastWasCr_ = false;  // the last command was a CR alone
  std::vector<std::string> commands_;
  PtyPeer peer_;  // last: its thread stops before the state above goes
};

}  // namespace hubrix::sim
