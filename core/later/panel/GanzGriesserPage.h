// The Ganz/Griesser page (dialog 3000, GanzGriesserPage.rc, which Later.rc
// brings into every later driver module): the nine parameters of the
// whiteness formula kept in [MAIN] (PHI, D, Bandwidth, P, Q, C, m, n, k,
// "%.4f") while nGeometry is 1.  The edits show and read the numbers with
// the decimal separator of the user's locale (LC_ALL, LC_NUMERIC or LANG;
// a point in the C locale), while the page's exchange runs; what the page
// keeps and writes to [MAIN] always has a decimal point.  A driver's panel
// adds it to its sheet as one more page; the sheet's OK writes the
// parameters.
#pragma once
#include <plat/ui.h>

#include "exports/GanzGriesser.h"

namespace hubrix::later {

// Exchanges a number with an edit in the user's decimal separator: loading
// shows it with `decimals` places (the shown value, read back, replaces the
// stored one); saving reads the control's text (at most 32 characters) and
// refuses what is not a number.
// Decimals 0: the framework's plain double exchange.
void DDX_TextDecimals(plat::ui::DataExchange& dx, int id, double* value, int decimals);

class CGanzGriesserPage : public plat::ui::PropertyPage {
 public:
  // The defaults, then [MAIN]'s values while nGeometry is 1.
  CGanzGriesserPage();

  void DoDataExchange(plat::ui::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override {}

  double m_dPhi, m_dD, m_dBandwidth, m_dP, m_dQ, m_dC, m_dm, m_dn, m_dk;

 private:
  void Take(const GanzGriesserParameters& gg);
  void Exchange(bool store);
};

}  // namespace hubrix::later
