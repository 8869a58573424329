// The later drivers' exports that read and write the state block and nothing
// else, from the bodies both generations share, and the link anchor that
// makes every later driver module carry them.
#include "exports/DriverCodes.h"
#include "exports/DriverExports.h"
#include "exports/InstrumentDescriptorEx.h"
#include "text/TextHelpers.h"

#include "exports/StateAccessorExports.inc"

// One export of each export object of the framework, so that a driver linked
// with --undefined=hubrix_later_driver_exports carries them all out of the
// static library.
extern "C" __attribute__((used)) const void* const hubrix_later_driver_exports[] = {
    reinterpret_cast<const void*>(&GetWavelengthCount),  // StateExportsEx.cpp
};
