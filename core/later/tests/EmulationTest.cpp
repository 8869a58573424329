// Every later driver tried in emulation as a user first tries it: a fresh
// INI holding only EMULATION_MODE=1, connect, calibrate, measure, with every
// prompt at its default answer (message boxes take their default button,
// dialogs are cancelled).  The built libraries, loaded as an application
// loads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/ui_script.h>

#include "LoadedDriver.h"

namespace {

using hubrix::test::LoadedDriver;

// Not here: Cresk, which calibrates only against the operator's own tile
// values, and Halwin and Halsey, whose emulation answers the connection,
// registers and version but takes no measurement (116).
struct Row {
  const char* model;
  const char* built;
};
const Row kRows[] = {
    {"Norwick", LATER_NORWICK},   {"NorburyPlus", LATER_NORBURYPLUS}, {"Norbury", LATER_NORBURY},
    {"NorburyPlusCT", LATER_NORBURYPLUSCT}, {"Norvale", LATER_NORVALE}, {"Tamberly", LATER_TAMBERLY},
    {"Kelsing", LATER_KELSING},   {"KelbrookUV", LATER_KELBROOKUV},   {"Lumbrel", LATER_LUMBREL},
    {"Kelwyn", LATER_KELWYN},
};

TEST(Emulation, ConnectCalibrateMeasureWithDefaultAnswers) {
  plat::SetTimeScale(0.01);
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.model);
    // Nobody answers: every prompt takes its default after a short wait.
    plat::ui::ScriptedSession ui{[](const std::string&) {}};
    ui->SetPatience(20);
    LoadedDriver d(row.built, {{"EMULATION_MODE", "1"}});
    ASSERT_TRUE(d.Loaded());
    EXPECT_EQ(d.Call("InitializeDriver"), 0);
    EXPECT_EQ(d.Call("PerformCalibration"), 0);
    const int count = d.Call("GetWavelengthCount") * std::max(d.Call("GetAngleCount"), 1);
    ASSERT_GT(count, 0);
    std::vector<double> data(count + 8, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(d.Measure(data.data()), 0);
    // The announced number of values written, the visible ones measured
    // (ends an instrument does not measure may hold 0), nothing beyond.
    int written = 0;
    while (written < count && std::isfinite(data[written]) && data[written] >= 0.0) ++written;
    EXPECT_EQ(written, count);
    const int first = d.Call("GetStartingVisible");
    const int visible = d.Call("GetVisibleCount");
    ASSERT_LE(first + visible, count);
    int measured = 0;
    for (int i = first; i < first + visible; ++i) measured += data[i] > 0.0 ? 1 : 0;
    EXPECT_EQ(measured, visible);
    int beyond = 0;
    for (std::size_t i = count; i < data.size(); ++i) beyond += std::isnan(data[i]) ? 0 : 1;
    EXPECT_EQ(beyond, 0);
  }
  plat::SetTimeScale(0);
}

}  // namespace
