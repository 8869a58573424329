#include "panel/ControlPanel.h"

#include <memory>
#include <mutex>
#include <new>

#include "expiration/CalibrationExpiration.h"
#include "panel/Gen2Pages.h"

namespace gen2 {
namespace {

// Guards g_pOpenSheet: one sheet at a time per library.
std::mutex g_sheetLock;
CPropSheet* g_pOpenSheet = nullptr;
PanelActions g_actions;

// Gives the open sheet the focus on its own thread.
void FocusOpenSheet() {
  const auto handle = g_pOpenSheet->Handle();
  if (handle == 0) return;
  plat::ui::PostToThread(g_pOpenSheet->OwnerQueue(), [handle] {
    if (auto* window = plat::ui::Window::FromHandle(handle)) window->SetFocus();
  });
}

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
  std::unique_ptr<CPropSheet> sheet;
  {
    std::lock_guard<std::mutex> lock(g_sheetLock);
    if (g_pOpenSheet != nullptr) {
      FocusOpenSheet();
      return -1;
    }
    sheet.reset(new (std::nothrow) CPropSheet(DriverModelName()));
    if (!sheet) return -1;
    sheet->m_bCalventoEnabled = stComm.bCalventoEnabled;
    sheet->pstComm = &stComm;
    g_pOpenSheet = sheet.get();
  }
  // The calibration page reads the expiry limits from the file: what memory
  // holds reaches it first.
  TheCalibrationExpiration().Save();
  const auto result = static_cast<int>(sheet->DoModal());
  if (result == IDOK) {
    ReloadWhiteTables();
    stComm.bCalventoEnabled = sheet->m_bCalventoEnabled;
    TheCalibrationExpiration().Load(stComm.szSerialNumber);
  }
  {
    std::lock_guard<std::mutex> lock(g_sheetLock);
    g_pOpenSheet = nullptr;
    sheet.reset();
  }
  return result;
}

}  // namespace gen2
