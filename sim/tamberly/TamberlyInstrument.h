// A simulated 0/45 bench instrument of the Tamberly line as its driver meets
// it: framed, check-summed ASCII requests, fixed-length replies, twenty
// standardization-mode slots, a device record, five motors.
//
// Request frame: 0x01, the payload length as three lower-case hexadecimal
// digits, "1", the payload, then "%4.4X" of the sum of every byte before it.
// A frame whose length digits or checksum do not match is dropped (key
// "bad-frame"); bytes before a 0x01 are line noise.  Replies use the same
// frame, except the motor reply, which carries no checksum:
//
//   payload            reply                                        bytes key
//   ""                 status text "DREILL" (letter 2 from the mode) 15  "status"
//   "D0005"            device record: [1] UV ('0' excluded),        19  "D"
//                      [6..9] the port plate ("0000" none)
//   "Z"                "Z" and 32 zeros (the error record)          42  "Z"
//   "H"                "H00000" then 31 singles "%08X" (400..700 nm) 263 "H"
//                      -- an unstandardized current mode: "X" and
//                      blanks instead of a frame
//   "I0" / "I1"        "I" '1'|'0' and the plate: black / white     15  "I0"/"I1"
//   "M1" item pos      0x01 "009" "1" "M1" item, position (4),      14  "M<item>"
//                      '1'|'0' (done/refused), position code
//   "M1" item "FFFF"   the same as a query                          14  "M<item>?"
//   "F" slot "0" ...   mode record (below): read when UV, lens and  45  "F-read",
//                      plate are "FFFF", else write and select               "F-write"
//   "F" slot "1" ...   delete the slot                              45  "F-delete"
//
// Mode record payload (36 characters): "F", slot (4 hex), UV (4), lens (4),
// plate (4), three flags ("111": exists and standardized), primary and
// secondary time stamps (8 each).  Slot "FFFF" reads the current mode.
// Writing a record makes its slot the current mode; the flags are kept when
// UV, lens and plate are unchanged, else they become "100" (exists, not
// standardized).  "I0" sets the second flag, "I1" the third, each only
// when the step succeeds (SetRefuse).
//
// Motors: 1 retroviewer, 2 UV filter ("0000" excluded, "0001" nominal,
// "0002" calibrated), 3 aperture, 4 zoom lens ("0000" 1.750 .. "0004"
// 0.125), 5 secondary tile.  Items 1, 3, 5 report their position in the
// last character ('1'/'2': item 1 and 3 '1' inserted, item 5 '1' retracted).
#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ModelLine.h"

namespace hubrix::sim {

class TamberlyInstrument {
 public:
  static constexpr int kSlots = 20;
  static constexpr int kSteps = 31;  // 400 nm to 700 nm
  using Values = std::array<double, kSteps>;  // percent

  struct Mode {
    std::string uv = "0000", lens = "0000", plate = "0000";
    std::string flags = "000";
    std::string primary = "00000000", secondary = "00000000";
  };

  TamberlyInstrument();
  bool Create(std::string_view portName = {}) { return line_.Create(portName); }
  std::string TerminalPath() const { return line_.TerminalPath(); }
  ModelLine& Line() { return line_; }

  // Frames as the instrument takes and gives them.
  static std::string Frame(std::string_view payload);
  static unsigned Checksum(std::string_view bytes);
  static std::string HexSingle(float value);

  void SetMode(int slot, const Mode& mode);
  Mode ModeAt(int slot) const;
  void SetCurrentSlot(int slot);
  int CurrentSlot() const;
  // The port plate in place ("06D6", "03E8", "01F4", "00FA", "007D"; "0000").
  void SetPlate(std::string code);
  std::string MotorPosition(int item) const;
  void SetMotorPosition(int item, std::string position);
  // The black ("I0") or white ("I1") step fails while set; a motor item
  // refuses every move.
  void SetRefuse(std::string_view step, bool refuse);
  void SetMotorRefuses(int item, bool refuse);
  // The next reply to the current-mode read starts 0x05 (an instrument
  // error the driver asks "Z" about).
  void SetModeError(bool error);
  void SetMeasurement(const Values& percent);
  static Values DefaultValues();

  int Measurements() const;

 private:
  std::optional<ModelCommand> Take(std::string& pending);
  std::string Answer(const ModelCommand& command);
  std::string ModeRecordLocked(int slot) const;
  std::string StatusLocked() const;
  std::string MotorReplyLocked(char item, const std::string& position, bool done) const;

  mutable std::mutex m_;
  std::array<Mode, kSlots> modes_{};
  int current_ = 0;
  std::string plate_ = "06D6";
  std::array<std::string, 6> motors_{"", "0000", "0001", "0000", "0000", "0000"};
  std::array<bool, 6> motorRefuses_{};
  bool refuseBlack_ = false, refuseWhite_ = false, modeError_ = false;
  Values values_;
  int measurements_ = 0;
  unsigned stamp_ = 0x5F000000u;
  ModelLine line_;  // last
};

}  // namespace hubrix::sim
