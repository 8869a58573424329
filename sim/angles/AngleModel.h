// What the simulated multi-angle instruments share: a line of single-letter
// commands answered with lines ending LF, a 16-character status line, a
// serial number, calibration flags, measurements made of angle blocks, and
// the faults of the line.  TrasselModel and OstileModel say which commands
// the instrument understands and how it answers them.
//
// Status line characters: 0 white calibrated ('1'), 1 black calibrated,
// 2 measuring mode, 3 specular, 4 UV filter, 5 lens, 6 aperture, 7 floating
// point error, 8 light level, 9 dark level, 12 flash voltage ('0' good).
// A measurement block: the status line, 40 percent values (360-750 nm) written
// "%6.2f" six to a line separated by ", " (the seventh line holds four), "#".
#pragma once
#include <array>
#include <condition_variable>
#include <cstddef>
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

class AngleModel {
 public:
  static constexpr int kSteps = 40;
  static constexpr int kAngles = 4;
  using Block = std::array<double, kSteps>;  // percent

  virtual ~AngleModel();
  AngleModel(const AngleModel&) = delete;
  AngleModel& operator=(const AngleModel&) = delete;

  bool Create(std::string_view portName = {});

  void SetVersion(std::string version);
  std::string Version() const;
  void SetSerialNumber(std::string serial);
  void SetIdentity(std::string identity);
  // The first `count` "R" from now on are answered "u" (busy).
  void SetBusyReplies(int count);

  void SetStatusLine(std::string line);  // as is: a wrong one is a fault test
  std::string StatusLine() const;
  void SetStatusChar(std::size_t index, char c);
  bool WhiteCalibrated() const;
  bool BlackCalibrated() const;
  int WhiteCalibrations() const;
  int BlackCalibrations() const;
  // A refused calibration leaves its flag as it was (the instrument still
  // answers as it would).
  void SetCalibrationRefused(bool white, bool black);

  // Values of every following measurement, block by block (percent).
  void SetMeasurement(std::vector<Block> blocks);
  void ClearMeasurement();
  // The deterministic default curve of block `angle` of measurement `n`.
  static Block DefaultBlock(int n, int angle);
  // The blocks of the last measurement as sent (two decimals).
  std::vector<Block> LastMeasurement() const;
  int Measurements() const;
  // The text of one block with `statusLine` first.
  static std::string BlockText(const std::string& statusLine, const Block& percent);

  void SetBaud(std::uint32_t baud);
  // The instrument's own time before it answers `command` (scaled ms).
  void SetDelay(const std::string& command, std::uint32_t ms);
  void SetEcho(bool echo);
  void SetSilent(bool silent);
  // Replaces the reply to `command` by exactly these bytes ("" sends
  // nothing); nullopt restores the instrument's own.  State changes stay.
  void SetReply(const std::string& command, std::optional<std::string> bytes);

  // Commands recognised, in order ("v", "R", "1\r", "L<text>\r", ...).
  std::vector<std::string> Commands() const;
  int Count(const std::string& command) const;
  bool WaitCommands(const std::function<bool(const std::vector<std::string>&)>& condition,
                    int timeoutMs = 5000) const;
  bool WaitIdle(int timeoutMs = 5000) const { return peer_.WaitIdle(timeoutMs); }
  void ClearLog();
  PtyPeer& Peer() { return peer_; }

 protected:
  AngleModel(std::string version, std::string serial, std::string identity);

  // Splits the next command off `pending`: its text, or nullopt when the
  // rest is still on its way; a byte that starts no command is dropped
  // (returned as "").
  virtual std::optional<std::string> NextCommand(std::string& pending) = 0;
  // The reply to `command` (the lock held).
  virtual std::string Answer(const std::string& command) = 0;

  // For the models, the lock held.
  std::string MeasurementLocked(int blocks);
  std::string SerialLocked();
  void CalibrateLocked(std::size_t flag, int& count);

  mutable std::mutex m_;
  std::string version_, serial_, identity_;
  std::string status_ = "0010000000000000";
  int busy_ = 0;
  int whiteCount_ = 0, blackCount_ = 0;
  bool refused_[2] = {false, false};  // white, black

 private:
  std::vector<Reply> Handle(std::string& pending);

  mutable std::condition_variable changed_;
  std::optional<std::vector<Block>> fixed_;
  std::vector<Block> last_;
  int measureCount_ = 0;
  std::map<std::string, std::uint32_t> delays_;
  std::map<std::string, std::string> overrides_;
  std::vector<std::string> commands_;

 protected:
  // Last: its thread stops before the state above goes.  A derived model's
  // destructor stops it first (peer_.Stop()), as the handler calls into the
  // derived part.
  PtyPeer peer_;
};

}  // namespace hubrix::sim
