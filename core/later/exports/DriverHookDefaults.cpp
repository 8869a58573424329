// What a later driver module supplies to the export set, for a module that
// does not supply it (the framework's own test modules): every module links,
// loads and answers.  A module's own definitions take the place of these as
// long as the linker meets them before it reaches the framework library: in
// the module's sources, a whole archive, or an archive member a module
// source or --undefined pulls in.
#include "exports/DriverCodes.h"
#include "exports/LaterExports.h"

// Without a dispatcher no operation is supported.
HUBRIX_EXPORT __attribute__((weak)) int ReadHead(int, double*, int*, char*) { return RESULT_NOT_SUPPORTED; }

// Without an interface class no object is made: the exports give their
// results for a missing object.
__attribute__((weak)) CInstrumentInterface* CreateDriverInterface() { return nullptr; }

// Without a variant of its own a module has the defaults: no lens or
// aperture selection, no log lines, the profiling step with its kind.
__attribute__((weak)) const hubrix::later::ExportVariant& hubrix::later::TheExportVariant() {
  static const ExportVariant variant{};
  return variant;
}
