// The pieces of the line put together: the protocol's hooks, the connection
// steps and the control panel's actions on the module's white-tile tables
// and calibration, and the defaults a module runs at load.
#include "Line.h"

#include <algorithm>

#include "Gen2.h"
#include "panel/ControlPanel.h"
#include "tiles/WhiteTiles.h"

namespace gen2 {
namespace {

// The instrument's table corrects a measurement only when every value is a
// real percentage above 0: a missing value (-1.0) or a 0 would divide it.
bool InstrumentTable(double* out) {
  TheEpromWhiteTileData().GetValues(out);
  return std::all_of(out, out + kWhiteTileCount, [](double v) { return v > 0.0 && v <= 100.0; });
}

// In emulation the emulated tile's own values stand in for a factory table
// the calibration file does not hold (in memory only: nothing reaches the
// file that a real instrument's measurements would later be corrected with).
bool EmulatedFactoryTable() { return stComm.bEmulationMode != 0 && !FactoryWhiteTableValid(); }

bool FactoryTableValid() { return FactoryWhiteTableValid() || EmulatedFactoryTable(); }

void FactoryTable(int specular, double* out) {
  if (EmulatedFactoryTable()) {
    EmulatedWhiteTile(out);
    return;
  }
  const double* table = TheFactoryWhiteTileData().Table(specular);
  std::copy(table, table + kWhiteTileCount, out);
}

void ReportInvalid() { TheFactoryWhiteTileData().ReportInvalid(stComm.nSpecularComponent); }

}  // namespace

void InstallLine() {
  Hooks hooks;
  hooks.factoryTableValid = FactoryTableValid;
  hooks.emulateReply = EmulateReply;
  hooks.whiteTable = StoreEpromWhiteTable;
  hooks.instrumentTable = InstrumentTable;
  hooks.factoryTable = FactoryTable;
  hooks.reportInvalid = ReportInvalid;
  hooks.followEmulation = FollowEmulation;
  SetHooks(hooks);

  ConnectSteps steps;
  steps.loadFactoryTable = LoadFactoryWhiteTable;
  steps.readFactoryTable = ReadFactoryWhiteTable;
  steps.factoryTableDialog = ShowFactoryWhiteTableDialog;
  steps.loadInstrumentTable = LoadEpromWhiteTable;
  steps.instrumentTableValid = EpromWhiteTableValid;
  steps.calibrate = CalibrateBlackAndWhite;
  SetConnectSteps(steps);

  PanelActions actions;
  actions.calibrateWhite = CalibrateWhite;
  actions.calibrateBlack = CalibrateBlack;
  actions.setUVCalibratorPosition = SetUVCalibratorPosition;
  actions.selectUVFilter = SelectUVFilter;
  SetPanelActions(actions);
}

void SetLineDefaults(const ModelInfo& model) {
  ApplyModelDefaults(model);
  LoadSetupSetting();
  LoadFlashCounts();
  ResetMeasurementState();
  ResetEmulation();
  ResetEmulatedTables();
  InstallLine();
}

}  // namespace gen2
