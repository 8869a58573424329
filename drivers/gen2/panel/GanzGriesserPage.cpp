/*
 * Edits nine numeric parameters and keeps them in the MAIN settings section. The constructor sets
 * defaults and reads stored values over them, the dialog exchange moves them to and from the
 * controls with four decimals, and OnOK writes them back. Reading and writing share Exchange,
 * which does nothing unless nGeometry is 1; with another geometry the page starts from the
 * defaults and OK stores nothing.
 */
#include "panel/GanzGriesserPage.h"

#include <charconv>
#include <cmath>
#include <string>

#include <plat/rc.h>

#include "exports/InstrumentDescriptorEx.h"
#include "panel/Gen2PanelIds.h"
#include "panel/MessageBox.h"
#include "settings/SettingsSection.h"

namespace gen2 {
namespace {

constexpr std::size_t kMaxNumberText = 32;

// The text as a finite number with a point whatever the locale.
bool ParseDecimal(std::string text, double& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  // from_chars accepts a leading minus but not a plus, so the plus is dropped first.
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The whole text must be used up: "1.5x" and "1,5" stop early and are refused. The finite check
  // is needed because from_chars also accepts "inf" and "nan".
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

}  // namespace

void DDX_TextDecimals(plat::ui::DataExchange& dx, int id, double* value, int decimals) {
  if (value == nullptr) return;
  if (decimals <= 0) {
    plat::ui::DDX_Text(dx, id, *value);
    return;
  }
  dx.PrepareControl(id);
  if (dx.saving()) {
    std::string text = dx.dialog()->GetDlgItemText(id);
    if (text.size() > kMaxNumberText) text.resize(kMaxNumberText);
    double read = 0;
    if (!ParseDecimal(text, read)) {
      MessageBoxText("Please enter a number.", MB_OK | MB_ICONEXCLAMATION);
      dx.Fail();
    }
    *value = read;
    return;
  }
  // The largest double has 309 digits before the point, so sign, point and four decimals fit
  // easily. to_chars writes no terminator, hence the string built from the end pointer.
  char buffer[352];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::fixed, decimals);
  const std::string shown = ec == std::errc() ? std::string(buffer, end) : std::string("0");
  dx.dialog()->SetDlgItemText(id, shown);
  // The value takes on what is shown: 0.00084 with four decimals appears as 0.0008 and becomes
  // 0.0008, so a later save matches the display.
  double back = 0;
  if (ParseDecimal(shown, back)) *value = back;
}

CGanzGriesserPage::CGanzGriesserPage()
    : plat::ui::PropertyPage(IDD_GANZ_GRIESSER),
      m_dPhi(15.0), m_dD(0.0008), m_dBandwidth(1.0), m_dP(-1868.322), m_dQ(-3695.69), m_dC(1809.441),
      m_dm(-1001.223), m_dn(748.366), m_dk(68.261) {
  Exchange(false);
}

void CGanzGriesserPage::Exchange(bool store) {
  if (stComm.nGeometry != 1) return;
  CSettingsSection main("MAIN");
  // Four decimals, as in the dialog; with three, the default 0.0008 would be stored as 0.001.
  main.SetNumberFormat("%.4f");
  main.ExchangeDouble("PHI", m_dPhi, store);
  main.ExchangeDouble("D", m_dD, store);
  main.ExchangeDouble("Bandwidth", m_dBandwidth, store);
  main.ExchangeDouble("P", m_dP, store);
  main.ExchangeDouble("Q", m_dQ, store);
  main.ExchangeDouble("C", m_dC, store);
  main.ExchangeDouble("m", m_dm, store);
  main.ExchangeDouble("n", m_dn, store);
  main.ExchangeDouble("k", m_dk, store);
}

void CGanzGriesserPage::DoDataExchange(plat::ui::DataExchange& dx) {
  DDX_TextDecimals(dx, IDC_GG_PHI, &m_dPhi, 4);
  DDX_TextDecimals(dx, IDC_GG_D, &m_dD, 4);
  DDX_TextDecimals(dx, IDC_GG_BANDWIDTH, &m_dBandwidth, 4);
  DDX_TextDecimals(dx, IDC_GG_P, &m_dP, 4);
  DDX_TextDecimals(dx, IDC_GG_Q, &m_dQ, 4);
  DDX_TextDecimals(dx, IDC_GG_C, &m_dC, 4);
  DDX_TextDecimals(dx, IDC_GG_M, &m_dm, 4);
  DDX_TextDecimals(dx, IDC_GG_N, &m_dn, 4);
  DDX_TextDecimals(dx, IDC_GG_K, &m_dk, 4);
}

bool CGanzGriesserPage::OnInitDialog() {
  plat::ui::PropertyPage::OnInitDialog();
  CenterWindow();
  return true;
}

void CGanzGriesserPage::OnOK() {
  // The sheet's OK has taken the controls when the page was left; a page
  // still active takes them here.
  if (!UpdateData(true)) return;
  // A failed exchange has returned above, so one bad field keeps all nine values from being
  // written.
  Exchange(true);
}

}  // namespace gen2
