// The Pomfret driver's control panel: a modal status dialog (dialog 7510)
// with the instrument's state, its firmware version and the profiling
// choice, refreshed every five seconds.
#pragma once
#include <cstdint>
#include <string>

#include <plat/ui.h>

#include "exports/InstrumentDescriptor.h"
#include "profile/ProfileClient.h"

class CStatusDlg : public plat::ui::Dialog {
 public:
  static constexpr std::uintptr_t kTimerId = 1000;

  CStatusDlg(InstrumentDescriptor* descriptor, std::string version, int calventoEnabled);
  ~CStatusDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  void OnTimer(std::uintptr_t id) override;
  bool OnCommand(int id, int code) override;
  void OnDestroy() override;

  void Refresh();

  int m_bCalventoEnabled;  // the dialog's copy of bCalventoEnabled

 private:
  void SetText(int control, unsigned textId);
  void RefreshProfile();

  InstrumentDescriptor* m_pDescriptor;
  std::string m_strVersion;
  CProfileClient m_profile;
  std::uintptr_t m_timer = 0;
};
