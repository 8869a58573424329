// A simulated instrument of the Kelrodd family (Kelruna, Kelrodd, Kelrisk):
// a four-angle reflectance spectrophotometer on a serial line that answers
// single-letter ASCII commands with lines ending LF.
//
//   hubrix::sim::KelroddModel model;
//   ASSERT_TRUE(model.Create("COM3"));      // the driver opens "COM3"
//   model.SetSerialNumber("KD0417");
//   ... run the driver ...
//   EXPECT_EQ(model.WhiteCalibrations(), 1);
//   auto sent = model.LastMeasurement();    // the 160 percent values sent
//
// What the instrument understands (any other byte is ignored):
//   "v"            1 line: the firmware version text (SetVersion)
//   "R"            1 line: the serial number; "u" (busy) the first N times
//                  (SetBusyReplies)
//   "X"            1 line: the identity (SetIdentity)
//   "S"            4 lines: "OK", the 16-character status line,
//                  "W<white calibrations, 5 digits>",
//                  "K<black calibrations, 5 digits>"
//   "C"            white calibration: sets status character 0 to '1' (unless
//                  refused), then the 4 lines of "S"
//   "B"            black calibration: the same with status character 1
//   "M" or "1" CR  a measurement of 36 lines; which of the two the firmware
//                  takes follows from its version text: split at 'M', '.'
//                  and '-', the third number below 32 means "1" CR, else "M".
//                  The other one is logged but never answered.
//
// Status line characters: 0 white calibrated ('1'), 1 black calibrated,
// 2 measuring mode, 3 specular, 4 UV filter, 5 lens, 6 aperture ('9' in 3-6
// is an illegal position), 7 floating-point error ('0' none), 8 light level
// ('0' good, '1' low, '2' high), 9 dark level (likewise), 12 flash voltage
// ('0' good).  The model starts with "0010000000000000": uncalibrated, mode
// character '1', everything else good.
//
// Measurement reply: four blocks, one per angle; each is the status line,
// 40 percent values (360-750 nm in 10 nm steps) written "%6.2f" six to a
// line separated by ", " (the seventh line holds four), and a line "#".
// The values are SetMeasurement's, or else DefaultValues(n) for the n-th
// measurement (0-based); LastMeasurement() gives them as sent (rounded to
// two decimals).
//
// Timing: replies go out paced at the baud rate (9600 unless SetBaud); each
// reply may wait a delay of the instrument's own first (SetDelay, scaled ms).
// Fault hooks: echo, silence, garbage, replies split into pieces with
// pauses, hang-up (at once or when a command arrives) and coming back.
//
// All member functions may be called from any thread.
#pragma once
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PtyPeer.h"

namespace hubrix::sim {

class KelroddModel {
 public:
  static constexpr int kAngles = 4;
  static constexpr int kSteps = 40;  // 360 nm to 750 nm, 10 nm apart
  static constexpr int kValues = kAngles * kSteps;
  using Values = std::array<double, kValues>;  // percent, index angle*40+step

  // Keys of the commands, for SetDelay, SetReply, SetHangUpOn and the log.
  // The measurement is 'M' whichever form it arrives in.
  enum Command : char {
    kVersion = 'v',
    kSerial = 'R',
    kIdentity = 'X',
    kStatus = 'S',
    kWhite = 'C',
    kBlack = 'B',
    kMeasure = 'M',
  };

  KelroddModel();
  ~KelroddModel();
  KelroddModel(const KelroddModel&) = delete;
  KelroddModel& operator=(const KelroddModel&) = delete;

  // Starts the instrument on a new pseudo-terminal pair, its terminal side
  // linked as `portName` ("COM3") when given.  False when no pair was made.
  bool Create(std::string_view portName = {});
  // Starts the instrument on the library side of an existing virtual port.
  bool Attach(std::string_view virtualPort);
  std::string TerminalPath() const;  // the device a driver may open by path

  // ---- identity and state ----
  void SetVersion(std::string version);       // default "M0.0.33-A"
  std::string Version() const;
  // The measure command the version asks for: "1\r" or "M".
  std::string MeasureCommand() const;
  static std::string MeasureCommandFor(std::string_view version);
  void SetSerialNumber(std::string serial);   // default "KD0417"
  void SetIdentity(std::string identity);     // default "MA4X06"
  // The first `count` "R" from now on are answered "u" (busy).
  void SetBusyReplies(int count);

