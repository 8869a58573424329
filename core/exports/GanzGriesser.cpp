/*
 * Supplies the parameter defaults and moves the values to or from the settings file, with one key
 * list serving both directions.
 */
#include "exports/GanzGriesser.h"

#include <plat/module.h>
#include <plat/profile.h>

#include "settings/SettingsSection.h"

void SetDefaultGanzGriesser(GanzGriesserParameters& gg) {
  // Values are matched to fields by position, so reordering the struct would misassign them.
  gg = {15.0, 0.0008, 1.0, -1868.322, -3695.69, 1809.441, -1001.223, 748.366, 68.261};
}

void ExchangeGanzGriesserSection(bool store, GanzGriesserParameters& gg) {
  CSettingsSection main("MAIN");
  main.PushProfileFile(plat::profile::ModuleProfileName(&plat::ThisModule()).c_str());
  // Four decimals keep the default 0.0008 intact; 0.00004 would be written as 0.0000.
  main.SetNumberFormat("%.4f");
  main.CollectWrites();
  main.ExchangeDouble("PHI", gg.phi, store);
  main.ExchangeDouble("D", gg.d, store);
  main.ExchangeDouble("Bandwidth", gg.bandwidth, store);
  main.ExchangeDouble("P", gg.p, store);
  main.ExchangeDouble("Q", gg.q, store);
  main.ExchangeDouble("C", gg.c, store);
  main.ExchangeDouble("m", gg.m, store);
  main.ExchangeDouble("n", gg.n, store);
  main.ExchangeDouble("k", gg.k, store);
  main.FlushWrites();
  main.PopProfileFile();
}
