#include "settings/SettingsSection.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <plat/module.h>
#include <plat/profile.h>

#include "exports/InstrumentDescriptor.h"

namespace prof = plat::profile;

namespace {

std::string FormatDouble(const std::string& format, double value) {
  char small[64];
  int n = std::snprintf(small, sizeof small, format.c_str(), value);
  if (n < 0) return std::string();
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format.c_str(), value);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A leading decimal number ("12.5abc" is 12.5); 0 when the text does not start with one.
double LeadingDecimal(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  std::size_t j = i;
  if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
  bool digits = false;
  while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j, digits = true;
  if (j < text.size() && text[j] == '.') {
    ++j;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j, digits = true;
  }
  if (!digits) return 0.0;
  if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
    std::size_t k = j + 1;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    if (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) {
      while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
      j = k;
    }
  }
  return std::strtod(text.substr(i, j - i).c_str(), nullptr);
}

}  // namespace

CSettingsSection::CSettingsSection(const char* section)
    : m_section(section != nullptr ? section : ""), m_numberFormat("%3.2f") {}

CSettingsSection::~CSettingsSection() {
  // A pushed profile name is deliberately not restored here.
  m_section.clear();
  m_pushed.clear();
}

int CSettingsSection::PushProfileFile(const char* path) {
  if (path != nullptr && *path != '\0') {
    plat::HMODULE self = &plat::ThisModule();
    m_pushed.push_back(prof::ModuleProfileName(self));
    prof::SetModuleProfileName(self, path);
  }
  return 1;
}

int CSettingsSection::PopProfileFile() {
  if (!m_pushed.empty()) {
    prof::SetModuleProfileName(&plat::ThisModule(), m_pushed.back());
    m_pushed.pop_back();
  }
  return 1;
}

int CSettingsSection::SetNumberFormat(const char* format) {
  if (format != nullptr && *format != '\0') m_numberFormat = format;
  return 1;
}

int CSettingsSection::ExchangeShort(const char* key, int& value, bool store) {
  if (!store) {
    unsigned read = prof::GetAppInt(m_section, key, value & 0xFFFF);
    value = static_cast<int>((static_cast<unsigned>(value) & 0xFFFF0000u) | (read & 0xFFFFu));
  }
  prof::WriteAppString(m_section, key, std::to_string(static_cast<unsigned>(value) & 0xFFFFu));
  return 1;
}

int CSettingsSection::ExchangeInt(const char* key, int& value, bool store) {
  if (!store) value = static_cast<int>(prof::GetAppInt(m_section, key, value));
  prof::WriteAppInt(m_section, key, value);
  return 1;
}

int CSettingsSection::ExchangeString(const char* key, std::string& text, bool store) {
  if (!store) text = prof::GetAppString(m_section, key, text);
  prof::WriteAppString(m_section, key, text);
  return 1;
}

int CSettingsSection::ExchangeString(const char* key, char* field, std::size_t size, bool store) {
  if (field == nullptr || size == 0) return 1;
  if (!store) {
    std::string current(field, strnlen(field, size));
    std::string read = prof::GetAppString(m_section, key, current);
    SetBoundedText(field, size, read.c_str());
  }
  prof::WriteAppString(m_section, key, std::string(field, strnlen(field, size)));
  return 1;
}

int CSettingsSection::ExchangeDouble(const char* key, double& value, bool store) {
  if (!store) {
    std::string read = prof::GetAppString(m_section, key, FormatDouble(m_numberFormat, value));
    value = LeadingDecimal(read);
  }
  prof::WriteAppString(m_section, key, FormatDouble(m_numberFormat, value));
  return 1;
}
