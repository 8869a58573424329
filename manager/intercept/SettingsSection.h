// The manager's settings section: the drivers' settings section with the
// manager's further value forms, keys given as text or as a string-table id,
// and one rule for texts: an empty value read never replaces a non-empty
// current text (the current text is written back over it).
//
// Pointing the module's profile at another file (PushProfileFile) holds one
// manager-wide lock until the matching PopProfileFile, and every exchange
// takes the same lock, so a profile read on another thread never lands in a
// file someone else pushed.  An object that ends with files still pushed
// restores the module's profile and lets the lock go.
#pragma once
#include <cstddef>
#include <string>

#include "settings/SettingsSection.h"

namespace hubrix::intercept {

class CSettingsSection : public ::CSettingsSection {
 public:
  // The section name from the module's string table (0: none).
  explicit CSettingsSection(unsigned sectionId = 0);
  explicit CSettingsSection(const char* section);
  explicit CSettingsSection(const std::string& section) : CSettingsSection(section.c_str()) {}
  ~CSettingsSection();

  int PushProfileFile(const char* path);
  int PopProfileFile();
  std::size_t PushedCount() const { return m_pushedCount; }

  // Each exchange: store 0 loads (the current value is the default, the value
  // in effect is written back), store 1 writes the current value.  All return
  // 1 but ExchangeShortValue, which returns the value in effect, and the
  // buffer form of ExchangeString, which returns 0 when the text read does not
  // fit the buffer (the buffer and the key keep their texts).
  int ExchangeChar(const char* key, char* value, int store);
  int ExchangeShort(const char* key, unsigned short* value, int store);
  short ExchangeShortValue(const char* key, short value, int store);
  int ExchangeInt(const char* key, int* value, int store);
  int ExchangeInt(const char* key, unsigned* value, int store);
  int ExchangeString(const char* key, std::string* text, int store);
  int ExchangeString(const char* key, char* buffer, std::size_t size, int store);
  int ExchangeFloat(const char* key, float* value, int store);
  int ExchangeDouble(const char* key, double* value, int store);

  // The same with the key name taken from the module's string table.
  int ExchangeChar(unsigned keyId, char* value, int store);
  int ExchangeShort(unsigned keyId, unsigned short* value, int store);
  short ExchangeShortValue(unsigned keyId, short value, int store);
  int ExchangeInt(unsigned keyId, int* value, int store);
  int ExchangeInt(unsigned keyId, unsigned* value, int store);
  int ExchangeString(unsigned keyId, std::string* text, int store);
  int ExchangeString(unsigned keyId, char* buffer, std::size_t size, int store);
  int ExchangeFloat(unsigned keyId, float* value, int store);
  int ExchangeDouble(unsigned keyId, double* value, int store);

 private:
  std::size_t m_pushedCount = 0;
};

}  // namespace hubrix::intercept
