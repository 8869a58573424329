// The Kelrodd family's driver: a four-angle reflectance instrument on a
// serial line, single-letter ASCII commands, line replies.  Its instrument
// module is the core's multi-angle module (core/angles) with the family's
// form; this folder holds the defaults, the connection, the dispatcher and
// the emulation.  Built once per family member with KELRODD_MODEL (the model
// name) and KELRODD_FIRST_ANGLE (its first angle label) defined.
#pragma once
#include <cstddef>

#include "angles/AngleModule.h"

#define KELRODD_STR2(x) #x
#define KELRODD_STR(x) KELRODD_STR2(x)

#ifndef KELRODD_MODEL
#error "KELRODD_MODEL names the family member being built"
#endif
#ifndef KELRODD_FIRST_ANGLE
#error "KELRODD_FIRST_ANGLE gives its first angle label"
#endif

inline constexpr char kModelName[] = KELRODD_STR(KELRODD_MODEL);
inline constexpr char kFirstAngleLabel[] = KELRODD_STR(KELRODD_FIRST_ANGLE);

using hubrix::angles::kAngles;
using hubrix::angles::kSteps;
using hubrix::angles::kTextSize;
using hubrix::angles::kValues;

// The module's routines live in the family's namespace: only the exports and
// the core's hooks (SetInstrumentDefaults, ReadHead) are global names.
namespace kelrodd {

// ---- KelroddModule.cpp --------------------------------------------------------
// The wake-up with the connect dialog (three attempts per try).
int ConnectInstrument();

// ---- KelroddEmulation.cpp ---------------------------------------------------
inline constexpr int kCannedMeasurements = 11;
int EmulateReply(const char* command, char* reply, std::size_t size);
// The canned 36-line measurement reply `index` (0 to 10).
const char* CannedMeasurement(int index);

}  // namespace kelrodd
