// End-point extrapolation, the 20-to-10 nm spread and the UV-excluded floor.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "curve/ReflectanceCurve.h"

namespace {

using Spectrum = std::array<double, 40>;

// 0.10, 0.11, ..., 0.45 at indices 2 to 37; -1 elsewhere.
Spectrum RisingByOneHundredth() {
  Spectrum s;
  s.fill(-1);
  for (int i = 2; i <= 37; ++i) s[i] = 0.10 + 0.01 * (i - 2);
  return s;
}

void FillBothEnds(Spectrum& s) {
  EXPECT_EQ(ExtrapolateSpectrum(s.data(), 2, 2, -1), 0);
  EXPECT_EQ(ExtrapolateSpectrum(s.data(), 37, 2, 1), 0);
}

TEST(ExtrapolateSpectrum, RisingSpectrumGivesTheKnownEnds) {
  Spectrum s = RisingByOneHundredth();
  FillBothEnds(s);
  EXPECT_NEAR(s[1], 0.091628, 5e-7);
  EXPECT_NEAR(s[0], 0.083750, 5e-7);
  EXPECT_NEAR(s[38], 0.460469, 5e-7);
  EXPECT_NEAR(s[39], 0.471098, 5e-7);
}

TEST(ExtrapolateSpectrum, FlatSpectrumAndCountZero) {
  Spectrum flat;
  flat.fill(0.5);
  flat[0] = flat[1] = flat[38] = flat[39] = 0;
  Spectrum untouched = flat;
  EXPECT_EQ(ExtrapolateSpectrum(untouched.data(), 2, 0, -1), 0);
  EXPECT_EQ(untouched, flat);
  FillBothEnds(flat);
  for (double v : flat) EXPECT_DOUBLE_EQ(v, 0.5);
}

TEST(ExtrapolateSpectrum, UpwardReadsReferencesThirtyFourThenThirtyFive) {
  Spectrum base = RisingByOneHundredth();
  FillBothEnds(base);
  struct Case {
    int changed;        // index given another value before the fill
    bool moves38, moves39;
  };
  for (const Case c : {Case{33, false, false}, Case{34, true, true}, Case{35, false, true}}) {
    Spectrum s = RisingByOneHundredth();
    s[c.changed] = 0.3;
    FillBothEnds(s);
    EXPECT_EQ(s[38] != base[38], c.moves38) << c.changed;
    EXPECT_EQ(s[39] != base[39], c.moves39) << c.changed;
  }
}

// Zero, negative or missing values at the measured ends are taken as the
// 0.001 floor: the new values stay positive and finite, the measured ones
// are kept.
TEST(ExtrapolateSpectrum, NonPositiveEndsGiveFiniteValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int index;   // measured value that is changed
    double value;
  };
  const Case cases[] = {{2, 0.0}, {5, 0.0}, {3, -0.2}, {37, 0.0}, {34, -1.0}, {35, nan}, {2, 0.001}};
  for (const Case c : cases) {
    Spectrum s = RisingByOneHundredth();
    s[c.index] = c.value;
    FillBothEnds(s);
    for (int i : {0, 1, 38, 39}) {
      EXPECT_TRUE(std::isfinite(s[i])) << c.index << " " << c.value << " at " << i;
      EXPECT_GT(s[i], 0.0) << c.index << " " << c.value << " at " << i;
    }
    if (!std::isnan(c.value)) {
      EXPECT_EQ(s[c.index], c.value);
    }
  }
  // A zero anchor and a positive reference: the line from the reference down
  // to the floor continues downwards.
  Spectrum s = RisingByOneHundredth();
  s[2] = 0;
  FillBothEnds(s);
  EXPECT_LT(s[1], 0.001);
}

// Positive values below the 0.001 floor are readings of dark samples: they
// are used as they are, so a flat spectrum keeps its level at both ends.
TEST(ExtrapolateSpectrum, PositiveValuesBelowTheFloorAreKept) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double level : {0.0005, 0.00001}) {
    Spectrum flat;
    flat.fill(level);
    flat[0] = flat[1] = flat[38] = flat[39] = -1;
    FillBothEnds(flat);
    for (int i : {0, 1, 38, 39}) EXPECT_DOUBLE_EQ(flat[i], level) << level << " at " << i;
  }
  // An infinite anchor is taken as the floor, as a missing one is.
  Spectrum s = RisingByOneHundredth();
  s[37] = inf;
  FillBothEnds(s);
  EXPECT_TRUE(std::isfinite(s[38]));
  EXPECT_GT(s[38], 0.0);
}

