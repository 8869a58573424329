/*
 * Moves values between the driver's variables and one section of the module's current profile
 * file. The exchange methods pass through BeforeRead when loading and hand their result to Write,
 * which either writes at once or, while collecting, queues the key and text. The queue belongs to
 * one file and section at a time, recorded with it, and is flushed before either changes. Push and
 * pop switch the profile name of the whole module, so they affect its other section objects too.
 */
#include "settings/SettingsSection.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>

#include <plat/module.h>
#include <plat/number.h>
#include <plat/profile.h>

#include "text/TextHelpers.h"

namespace prof = plat::profile;

namespace {

std::string FormatDouble(const std::string& format, double value) {
  return plat::DecimalText(format.c_str(), value);
}

}  // namespace

CSettingsSection::CSettingsSection(const char* section)
    : m_section(section != nullptr ? section : ""), m_numberFormat("%3.2f") {}

CSettingsSection::~CSettingsSection() {
  // The result is dropped here, so a caller that must know whether the file was written calls
  // FlushWrites itself first.
  FlushWrites();
  // A pushed profile name is deliberately not restored here.
  m_section.clear();
  m_pushed.clear();
}

int CSettingsSection::PushProfileFile(const char* path) {
  if (path != nullptr && *path != '\0') {
    plat::HMODULE self = &plat::ThisModule();
    // The old name is read before it is replaced. An empty path pushes nothing and so needs no
    // matching pop.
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

int CSettingsSection::SetSection(const char* section) {
  if (section != nullptr && *section != '\0') m_section = section;
  return 1;
}

bool CSettingsSection::FlushWrites() {
  if (m_pending.empty()) return true;
  // The recorded file and section are used, so entries still reach their own place after
  // SetSection or a profile switch.
  const bool written = prof::WriteStrings(m_pendingSection, m_pending, m_pendingFile);
  m_pending.clear();
  return written;
}

void CSettingsSection::Write(const char* key, std::string value) {
  if (!m_collect) {
    prof::WriteAppString(m_section, key, value);
    return;
  }
  std::string file = prof::ModuleProfileFile(&plat::ThisModule());
  // This has to come before the two assignments below, which would otherwise redirect the entries
  // already queued.
  if (!m_pending.empty() && (file != m_pendingFile || m_section != m_pendingSection)) FlushWrites();
  m_pendingFile = std::move(file);
  m_pendingSection = m_section;
  m_pending.emplace_back(key, std::move(value));
}

void CSettingsSection::BeforeRead(const char* key) {
  for (const auto& pending : m_pending) {
    // Case is ignored, so a queued "HOURS" is written before "hours" is read. The loop must end
    // after the flush, which empties the vector it walks.
    if (strcasecmp(pending.first.c_str(), key) == 0) {
      FlushWrites();
      return;
    }
  }
}

int CSettingsSection::ExchangeShort(const char* key, int& value, bool store) {
  if (!store) {
    BeforeRead(key);
    unsigned read = prof::GetAppInt(m_section, key, value & 0xFFFF);
    // The high half is kept: 0x00050007 with 9 in the file becomes 0x00050009, and "9" is written.
    value = static_cast<int>((static_cast<unsigned>(value) & 0xFFFF0000u) | (read & 0xFFFFu));
  }
  Write(key, std::to_string(static_cast<unsigned>(value) & 0xFFFFu));
  return 1;
}

int CSettingsSection::ExchangeInt(const char* key, int& value, bool store) {
  if (!store) {
    BeforeRead(key);
    value = static_cast<int>(prof::GetAppInt(m_section, key, value));
  }
  Write(key, std::to_string(value));
  return 1;
}

int CSettingsSection::ExchangeString(const char* key, std::string& text, bool store) {
  if (!store) {
    BeforeRead(key);
    std::string read = prof::GetAppString(m_section, key, text);
    if (!(read.empty() && m_keepTextWhenEmpty)) text = std::move(read);
  }
  Write(key, text);
  return 1;
}

int CSettingsSection::ExchangeString(const char* key, char* field, std::size_t size, bool store) {
  if (field == nullptr || size == 0) return 1;
  if (!store) {
    // strnlen stops at the field's size, so a field filled without a terminator is not read past
    // its end.
    std::string current(field, strnlen(field, size));
    BeforeRead(key);
    std::string read = prof::GetAppString(m_section, key, current);
    if (read.empty() && m_keepTextWhenEmpty) read = current;
    // A text the field cannot hold stays in the file as the user wrote it.
    if (!SetBoundedText(field, size, read.c_str())) return 0;
  }
  Write(key, std::string(field, strnlen(field, size)));
  return 1;
}

int CSettingsSection::ExchangeDouble(const char* key, double& value, bool store) {
  if (!store) {
    BeforeRead(key);
    // The default goes through the format too, so with "%3.2f" and no key in the file 1.234 loads
    // as 1.23.
    std::string read = prof::GetAppString(m_section, key, FormatDouble(m_numberFormat, value));
    value = LeadingDecimal(read);
  }
  Write(key, FormatDouble(m_numberFormat, value));
  return 1;
}

int ReadMainInt(const char* key, int value) {
  CSettingsSection main("Main");
  main.ExchangeInt(key, value, false);
  return value;
}
