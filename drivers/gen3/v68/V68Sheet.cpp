/*
 * Fills the profile fields of a status page and runs a driver's property sheet modally, one at a
 * time. RunPanelSheet claims the shared panel slot, builds the sheet inside that claim and gives
 * it a copy of the Calvento switch from stComm. The copy is written back only after the modal loop
 * ends, and the slot is released last.
 */
#include "V68Sheet.h"

#include <cstring>
#include <memory>
#include <string>

#include <plat/module.h>
#include <plat/rc.h>

#include "exports/InstrumentDescriptorEx.h"
#include "panel/MessageBox.h"
#include "panel/PanelSlot.h"

namespace hubrix::v68 {

namespace {

constexpr int kCalventoBox = 3001, kProfileField = 10190;
constexpr unsigned kLoadFailed = 101, kNoProfileObject = 1146, kNoProfile = 1147, kProfileEnabled = 1148;

}  // namespace

void CCalibrationPage::WriteStore() { SetExpiration(); }

void ShowProfileState(plat::ui::PropertyPage& page, const hubrix::later::CProfileClient& profile,
                      int calventoEnabled, int serialControl) {
  // strnlen bounds the copy to the array, so a serial number that fills it without a NUL is not
  // read past its end.
  const std::string serial(stComm.szSerialNumber, strnlen(stComm.szSerialNumber, sizeof stComm.szSerialNumber));
  auto* box = page.GetDlgItem(kCalventoBox);
  // The check box can be used only while a profile is loaded; in the other two states it is
  // disabled and cleared, whatever `calventoEnabled` says.
  if (!profile.IsAvailable()) {
    if (box != nullptr) box->EnableWindow(false);
    page.CheckDlgButton(kCalventoBox, 0);
    page.SetDlgItemText(kProfileField, Text(kNoProfileObject));
  } else if (profile.IsLoaded()) {
    if (box != nullptr) box->EnableWindow(true);
    page.CheckDlgButton(kCalventoBox, calventoEnabled != 0 ? 1 : 0);
    page.SetDlgItemText(kProfileField, calventoEnabled != 0 ? Text(kProfileEnabled)
                                                            : "Calvento has been turned off by the user.");
  } else {
    if (box != nullptr) box->EnableWindow(false);
    page.CheckDlgButton(kCalventoBox, 0);
    std::string text = Text(kNoProfile);
    // The serial number replaces the first "%s" by plain text substitution, so a text without that
    // marker is shown unchanged.
    if (const auto p = text.find("%s"); p != std::string::npos) text.replace(p, 2, serial);
    page.SetDlgItemText(kProfileField, text);
  }
  page.SetDlgItemText(serialControl, serial);
}

CPanelSheet::CPanelSheet() : plat::ui::PropertySheet("Properties") {
  SetTitle(std::string(stComm.szInstrumentName, strnlen(stComm.szInstrumentName, sizeof stComm.szInstrumentName)));
  flags() &= ~plat::ui::kPshHasHelp;
  flags() |= plat::ui::kPshNoApplyNow;
}

int RunPanelSheet(CPanelSheet* (*make)()) {
  std::unique_ptr<CPanelSheet> panel;
  const bool claimed = ControlPanelSlot().Claim([&]() -> plat::ui::Window* {
    panel.reset(make());
    // Copied before DoModal, so the sheet starts from the driver's current switch.
    if (panel) panel->m_bCalventoEnabled = stComm.bCalventoEnabled;
    return panel.get();
  });
  if (!claimed || !panel) return -1;
  const auto result = static_cast<int>(panel->DoModal());
  if (result == -1) {
    MessageBoxById(kLoadFailed, MB_OK);
  } else if (result == IDOK || !panel->m_bCalventoOnlyOnOk) {
    // Cancel hands the switch over as well, unless the driver takes it on OK only.
    stComm.bCalventoEnabled = panel->m_bCalventoEnabled;
  }
  // Released before `panel` is destroyed on return, so the slot does not outlast the window it was
  // given.
  ControlPanelSlot().Release();
  return result;
}

}  // namespace hubrix::v68
