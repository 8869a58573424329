/*
 * Runs a driver's control panel as a modal property sheet and takes the operator's choices back
 * into the driver. A registered runner replaces all of this; otherwise RunControlPanel claims the
 * panel slot, fills the sheet from stComm and the module globals, and afterwards writes back what
 * the form and the closing button allow. The extra page's maker is asked while the sheet is built,
 * so it must be registered before that.
 */
#include "panel/ControlPanel.h"

#include <memory>
#include <new>

#include "exports/InstrumentDescriptor.h"
#include "panel/MessageBox.h"
#include "settings/SettingsSection.h"

namespace {

int (*g_runControlPanel)() = nullptr;
plat::ui::PropertyPage* (*g_makeExtraPage)() = nullptr;

// The multi-angle family's choice reaches the driver: state block, module
// globals and the `Main` keys.
void ApplyAngleChoice(const StatusPageForm& form, int mode, int angle) {
  const std::string model = DriverModelName();
  // Mode 1 takes the single-angle name if the form has one, with 1 angle and geometry 0; other
  // modes take the model name, 4 angles and geometry 2.
  const char* name = mode == 1 && form.singleAngleName != nullptr ? form.singleAngleName : model.c_str();
  SetBoundedText(stComm.szEmulationName, name);
  stComm.nAngleCount = mode == 1 ? 1 : 4;
  stComm.nGeometry = mode == 1 ? 0 : 2;
  g_nSelectedAngle = angle;
  g_nOperationMode = mode;
  CSettingsSection main("Main");
  main.ExchangeInt("SelectedAngle", g_nSelectedAngle, true);
  main.ExchangeInt("OperationMode", g_nOperationMode, true);
}

}  // namespace

CControlPanel::CControlPanel(const StatusPageForm& form)
    : plat::ui::PropertySheet("Properties"), m_statusPage(*this, form) {
  SetTitle(DriverModelName(), form.propertiesTitle ? static_cast<std::uint32_t>(plat::ui::kPshPropTitle) : 0u);
  flags() &= ~plat::ui::kPshHasHelp;
  flags() |= plat::ui::kPshNoApplyNow;
  AddPage(&m_statusPage);
  if (g_makeExtraPage != nullptr) {
    m_extraPage.reset(g_makeExtraPage());
    if (m_extraPage) AddPage(m_extraPage.get());
  }
  AddPage(&m_calibrationPage);
}

void CControlPanel::ShowExtraPage(bool show) {
  if (!m_extraPage) return;
  // Asking the sheet first makes repeated calls harmless: a page is neither added twice nor
  // removed when absent. The page object outlives its removal, so it can be shown again.
  const bool held = GetPageIndex(m_extraPage.get()) >= 0;
  if (show && !held) AddPage(m_extraPage.get());
  if (!show && held) RemovePage(m_extraPage.get());
}

void SetControlPanelExtraPage(plat::ui::PropertyPage* (*make)()) { g_makeExtraPage = make; }

void SetControlPanelRunner(int (*run)()) { g_runControlPanel = run; }

int RunControlPanel() {
  if (g_runControlPanel != nullptr) return g_runControlPanel();
  const StatusPageForm& form = CurrentStatusPageForm();
  std::unique_ptr<CControlPanel> panel;
  // The sheet is built inside the claim, so a refused claim builds nothing and returns -1.
  const bool claimed = ControlPanelSlot().Claim([&]() -> plat::ui::Window* {
    panel.reset(new (std::nothrow) CControlPanel(form));
    if (!panel) return nullptr;
    panel->m_bCalventoEnabled = stComm.bCalventoEnabled;
    panel->m_statusPage.m_nAngle = g_nSelectedAngle;
    panel->m_statusPage.m_nMode = g_nOperationMode;
    g_pControlPanel = panel.get();
    return panel.get();
  });
  if (!claimed) return -1;
  if (!panel) {
    if (form.textNoMemory != 0) MessageBoxById(form.textNoMemory, MB_OK | MB_ICONINFORMATION);
    return -1;
  }
  const auto result = static_cast<int>(panel->DoModal());
  if (result == -1) {
    if (form.textCannotLoad != 0) MessageBoxById(form.textCannotLoad, MB_OK);
  } else {
    // Without calventoOnlyOnOk the flag is kept even after Cancel; with it, only IDOK stores it.
    if (form.calventoControl != 0 && (result == IDOK || !form.calventoOnlyOnOk))
      stComm.bCalventoEnabled = panel->m_bCalventoEnabled;
    // Cancel leaves the operation mode and angle as they were.
    if (result == IDOK && form.angles)
      ApplyAngleChoice(form, panel->m_statusPage.m_nMode, panel->m_statusPage.m_nAngle);
  }
  // Cleared while the sheet still exists, since `panel` destroys it on return and the global would
  // then dangle.
  g_pControlPanel = nullptr;
  ControlPanelSlot().Release();
  return result;
}
