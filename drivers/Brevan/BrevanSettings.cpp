// The per-setting stores of the settings INI: pulse numbers per lens area,
// white-tile values, calibration energies and dates per measuring setting,
// the mechanical offset and the Show Warnings switch, with the validation
// that stops calibration and measurement while the data are unusable.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <plat/number.h>
#include <plat/profile.h>
#include <plat/rc.h>

#include "Brevan.h"
#include "BrevanIds.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "panel/MessageBox.h"
#include "text/TextHelpers.h"

namespace brevan {

// Holds the data of one measuring setting at a time: LoadSettings fills pulses and tiles for the
// current lens, port and mode, and the functions that load and store energies work on the same
// object.
BrevanState g_brevan;

// The position is the index into CalibrationData::tiles and also the number of the tile button in
// the data dialog, so the order must not change in one place alone.
const char* const kTileSetStems[7] = {"LAV_SCI", "LAV_SCE", "SAV_SCI", "SAV_SCE",
                                      "USAV_SCI", "USAV_SCE", "TRANSMISSION"};

namespace {

constexpr char kMain[] = "MAIN";
constexpr char kPulseSection[] = "PULSE_DATA";
constexpr char kTileSection[] = "WHITE_TILE_VALUES";
constexpr char kDateSection[] = "CALIBRATION_DATE";
constexpr char kBlackSection[] = "BLACK_TRAP_CALIBRATION_ENERGY";
constexpr char kWhiteSection[] = "WHITE_CALIBRATION_ENERGY";
// Same order as the lens codes '0' to '2' in AreaName and as the first index of
// CalibrationData::pulses.
constexpr const char* kPulseAreas[3] = {"LAV", "SAV", "USAV"};

constexpr int kEmulatedPulses[kChannels] = {
    82,  115, 148, 179, 209, 239, 268, 296, 323, 350, 377, 404, 431, 458, 485, 512,
    540, 567, 595, 622, 649, 675, 702, 728, 755, 782, 810, 837, 864, 891, 919};
constexpr double kEmulatedTiles[kChannels] = {
    68.26, 80.55, 85.04, 86.00, 86.29, 86.58, 86.78, 86.92, 86.98, 87.03, 87.10,
    87.10, 87.06, 86.99, 86.93, 86.86, 86.74, 86.53, 86.17, 85.86, 85.65, 85.47,
    85.27, 85.04, 84.83, 84.57, 84.39, 84.35, 84.37, 84.43, 84.38};
constexpr int kEmulatedBlackEnergy = 40;
constexpr int kEmulatedWhiteEnergy = 20000;

std::string Read(const char* section, const std::string& key) {
  return plat::profile::GetAppString(section, key, "");
}

bool Write(const char* section, const std::string& key, const std::string& value) {
  return plat::profile::WriteAppString(section, key, value);
}

// The stem LAV_SCI and a channel at 400 nm give LAV_SCI_400. Readers and writers share this
// function, so a new format would leave the values already stored unreachable.
std::string WavelengthKey(const std::string& stem, int c) {
  return stem + "_" + std::to_string(ChannelWavelength(c));
}

// A stored non-negative int, or nullopt ("missing").
std::optional<int> StoredCount(const std::string& text) {
  const auto v = ParseStoredInteger(text);
  // The INT_MAX test has to come before the narrowing cast. The "-1" that ClearEnergies writes is
  // turned into "missing" here.
  if (!v || *v < 0 || *v > INT_MAX) return std::nullopt;
  return static_cast<int>(*v);
}

// Reads 31 counts of `stem` in `section` into `out` (-1 for a missing one);
// false when any was missing.
template <class Array>
bool ReadCounts(const char* section, const std::string& stem, Array& out) {
  // A gap does not end the loop: the whole array is overwritten, so no counts of an earlier
  // setting remain among the new ones.
  bool complete = true;
  for (int c = 0; c < kChannels; ++c) {
    const auto v = StoredCount(Read(section, WavelengthKey(stem, c)));
    out[static_cast<std::size_t>(c)] = v ? *v : -1;
    complete = complete && v.has_value();
  }
  return complete;
}

// Reads 31 tile values (-1.0 for a missing one); false when any is missing
// or below 0.
bool ReadTiles(const std::string& stem, TileValues& out) {
  bool complete = true;
  for (int c = 0; c < kChannels; ++c) {
    const auto v = ParseStoredDecimal(Read(kTileSection, WavelengthKey(stem, c)));
    out[static_cast<std::size_t>(c)] = v ? *v : -1.0;
    complete = complete && v && *v >= 0.0;
  }
  return complete;
}

std::string FormatTile(double v) {
  char buf[32];
  plat::FormatDecimal(buf, sizeof buf, "%3.2f", v);
  return buf;
}

int ReadMechanicalOffset() {
  const auto v = ParseStoredInteger(Read(kMain, "MECHANICAL_OFFSET"));
  // It goes out as two bytes.
  if (!v || *v < 0 || *v > 0xFFFF) return kDefaultMechanicalOffset;
  return static_cast<int>(*v);
}

void WriteEnergies(const char* section, const Energies& e) {
  // The stem is taken at the moment of writing, so lens, port and mode must still be those the
  // energies were measured with.
  const std::string stem = CurrentStem();
  for (int c = 0; c < kChannels; ++c) {
    Write(section, WavelengthKey(stem, c), std::to_string(e[static_cast<std::size_t>(c)]));
  }
}

// Converts an emulation block into energies when its samples lie in range.
bool EmulatedEnergies(const char* resource, int low, int high, Energies& out) {
  const unsigned char* block = EnergyResource(resource, 1, 0);
  if (block == nullptr) return false;
  const Samples s = DecodeSamples(block);
  // One sample out of range rejects the whole block before it is converted. The conversion uses
  // g_brevan.pulses, so the pulse numbers must have been loaded first.
  for (std::uint16_t v : s) {
    if (v < low || v > high) return false;
  }
  return ConvertEnergies(s, g_brevan.pulses, out);
}

// Names the setting for the operator. Lens '1' with port '0' gives the small lens text, the word
// for lens and "/SCI"; transmission depends on neither lens nor port and has a text of its own.
std::string SettingName() {
  if (stComm.nMode == 1) return Text(IDS_TRANSMISSION_MODE);
  unsigned lens = IDS_ERROR;
  switch (g_brevan.lens) {
    case '0': lens = IDS_LENS_LARGE; break;
    case '1': lens = IDS_LENS_SMALL; break;
    case '2': lens = IDS_LENS_ULTRA_SMALL; break;
    default: break;
  }
  return Text(lens) + " " + Text(IDS_LENS_WORD) + "/" + SpecularName(g_brevan.specular);
}

// Offers the Calibration Data dialog; true when it changed the data (the
// settings were loaded again).
bool OfferReview(unsigned textId, const std::string& name) {
  const std::string question = TextWith(textId, name) + " " + Text(IDS_REVIEW_DATA);
  // No is the default: a run without an operator never waits in the dialog.
  if (MessageBoxText(question.c_str(), MB_YESNO | MB_DEFBUTTON2) != IDYES) return false;
  bool changed = false;
  if (RunCalibrationDataDialog(&changed) != IDOK || !changed) return false;
  // The result of the load is not passed on: true says only that the settings were read again, not
  // that they are valid now, so the caller has to check them once more.
  LoadSettings();
  return true;
}

}  // namespace

std::string TextWith(unsigned id, const std::string& arg) {
  // The text is never used as a format: a translation cannot make it read
  // arguments that are not there.
  std::string text = Text(id);
  // Only the first %s is replaced, and a text without one comes back unchanged.
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, arg);
  return text;
}

