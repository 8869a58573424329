#include "panel/GanzGriesserPage.h"

#include <langinfo.h>
#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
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

// The decimal separator of the user's locale (the environment's numeric
// locale, whatever this process has set): the operator reads and types the
// page's numbers with it.  Looked up once per locale name.
std::string UserDecimalPoint() {
  std::string name;
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') {
      name = value;
      break;
    }
  }
  if (name.empty() || name == "C" || name == "POSIX") return ".";
  static std::mutex mutex;
  static std::map<std::string, std::string> points;
  std::lock_guard<std::mutex> lock(mutex);
  if (auto it = points.find(name); it != points.end()) return it->second;
  std::string point = ".";
  const locale_t user = newlocale(LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (user != static_cast<locale_t>(nullptr)) {
    const char* radix = nl_langinfo_l(RADIXCHAR, user);
    if (radix != nullptr && radix[0] != '\0') point = radix;
    freelocale(user);
  }
  return points.emplace(name, point).first->second;
}

// The whole text as a finite number written with `point` as the decimal
// separator (a point elsewhere is no part of a number).
bool ParseDecimal(std::string text, const std::string& point, double& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  if (text.empty()) return false;
  if (point != ".") {
    if (text.find('.') != std::string::npos) return false;
    if (const std::size_t at = text.find(point); at != std::string::npos) text.replace(at, point.size(), ".");
  }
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
  // Shown and read in the user's locale for the exchange; what the page keeps
  // and writes to files stays locale-independent.
  const std::string point = UserDecimalPoint();
  if (dx.saving()) {
    std::string text = dx.dialog()->GetDlgItemText(id);
    if (text.size() > kMaxNumberText) text.resize(kMaxNumberText);
    double read = 0;
    if (!ParseDecimal(text, point, read)) {
      MessageBoxText("Please enter a number.", MB_OK | MB_ICONEXCLAMATION);
      dx.Fail();
    }
    *value = read;
    return;
  }
  std::string shown = plat::DecimalText("%.*f", decimals, *value);
  if (const std::size_t at = shown.find('.'); at != std::string::npos) shown.replace(at, 1, point);
  dx.dialog()->SetDlgItemText(id, shown);
  double back = 0;
  if (ParseDecimal(shown, point, back)) *value = back;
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
