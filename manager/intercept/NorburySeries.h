// The intercept's object for the Norbury line (Norbury, NorburyPlus,
// NorburyPlusCT; serial prefix QV).  The instruments report measurements
// relative to their own white tile, so each profiled measurement is first
// corrected with the factory and instrument white-tile tables, profiled,
// and the correction undone, so the application gets the instrument's own
// terms.  When the instrument's white-tile constants are missing the object
// runs its black and white calibration; while the operator's colour
// application (ravlet) runs a white calibration, profiling is suspended for
// WhiteCalibrationDelay seconds (1-60, else 30) with a countdown window: on
// the NT flavour a window of its own for each countdown, on the Windows
// 95/98/Me flavour the manager-wide one that Initialize makes (kept hidden
// between countdowns, while any Norbury object lives).
#pragma once
#include <memory>
#include <mutex>
#include <string>

#include <plat/sync.h>

#include "InstrumentSeries.h"
#include "NorburyProtocol.h"

namespace hubrix::intercept {

class CPortBridge;
class CCountdownDlg;

class CNorburySeries final : public CInstrumentSeries {
 public:
  CNorburySeries(const char* modelName, const char* modelCode);
  // Releases the bridge (its threads joined), then stops the countdown
  // (joined).
  ~CNorburySeries() override;

  int IsMeasurementReply(int length) override;
  int DetectMeasurement(const char* command, int length) override;
  int ProcessMeasurement(const char* reply, int length, char* out) override;
  int GetSerialNumber(std::string& serial) override;
  // The factory white-tile dialog; OK stores a valid table (an invalid one
  // gives 1 and the table stays as it was); Cancel keeps it.
  int ControlPanel() override;
  int IsMeasurementData(const char* reply, int length) override;
  int DetectWhiteCalibration(const char* command, int length) override;
  int Initialize() override;

  // Direct operations on the instrument (the physical port).
  int CheckCommunications();
  int CalibrateBlack(std::string& status);
  int CalibrateWhite(std::string& status);
  int LoadFactoryWhiteTileData();
  int LoadEpromWhiteTileData();

  // The white calibration in progress (module-wide): no profiling while set.
  static bool WhiteCalibrationInProgress();
  // Seconds of the countdown: WhiteCalibrationDelay (1-60, else 30),
  // written back as the value in effect.
  static int WhiteCalibrationDelay();
  // The manager-wide countdown window of the 9x flavour; null until an
  // object's Initialize made it, and again once no object lives.
  static CCountdownDlg* ManagerCountdownWindow();

  // Copies of the tables as they stand (a relay thread corrects with them
  // while the application's thread may replace them).
  NorburyValues FactoryTable(int specular) const;
  NorburyValues InstrumentTable() const;

 private:
  // One framed command on the direct port; the reply unframed into `out`.
  // The transaction's result, or 1 when the reply does not unframe.
  int DirectCommand(const char* command, std::string& out);
  // The EPROM (instrument) or the factory tables from the calibration file.
  int ReadTables(bool eprom);
  void WriteFactoryTable();
  void WriteInstrumentTable();
  void RunCountdown(const std::atomic<bool>& stop);

  // Both tables under m_tablesLock: a measurement is corrected with one
  // whole factory table and one whole instrument table.
  mutable std::mutex m_tablesLock;
  NorburyValues m_factory[2]{};
  NorburyValues m_instrument{};
  std::unique_ptr<CPortBridge> m_bridge;
  plat::Thread m_countdown;
  // The system's flavour, read when the object is made.
  bool m_win9x = false;
};

}  // namespace hubrix::intercept
