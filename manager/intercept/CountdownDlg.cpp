/*
 * Drives a progress window that blocks its owner without a modal loop of its own: the caller keeps
 * control and the window's messages are handled when the caller moves the bar or asks about
 * Cancel. Range and step are kept in fields as well as in the bar, so they can be set before the
 * window exists. Disabling the owner is recorded in a flag, and the ways out, a failed creation
 * included, go through the one routine that undoes it.
 */
#include "CountdownDlg.h"

#include <plat/resource.h>

#include "ManagerResourceIds.h"

namespace hubrix::intercept {

CCountdownDlg::CCountdownDlg(unsigned captionId)
    : plat::ui::Dialog(IDD_COUNTDOWN, nullptr, &plat::ThisModule()),
      m_captionId(captionId != 0 ? captionId : IDS_COUNTDOWN_CAPTION) {}

// Without a window the owner may still be disabled, since DisableOwner can be called by itself.
CCountdownDlg::~CCountdownDlg() {
  if (IsWindow()) DestroyWindow();
  else ReEnableOwner();
}

bool CCountdownDlg::Create(plat::ui::Window* parent) {
  m_owner = parent != nullptr ? parent->TopLevel() : nullptr;
  DisableOwner();
  if (!plat::ui::Dialog::Create(m_owner)) {
    ReEnableOwner();
    return false;
  }
  EnableWindow(false);
  return true;
}

void CCountdownDlg::DisableOwner() {
  // An owner that is already disabled is left alone and not recorded, so closing this window does
  // not enable what someone else disabled.
  if (m_owner != nullptr && m_owner->IsWindow() && m_owner->IsWindowEnabled()) {
    m_owner->EnableWindow(false);
    m_bOwnerDisabled = 1;
  }
}

void CCountdownDlg::ReEnableOwner() {
  if (m_bOwnerDisabled && m_owner != nullptr && m_owner->IsWindow()) m_owner->EnableWindow(true);
  m_bOwnerDisabled = 0;
}

void CCountdownDlg::DestroyWindow() {
  ReEnableOwner();
  plat::ui::Dialog::DestroyWindow();
  // Later calls to SetPos or Step then find no bar and skip it.
  m_progress = nullptr;
}

bool CCountdownDlg::OnInitDialog() {
  plat::ui::Dialog::OnInitDialog();
  if (m_progress != nullptr) {
    m_progress->SetRange(m_lower, m_upper);
    m_progress->SetStep(m_step);
    m_progress->SetPos(m_lower);
  }
  SetWindowText(plat::res::LoadString(&plat::ThisModule(), m_captionId));
  return false;
}

void CCountdownDlg::DoDataExchange(plat::ui::DataExchange& dx) {
  plat::ui::DDX_Control(dx, IDC_COUNTDOWN_PROGRESS, m_progress);
}

void CCountdownDlg::SetText(const std::string& text) { SetDlgItemText(IDC_COUNTDOWN_TEXT, text); }

void CCountdownDlg::SetRange(int lower, int upper) {
  m_lower = lower;
  m_upper = upper;
  if (m_progress != nullptr) m_progress->SetRange(lower, upper);
}

void CCountdownDlg::SetStep(int step) {
  m_step = step;
  if (m_progress != nullptr) m_progress->SetStep(step);
}

int CCountdownDlg::SetPos(int position) {
  // Pumped before m_progress is tested, since a handler run here may destroy the window and clear
  // the pointer.
  plat::ui::PumpMessages();
  const int previous = m_progress != nullptr ? m_progress->SetPos(position) : 0;
  UpdatePercent(position);
  return previous;
}

int CCountdownDlg::OffsetPos(int delta) {
  plat::ui::PumpMessages();
  const int previous = m_progress != nullptr ? m_progress->OffsetPos(delta) : 0;
  // The bar returns its old position, so the new one is worked out here for the label.
  UpdatePercent(previous + delta);
  return previous;
}

int CCountdownDlg::Step() {
  plat::ui::PumpMessages();
  const int previous = m_progress != nullptr ? m_progress->StepIt() : 0;
  UpdatePercent(previous + m_step);
  return previous;
}

int CCountdownDlg::CheckCancelButton() {
  // Pumped first, so a Cancel still waiting in the queue reaches OnCancel before the flag is read
  // and cleared.
  plat::ui::PumpMessages();
  const int cancelled = m_bCancelled;
  m_bCancelled = 0;
  return cancelled;
}

std::string CCountdownDlg::PercentText(int position, int lower, int upper) {
  long long percent = 0;
  if (upper != lower) {
    // Widened before the multiplication, which would overflow an int for large ranges. For
    // position 30 in 20 to 60: 10 * 100 / 40 = 25.
    percent = (static_cast<long long>(position) - lower) * 100 / (static_cast<long long>(upper) - lower);
    // Beyond the upper bound the count starts over: 130 in 0 to 100 shows 30%, while exactly 100
    // stays.
    if (percent != 100) percent %= 100;
  }
  return std::to_string(percent) + "%";
}

void CCountdownDlg::UpdatePercent(int position) {
  plat::ui::Control* label = GetDlgItem(IDC_COUNTDOWN_PERCENT);
  if (label == nullptr) return;
  const std::string text = PercentText(position, m_lower, m_upper);
  // Unchanged text is not set again, which spares needless redrawing when small moves give the
  // same percent.
  if (label->GetWindowText() != text) label->SetWindowText(text);
}

}  // namespace hubrix::intercept
