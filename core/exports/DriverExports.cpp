// The link anchor of the export set: one export of each export object, so
// that a driver linked with --undefined=hubrix_core_driver_exports carries
// the whole set out of the static core library.
#include "exports/DriverExports.h"

extern "C" __attribute__((used)) const void* const hubrix_core_driver_exports[] = {
    reinterpret_cast<const void*>(&StoreDriverInstance),        // StateExports.cpp
    reinterpret_cast<const void*>(&InitializeDriver),           // InstrumentExports.cpp
    reinterpret_cast<const void*>(&InstrumentTranslationTarget),  // TranslationExports.cpp
};
