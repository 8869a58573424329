// The real instrument's tables across an emulation in the same load.
//
// An emulated connection, calibration or measurement decodes canned
// replies into the same module state a real instrument fills: the white-tile
// tables, the capability, plate, status and calibration records, the
// status texts and the optics.  A RealStateKeeper holds the real
// instrument's copy of them while an emulation runs.
#include <algorithm>
#include <cstring>
#include <string>

#include "Gen2.h"
#include "Line.h"
#include "app/RealStateKeeper.h"
#include "tiles/WhiteTiles.h"

namespace gen2 {
namespace {

struct RealState {
  double eprom[kWhiteTileCount];
  double factory[kFactoryTileCount];
  std::string epromPath, factoryPath;
  char head[kHeadRecordLength + 1];
  char plate[kAperturePlateLength + 1];
  char status[kStatusRecordLength + 1];
  char records[kCalibrationRecordCount][kCalibrationRecordLength + 1];
  hubrix::later::RealStatus texts;
  int aperture, lens, mode, vsav;
  int rotation;
};

void Take(RealState& s) {
  TheEpromWhiteTileData().GetValues(s.eprom);
  TheFactoryWhiteTileData().GetValues(s.factory);
  s.epromPath = TheEpromWhiteTileData().IniPath();
  s.factoryPath = TheFactoryWhiteTileData().IniPath();
  std::memcpy(s.head, HeadRecord, sizeof s.head);
  std::memcpy(s.plate, AperturePlateRecord, sizeof s.plate);
  std::memcpy(s.status, StatusRecord, sizeof s.status);
  std::memcpy(s.records, CalibrationRecord, sizeof s.records);
  s.texts.Take();
  const InstrumentDescriptorEx& d = stComm;
  s.aperture = d.nApertureSize;
  s.lens = d.nLensSize;
  s.mode = d.nMode;
  s.vsav = d.nVSAVMode;
  s.rotation = RotationCounter();
}

void Give(const RealState& s) {
  TheEpromWhiteTileData().SetValues(s.eprom);
  TheFactoryWhiteTileData().SetValues(s.factory);
  TheEpromWhiteTileData().RestoreIniPath(s.epromPath);
  TheFactoryWhiteTileData().RestoreIniPath(s.factoryPath);
  std::memcpy(HeadRecord, s.head, sizeof s.head);
  std::memcpy(AperturePlateRecord, s.plate, sizeof s.plate);
  std::memcpy(StatusRecord, s.status, sizeof s.status);
  std::memcpy(CalibrationRecord, s.records, sizeof s.records);
  s.texts.Give();
  InstrumentDescriptorEx& d = stComm;
  d.nApertureSize = s.aperture;
  d.nLensSize = s.lens;
  d.nMode = s.mode;
  d.nVSAVMode = s.vsav;
  SetRotationCounter(s.rotation);
}

hubrix::later::RealStateKeeper<RealState>& Keeper() {
  static hubrix::later::RealStateKeeper<RealState> keeper(Take, Give);
  return keeper;
}

}  // namespace

void FollowEmulation() { Keeper().Follow(); }

void LeaveEmulatedTables() { Keeper().Leave(); }

void ResetEmulatedTables() { Keeper().Reset(); }

}  // namespace gen2
