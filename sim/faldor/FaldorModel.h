// A simulated instrument of the Faldor family (Faldor, Faldane): a one-angle
// spectrophotometer that takes three-letter commands ending CR and answers
// with lines ending CR.
//
//   hubrix::sim::FaldorModel model(FaldorModel::Kind::kFaldor);
//   ASSERT_TRUE(model.Create("COM3"));
//
// Commands (the text up to CR; anything else is ignored):
//   "IDR"  identity (SetIdentity).  Faldane: 2 lines, the identity and "V2"
//   "CPR"  Faldor: "OK00," and the 13 parameters (display, mode, CMC l, CMC c,
//          auto print, auto average, delete outlier, auto select, buzzer,
//          observer, illuminant 1, illuminant 2, target number)
//   "CPS,<13 parameters>"  Faldor: takes the parameters, "OK00"
//   "CAL"  white calibration: "OK00" (Faldane: 2 lines, "OK00" and "DONE")
//   "UZC"  zero calibration: the same
//   "STR"  Faldor: "OK00,A,B,C,D,E,F": B 1 while not calibrated (white and
//          zero), D 1 with the specular component excluded, A, C, E, F 0.
//          Faldane: 2 lines, "OK00,W=w,S=s" (w '1' while not white calibrated,
//          s the specular character '0' or '1') and "END"
//   "MES"  measurement.  Faldor: "OK00," and 31 percent values, 400 to 700 nm.
//          Faldane: 34 lines, the status line "1100000000000000" ('N' at 12
//          with a low flash voltage) and 33 values, 380 to 700 nm, one a line
//   "SES"  remote measurement.  Faldor: the status line, ',' and the 31
//          values; Faldane as "MES"
//
// Timing: paced at 9600 baud unless SetBaud.  Faults: echo, silence, replies replaced
// (SetReply), hang-up.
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

class FaldorModel {
 public:
  enum class Kind { kFaldor, kFaldane };
  static constexpr int kFaldorValues = 31;   // 400-700 nm
  static constexpr int kFaldaneValues = 33;  // 380-700 nm
  using Values = std::array<double, kFaldaneValues>;  // percent (Faldor: the first 31)

  struct Parameters {
    int display = 2, mode = 0;
    double cmcL = 2.0, cmcC = 1.0;
    int autoPrint = 0, autoAverage = 1, deleteOutlier = 0, autoSelect = 0, buzzer = 1;
    int observer = 1, illuminant1 = 0, illuminant2 = 1, target = 7;
  };

  explicit FaldorModel(Kind kind);
  ~FaldorModel();
  FaldorModel(const FaldorModel&) = delete;
  FaldorModel& operator=(const FaldorModel&) = delete;

  bool Create(std::string_view portName = {});

  void SetIdentity(std::string identity);  // default "OK00,FD-102938"
  void SetCalibrated(bool white, bool zero);
  bool WhiteCalibrated() const;
  bool ZeroCalibrated() const;
  void SetSpecularExcluded(bool excluded);
  void SetFlashLow(bool low);
  Parameters CurrentParameters() const;
  void SetParameters(const Parameters& p);
  std::vector<std::string> CpsMessages() const;  // every "CPS" received, without CR

  void SetMeasurement(const Values& percent);
  static Values DefaultValues(int n);
  Values LastMeasurement() const;  // as sent (two decimals)
  int Measurements() const;

  void SetBaud(std::uint32_t baud);
  void SetEcho(bool echo);
  void SetSilent(bool silent);
  // Replaces the reply to `command` ("STR", "MES", ...) by exactly these bytes.
  void SetReply(const std::string& command, std::optional<std::string> bytes);
  void HangUp();

  std::vector<std::string> Commands() const;  // "IDR", "CPS", "MES", ...
  int Count(const std::string& command) const;
  bool WaitIdle(int timeoutMs = 5000) const;
  void ClearLog();
  PtyPeer& Peer() { return peer_; }

 private:
  std::string Answer(const std::string& line);
  std::string StatusReplyLocked() const;
  std::string MeasurementLocked(bool remote);

  const Kind kind_;
  mutable std::mutex m_;
  std::string identity_ = "OK00,FD-102938";
  bool white_ = false, zero_ = false, excluded_ = false, flashLow_ = false;
  Parameters params_;
  std::vector<std::string> cps_;
  std::optional<Values> fixed_;
  Values last_{};
  int measureCount_ = 0;
  std::map<std::string, std::string> overrides_;
  std::vector<std::string> commands_;
  PtyPeer peer_;  // last: its thread stops before the state above goes
};

}  // namespace hubrix::sim
