// The Ganz/Griesser page (dialog 3000): the nine parameters of the whiteness
// formula kept in [MAIN] (PHI, D, Bandwidth, P, Q, C, m, n, k, "%.4f") while
// nGeometry is 1.  Numbers show and read with a decimal point whatever the
// locale.
#pragma once
#include <plat/ui.h>

namespace gen2 {

// Exchanges a number with an edit: loading shows it with `decimals` places
// (the shown value, read back, replaces the stored one); saving reads the
// control's text (at most 32 characters) and refuses what is not a number.
// Decimals 0: the framework's plain double exchange.
void DDX_TextDecimals(plat::ui::DataExchange& dx, int id, double* value, int decimals);

class CGanzGriesserPage : public plat::ui::PropertyPage {
 public:
  CGanzGriesserPage();

  void DoDataExchange(plat::ui::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override {}

  double m_dPhi, m_dD, m_dBandwidth, m_dP, m_dQ, m_dC, m_dm, m_dn, m_dk;

 private:
  void Exchange(bool store);
};

}  // namespace gen2
