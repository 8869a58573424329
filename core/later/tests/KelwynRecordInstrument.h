// The 6.8 instrument the record tests meet on COM3: a calibrated Kelwyn
// (serial number CB4711), and the operator's answers to its calibration and
// to an emulated connection.  Its model shares a class name with the
// intercept's line models: a test program holds one or the other.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include <plat/rc.h>

#include "KelwynModel.h"

namespace latertest {

inline constexpr char kKelwynSerial[] = "CB4711";

inline std::shared_ptr<hubrix::sim::KelwynModel> StartKelwyn() {
  auto m = std::make_shared<hubrix::sim::KelwynModel>();
  m->SetSerialNumber(kKelwynSerial);
  m->SetStatus("1101000000000000");
  EXPECT_TRUE(m->Create("COM3"));
  m->SetBaud(0);
  return m;
}

inline const std::vector<std::pair<const char*, int>> kKelwynCalibration = {{"WHITE Calibration Tile", IDOK}};
inline const std::vector<std::pair<const char*, int>> kKelwynEmulatedConnect = {
    {"not calibrated for the current position", IDNO}};

}  // namespace latertest
