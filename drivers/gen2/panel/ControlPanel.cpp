#include "panel/ControlPanel.h"

#include <memory>
#include <new>

#include "Line.h"
#include "expiration/CalibrationExpiration.h"
#include "panel/Gen2Pages.h"
#include "panel/PanelSlot.h"

namespace gen2 {
namespace {

PanelActions g_actions;

}  // namespace

void SetPanelActions(const PanelActions& actions) { g_actions = actions; }
const PanelActions& CurrentPanelActions() { return g_actions; }

CPropSheet::CPropSheet(const std::string& model) : plat::ui::PropertySheet(model), m_status(*this), m_controls(*this) {
  // The title in the property-sheet style: the system adds its word for
  // "properties".
  SetTitle(model, plat::ui::kPshPropTitle);
  flags() &= ~plat::ui::kPshHasHelp;
  flags() |= plat::ui::kPshNoApplyNow;
  AddPage(&m_status);
  AddPage(&m_controls);
  AddPage(&m_calibration);
  AddPage(&m_ganzGriesser);
}

int RunControlPanel() {
  // The sheet shows the instrument it will talk to: the emulation's own
  // tables, or the real instrument's given back.
  FollowEmulation();
  // One sheet at a time per library (the library's panel slot): while one
  // is open it gets the focus and the result is -1.
  std::unique_ptr<CPropSheet> sheet;
  const bool claimed = ControlPanelSlot().Claim([&]() -> plat::ui::Window* {
    sheet.reset(new (std::nothrow) CPropSheet(DriverModelName()));
    if (!sheet) return nullptr;
    sheet->m_bCalventoEnabled = stComm.bCalventoEnabled;
    sheet->pstComm = &stComm;
    return sheet.get();
  });
  if (!claimed || !sheet) return -1;
  // The calibration page reads the expiry limits from the file: what memory
  // holds reaches it first.
  TheCalibrationExpiration().Save();
  const auto result = static_cast<int>(sheet->DoModal());
  if (result == IDOK) {
    ReloadWhiteTables();
    stComm.bCalventoEnabled = sheet->m_bCalventoEnabled;
    TheCalibrationExpiration().Load(stComm.szSerialNumber);
  }
  ControlPanelSlot().Release();
  return result;
}

}  // namespace gen2
