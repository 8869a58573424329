// The second-generation instrument the record tests meet on COM3: a Norwick
// (model letter 'x', serial number QV1234), and the operator's answers to
// its calibration.  Its calibration file beside the library holds the
// tables of drivers/gen2/tests/CalibrationTables.h.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include <plat/rc.h>

#include "CalibrationTables.h"
#include "Gen2Model.h"

namespace latertest {

inline constexpr char kNorwickSerial[] = "QV1234";

inline std::shared_ptr<hubrix::sim::Gen2Model> StartNorwick() {
  auto m = std::make_shared<hubrix::sim::Gen2Model>();
  m->SetModelLetter('x');
  EXPECT_TRUE(m->Create("COM3"));
  return m;
}

inline const std::vector<std::pair<const char*, int>> kNorwickCalibration = {{"BLACK Calibration Tile", IDOK},
                                                                              {"WHITE Calibration Tile", IDOK}};

}  // namespace latertest
