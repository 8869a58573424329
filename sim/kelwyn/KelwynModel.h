// A simulated instrument of the one-angle line the 6.8 drivers speak to: a
// spectrophotometer that takes one-character commands (no terminator) and
// answers with CR LF-terminated lines.  Written from the protocol
// description alone.
//
//   hubrix::sim::KelwynModel model;            // or KelwynModel(Variant::kUV)
//   ASSERT_TRUE(model.Create("COM3"));
//   model.SetMeasurement(values);              // percent, 40 values
//   ... run the driver ...
//   EXPECT_EQ(model.Commands(), "v1RS");
//
// The 16-digit status (initially "0000000000000000"): 0 white calibrated
// '1', 1 black calibrated '1', 2 mode ('0' reflectance, '1' transmission),
// 3 specular ('0' included, '1' excluded), 4 UV filter ('0' included, '1'
// excluded), 5 lens, 6 aperture, 12 flash voltage ('0' sufficient).
//
// Commands (every received byte is one command; CR and LF are ignored):
//   "v"  firmware version line (default "V2.7.0")
//   "1"  interval setting: "10"
//   "R"  serial number (default "CB1234"); the UV variant first answers
//        "u" (busy) as often as SetBusyReads says
//   "X"  identity (default "XA0691")
//   "S"  the status
//   "C"  white calibration; the status after it.  Plain: positions 0 and 1
//        '1'.  UV: position 0 '1', refused (position 0 '0') while the UV
//        filter is excluded (position 4 '1')
//   "M"  the measurement: status line, seven lines of values ("%6.2f",
//        six to a line, four on the last, separated by commas), a line
//        with one check character; nine lines in all.  UV: position 12
//        reads 'N' in the measurement's status while SetNoFlash is on
//   UV only:
//   "B"  black calibration: position 1 '1', or '8' while black levels are
//        set to fail; the status after it
//   "J"  specular included (position 3 '0'); "K" excluded ('1'); the status
//   Any other byte: no answer.
//
// Faults on request: a white calibration that fails (position 0 stays
// '0'), low flash voltage (position 12 '1'), a serial number of any text,
// and the line's own echo, silence and garbage (PtyPeer).
//
// Every member function may be called from any thread.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "PtyPeer.h"

namespace hubrix::sim {

class KelwynModel {
 public:
  enum class Variant { kPlain, kUV };
  static constexpr int kSteps = 40;  // 360 nm to 750 nm by 10 nm
  using Values = std::array<double, kSteps>;  // percent

  explicit KelwynModel(Variant variant = Variant::kPlain);
  ~KelwynModel();
  KelwynModel(const KelwynModel&) = delete;
  KelwynModel& operator=(const KelwynModel&) = delete;

  bool Create(std::string_view portName = {});

  // ---- state ----
  std::string Status() const;
  // The status text as given (a text of another length is a fault the
  // instrument may show); positions past its end are not set.
  void SetStatus(std::string status);
  void SetStatusChar(std::size_t index, char c);
  void SetFirmware(std::string text);
  void SetSerialNumber(std::string text);
  void SetIdentity(std::string text);
  // The UV variant answers the next `count` "R" with "u".
  void SetBusyReads(int count);
  void SetMeasurement(const Values& percent);
  static Values DefaultMeasurement();

  // ---- faults ----
  void SetWhiteFailure(bool fail);
  void SetBlackFailure(bool fail);  // UV: "B" writes '8' at position 1
  void SetLowFlash(bool low);       // position 12 '1'
  void SetNoFlash(bool on);         // UV: measurements carry 'N' at 12
  void SetEcho(bool echo);
  void SetSilent(bool silent);
  void SetGarbage(bool garbage);
  void SetBaud(std::uint32_t baud);  // default 9600; 0 no pacing
  // The instrument's own time (scaled ms) before it answers `command`.
  void SetDelay(char command, std::uint32_t ms);

  // ---- what happened ----
  // The bytes received, in order (CR and LF left out), also while silent.
  std::string Commands() const;
  bool WaitCommands(const std::string& expected, int timeoutMs = 5000) const;
  void ClearLog();
  PtyPeer& Peer() { return peer_; }

  // The reply "M" gives for `status` and `values` (the line layout above).
  static std::string MeasurementReply(const std::string& status, const Values& percent);

 private:
  std::vector<Reply> Handle(std::string& pending);
  std::string Answer(char command);  // without the line end; empty: none

  const Variant variant_;
  mutable std::mutex m_;
  std::string status_ = std::string(16, '0');
  std::string firmware_ = "V2.7.0";
  std::string serial_ = "CB1234";
  std::string identity_ = "XA0691";
  int busyReads_ = 0;
  Values measurement_{};
  bool whiteFails_ = false, blackFails_ = false, noFlash_ = false;
  std::map<char, std::uint32_t> delays_;
  PtyPeer peer_;  // last: its thread stops before the state above goes
};

}  // namespace hubrix::sim
