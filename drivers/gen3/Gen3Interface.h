// The third generation's instrument-interface base: the later framework's
// object with one more fixed result.  A third-generation driver derives its
// CDriverInterface from this class and fills ConfigurePort and Connect.
#pragma once
#include "instrument/InstrumentInterface.h"

namespace hubrix::gen3 {

class CInstrumentInterface : public ::CInstrumentInterface {
 public:
  // Lens and aperture are fixed on these instruments: 0, nothing sent and
  // nothing in the state block changed.  Serves both SetLensSize and
  // SetApertureSize.
  int SetLensSize(int size);
};

}  // namespace hubrix::gen3
