// The three port settings kept in the INI as one of a few texts (PARITY,
// BYTESIZE, STOPBITS), shared by every driver generation's application object.
//
// Loading reads the text (default: the text of the current value) and sets
// the field to its value, or to the fallback when it is none of the texts
// (without regard to case); both directions then write the text of the field.
#pragma once
#include <cstdint>

class CSettingsSection;

// "N" 0, "O" 1, "E" 2; anything else 0.
void ExchangeParitySetting(CSettingsSection& section, const char* key, std::uint8_t& field, bool store);
// "4" to "8"; anything else 8.
void ExchangeByteSizeSetting(CSettingsSection& section, const char* key, std::uint8_t& field, bool store);
// "1" 0, "1.5" 1, "2" 2; anything else 0.
void ExchangeStopBitsSetting(CSettingsSection& section, const char* key, std::uint8_t& field, bool store);
