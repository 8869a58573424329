#include "Gen3Interface.h"

namespace hubrix::gen3 {

int CInstrumentInterface::SetLensSize(int /*size*/) { return 0; }

}  // namespace hubrix::gen3
