// A simulated Wexley: a sphere spectrophotometer that talks in checksummed
// frames and keeps its own standardisation state per measuring mode.
//
//   hubrix::sim::WexleyModel model;
//   ASSERT_TRUE(model.Create("COM4"));
//   ... run the driver ...
//   EXPECT_EQ(model.Commands(), (std::vector<std::string>{"A", "E", ...}));
//
// A frame is SOH (1), three hexadecimal digits giving the count of data
// characters, an address character, the data, and four hexadecimal digits
// holding the sum of every byte before them (SOH included).  The model
// checks each command frame: a frame with a bad length field or checksum is
// counted (BadFrames) and not answered.  Replies carry the address '0' and
// echo the command letter first:
//   "A"        wake: an acknowledgement, ENQ (5) "000" '0' and its checksum
//   "E"        status: one hexadecimal digit of four bits (SetStatusBits):
//              bit 0 spare, bit 1 large area view, bit 2 specular
//              component included, bit 3 UV included
//   "z"        identity: the serial number (SetSerialNumber, 5 characters)
//   "a" k      start standardisation in mode k (1-6): an acknowledgement
//   "T" "V" "U" black, white and gray tile readings: '1', or '0' when the
//              reading is told to fail (FailTile); mode k counts as
//              standardised once T and V (and U, except in modes 3 and 4)
//              have read well since "a" k
//   "c" k      select mode k: '1' when k is standardised, else '0'
//   "W"        a measurement: 76 fields of four hexadecimal digits
//              (SetFields; DefaultFields otherwise)
// Hexadecimal replies use upper case, or lower case after
// SetLowerCaseChecksums(true).  Each reply may come after the instrument's
// own delay for its command (SetDelay).  Echo and silence come from the PtyPeer.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "PtyPeer.h"

namespace hubrix::sim {

class WexleyModel {
 public:
  static constexpr int kFields = 76;
  using Fields = std::array<std::uint16_t, kFields>;

  WexleyModel();
  bool Create(std::string_view port) { return peer_.Create(port); }
  PtyPeer& Peer() { return peer_; }

  void SetStatusBits(int bits);
  void SetSerialNumber(std::string serial);
  void SetFields(const Fields& fields);
  static Fields DefaultFields();
  void FailTile(char letter, bool fail);
  void SetLowerCaseChecksums(bool lower);
  // The instrument's own time (ms, scaled) before it answers a command, by
  // the command's letter.
  void SetDelay(char letter, std::uint32_t ms);
  // Marks a mode as standardised (or not) without the tile sequence.
  void SetStandardized(int mode, bool standardized);

  bool Standardized(int mode) const;
  int SelectedMode() const;
  // The data of every well-formed command received, in order ("E", "c2", ...).
  std::vector<std::string> Commands() const;
  int BadFrames() const;
  int Measurements() const;

  // A frame as the instrument writes it: SOH, length, address, data, checksum.
  static std::string Frame(std::string_view data, bool lowerCase = false, char start = 1);

 private:
  std::vector<Reply> Handle(std::string& pending);
  std::string Answer(const std::string& data);

  mutable std::mutex m_;
  int statusBits_ = 0xE;
  std::string serial_ = "76330";
  Fields fields_;
  bool lower_ = false;
  std::array<std::uint32_t, 128> delays_{};
  bool failT_ = false, failV_ = false, failU_ = false;
  std::array<bool, 7> standardized_{};
  int session_ = 0;  // mode of the standardisation under way (0: none)
  std::string steps_;
  int selected_ = 1;
  std::vector<std::string> commands_;
  int badFrames_ = 0;
  int measurements_ = 0;
  PtyPeer peer_;  // last: its thread stops before the state above goes
};

}  // namespace hubrix::sim
