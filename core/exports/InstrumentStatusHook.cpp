/*
 * Holds one replaceable routine pointer; while it is null, GetInstrumentStatus takes the core's
 * own refresh-and-summarize path.
 */
#include "exports/InstrumentStatusHook.h"

namespace {
InstrumentStatusRoutine g_instrumentStatusRoutine = nullptr;
}  // namespace

void SetInstrumentStatusRoutine(InstrumentStatusRoutine routine) { g_instrumentStatusRoutine = routine; }
InstrumentStatusRoutine CurrentInstrumentStatusRoutine() { return g_instrumentStatusRoutine; }
