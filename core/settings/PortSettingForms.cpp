/*
 * Converts the port settings between their INI texts and the numbers in the driver's fields.
 * Parity, byte size and stop bits share one table-driven exchange, while the baud rate is parsed
 * as a number and can be refused. Loads read the profile directly; writes go through the section's
 * ExchangeString with its store flag set. A refused baud rate is remembered in one static value,
 * whatever the section or key, which links a load to the stores after it.
 */
#include "settings/PortSettingForms.h"

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>

#include <plat/profile.h>
#include <plat/text.h>

#include "settings/SettingsSection.h"

namespace {

struct Coded {
  const char* text;
  int value;
};

// The first entry's text stands for a value without one of its own.
void ExchangeCoded(CSettingsSection& section, const char* key, std::uint8_t& field,
                   std::initializer_list<Coded> codes, int otherwise, bool store) {
  auto textOf = [&](int value) {
    for (const Coded& c : codes) {
      if (c.value == value) return c.text;
    }
    return codes.begin()->text;
  };
  if (!store) {
    // With the key missing, a field outside the table becomes the first entry: parity 7 reads as
    // "N" and ends as 0.
    std::string text = plat::profile::GetAppString(section.Section(), key, textOf(field));
    int value = otherwise;
    for (const Coded& c : codes) {
      if (plat::EqualNoCase(text, c.text)) {
        value = c.value;
        break;
      }
    }
    field = static_cast<std::uint8_t>(value);
  }
  std::string text = textOf(field);
  section.ExchangeString(key, text, true);
}

// The field's value when a loaded BAUDRATE text was refused; while the field
// holds it, the file keeps that text.
std::optional<std::int32_t>& RefusedBaudRate() {
  static std::optional<std::int32_t> value;
  return value;
}

// The leading decimal number of a BAUDRATE text, when it is a usable rate.
std::optional<std::int32_t> BaudRateOf(const std::string& text) {
  std::size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return std::nullopt;
  // std::from_chars takes no plus sign, so it is skipped by hand; it would take a minus, so a
  // digit must follow.
  if (text[i] == '+') ++i;
  if (i == text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;  // no second sign
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  // A number too long for long long sets the error; 3000000000 parses but fails the range check,
  // so the cast below cannot change the value.
  if (error != std::errc() || !IsUsableBaudRate(value)) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

bool IsUsableBaudRate(long long baudRate) {
  return baudRate >= 1 && baudRate <= std::numeric_limits<std::int32_t>::max();
}

void ExchangeBaudRateSetting(CSettingsSection& section, const char* key, std::int32_t& field, bool store) {
  if (!store) {
    RefusedBaudRate().reset();
    const std::string text = plat::profile::GetAppString(section.Section(), key, std::to_string(field));
    if (!text.empty()) {
      const std::optional<std::int32_t> value = BaudRateOf(text);
      if (!value) {
        // With field 9600 and the text "fast", 9600 is remembered: a store at 9600 writes nothing,
        // and one at 19200 forgets it and replaces the text.
        RefusedBaudRate() = field;
        return;
      }
      field = *value;
    }
  } else if (RefusedBaudRate() && *RefusedBaudRate() == field) {
    return;
  }
  RefusedBaudRate().reset();
  std::string text = std::to_string(field);
  section.ExchangeString(key, text, true);
}

void ExchangeParitySetting(CSettingsSection& section, const char* key, std::uint8_t& field, bool store) {
  ExchangeCoded(section, key, field, {{"N", 0}, {"O", 1}, {"E", 2}}, 0, store);
}

void ExchangeByteSizeSetting(CSettingsSection& section, const char* key, std::uint8_t& field, bool store) {
  // "8" stands first, out of numeric order, because the first text is written for a value outside
  // the table: 9 is stored as "8".
  ExchangeCoded(section, key, field, {{"8", 8}, {"4", 4}, {"5", 5}, {"6", 6}, {"7", 7}}, 8, store);
}

void ExchangeStopBitsSetting(CSettingsSection& section, const char* key, std::uint8_t& field, bool store) {
  ExchangeCoded(section, key, field, {{"1", 0}, {"1.5", 1}, {"2", 2}}, 0, store);
}
