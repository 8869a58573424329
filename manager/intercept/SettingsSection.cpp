/*
 * Adapts the base class of the same name to callers that pass pointers, int flags and keys as text
 * or resource ids. The id overloads load the key text and call the text overloads, which reach the
 * base class under one module-wide lock. A pushed profile file holds that lock until its pop, so
 * exchanges on other threads wait instead of reading the pushed file. Push and pop must therefore
 * happen on the same thread.
 */
#include "SettingsSection.h"

#include <mutex>

#include <plat/module.h>
#include <plat/resource.h>

namespace hubrix::intercept {
namespace {

// The module's profile belongs to the whole manager: one lock for it.
std::recursive_mutex& ProfileLock() {
  // Recursive, because a thread that has pushed a profile file already holds the lock when its own
  // exchanges take it again.
  static std::recursive_mutex lock;
  return lock;
}

std::string KeyText(unsigned id) { return plat::res::LoadString(&plat::ThisModule(), id); }

}  // namespace

CSettingsSection::CSettingsSection(unsigned sectionId)
    : ::CSettingsSection(sectionId != 0 ? KeyText(sectionId).c_str() : "") {
  SetKeepTextWhenEmpty(true);
}

CSettingsSection::CSettingsSection(const char* section) : ::CSettingsSection(section) {
  SetKeepTextWhenEmpty(true);
}

CSettingsSection::~CSettingsSection() {
  // A caller that forgot to pop would leave the whole module reading a file
  // it no longer means, and the lock held for good.
  while (m_pushedCount > 0) PopProfileFile();
}

int CSettingsSection::PushProfileFile(const char* path) {
  if (path == nullptr || *path == '\0') return 1;
  // Taken before the base switches files and, in PopProfileFile, freed only after it has switched
  // back. Locks nest with pushes: after two pushes, other threads wait for two pops.
  ProfileLock().lock();
  ::CSettingsSection::PushProfileFile(path);
  ++m_pushedCount;
  return 1;
}

int CSettingsSection::PopProfileFile() {
  // A pop without a push must not reach the unlock below: unlocking a mutex the thread does not
  // hold is undefined behaviour.
  if (m_pushedCount == 0) return 1;
  ::CSettingsSection::PopProfileFile();
  --m_pushedCount;
  ProfileLock().unlock();
  return 1;
}

int CSettingsSection::ExchangeChar(const char* key, char* value, int store) {
  if (value == nullptr) return 1;
  // A null character becomes an empty text, another character a text of one. On the way back only
  // the first character counts: "YES" gives 'Y'.
  std::string text(*value != '\0' ? 1 : 0, *value);
  ExchangeString(key, &text, store);
  *value = text.empty() ? '\0' : text[0];
  return 1;
}

int CSettingsSection::ExchangeShort(const char* key, unsigned short* value, int store) {
  if (value == nullptr) return 1;
  std::lock_guard guard(ProfileLock());
  // The value travels as an int and its low 16 bits are kept: 65537 comes back as 1, -1 as 65535.
  int v = *value;
  ::CSettingsSection::ExchangeShort(key, v, store != 0);
  *value = static_cast<unsigned short>(v & 0xFFFF);
  return 1;
}

short CSettingsSection::ExchangeShortValue(const char* key, short value, int store) {
  // One guard spans the exchange and the possible write-back, so no other thread's exchange comes
  // between them.
  std::lock_guard guard(ProfileLock());
  int v = value;
  ::CSettingsSection::ExchangeInt(key, v, store != 0);
  const short inEffect = static_cast<short>(v);
  // A value outside the range of short is narrowed and stored again, so that the setting and the
  // returned value agree: 70000 becomes 4464.
  if (inEffect != v) {
    v = inEffect;
    ::CSettingsSection::ExchangeInt(key, v, true);
  }
  return inEffect;
}

int CSettingsSection::ExchangeInt(const char* key, int* value, int store) {
  if (value == nullptr) return 1;
  std::lock_guard guard(ProfileLock());
  ::CSettingsSection::ExchangeInt(key, *value, store != 0);
  return 1;
}

int CSettingsSection::ExchangeInt(const char* key, unsigned* value, int store) {
  if (value == nullptr) return 1;
  // Values above 2147483647 travel as negative numbers: 4294967295 is exchanged as -1 and converts
  // back to 4294967295. The call below takes the lock.
  int v = static_cast<int>(*value);
  ExchangeInt(key, &v, store);
  *value = static_cast<unsigned>(v);
  return 1;
}

int CSettingsSection::ExchangeString(const char* key, std::string* text, int store) {
  if (text == nullptr) return 1;
  std::lock_guard guard(ProfileLock());
  return ::CSettingsSection::ExchangeString(key, *text, store != 0);
}

int CSettingsSection::ExchangeString(const char* key, char* buffer, std::size_t size, int store) {
  if (buffer == nullptr || size == 0) return 1;
  std::lock_guard guard(ProfileLock());
  return ::CSettingsSection::ExchangeString(key, buffer, size, store != 0);
}

int CSettingsSection::ExchangeFloat(const char* key, float* value, int store) {
  if (value == nullptr) return 1;
  // A double holds every float exactly; a value coming back loses the digits a float cannot hold.
  double v = *value;
  ExchangeDouble(key, &v, store);
  *value = static_cast<float>(v);
  return 1;
}

int CSettingsSection::ExchangeDouble(const char* key, double* value, int store) {
  if (value == nullptr) return 1;
  std::lock_guard guard(ProfileLock());
  ::CSettingsSection::ExchangeDouble(key, *value, store != 0);
  return 1;
}

int CSettingsSection::ExchangeChar(unsigned keyId, char* value, int store) {
  // The temporary key text lives until the whole call has returned, so its c_str() stays valid
  // during the exchange; the same holds for the overloads below.
  return ExchangeChar(KeyText(keyId).c_str(), value, store);
}
int CSettingsSection::ExchangeShort(unsigned keyId, unsigned short* value, int store) {
  return ExchangeShort(KeyText(keyId).c_str(), value, store);
}
short CSettingsSection::ExchangeShortValue(unsigned keyId, short value, int store) {
  return ExchangeShortValue(KeyText(keyId).c_str(), value, store);
}
int CSettingsSection::ExchangeInt(unsigned keyId, int* value, int store) {
  return ExchangeInt(KeyText(keyId).c_str(), value, store);
}
int CSettingsSection::ExchangeInt(unsigned keyId, unsigned* value, int store) {
  return ExchangeInt(KeyText(keyId).c_str(), value, store);
}
int CSettingsSection::ExchangeString(unsigned keyId, std::string* text, int store) {
  return ExchangeString(KeyText(keyId).c_str(), text, store);
}
int CSettingsSection::ExchangeString(unsigned keyId, char* buffer, std::size_t size, int store) {
  return ExchangeString(KeyText(keyId).c_str(), buffer, size, store);
}
int CSettingsSection::ExchangeFloat(unsigned keyId, float* value, int store) {
  return ExchangeFloat(KeyText(keyId).c_str(), value, store);
}
int CSettingsSection::ExchangeDouble(unsigned keyId, double* value, int store) {
  return ExchangeDouble(KeyText(keyId).c_str(), value, store);
}

}  // namespace hubrix::intercept
