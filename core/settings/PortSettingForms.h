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

// BAUDRATE, kept whole: loading takes the text's leading decimal number
// ("9600w" is 9600; a missing or empty key keeps the field).  A text that is
// no baud rate from 1 to 2147483647 is refused: the field keeps its value and
// nothing is written, then or when the settings are stored while the field
// still holds that value, so the file keeps the user's text.  Otherwise both
// directions write the number.
void ExchangeBaudRateSetting(CSettingsSection& section, const char* key, std::int32_t& field, bool store);
// A baud rate the state block and the port take: 1 to 2147483647.
bool IsUsableBaudRate(long long baudRate);
