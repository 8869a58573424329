// The later state block at load: zeroed, then the common defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exports/InstrumentDescriptorEx.h"

namespace {

TEST(LaterState, ResetThenDefaultsGiveTheCommonInstrument) {
  // The non-zero fill makes the later zero checks meaningful: a field that neither the reset nor
  // the defaults wrote would still hold 0x5A bytes.
  std::memset(&stComm, 0x5A, sizeof stComm);
  std::strcpy(g_szMeasurementStatus, "XTEOSS");
  std::strcpy(HeadRecord, "stale");
  g_bConnected = 1;
  g_bConfiguredToProfile = 1;
  ResetLaterState();
  SetLaterDefaults("Norwick");

  EXPECT_STREQ(stComm.szInstrumentName, "Norwick");
  EXPECT_STREQ(stComm.szEmulationName, "Norwick");
  EXPECT_EQ(stComm.nWavelengthCount, 40);
  // The range agrees with the count: 40 points, 10 apart, run from 360 to 360 + 39 * 10 = 750.
  EXPECT_EQ(stComm.nStartingWavelength, 360);
  EXPECT_EQ(stComm.nEndingWavelength, 750);
  EXPECT_EQ(stComm.nWavelengthInterval, 10);
  // Counted from zero, index 4 is 360 + 4 * 10 = 400, and 31 points from there end at 700.
  EXPECT_EQ(stComm.nStartingVisible, 4);
  EXPECT_EQ(stComm.nVisibleCount, 31);
  EXPECT_EQ(stComm.nAngleCount, 1);
  EXPECT_EQ(stComm.nStatusLength, 17);
  EXPECT_STREQ(stComm.szPort, "COM1:");
  EXPECT_EQ(stComm.nBaudRate, 19200);
  EXPECT_EQ(stComm.byByteSize, 8);
  EXPECT_EQ(stComm.byParity, 0);
  // In the Win32 serial settings 0 stands for one stop bit, not none.
  EXPECT_EQ(stComm.byStopBits, 0);
  EXPECT_EQ(stComm.bHoldPortOpen, 1);
  EXPECT_EQ(stComm.bSCISCESupported, 0);
  EXPECT_EQ(stComm.bGlossSupported, 0);
  EXPECT_EQ(stComm.bEmbeddedProfiling, 0);
  EXPECT_EQ(stComm.nReserved3, 0);  // untouched by the defaults: zero
  EXPECT_STREQ(HeadRecord, "");
  EXPECT_EQ(g_bConnected, 0);
  EXPECT_EQ(g_bConfiguredToProfile, 0);
  EXPECT_EQ(g_bReflectanceCalibration, 1);
  for (const char* text : {g_szInstrumentStatus, g_szCalibrationStatus, g_szMeasurementStatus}) {
    EXPECT_STREQ(text, "CRIILL");
  }
}

TEST(LaterState, AModelNameTooLongForItsFieldIsNotCut) {
  ResetLaterState();
  SetLaterDefaults(std::string(20, 'M').c_str());
  // The reset has already emptied the name, so a cut copy would show here as a run of M.
  EXPECT_STREQ(stComm.szInstrumentName, "");
  SetLaterDefaults(nullptr);
  EXPECT_STREQ(stComm.szInstrumentName, "");
  // A null name still leaves the other defaults in place.
  EXPECT_EQ(stComm.nWavelengthCount, 40);
}

TEST(LaterState, ApertureCodings) {
  struct Case {
    int size;
    int index;
    const char* command;
  };
  // The aperture command table, index by index, with the size each selects.
  const Case cases[] = {{-1, 0, "AX"}, {0, 1, "AN"}, {1, 2, "AM"},
                        {2, 3, "AS"},  {3, 4, "AU"}, {4, 5, "AA"}};
  for (const Case& c : cases) {
    // The command only labels a failing case; no assertion checks it.
    SCOPED_TRACE(c.command);
    EXPECT_EQ(ApertureIndexFromSize(c.size), c.index);
    EXPECT_EQ(ApertureSizeFromIndex(c.index), c.size);
  }
  // Size -1 is valid, so -2 marks a value outside the table. Size 5 would need index 6, one past
  // the last entry.
  EXPECT_EQ(ApertureIndexFromSize(5), -2);
  EXPECT_EQ(ApertureIndexFromSize(-2), -2);
  EXPECT_EQ(ApertureSizeFromIndex(6), -2);
  EXPECT_EQ(ApertureSizeFromIndex(-1), -2);
}

}  // namespace
