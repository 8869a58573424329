// A simulated second-generation instrument: an RS-232 spectrophotometer that
// answers framed ASCII commands.
//
//   hubrix::sim::Gen2Model model;
//   ASSERT_TRUE(model.Create("COM3"));
//   model.SetModelLetter('s');
//   ... run the driver ...
//   EXPECT_EQ(model.Record(0), "RINR000");
//
// Frames received: "*:\r\n" is the wake-up, answered "?\r\n".  A command
// is its text padded with spaces to 4 characters, then "****:\r\n"; a frame
// that begins with "*" carries its command before ":\r\n".  What the
// instrument does not know is answered "?\r\n".
//
// Replies: "*", the 20-character status record, further lines after
// "\r\n", ":\r\n".  Commands:
//   "S"            the status record and a 4-character field
//   "H"            the status record, "\r\n", the 40-character capability
//                  record (only with a lower-case model letter other than "x")
//   "SX"           the 20-character aperture-plate record, no status record
//                  (only where "H" is answered and its position 33 is "Y")
//   "HC"           the status record, then the 8 calibration records of 7
//                  characters, one a line, then a 4-character field
//   "GI" / "GE"    specular included / excluded (status 0 "I" / "E");
//                  with capability 0 "F" or "W" nothing changes and the
//                  reply carries "T" at 12
//   "AX" "AN" "AM" "AS" "AU" "AA"
//                  the lens (status 1 "X" "N" "M" "S" "U" "A"); with
//                  capability 5 "F" or "W" nothing changes and the reply
//                  carries "T" at 1
//   "Fnnn"         UV filter position nnn (status 3-5)
//   "B<f>R<r>" / "B<f>T<r>"
//                  black step for record r (0..highest, capability 31):
//                  status 2 "B"
//   "W<f>RE" / "W<f>TE"
//                  white step, completing the record of the last black
//                  step: status 2 "R" / "T", the record written from the
//                  current optics; reply: status line, 8 lines of 5 values
//                  "%07.3f," (the white tile, percent), field "471B"
//   "M<f>@<r>"     measurement with record r: status line, 8 lines of 5
//                  values, field "0000"
//   "R"            cold reset: optics back to their start, the status record
//
// Status record at start: "INR000x0xx1xxxx" + model letter + "6.01":
// specular included, large lens, reflectance, UV 000, d/8, viewer not in use.
//
// Faults on request: "E" at 8 in the next n black or white replies (the
// record is not written); "x" at 0 and 1 (optics undetermined) until the
// next specular / lens command, or for good; "?" to the next n commands; a
// reply cut after n bytes; echo, silence (see PtyPeer).
//
// Every member function may be called from any thread.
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

class Gen2Model {
 public:
  static constexpr int kSteps = 40;     // 360 nm to 750 nm, 10 nm apart
  static constexpr int kRecords = 8;    // calibration records the instrument keeps
  using Values = std::array<double, kSteps>;  // percent

  Gen2Model();
  ~Gen2Model();
  Gen2Model(const Gen2Model&) = delete;
  Gen2Model& operator=(const Gen2Model&) = delete;

  bool Create(std::string_view portName = {});
  std::string TerminalPath() const;

  // ---- identity and state ----
  void SetModelLetter(char letter);  // status 15; default "s"
  // The whole 40-character capability record ("H"); default
  // "AA005AYYYYN000BF3601040000L364071YNYY000": specular, UV (5 positions)
  // and lens adjustable, highest record 7, plate detection.
  void SetCapabilities(std::string record);
  std::string Capabilities() const;
  void SetPlateLetter(char letter);  // aperture-plate record 0; default "N"
  std::string StatusRecord() const;
  // One character of the status record (0..19).
  void SetStatusChar(std::size_t index, char c);
  // Calibration record i (0..7): 7 characters; "xxxxxxx" is free.
  std::string Record(int index) const;
  void SetRecord(int index, std::string record);

  // ---- values ----
  void SetWhiteTile(const Values& percent);     // the "W" reply
  void SetMeasurement(const Values& percent);   // every following "M" reply
  static Values DefaultWhiteTile();
  static Values DefaultMeasurement();
  // A value as the replies carry it ("%07.3f"), read back.
  static double AsSent(double percent);
  int Measurements() const;
  int BlackSteps() const;
  int WhiteSteps() const;

  // ---- faults ----
  // The next `count` black (`step` 'B') or white ('W') replies carry "E" at 8.
  void FailCalibration(char step, int count);
  // Status 0 and 1 read "x"; `lasting`: whatever the host sends.
  void SetUndetermined(bool lasting);
  // The next `count` commands are answered "?\r\n" (wake-ups as always).
  void RejectCommands(int count);
  // The "M" replies carry only the first `count` values (default 40).
  void SetMeasurementValueCount(int count);
  // The "M" replies' trailing field follows the last value on its line
  // ("...,050.000,0000") instead of a line of its own.
  void SetMeasurementTrailerGlued(bool glued);
  // The "M" replies' values written with `decimals` decimals (default 3).
  void SetMeasurementDecimals(int decimals);
  // The next reply (not to a wake-up) is cut after `bytes` bytes (0: the
  // reply is dropped).
  void CutNextReply(std::size_t bytes);
  // The `nth` wake-up from now (1: the next) is answered late: the host
  // sees no answer in time, and only its line end arrives, just before the
  // reply to the next command (its "?" lost to the host clearing its queue
  // before that command).
  void AnswerWakeUpLate(int nth);
  void SetEcho(bool echo);
  void SetSilent(bool silent);
  void SetBaud(std::uint32_t baud);  // default 19200; 0 no pacing
  // The instrument's own time (scaled ms) before it answers a command whose
  // text begins with `first` ('M', 'W', 'B', ...).
  void SetDelay(char first, std::uint32_t ms);

  // ---- what happened ----
  // Commands received (wake-ups as "*"), as the host framed them less the
  // padding: "S", "HC", "B1R0", ...
  std::vector<std::string> Commands() const;
  // The same without the wake-ups.
  std::vector<std::string> CommandsSent() const;
  bool WaitCommands(const std::function<bool(const std::vector<std::string>&)>& condition,
                    int timeoutMs = 5000) const;
  void ClearLog();
  PtyPeer& Peer() { return peer_; }

 private:
  std::vector<Reply> Handle(std::string& pending);
  std::string Answer(const std::string& command);  // empty: "?"
  std::string StatusLineLocked(bool failed = false) const;
  void Reset();

  mutable std::mutex m_;
  mutable std::condition_variable changed_;
  std::string status_;
  std::string caps_ = "AA005AYYYYN000BF3601040000L364071YNYY000";
  char plate_ = 'N';
  std::array<std::string, kRecords> records_;
  int lastBlack_ = -1;
  char lastBlackMode_ = 'R';
  Values white_{}, measurement_{};
  int measurements_ = 0, blacks_ = 0, whites_ = 0;
  int failBlack_ = 0, failWhite_ = 0;
  bool undetermined_ = false, lasting_ = false;
  int reject_ = 0;
  int measurementValues_ = kSteps;
  bool trailerGlued_ = false;
  int measurementDecimals_ = 3;
  std::optional<std::size_t> cut_;
  int lateWake_ = 0;
  bool lineEndDue_ = false;
  std::map<char, std::uint32_t> delays_;
  std::vector<std::string> commands_;
  PtyPeer peer_;  // last: its thread stops before the state above goes
};

}  // namespace hubrix::sim
