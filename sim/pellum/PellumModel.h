// A simulated Pellum: a one-angle reflectance spectrophotometer that takes
// settings "NAME=value" and word commands, each ended by CR.
//
// Settings are taken silently (no reply): DF IL OB PR PT AV CR SC PF RF WS WE
// WI CHIGH CLOW set the configuration; "TD=EX" and "TD=IN" start a white-tile
// download, and the value lines that follow ("76.31") are taken as silently
// (Downloaded() lists them).  The byte DC2 (0x12) resets the configuration
// to the instrument's own.
// Commands (a reply is a run of lines ending CR):
//   "CF"       the configuration: 15 lines "DF=0" ... in the order above,
//              WS, WE and WI written with one decimal ("WS=400.0")
//   "STATUS"   a decimal number of flag bits: 0x100 calibrated, 0x40
//              specular component included (SC=1), 0x8 small area view
//   "CA"       white calibration: "OK" (the instrument is calibrated)
//   "NL=EX", "NL=IN"  the white-tile values: 31 lines "400.0  76.31"
//   "ST"       a scan: "<nm>  <percent>" lines from WS to WE in steps of WI,
//              or "NO CALIBRATION ????" before a calibration
// Any other line is answered "COMMAND NOT FOUND".
#pragma once
#include <array>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "PtyPeer.h"

namespace hubrix::sim {

class PellumModel {
 public:
  PellumModel();
  bool Create(std::string_view port) { return peer_.Create(port); }
  PtyPeer& Peer() { return peer_; }

  void SetCalibrated(bool calibrated);
  void SetSmallArea(bool small);
  // Replaces the reply to a command (whole reply text, CRs included).
  void SetReply(const std::string& command, std::string reply);
  // The line hangs up once this line has arrived ("" never).
  void HangUpAfter(std::string line);
  // The percent value the scan gives at a wavelength.
  static double ScanValue(int nm);
  static double TileValue(int nm);

  int Setting(const std::string& name) const;
  std::vector<std::string> Lines() const;  // every line received, without CR ("\x12" for DC2)
  int Count(const std::string& line) const;
  int Calibrations() const;
  // The white-tile values of the last download ("TD=EX" or "TD=IN"), as sent.
  std::vector<std::string> Downloaded() const;

 private:
  std::vector<Reply> Handle(std::string& pending);
  std::string Answer(const std::string& line);
  void ResetLocked();

  mutable std::mutex m_;
  std::map<std::string, int> config_;
  std::map<std::string, std::string> replies_;
  bool calibrated_ = false;
  bool small_ = false;
  bool downloading_ = false;
  std::vector<std::string> downloaded_;
  std::string hangUpAfter_;
  int calibrations_ = 0;
  std::vector<std::string> lines_;
  PtyPeer peer_;  // last: its thread stops before the state above goes
};

}  // namespace hubrix::sim
