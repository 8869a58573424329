// What the Pellum module's instrument routines offer its control panel and
// serial-number entry (PellumPanel.cpp).
#pragma once
#include <array>
#include <string>

namespace pellum {

inline constexpr int kSteps = 40;
inline constexpr char kSerialPrefix[] = "PLMX";

// Values on the 40-value grid (360 to 750 nm in 10 nm steps).
using TileData = std::array<double, kSteps>;

// The scan range the instrument last reported (WS, WE, WI), always usable:
// 360 <= first <= last <= 750 and step above 0.
struct ScanRange {
  int first, last, step;
};
ScanRange CurrentScanRange();

// The index of a wavelength on the 40-value grid, or -1 off the grid.
int GridIndex(double nm);

// Instrument routines (0 or the failure's result).
int ReadConfiguration();
int QueryStatus(char* summary);  // summary: 7 bytes
int ReadWhiteTileData(TileData& values);
void StoreWhiteTileData(const TileData& values);
// Sends `command` and then every value of the scan range, one line each
// ("%3.2f"), whatever came back before: the instrument does not
// acknowledge them, so a reply that does not come is no failure.  0, or the
// first failure to send, reported once all were sent.
int DownloadWhiteTileData(const char* command, const TileData& values);
int ResetInstrument();
int WhiteCalibrate(char* status);

// A serial number the entry accepts: the prefix, then letters and digits.
bool ValidSerialNumber(const std::string& serial);

// The ControlPanel export's sheet.
int RunControlPanel();

}  // namespace pellum
