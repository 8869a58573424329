#include "panel/ControlPanel.h"

#include <memory>
#include <mutex>
#include <new>

#include "exports/InstrumentDescriptor.h"
#include "panel/MessageBox.h"
#include "settings/SettingsSection.h"

namespace {

// Guards g_pControlPanel: one sheet at a time per library.
std::mutex g_panelLock;

int (*g_runControlPanel)() = nullptr;
plat::ui::PropertyPage* (*g_makeExtraPage)() = nullptr;

// Gives the open sheet the focus on its own thread.
void FocusOpenPanel() {
  if (g_pControlPanel == nullptr) return;
  const auto handle = g_pControlPanel->Handle();
  const auto queue = g_pControlPanel->OwnerQueue();
  if (handle == 0) return;
  plat::ui::PostToThread(queue, [handle] {
    if (auto* window = plat::ui::Window::FromHandle(handle)) window->SetFocus();
  });
}

// The multi-angle family's choice reaches the driver: state block, module
// globals and the `Main` keys.
void ApplyAngleChoice(const StatusPageForm& form, int mode, int angle) {
  const std::string model = DriverModelName();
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
  {
    std::lock_guard<std::mutex> lock(g_panelLock);
    if (g_pControlPanel != nullptr) {
      FocusOpenPanel();
      return -1;
    }
    panel.reset(new (std::nothrow) CControlPanel(form));
    if (!panel) return -1;
    panel->m_bCalventoEnabled = stComm.bCalventoEnabled;
    panel->m_statusPage.m_nAngle = g_nSelectedAngle;
    panel->m_statusPage.m_nMode = g_nOperationMode;
    g_pControlPanel = panel.get();
  }
  const auto result = static_cast<int>(panel->DoModal());
  if (result == -1) {
    if (form.textCannotLoad != 0) MessageBoxById(form.textCannotLoad, MB_OK);
  } else if (result == IDOK) {
    // Cancel leaves the driver as it was.
    if (form.calventoControl != 0) stComm.bCalventoEnabled = panel->m_bCalventoEnabled;
    if (form.angles) ApplyAngleChoice(form, panel->m_statusPage.m_nMode, panel->m_statusPage.m_nAngle);
  }
  {
    std::lock_guard<std::mutex> lock(g_panelLock);
    g_pControlPanel = nullptr;
    panel.reset();
  }
  return result;
}
