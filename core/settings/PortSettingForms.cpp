#include "settings/PortSettingForms.h"

#include <initializer_list>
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

}  // namespace

void ExchangeParitySetting(CSettingsSection& section, const char* key, std::uint8_t& field, bool store) {
  ExchangeCoded(section, key, field, {{"N", 0}, {"O", 1}, {"E", 2}}, 0, store);
}

void ExchangeByteSizeSetting(CSettingsSection& section, const char* key, std::uint8_t& field, bool store) {
  ExchangeCoded(section, key, field, {{"8", 8}, {"4", 4}, {"5", 5}, {"6", 6}, {"7", 7}}, 8, store);
}

void ExchangeStopBitsSetting(CSettingsSection& section, const char* key, std::uint8_t& field, bool store) {
  ExchangeCoded(section, key, field, {{"1", 0}, {"1.5", 1}, {"2", 2}}, 0, store);
}
