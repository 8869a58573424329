// What a later driver module supplies to the export set, for a module that
// does not (yet) supply it: every module links, loads and answers.  A
// module's own definitions take the place of these.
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

// Without a control panel of its own the module has none to show.
HUBRIX_EXPORT __attribute__((weak)) int ControlPanel() { return RESULT_NOT_SUPPORTED; }
