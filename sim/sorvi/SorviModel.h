// A simulated instrument of the numbered-message kind: every request is a
// line "; <message number> <parameters>" ending CR LF, sent after a block of
// 151 bytes 0xFF that wakes the instrument; every reply is one line
// ": <reply number> <values>" ending CR LF.  Two message sets exist: the
// bench instrument's (Table::kBench) and the hand-held one's
// (Table::kHandHeld).
//
//   hubrix::sim::SorviModel model(SorviModel::Table::kBench);
//   ASSERT_TRUE(model.Create("COM3"));
//   model.SetParameters({3, 0, 0, 0, 1});   // paper white
//   ... run the driver ...
//   EXPECT_EQ(model.Messages()[0].text, "; 0");
//
// Messages (parameters in decimal, separated by spaces):
//   "; 0"              ": 11 <density> <white> <illuminant> <observer> <filter>"
//   "; 22 d w i o"     sets the four measuring parameters; the bench set
//                      answers ": 31 0", the hand-held set ": 11 ..." as "; 0"
//   "; 178 f"          (hand-held) sets the filter; answers as "; 0"
//   "; 32"             takes a measurement: ": 37 0"
//   "; 34 9 1"         (bench) white calibration: ": 37 0"
//   "; 33"             (hand-held) white calibration: ": 37 0"
//   "; 7"              measurement state: ": 18 1 8" while busy, else
//                      ": 18 1 9" (SetBusyPolls)
//   "; 5 9 0"          (bench) the spectrum: ": 16  9 0", 36 values written
//                      "    .6966", then "  1   0"
//   "; 184 9 0"        (hand-held) the spectrum: ": 185 9 0", 36 values
//                      written "0.6966", then the five trailing numbers
//                      (SetDataTail, default "1 1 1 2 0")
//   "; 181"            (hand-held) device information: ": 182", the product
//                      name as 18 character codes, a number, 8 codes, the
//                      serial number (token 29), 12 codes, 16 numbers
//   "; 90 1 4 0"       (hand-held) ": 31 0 0"
// A message the set does not hold, or one that came without the whole
// preamble, gets no answer (the latter only while SetPreambleRequired).
// Parameter codes are not checked: what is set is what "; 0" reports.
//
// Spectra are fractions between 0 and 1.5; the n-th measurement (from 0)
// sends DefaultSpectrum(n) unless SetSpectrum fixed the values.
//
// Faults: echo, silence, garbage, pacing at the baud rate, delays before
// the answer to a message number, and replies replaced by exact bytes.
// All member functions may be called from any thread.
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

class SorviModel {
 public:
  enum class Table { kBench, kHandHeld };
  static constexpr int kValues = 36;  // 380 nm to 730 nm
  static constexpr std::size_t kPreambleBytes = 151;
  using Spectrum = std::array<double, kValues>;

  struct Parameters {
    int density = 3;
    int white = 1;  // 0 paper, 1 absolute
    int illuminant = 0;
    int observer = 0;
    int filter = 1;  // 1 none, 2 polarising, 3 D65
  };

  // One message as received: its text (without CR LF) and how many 0xFF
  // bytes came before it.
  struct Message {
    std::string text;
    std::size_t preamble = 0;
  };

  explicit SorviModel(Table table);
  ~SorviModel();
  SorviModel(const SorviModel&) = delete;
  SorviModel& operator=(const SorviModel&) = delete;

  bool Create(std::string_view portName = {});
  std::string TerminalPath() const;

  // ---- state ----
  void SetParameters(const Parameters& parameters);
  Parameters GetParameters() const;
  void SetSerialNumber(int serial);  // device information, default 10717
  // The next `count` "; 7" answer busy.
  void SetBusyPolls(int count);
  void SetSpectrum(const Spectrum& values);
  void ClearSpectrum();
  static Spectrum DefaultSpectrum(int n);
  // The five numbers after the hand-held set's values.
  void SetDataTail(std::string tail);
  // Messages without the whole preamble are ignored (default true).
  void SetPreambleRequired(bool required);
  // A message the set does not hold answered with `bytes`, with or without
  // the preamble (the hand-held closing message "; 177 1 1", for example);
  // nullopt removes it.
  void SetExtraAnswer(int messageNumber, std::optional<std::string> bytes);
  int Calibrations() const;
  int Measurements() const;
  // The values of the last spectrum sent, as written (four decimals).
  Spectrum LastSpectrum() const;

  // ---- timing and faults ----
  void SetBaud(std::uint32_t baud);
  void SetDelay(int messageNumber, std::uint32_t ms);  // scaled ms before the answer
  void SetEcho(bool echo);
  void SetSilent(bool silent);
  void SetGarbage(bool garbage);
  // Replaces the answer to a message number by exactly these bytes (an empty
  // text: no answer); nullopt restores it.  The message's effect remains.
  void SetReply(int messageNumber, std::optional<std::string> bytes);

  // ---- what happened ----
  std::vector<Message> Messages() const;
  bool WaitMessages(const std::function<bool(const std::vector<Message>&)>& condition,
                    int timeoutMs = 5000) const;
  void ClearLog();
  PtyPeer& Peer() { return peer_; }

  // The spectrum replies as the instrument writes them.
  static std::string BenchSpectrumReply(const Spectrum& values);
  static std::string HandHeldSpectrumReply(const Spectrum& values, const std::string& tail);

 private:
  std::vector<Reply> Handle(std::string& pending);
  std::optional<std::string> Answer(const std::vector<int>& numbers);
  std::string StatusReplyLocked() const;
  std::string DeviceInformationLocked() const;
  std::string SpectrumReplyLocked();

  const Table table_;
  mutable std::mutex m_;
  mutable std::condition_variable changed_;
  Parameters parameters_;
  int serial_ = 10717;
  int busy_ = 0;
  std::optional<Spectrum> fixed_;
  std::string tail_ = "1 1 1 2 0";
  bool preambleRequired_ = true;
  int calibrations_ = 0, measurements_ = 0;
  Spectrum last_{};
  std::map<int, std::uint32_t> delays_;
  std::map<int, std::string> overrides_;
  std::map<int, std::string> extra_;
  std::vector<Message> messages_;
  PtyPeer peer_;  // last: its thread stops before the state above goes
};

}  // namespace hubrix::sim
