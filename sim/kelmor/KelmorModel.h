// A simulated instrument of the Kelmor family (Kelmor, Kelvane, Kelmark): a
// one-angle spectrophotometer on a serial line that answers one-letter ASCII
// commands with lines ending CR LF.
//
//   hubrix::sim::KelmorModel model;
//   ASSERT_TRUE(model.Create("COM3"));
//   ... run the driver ...
//   EXPECT_EQ(model.WhiteCalibrations(), 1);
//
// What the instrument understands (any other byte is ignored):
//   "v"   1 line: firmware version (SetVersion)
//   "1"   1 line: wake-up, answered "10"
//   "R"   1 line: serial number; "u" (busy) the first N times (SetBusyReplies)
//   "X"   1 line: six-character identity; during a download (after "c" or
//         "d") it ends the download instead and sends nothing
//   "S"   1 line: the 16-character status line
//   "C"   white calibration: status character 0 becomes '1' (unless
//         refused), then the status line as reply
//   "B"   black calibration: the same with character 1
//   "J"/"K" specular included / excluded: character 3 '0' / '1', reply the
//         status line
//   "M"   measurement, 9 lines: the status line followed by one more
//         character (CR), then 40 percent values (360-750 nm) in fields of
//         seven characters ("%6.2f" and ',' or, last on a line, CR), six to a
//         line, and a one-character check line "#"
//   "T"   remote measurement: the same reply
//   "c"   1 line: count of stored samples; starts a download
//   "d"   1 line: "1"; starts a download
//   "n"/"p" 23 lines: the next stored standard / trial: name, ten lines of
//         four values, ten lines of tolerances and flags, date (mm/dd/yy)
//         and time (hh:mm:ss)
//   "b"   1 line: upload capacity "192"
//   "t"   starts an upload: every byte after it is taken as uploaded text
//         (Uploaded()); nothing is answered until EndUpload()
//
// Status line characters: 0 white calibrated ('1'), 1 black calibrated,
// 2 measuring mode, 3 specular ('0' included), 4 UV, 5 lens, 6 aperture,
// 12 ready ('0'; anything else: busy).  A measurement's status line carries
// 'N' at 12 when the flash voltage is low (SetFlashLow).  The model starts
// with "0000000000000000": not calibrated, ready.
//
// Timing: replies paced at the baud rate (9600 unless SetBaud), each after
// the command's own delay (SetDelay, scaled ms).  Faults: echo, silence,
// replies replaced (SetReply), hang-up when a command arrives (SetHangUpOn).
#pragma once
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PtyPeer.h"

namespace hubrix::sim {

class KelmorModel {
 public:
  static constexpr int kSteps = 40;
  using Values = std::array<double, kSteps>;  // percent

  struct StoredSample {
    std::string name;
    Values values{};
    std::string date = "03/21/97";
    std::string time = "13:38:04";
  };

  KelmorModel();
  ~KelmorModel();
  KelmorModel(const KelmorModel&) = delete;
  KelmorModel& operator=(const KelmorModel&) = delete;

  bool Create(std::string_view portName = {});
  std::string TerminalPath() const;

  void SetVersion(std::string version);  // default "V2.7.0"
  void SetSerialNumber(std::string serial);  // default "KM2718"
  void SetIdentity(std::string identity);    // default "KMX001"
  void SetBusyReplies(int count);

  void SetStatusLine(std::string line);  // as is: a wrong length is a fault test
  std::string StatusLine() const;
  void SetStatusChar(std::size_t index, char c);
  void SetCalibrationRefused(bool white, bool black);
  void SetFlashLow(bool low);
  int WhiteCalibrations() const;
  int BlackCalibrations() const;

  // Values of every following measurement (else DefaultValues(n)).
  void SetMeasurement(const Values& percent);
  static Values DefaultValues(int n);
  // The 9-line reply for a status line and values.
  static std::string MeasurementReply(const std::string& statusLine, const Values& percent);
  int Measurements() const;
  Values LastMeasurement() const;  // as sent (two decimals)

  void AddStandard(StoredSample sample);
  void AddTrial(StoredSample sample);
  static std::string StoredSampleReply(const StoredSample& sample);

  std::string Uploaded() const;
  void EndUpload();

  void SetBaud(std::uint32_t baud);
  void SetDelay(char command, std::uint32_t ms);
  void SetEcho(bool echo);
  void SetSilent(bool silent);
  // Replaces the reply to `command` by exactly these bytes; nullopt restores it.
  void SetReply(char command, std::optional<std::string> bytes);
  // The line hangs up when `command` next arrives (once).
  void SetHangUpOn(std::optional<char> command);
  void HangUp();

  // Commands recognised, in order ("v", "1", "S", ...; "t" for an upload).
  std::vector<std::string> Commands() const;
  int Count(const std::string& command) const;
  bool WaitCommands(const std::function<bool(const std::vector<std::string>&)>& condition,
                    int timeoutMs = 5000) const;
  bool WaitIdle(int timeoutMs = 5000) const;
  void ClearLog();
  PtyPeer& Peer() { return peer_; }

 private:
  std::vector<Reply> Handle(std::string& pending);
  std::optional<std::string> Answer(char command);
  std::string StatusReplyLocked() const;

  mutable std::mutex m_;
  mutable std::condition_variable changed_;
  std::string version_ = "V2.7.0";
  std::string serial_ = "KM2718";
  std::string identity_ = "KMX001";
  std::string status_ = "0000000000000000";
  int busy_ = 0;
  bool refuseWhite_ = false, refuseBlack_ = false, flashLow_ = false;
  int whiteCount_ = 0, blackCount_ = 0, measureCount_ = 0;
  std::optional<Values> fixed_;
  Values last_{};
  std::deque<StoredSample> standards_, trials_;
  bool downloading_ = false, uploading_ = false;
  std::string uploaded_;
  std::map<char, std::uint32_t> delays_;
  std::map<char, std::string> overrides_;
  std::optional<char> hangUpOn_;
  std::vector<std::string> commands_;
  PtyPeer peer_;  // last: its thread stops before the state above goes
};

}  // namespace hubrix::sim
