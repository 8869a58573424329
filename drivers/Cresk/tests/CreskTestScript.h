// What the Cresk tests share: a clean tile-data folder named by the
// registry, and the operator's answers for the tile dialog and for the
// first connection of a new instrument.
#pragma once
#include <filesystem>
#include <string>

#include <plat/home.h>
#include <plat/rc.h>
#include <plat/registry.h>
#include <plat/ui_script.h>

#include "CreskInstrument.h"
#include "CreskResourceIds.h"

namespace cresk::test {

constexpr int kTileRows = 16;
// The model's instrument (serial number 2039) keeps its tile data here.
inline const char* const kTileFile = "C:\\CreskDrivers\\Cresk\\Cresk2039.INI";

// The driver folder C:\CreskDrivers, named by the registry and empty.
inline bool UseEmptyDriverFolder() {
  plat::reg::Key key;
  if (key.Create(plat::reg::Root::LocalMachine, "Software\\Tavrell\\Spectrophotometers") != plat::reg::kOk ||
      key.SetString("DriverPath", "C:\\CreskDrivers") != plat::reg::kOk)
    return false;
  std::filesystem::remove_all(plat::MapPath("C:\\CreskDrivers"));
  return true;
}

// The tile dialog: every row `white` and `black`, then OK (or Cancel).
inline void QueueRemissions(plat::ui::Script& ui, const char* white, const char* black, bool ok = true) {
  for (int row = 1; row <= kTileRows; ++row) {
    ui.SetCell(IDD_CRESK_REMISSION, IDC_CRESK_GRID, 1, row, white);
    ui.SetCell(IDD_CRESK_REMISSION, IDC_CRESK_GRID, 2, row, black);
  }
  if (ok) {
    ui.Ok(IDD_CRESK_REMISSION);
  } else {
    ui.Cancel(IDD_CRESK_REMISSION);
  }
}

// A new instrument's first connection: the tile data typed in (95.00 and
// 0.50), the calibration accepted, black trap then white tile measured.
inline void QueueNewInstrument(plat::ui::Script& ui, hubrix::sim::CreskInstrument& model) {
  using Viewport = hubrix::sim::CreskInstrument::Viewport;
  ui.AnswerMessageBox("corrupt or missing", IDOK);
  QueueRemissions(ui, "95.00", "0.50");
  ui.AnswerMessageBox("Instrument is not calibrated! Do you want to calibrate it?", IDYES);
  ui.AnswerMessageBox("Black Trap", IDOK);
  ui.AnswerMessageBox("WHITE Calibration Tile", IDOK);
  model.QueueViewports({Viewport::kBlackTrap, Viewport::kWhiteTile, Viewport::kSample});
}

}  // namespace cresk::test
