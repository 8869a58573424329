// The Hollin driver's instrument module: a spectrophotometer on an
// escape-sequence protocol (ESC, one or two characters, DC1; or ENQ alone)
// with replies of fixed length, read point by point from 330 nm upward.
#pragma once
#include <cstddef>
#include <string>

namespace hollin {

inline constexpr char kModelName[] = "Hollin";
inline constexpr int kSteps = 40;
// Bytes of the dispatcher's `text` that callers provide at least.
inline constexpr std::size_t kTextSize = 32;

// The commands.
inline constexpr char kStatusCommand[] = "\x1b" "F" "\x11";
inline constexpr char kCalibrateCommand[] = "\x1b" "K" "\x11";
inline constexpr char kStartCommand[] = "\x1b" "M0" "\x11";
inline constexpr char kPointCommand[] = "\x1b" "M4" "\x11";
inline constexpr char kEndCommand[] = "\x05";

// ---- HollinEmulation.cpp ------------------------------------------------------
inline constexpr int kCannedSamples = 6;
inline constexpr int kCannedPoints = 40;  // 330 nm to 720 nm
// The emulated reply to a command.
int EmulateCommand(const char* command, char* reply, std::size_t size);

// ---- HollinModule.cpp ------------------------------------------------------------
int RunHollinControlPanel();

}  // namespace hollin
