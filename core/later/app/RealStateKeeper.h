// A real instrument's module state across an emulation in the same load.
//
// An emulated step decodes canned replies into the same module state a real
// instrument fills (tables, records, status texts).  A driver keeps that
// state with one keeper and calls Follow before every step that reads or
// changes it: the first step in emulation takes a copy of the real state,
// the first step out of emulation gives it back, so the real instrument is
// never measured or corrected with what an emulation left.
//
//   struct Real { double table[40]; };
//   hubrix::later::RealStateKeeper<Real> keeper(TakeReal, GiveReal);
//   keeper.Follow();   // at the start of ReadHead and of every exchange
#pragma once
#include <cstring>

#include "exports/InstrumentDescriptorEx.h"

namespace hubrix::later {

// What every later driver's real state holds besides its own records: the
// three status texts and the descriptor's flags they decode to.
struct RealStatus {
  char instrumentStatus[kStatusTextSize];
  char calibrationStatus[kStatusTextSize];
  char measurementStatus[kStatusTextSize];
  int calibrated, communications, connected, specular, uv;

  void Take() {
    std::memcpy(instrumentStatus, g_szInstrumentStatus, sizeof instrumentStatus);
    std::memcpy(calibrationStatus, g_szCalibrationStatus, sizeof calibrationStatus);
    std::memcpy(measurementStatus, g_szMeasurementStatus, sizeof measurementStatus);
    calibrated = stComm.bCalibrated;
    communications = stComm.bCommunications;
    connected = g_bConnected;
    specular = stComm.nSpecularComponent;
    uv = stComm.nUVPosition;
  }
  void Give() const {
    std::memcpy(g_szInstrumentStatus, instrumentStatus, sizeof instrumentStatus);
    std::memcpy(g_szCalibrationStatus, calibrationStatus, sizeof calibrationStatus);
    std::memcpy(g_szMeasurementStatus, measurementStatus, sizeof measurementStatus);
    stComm.bCalibrated = calibrated;
    stComm.bCommunications = communications;
    g_bConnected = connected;
    stComm.nSpecularComponent = specular;
    stComm.nUVPosition = uv;
  }
};

template <class State>
class RealStateKeeper {
 public:
  using Take = void (*)(State&);
  using Give = void (*)(const State&);

  RealStateKeeper(Take take, Give give) : take_(take), give_(give) {}
  RealStateKeeper(const RealStateKeeper&) = delete;
  RealStateKeeper& operator=(const RealStateKeeper&) = delete;

  void Follow() {
    const bool emulated = stComm.bEmulationMode != 0;
    if (emulated == emulating_) return;
    if (emulated) {
      take_(real_);
    } else {
      give_(real_);
    }
    emulating_ = emulated;
  }
  // Gives the real state back now (an emulated close); the next step in
  // emulation takes a new copy.
  void Leave() {
    if (emulating_) give_(real_);
    emulating_ = false;
  }
  // At load: no copy held.
  void Reset() { emulating_ = false; }

 private:
  Take take_;
  Give give_;
  State real_{};
  bool emulating_ = false;
};

}  // namespace hubrix::later