TEST(ExtrapolateSpectrum, DownwardFillStopsAtTheArrayStart) {
  std::array<double, 8> s{-1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8};
  EXPECT_EQ(ExtrapolateSpectrum(s.data() , 1, 5, -1), 0);  // would write below index 0
  EXPECT_GT(s[0], 0.0);
  EXPECT_EQ(s[1], 0.2);
}

TEST(Interpolate20To10nm, SpreadsTwentyValuesOntoForty) {
  struct Case {
    const char* name;
    double (*source)(int i);
    double (*expected)(int j);
  };
  const Case cases[] = {
      {"flat", [](int) { return 0.37; }, [](int) { return 0.37; }},
      {"ramp", [](int i) { return 0.1 + 0.02 * i; }, [](int j) { return 0.1 + 0.02 * j / 2.0; }},
  };
  for (const Case& c : cases) {
    double source[20];
    for (int i = 0; i < 20; ++i) source[i] = c.source(i);
    double destination[41];
    destination[40] = -7;  // beyond the total: untouched
    EXPECT_EQ(Interpolate20To10nm(source, 20, destination, 40), 0);
    for (int j = 0; j < 40; ++j) EXPECT_NEAR(destination[j], c.expected(j), 1e-12) << c.name << " " << j;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(destination[2 * i], source[i]) << c.name;
    EXPECT_EQ(destination[40], -7) << c.name;
  }
}

TEST(Interpolate20To10nm, LastValueExtendsTheLastHalfStep) {
  double source[20] = {};
  source[18] = 0.50;
  source[19] = 0.40;
  double destination[40];
  ASSERT_EQ(Interpolate20To10nm(source, 20, destination, 40), 0);
  EXPECT_DOUBLE_EQ(destination[37], 0.45);
  EXPECT_DOUBLE_EQ(destination[39], 0.35);
  // A steep fall is not clamped.
  source[18] = 0.5;
  source[19] = 0.1;
  ASSERT_EQ(Interpolate20To10nm(source, 20, destination, 40), 0);
  EXPECT_DOUBLE_EQ(destination[39], -0.1);
}

TEST(Interpolate20To10nm, OtherPairsWriteNothing) {
  double source[20] = {};
  double destination[40];
  for (auto [count, total] : {std::pair{20, 39}, std::pair{20, 41}, std::pair{1, 2}, std::pair{0, 0}}) {
    std::fill(std::begin(destination), std::end(destination), -3.0);
    EXPECT_EQ(Interpolate20To10nm(source, count, destination, total), -1) << count << " " << total;
    for (double v : destination) EXPECT_EQ(v, -3.0);
  }
  EXPECT_EQ(Interpolate20To10nm(source, 10, destination, 20), 0);  // the general form
}

TEST(UvExcludedFloor, ValuesBelow400nmOnEitherGrid) {
  struct Case {
    int interval;
    int floored;  // entries 0 .. floored-1
  };
  for (const Case c : {Case{10, 4}, Case{20, 2}, Case{5, 0}}) {
    Spectrum s;
    s.fill(0.6);
    ApplyUvExcludedFloor(s.data(), c.interval);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(s[i], i < c.floored ? kUvExcludedFloor : 0.6) << c.interval << " " << i;
  }
  // After interpolation: 400 nm keeps its interpolated value.
  double source[20];
  for (int i = 0; i < 20; ++i) source[i] = 0.2 + 0.01 * i;
  double d[40];
  ASSERT_EQ(Interpolate20To10nm(source, 20, d, 40), 0);
  ApplyUvExcludedFloor(d, 10);
  EXPECT_EQ(d[3], 0.00001);
  EXPECT_DOUBLE_EQ(d[4], 0.22);
}

}  // namespace
