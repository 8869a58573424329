// The nine Ganz-Griesser parameters of a sphere instrument: their defaults
// and their keys in section MAIN of the module's settings file.  Every driver
// generation reads them the same way.
#pragma once

// In their INI order.
struct GanzGriesserParameters {
  double phi, d, bandwidth, p, q, c, m, n, k;
};

// PHI 15.0, D 0.0008, Bandwidth 1.0, P -1868.322, Q -3695.69, C 1809.441,
// m -1001.223, n 748.366, k 68.261.
void SetDefaultGanzGriesser(GanzGriesserParameters& gg);

// Reads (store false, each key's default the value given) or writes the nine
// keys PHI, D, Bandwidth, P, Q, C, m, n, k of section MAIN of the module's
// settings file, numbers written "%.4f".
void ExchangeGanzGriesserSection(bool store, GanzGriesserParameters& gg);
