// The two [MAIN] keys of the second generation:
//   <model>SETUP       three digits: specular component (0, 1), UV position
//                      (0..4) and aperture command index (0..5, the size
//                      code + 1), default "001"
//   <model>FLASHCOUNT  "m,w,b": measurement, white and black flash counts
//                      (1..9), default "1,1,1"
// A character that is missing or outside its table leaves its value as it
// was.
#include <string>

#include "Gen2.h"
#include "settings/SettingsSection.h"

namespace gen2 {
namespace {

constexpr char kDefaultSetup[] = "001";
constexpr char kDefaultFlashCounts[] = "1,1,1";

std::string Key(const char* suffix) { return std::string(stComm.szInstrumentName) + suffix; }

class MainSection : public CSettingsSection {
 public:
  MainSection() : CSettingsSection("MAIN") { SetKeepTextWhenEmpty(true); }
};

// The value of digit `c` when it lies in 0..highest, else -1.
int DigitIn(char c, int highest) { return c >= '0' && c <= '0' + highest ? c - '0' : -1; }
int FlashDigit(char c) { return c >= '1' && c <= '9' ? c - '0' : -1; }

}  // namespace

void LoadSetupSetting() {
  std::string text = kDefaultSetup;
  MainSection().ExchangeString(Key("SETUP").c_str(), text, false);
  if (text.size() > 0 && DigitIn(text[0], 1) >= 0) stComm.nSpecularComponent = DigitIn(text[0], 1);
  if (text.size() > 1 && DigitIn(text[1], 4) >= 0) stComm.nUVPosition = DigitIn(text[1], 4);
  if (text.size() > 2 && DigitIn(text[2], 5) >= 0) stComm.nApertureSize = ApertureSizeFromIndex(text[2] - '0');
}

void SaveSetupSetting() {
  const InstrumentDescriptorEx& s = stComm;
  std::string text = kDefaultSetup;
  // Values the tables do not hold (UV 9: no UV control) keep the default digit.
  if (s.nSpecularComponent == 0 || s.nSpecularComponent == 1) text[0] = static_cast<char>('0' + s.nSpecularComponent);
  if (s.nUVPosition >= 0 && s.nUVPosition <= 4) text[1] = static_cast<char>('0' + s.nUVPosition);
  const int index = ApertureIndexFromSize(s.nApertureSize);
  if (index >= 0) text[2] = static_cast<char>('0' + index);
  MainSection().ExchangeString(Key("SETUP").c_str(), text, true);
}

void LoadFlashCounts() {
  std::string text = kDefaultFlashCounts;
  MainSection().ExchangeString(Key("FLASHCOUNT").c_str(), text, false);
  int* counts[] = {&g_nMeasurementFlashCount, &g_nWhiteFlashCount, &g_nBlackFlashCount};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t at = 2 * i;
    if (at < text.size() && FlashDigit(text[at]) > 0) *counts[i] = FlashDigit(text[at]);
  }
}

void SaveFlashCounts() {
  MainSection main;
  std::string text = kDefaultFlashCounts;
  main.ExchangeString(Key("FLASHCOUNT").c_str(), text, false);
  // A text too short to hold the three counts starts again from the default.
  if (text.size() < 5) text = kDefaultFlashCounts;
  text[0] = static_cast<char>('0' + g_nMeasurementFlashCount);
  text[2] = static_cast<char>('0' + g_nWhiteFlashCount);
  text[4] = static_cast<char>('0' + g_nBlackFlashCount);
  main.ExchangeString(Key("FLASHCOUNT").c_str(), text, true);
}

bool SetFlashCountsFromText(const char* text) {
  if (text == nullptr) return false;
  int counts[3];
  for (int i = 0; i < 3; ++i) {
    if (text[i] == '\0') return false;  // a short text is never read past its end
    counts[i] = FlashDigit(text[i]);
    if (counts[i] < 0) return false;
  }
  g_nMeasurementFlashCount = counts[0];
  g_nWhiteFlashCount = counts[1];
  g_nBlackFlashCount = counts[2];
  return true;
}

}  // namespace gen2
