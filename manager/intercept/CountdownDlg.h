// The countdown window: a progress bar, a percent label and a text, shown
// while measurements must wait.  It takes no input itself and disables its
// owner while it shows; the routine that drives it pumps the thread's
// messages with every step.
#pragma once
#include <string>

#include <plat/ui.h>

namespace hubrix::intercept {

class CCountdownDlg : public plat::ui::Dialog {
 public:
  // The caption's string id; 0 takes "Calvento Support" (113).
  explicit CCountdownDlg(unsigned captionId = 0);
  ~CCountdownDlg() override;

  // Disables the parent's top-level window, then creates the window (itself
  // disabled).  0 when it cannot be created; the owner is enabled again.
  bool Create(plat::ui::Window* parent) override;
  void SetText(const std::string& text);
  void SetRange(int lower, int upper);
  void SetStep(int step);
  // Each pumps the thread's messages, moves the bar and updates the percent
  // label; the previous position is returned.
  int SetPos(int position);
  int OffsetPos(int delta);
  int Step();
  // Pumps the messages; whether Cancel came since the last call.
  int CheckCancelButton();
  void DisableOwner();
  void ReEnableOwner();
  void DestroyWindow() override;

  bool OnInitDialog() override;
  void DoDataExchange(plat::ui::DataExchange& dx) override;
  void OnOK() override {}                      // Enter does not close it
  void OnCancel() override { m_bCancelled = 1; }  // the window stays

  // The label text for a position: (position - lower) * 100 / (upper -
  // lower), taken modulo 100 unless it is 100; equal bounds give 0.
  static std::string PercentText(int position, int lower, int upper);

 private:
  void UpdatePercent(int position);

  plat::ui::Control* m_progress = nullptr;
  plat::ui::Window* m_owner = nullptr;
  unsigned m_captionId;
  int m_lower = 0;
  int m_upper = 100;
  int m_step = 10;
  int m_bCancelled = 0;
  int m_bOwnerDisabled = 0;
};

}  // namespace hubrix::intercept