  // The whole status line, as is (any length: a wrong one is a fault test).
  void SetStatusLine(std::string line);
  std::string StatusLine() const;
  // One character of the status line (index below its length).
  void SetStatusChar(std::size_t index, char c);
  void SetWhiteCalibrated(bool on);  // character 0
  void SetBlackCalibrated(bool on);  // character 1
  bool WhiteCalibrated() const;
  bool BlackCalibrated() const;
  // A refused calibration answers as usual but leaves its flag as it was.
  void SetCalibrationRefused(bool white, bool black);
  int WhiteCalibrations() const;  // "C" commands answered
  int BlackCalibrations() const;  // "B" commands answered

  // ---- measurements ----
  // Values for every following measurement (percent; written "%6.2f").
  void SetMeasurement(const Values& percent);
  // Back to DefaultValues(n) for the n-th measurement.
  void ClearMeasurement();
  // The deterministic default curves: between 4 and 90 percent, the four
  // angles about one percent apart, different for every n; rounded to two
  // decimals.
  static Values DefaultValues(int n);
  // The 36-line reply for a status line and values.
  static std::string MeasurementReply(const std::string& statusLine, const Values& percent);
  int Measurements() const;  // measurements answered
  // The values of the last measurement as sent (rounded to two decimals);
  // all zero before the first.
  Values LastMeasurement() const;

  // ---- timing ----
  void SetBaud(std::uint32_t baud);  // 0: no pacing
  // The instrument's own time (scaled ms) before it starts replying to
  // `command` (e.g. the flash of a measurement).  Default 0 for all.
  void SetDelay(Command command, std::uint32_t ms);
  std::uint32_t Delay(Command command) const;

  // ---- line faults ----
  void SetEcho(bool echo);        // every byte received goes back first
  void SetSilent(bool silent);    // receives and logs, never answers
  void SetGarbage(bool garbage);  // reply bytes replaced, same length
  // Replies go out in pieces of `pieceBytes` with `pauseMs` (scaled) before
  // each piece after the first; 0 bytes: whole replies (the default).
  void SetSplit(std::size_t pieceBytes, std::uint32_t pauseMs);
  // Replaces the reply to `command` by exactly these bytes (no LF added);
  // an empty text sends nothing; nullopt restores the instrument's reply.
  // The command's state change (calibration flag, counts) still happens.
  void SetReply(Command command, std::optional<std::string> bytes);
  // When `command` next arrives the line hangs up instead of answering
  // (once); nullopt cancels.
  void SetHangUpOn(std::optional<Command> command);
  void HangUp();
  bool Reopen();  // after a hang-up: the same port name again
  bool HungUp() const;

  // ---- what happened ----
  // Commands recognised, in order, as received ("v", "R", "M", "1\r", ...).
  // A silent line recognises nothing: its bytes are in Peer().Received().
  std::vector<std::string> Commands() const;
  // Waits (real ms) until the commands so far satisfy `condition`.
  bool WaitCommands(const std::function<bool(const std::vector<std::string>&)>& condition,
                    int timeoutMs = 5000) const;
  // Waits until every reply has gone out.
  bool WaitIdle(int timeoutMs = 5000) const;
  void ClearLog();  // commands and the peer's byte log
  // The byte-level line: log, pacing, echo (see PtyPeer).
  PtyPeer& Peer() { return peer_; }

 private:
  std::vector<Reply> Handle(std::string& pending);
  std::optional<std::string> Answer(Command command, const std::string& received);
  std::string StatusReplyLocked() const;
  std::vector<Reply> Shape(std::string reply, Command command) const;

  mutable std::mutex m_;
  mutable std::condition_variable changed_;
  std::string version_ = "M0.0.33-A";
  std::string serial_ = "KD0417";
  std::string identity_ = "MA4X06";
  std::string status_ = "0010000000000000";
  int busy_ = 0;
  bool refuseWhite_ = false, refuseBlack_ = false;
  int whiteCount_ = 0, blackCount_ = 0;
  std::optional<Values> fixed_;
  int measureCount_ = 0;
  Values last_{};
  std::map<char, std::uint32_t> delays_;
  std::map<char, std::string> overrides_;
  std::size_t pieceBytes_ = 0;
  std::uint32_t piecePauseMs_ = 0;
  std::optional<Command> hangUpOn_;
  bool hungUp_ = false;
  std::vector<std::string> commands_;
  int hangUpsRunning_ = 0;  // hang-ups asked for by a command, under way
  bool stopping_ = false;
  PtyPeer peer_;  // last: its thread stops before the state above goes
};

}  // namespace hubrix::sim
