// The flat export set of every first-generation driver library: 132 plain
// functions, each found by its plain name (plat::FindExport).  The manager and
// applications that load a driver themselves call them; the driver's own code
// may call them directly too.  The declarations this set shares with the
// later generations' set are in exports/SharedExportSet.h (with the
// conventions and the text buffer sizes); the five of the first generation
// alone follow.
//
// Every driver module built with hubrix_core_driver() carries the whole set:
// the link pulls it in through hubrix_core_driver_exports (see below).
#pragma once
#include "exports/SharedExportSet.h"

// Runs the instrument module's status refresh, then the six-letter summary
// of the raw status (kExportTextSize).
HUBRIX_EXPORT int GetInstrumentStatus(char* buffer);
// Measures by type (1, 2, 4, 8, 16), `data` as for PerformMeasurement.
HUBRIX_EXPORT int PerformMeasurement_1(int type, double* data);
// The translation hooks handing the module to the host's translation manager.
HUBRIX_EXPORT int InstrumentInitTranslation(void* manager);
HUBRIX_EXPORT int InstrumentExitTranslation(void* manager);
HUBRIX_EXPORT int InstrumentEditTranslation(void* manager);

// ---- Link anchor ------------------------------------------------------------
// Referencing this symbol pulls every export object out of the static core
// library; drivers are linked with --undefined=hubrix_core_driver_exports.
extern "C" const void* const hubrix_core_driver_exports[];