const char* AreaName(char lens) {
  switch (lens) {
    case '0': return "LAV";
    case '1': return "SAV";
    case '2': return "USAV";
    default: return "NONE";
  }
}

const char* SpecularName(char specular) {
  switch (specular) {
    case '0': return "SCI";
    case '1': return "SCE";
    default: return "NONE";
  }
}

// Has to produce the same names as kTileSetStems: lens '1' with port '0' gives SAV_SCI. In
// transmission the lens and port are ignored.
std::string SettingStem(char lens, char specular, bool transmission) {
  if (transmission) return "TRANSMISSION";
  return std::string(AreaName(lens)) + "_" + SpecularName(specular);
}

std::string CurrentStem() { return SettingStem(g_brevan.lens, g_brevan.specular, stComm.nMode == 1); }

namespace {

// True when the text starts with a number (after blanks and a sign).
bool StartsWithNumber(const std::string& text) {
  // Accepts "5", " +3" and "-.5"; refuses "-" and ".", where no digit follows.
  std::size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return false;
  if (text[i] == '+' || text[i] == '-') ++i;
  const auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  return digit(i) || (i < text.size() && text[i] == '.' && digit(i + 1));
}

}  // namespace

// With "  -12.7", i moves past the blanks and the sign to the 1, end is the position of the dot,
// and the kept part "  -12" gives -12, sign included. A text with no digit after the sign is
// refused.
std::optional<long long> ParseStoredInteger(const std::string& text) {
  std::size_t i = text.find_first_not_of(" \t");
  if (i != std::string::npos && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == std::string::npos || i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  // Integers are read as their leading digits ("12.7" is 12).
  const std::size_t end = text.find_first_not_of("0123456789", i);
  const double v = LeadingDecimal(text.substr(0, end));
  // A double holds whole numbers exactly up to 2^53, about 9.007e15, so within this limit the cast
  // to long long loses nothing.
  if (std::fabs(v) > 9.0e15) return std::nullopt;
  return static_cast<long long>(v);
}

std::optional<double> ParseStoredDecimal(const std::string& text) {
  if (!StartsWithNumber(text)) return std::nullopt;
  return LeadingDecimal(text);
}

// The order of the steps matters. The WARNINGS key doubles as the test for the INI file: emulation
// goes on without it, a real instrument stops there. Missing pulses return before the tiles are
// read, and a failure of either kind leaves the mechanical offset as it was, so g_brevan can be
// partly updated after an error.
int LoadSettings() {
  int result = RESULT_OK;
  const auto warnings = ParseStoredInteger(Read(kMain, "WARNINGS"));
  if (!warnings || *warnings < 0) {
    MessageBoxText("Brevan.INI file not found!", MB_OK);
    g_brevan.showWarnings = 1;
    result = RESULT_FAILED;
  } else {
    g_brevan.showWarnings = *warnings != 0 ? 1 : 0;
  }

  if (Emulating()) {
    for (int c = 0; c < kChannels; ++c) {
      g_brevan.pulses[static_cast<std::size_t>(c)] = kEmulatedPulses[c];
      g_brevan.tiles[static_cast<std::size_t>(c)] = kEmulatedTiles[c];
    }
    // The energies go into local copies first: g_brevan takes them, and both flags become '1',
    // only when both blocks pass, so black and white stay a pair.
    Energies black{}, white{};
    if (EmulatedEnergies("BLACK_CAL_ENERGY", 0, 1500, black) &&
        EmulatedEnergies("WHITE_CAL_ENERGY", 10000, 45000, white)) {
      g_brevan.black = black;
      g_brevan.white = white;
      g_szRawStatus[1] = '1';
      g_szRawStatus[0] = '1';
    }
  } else {
    if (result != RESULT_OK) return result;
    // Transmission has no pulse set of its own and uses that of the large lens.
    const char* area = stComm.nMode == 1 ? "LAV" : AreaName(g_brevan.lens);
    if (!ReadCounts(kPulseSection, area, g_brevan.pulses)) return kResultPulsesMissing;
    if (!ReadTiles(CurrentStem(), g_brevan.tiles)) return kResultTilesMissing;
  }
  if (result == RESULT_OK) g_brevan.mechanicalOffset = ReadMechanicalOffset();
  return result;
}

// In emulation each channel gets the same value, 40 here and 20000 in LoadWhiteEnergies, in place
// of what LoadSettings took from the resource blocks.
int LoadBlackEnergies() {
  if (Emulating()) {
    g_brevan.black.fill(kEmulatedBlackEnergy);
    return RESULT_OK;
  }
  return ReadCounts(kBlackSection, CurrentStem(), g_brevan.black) ? RESULT_OK : RESULT_FAILED;
}

int LoadWhiteEnergies() {
  if (Emulating()) {
    g_brevan.white.fill(kEmulatedWhiteEnergy);
    return RESULT_OK;
  }
  return ReadCounts(kWhiteSection, CurrentStem(), g_brevan.white) ? RESULT_OK : RESULT_FAILED;
}

// Sets the two flags separately. With black incomplete the comparison is skipped, so black gets
// '9' and a complete white still gets '1'. With both complete but white not above black, black
// keeps '1' and white gets '9'.
void LoadCalibrationEnergies() {
  const bool black = LoadBlackEnergies() == RESULT_OK;
  const bool white = LoadWhiteEnergies() == RESULT_OK;
  g_szRawStatus[1] = black ? '1' : '9';
  // White energies that do not lie above the black ones cannot make a
  // reflectance: the setting is not calibrated.
  g_szRawStatus[0] = white && (!black || WhiteAboveBlack(g_brevan.black, g_brevan.white)) ? '1' : '9';
}

void StoreBlackEnergies() { WriteEnergies(kBlackSection, g_brevan.black); }
void StoreWhiteEnergies() { WriteEnergies(kWhiteSection, g_brevan.white); }

// StoredCount reads "-1" back as missing, so LoadCalibrationEnergies then gives this setting '9'
// for both black and white outside emulation.
void ClearEnergies(const std::string& stem) {
  for (const char* section : {kBlackSection, kWhiteSection}) {
    for (int c = 0; c < kChannels; ++c) Write(section, WavelengthKey(stem, c), "-1");
  }
}

void StoreCalibrationDate() {
  Write(kDateSection, CurrentStem(), std::to_string(static_cast<long long>(std::time(nullptr))));
}

void ClearCalibrationDate(const std::string& stem) { Write(kDateSection, stem, ""); }

std::optional<long long> ReadCalibrationDate() {
  const auto v = ParseStoredInteger(Read(kDateSection, CurrentStem()));
  if (!v || *v < 0) return std::nullopt;
  return v;
}

bool PulsesValid(const Pulses& pulses) {
  for (int p : pulses) {
    if (p < kLowestPulse || p > kHighestPulse) return false;
  }
  return true;
}

bool TilesValid(const TileValues& tiles) {
  for (double t : tiles) {
    // Written as a negation so that NaN, for which both comparisons are false, is refused as well.
    if (!(t >= 0.0 && t <= 100.0)) return false;
  }
  return true;
}

// The status is queried first and returned unchanged when the data are valid. Invalid pulses and
// invalid tiles each get one offer of a review; what is still invalid afterwards is named in the
// message and turns the result into RESULT_CALIBRATION_DATA_INVALID.
int ValidateCalibrationData() {
  const int status = QueryStatus();
  const std::string name = SettingName();
  bool pulses = PulsesValid(g_brevan.pulses);
  if (!pulses && OfferReview(IDS_INVALID_PULSES, name)) pulses = PulsesValid(g_brevan.pulses);
  bool tiles = TilesValid(g_brevan.tiles);
  if (!tiles && OfferReview(IDS_INVALID_TILES, name)) {
    tiles = TilesValid(g_brevan.tiles);
    // The review of the tiles opens the same dialog, in which the pulses can be edited too, so
    // both are checked again.
    pulses = PulsesValid(g_brevan.pulses);
  }
  if (pulses && tiles) return status;
  const unsigned text = !pulses && !tiles ? IDS_INVALID_BOTH : !pulses ? IDS_INVALID_PULSES : IDS_INVALID_TILES;
  const std::string message = TextWith(text, name) + "\n\n" + Text(IDS_NO_CALIBRATION_UNTIL);
  MessageBoxText(message.c_str(), MB_OK | MB_ICONERROR);
  return RESULT_CALIBRATION_DATA_INVALID;
}

void StoreShowWarnings(int show) { Write(kMain, "WARNINGS", show ? "1" : "0"); }

// Reads the data of all lenses and settings, not just the current one, and leaves g_brevan alone.
// The raw text of each key is kept in stored under "section/key", for WriteCalibrationData to
// compare with.
CalibrationData ReadCalibrationData() {
  CalibrationData data;
  auto remember = [&data](const char* section, const std::string& key) {
    std::string text = Read(section, key);
    data.stored[std::string(section) + "/" + key] = text;
    return text;
  };
  const auto offset = ParseStoredInteger(remember(kMain, "MECHANICAL_OFFSET"));
  data.mechanicalOffset = offset && *offset >= 0 && *offset <= 0xFFFF ? static_cast<int>(*offset) : kDefaultMechanicalOffset;
  for (std::size_t a = 0; a < 3; ++a) {
    for (int c = 0; c < kChannels; ++c) {
      const auto v = StoredCount(remember(kPulseSection, WavelengthKey(kPulseAreas[a], c)));
      data.pulses[a][static_cast<std::size_t>(c)] = v ? *v : -1;
    }
  }
  for (std::size_t t = 0; t < 7; ++t) {
    for (int c = 0; c < kChannels; ++c) {
      const auto v = ParseStoredDecimal(remember(kTileSection, WavelengthKey(kTileSetStems[t], c)));
      data.tiles[t][static_cast<std::size_t>(c)] = v ? *v : -1.0;
    }
  }
  return data;
}

bool WriteCalibrationData(const CalibrationData& data) {
  // Writing a key with the text it holds leaves the file as it is: only the
  // others are written.
  auto write = [&data](const char* section, const std::string& key, const std::string& text) {
    // The comparison is between texts, not numbers: a stored "86.5" comes out of FormatTile as
    // "86.50" and is written, while a stored "86.50" is skipped.
    const auto it = data.stored.find(std::string(section) + "/" + key);
    if (it != data.stored.end() && it->second == text) return true;
    return Write(section, key, text);
  };
  // The first write creates the file; when it cannot, nothing more is tried.
  if (!Write(kMain, "MECHANICAL_OFFSET", std::to_string(data.mechanicalOffset))) return false;
  bool ok = true;
  for (std::size_t a = 0; a < 3; ++a) {
    for (int c = 0; c < kChannels; ++c) {
      // The call stands before "&& ok" so that it runs even after a failure; with the operands
      // swapped, the first failure would skip the remaining keys.
      ok = write(kPulseSection, WavelengthKey(kPulseAreas[a], c), std::to_string(data.pulses[a][static_cast<std::size_t>(c)])) && ok;
    }
  }
  for (std::size_t t = 0; t < 7; ++t) {
    for (int c = 0; c < kChannels; ++c) {
      ok = write(kTileSection, WavelengthKey(kTileSetStems[t], c), FormatTile(data.tiles[t][static_cast<std::size_t>(c)])) && ok;
    }
  }
  return ok;
}

}  // namespace brevan
