// A simulated Brevan: a sphere spectrophotometer on a serial line that
// answers single-letter binary commands.  Every reply ends CR LF and the
// prompt '>'.
//
//   hubrix::sim::BrevanModel model;
//   ASSERT_TRUE(model.Create("COM3"));
//   model.SetBlock(BrevanModel::kWhiteTile, samples);
//   model.Place(BrevanModel::kWhiteTile);      // what the viewport sees
//   ... run the driver ...
//   EXPECT_EQ(model.Offsets().back(), 4096);
//
// What the instrument understands (any other byte is ignored):
//   "I"              its status byte
//   "C" + one byte   4 closes the specular port (specular included), 8 opens
//                    it (excluded); any other byte leaves it; then the status
//                    byte
//   "R"              the 12-character serial number; "u" (busy) the first N
//                    times (SetBusyReplies)
//   "M" + two bytes  the mechanical offset, low byte first; no reply
//   "D"              the 2000-byte energy block of what lies in the viewport
//                    (1000 samples, low byte first)
//
// Status byte: bits 0 and 1 the lens (0 large, 1 small, 2 ultra small, 3 an
// illegal position); bit 4 set with the specular position in bits 2 and 3
// (01 included, 10 excluded, 00 or 11 an illegal position); bit 7 set.
// 148: large lens, specular included; 152: large lens, excluded.
//
// Timing: replies paced at the baud rate (19200 unless SetBaud), each after
// the instrument's own delay for the command (SetDelay, scaled ms).
// Fault hooks: echo, silence, a raw reply per command, a short block.
//
// All member functions may be called from any thread.
#pragma once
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

class BrevanModel {
 public:
  static constexpr int kSamples = 1000;
  using Block = std::vector<std::uint16_t>;  // kSamples samples

  enum Viewport { kBlackTrap, kWhiteTile, kSample };
  enum Command : char { kStatus = 'I', kSpecular = 'C', kSerial = 'R', kOffset = 'M', kEnergy = 'D' };

  BrevanModel();
  ~BrevanModel();
  BrevanModel(const BrevanModel&) = delete;
  BrevanModel& operator=(const BrevanModel&) = delete;

  bool Create(std::string_view portName = {});
  std::string TerminalPath() const;

  // ---- positions and identity ----
  void SetLens(int lens);          // 0 to 3 (3: illegal)
  void SetSpecularBits(int bits);  // bits 2 and 3: 1 included, 2 excluded, 0 or 3 illegal
  // Sends this byte as the status instead of the one the positions make.
  void SetStatusOverride(std::optional<std::uint8_t> status);
  std::uint8_t StatusByte() const;
  void SetSerialNumber(std::string serial);  // default "BV0000012345"
  void SetBusyReplies(int count);

  // ---- the viewport ----
  void SetBlock(Viewport what, Block samples);
  Block GetBlock(Viewport what) const;
  void Place(Viewport what);
  // What the operator puts in the viewport for the next "D" commands, one
  // each; after the last the viewport keeps it.
  void QueuePlacements(std::vector<Viewport> sequence);
  // The block as sent: low byte first.
  static std::string Encode(const Block& samples);
  // Sends only the first `bytes` bytes of a block (then CR LF '>'); nullopt: whole.
  void SetBlockLength(std::optional<std::size_t> bytes);

  // ---- timing and faults ----
  void SetBaud(std::uint32_t baud);
  void SetDelay(Command command, std::uint32_t ms);
  void SetEcho(bool echo);
  void SetSilent(bool silent);
  // Replaces the reply to `command` by exactly these bytes; nullopt restores it.
  void SetReply(Command command, std::optional<std::string> bytes);

  // ---- what happened ----
  // Commands as received, payload bytes included ("I", "C\x04", "M\x00\x10").
  std::vector<std::string> Commands() const;
  int Count(Command command) const;
  std::vector<int> Offsets() const;  // every "M" offset received
  bool WaitCommands(const std::function<bool(const std::vector<std::string>&)>& condition,
                    int timeoutMs = 5000) const;
  void ClearLog();
  PtyPeer& Peer() { return peer_; }

 private:
  std::vector<Reply> Handle(std::string& pending);
  std::string StatusLocked() const;

  mutable std::mutex m_;
  mutable std::condition_variable changed_;
  int lens_ = 0;
  int specularBits_ = 1;
  std::optional<std::uint8_t> statusOverride_;
  std::string serial_ = "BV0000012345";
  int busy_ = 0;
  std::map<int, Block> blocks_;
  Viewport viewport_ = kSample;
  std::vector<Viewport> placements_;
  std::optional<std::size_t> blockLength_;
  std::map<char, std::uint32_t> delays_;
  std::map<char, std::string> overrides_;
  std::vector<std::string> commands_;
  std::vector<int> offsets_;
  PtyPeer peer_;  // last: its thread stops before the state above goes
};

}  // namespace hubrix::sim
