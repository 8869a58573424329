#include "panel/GanzGriesserPage.h"

#include <charconv>
#include <cmath>
#include <string>

#include <plat/number.h>
#include <plat/rc.h>

#include "exports/GanzGriesser.h"
#include "exports/InstrumentDescriptorEx.h"
#include "panel/GanzGriesserPageIds.h"
#include "panel/MessageBox.h"

namespace hubrix::later {
namespace {

constexpr std::size_t kMaxNumberText = 32;

// The text as a finite number with a point whatever the locale.
bool ParseDecimal(std::string text, double& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  if (text.empty()) return false;
  const std::optional<double> read = plat::ReadWholeDecimal(text);
  if (read) value = *read;
  return read.has_value();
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
  const std::string shown = plat::DecimalText("%.*f", decimals, *value);
  dx.dialog()->SetDlgItemText(id, shown);
  double back = 0;
  if (ParseDecimal(shown, back)) *value = back;
}

CGanzGriesserPage::CGanzGriesserPage() : plat::ui::PropertyPage(IDD_GANZ_GRIESSER) {
  GanzGriesserParameters gg{};
  SetDefaultGanzGriesser(gg);
  Take(gg);
  Exchange(false);
}

void CGanzGriesserPage::Take(const GanzGriesserParameters& gg) {
  m_dPhi = gg.phi;
  m_dD = gg.d;
  m_dBandwidth = gg.bandwidth;
  m_dP = gg.p;
  m_dQ = gg.q;
  m_dC = gg.c;
  m_dm = gg.m;
  m_dn = gg.n;
  m_dk = gg.k;
}

// Reads (store false) or writes the nine keys of [MAIN]; a sphere
// instrument's only.
void CGanzGriesserPage::Exchange(bool store) {
  if (stComm.nGeometry != 1) return;
  GanzGriesserParameters gg{m_dPhi, m_dD, m_dBandwidth, m_dP, m_dQ, m_dC, m_dm, m_dn, m_dk};
  ExchangeGanzGriesserSection(store, gg);
  Take(gg);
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
  Exchange(true);
}

}  // namespace hubrix::later
