// A driver whose instrument-status answer differs from the core's (the
// status refresh, then the six-letter summary of the raw status) hands its
// own routine over once, in SetInstrumentDefaults:
//   SetInstrumentStatusRoutine(&MyInstrumentStatus);
// GetInstrumentStatus and GetCurrentStatus then call it with a buffer of
// kInstrumentStatusSize bytes, copy what it wrote out and return its result.
#pragma once
#include <cstddef>

inline constexpr std::size_t kInstrumentStatusSize = 32;

using InstrumentStatusRoutine = int (*)(char* status);

void SetInstrumentStatusRoutine(InstrumentStatusRoutine routine);
InstrumentStatusRoutine CurrentInstrumentStatusRoutine();
