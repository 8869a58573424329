// A simulated instrument of the 20 nm family (Yarrix, Yarrin, Brantle): a
// one-angle spectrophotometer on a serial line at 2400 baud that takes
// one-letter lower-case commands ended by CR and answers lines ended by LF.
//
//   hubrix::sim::YarrixModel model;            // the Yarrix variant
//   ASSERT_TRUE(model.Create("COM3"));
//   model.SetLens('S');
//   ... run the driver ...
//   EXPECT_EQ(model.Count("c"), 1);
//
// What the instrument understands (anything else is ignored):
//   CR run      the wake-up: up to four CRs in a row are one wake-up, answered
//               with one line (SetWakeReply, "OK" at first)
//   "r" CR      the serial number line; "u" (busy) the first N times
//               (SetBusyReplies)
//   "v" CR      the firmware version line
//   "s" CR      the 5-letter status word
//   "o" / "t" CR  reflectance / transmission; answered with the status word
//   "c" / "b" CR  calibrates the current mode (reflectance / transmission)
//               unless refused; answered with the status word
//   "m" CR      a measurement: three lines, "SSSSS," then ten values and ten
//               values, each written "%6.2f" and followed by a comma except
//               the last one.  Uncalibrated in the current mode, the reply
//               keeps the layout, its status word starting 'X'.
// Every command is logged as its letter ("\r" for a wake-up).
//
// Status word: 0 calibration ('C' reflectance, 'B' transmission, 'X'
// uncalibrated in the current mode; the Yarrin variant calibrates
// reflectance per specular setting: 'C' included, 'D' excluded), 1 mode
// 'R'/'T', 2 specular 'I'/'E', 3 UV 'I'/'O', 4 lens ('L', 'M', 'S', ...).
// The model starts uncalibrated in reflectance, specular and UV included,
// large lens.  SetStatusOverride replaces the whole word (any length).
//
// Timing: replies are paced at the baud rate (2400 unless SetBaud), each
// after the command's own delay (SetDelay, scaled ms).  Line faults: echo
// (every byte back before the answer), loop-back (echo without any answer),
// silence, garbage.
#pragma once
#include <array>
#include <deque>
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

class YarrixModel {
 public:
  enum class Variant { kYarrix, kYarrin, kBrantle };
  static constexpr int kValues = 20;  // 20 nm apart
  using Values = std::array<double, kValues>;  // percent

  explicit YarrixModel(Variant variant = Variant::kYarrix);
  ~YarrixModel();
  YarrixModel(const YarrixModel&) = delete;
  YarrixModel& operator=(const YarrixModel&) = delete;

  bool Create(std::string_view portName = {});
  std::string TerminalPath() const;

  // ---- identity ----
  void SetSerialNumber(std::string serial);  // default "YX1234"
  void SetVersion(std::string version);      // default "V2.10"
  void SetWakeReply(std::string line);       // without the LF; default "OK"
  void SetBusyReplies(int count);

  // ---- state ----
  void SetCalibrated(char mode, bool on);  // 'R' or 'T' (the Yarrin variant: the current specular)
  void SetTransmission(bool on);
  void SetSpecularExcluded(bool on);
  void SetUvExcluded(bool on);
  void SetLens(char lens);
  void SetCalibrationRefused(bool refused);
  // A calibration command moves the lens to this letter (the operator moved
  // it while placing the standard); nullopt: it stays.
  void SetLensOnCalibration(std::optional<char> lens);
  // The status word every reply carries, as is; nullopt: the instrument's own.
  void SetStatusOverride(std::optional<std::string> word);
  std::string Status() const;

  // ---- measurements ----
  void SetMeasurement(const Values& percent);  // written "%6.2f"
  void ClearMeasurement();
  static Values DefaultValues(int n);          // n-th measurement's curve
  static std::string MeasurementReply(const std::string& status, const Values& percent);
  Values LastMeasurement() const;              // as sent
  int Measurements() const;

  // ---- timing and faults ----
  void SetBaud(std::uint32_t baud);
  void SetDelay(char command, std::uint32_t ms);  // command letter, '\r' for the wake-up
  std::uint32_t Delay(char command) const;
  // Replaces the reply to `command` by exactly these bytes (nullopt: the
  // instrument's own).  The state change still happens.
  void SetReply(char command, std::optional<std::string> bytes);
  // The next answers to `command`, one per arrival in turn: the bytes, or
  // nullopt for the usual answer; they go before SetReply's.  (A port moved
  // between two status reads: the usual word, then the changed one.)
  void QueueReply(char command, std::optional<std::string> bytes);
  void ClearQueuedReplies();  // every answer still queued goes
  void SetEcho(bool echo);
  void SetLoopBack(bool on);  // echo, never an answer
  void SetSilent(bool silent);
  void SetGarbage(bool garbage);

  // ---- what happened ----
  std::vector<std::string> Commands() const;
  int Count(std::string_view command) const;
  bool WaitCommands(const std::function<bool(const std::vector<std::string>&)>& condition,
                    int timeoutMs = 5000) const;
  void ClearLog();
  PtyPeer& Peer() { return peer_; }

 private:
  std::vector<Reply> Handle(std::string& pending);
  std::string Answer(char command);
  std::string WordLocked() const;

  const Variant variant_;
  mutable std::mutex m_;
  mutable std::condition_variable changed_;
  std::string serial_ = "YX1234";
  std::string version_ = "V2.10";
  std::string wake_ = "OK";
  int busy_ = 0;
  bool transmission_ = false, specularExcluded_ = false, uvExcluded_ = false;
  char lens_ = 'L';
  bool reflectanceIncluded_ = false, reflectanceExcluded_ = false, transmissionCal_ = false;
  bool refused_ = false;
  std::optional<char> lensOnCalibration_;
  std::optional<std::string> override_;
  std::optional<Values> fixed_;
  Values last_{};
  int measurements_ = 0;
  int wakeRun_ = 0;  // CRs of the current wake-up run
  std::map<char, std::uint32_t> delays_;
  std::map<char, std::string> replies_;
  std::map<char, std::deque<std::optional<std::string>>> queued_;
  std::vector<std::string> commands_;
  PtyPeer peer_;  // last: its thread stops before the state above goes
};

}  // namespace hubrix::sim
