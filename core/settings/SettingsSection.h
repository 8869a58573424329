// One section of the driver's settings INI.
//
// Loading a key reads it with the current value as the default and writes the
// result back at once, so the file always holds every key the driver asked
// for; storing writes the current value.  All reads and writes go through the
// module's application profile (plat::profile), which the application object
// points at the driver's INI file.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class CSettingsSection {
 public:
  explicit CSettingsSection(const char* section);
  ~CSettingsSection();
  CSettingsSection(const CSettingsSection&) = delete;
  CSettingsSection& operator=(const CSettingsSection&) = delete;

  // When the path is not empty: remembers the current profile name and makes
  // the path the module's profile name.
  int PushProfileFile(const char* path);
  // Restores the last pushed profile name.
  int PopProfileFile();
  // Replaces the number format for doubles ("%3.2f" at first) when not empty.
  int SetNumberFormat(const char* format);
  // Replaces the section when the name is not empty.
  int SetSection(const char* section);
  // The later generations' and the manager's text rule: a loaded key whose
  // text is empty leaves a non-empty current text as it is (and writes it
  // back).  Off at first: an empty text in the file loads as empty.
  void SetKeepTextWhenEmpty(bool keep) { m_keepTextWhenEmpty = keep; }

  // Loading: the low 16 bits of `value` become the profile integer read with
  // the current low 16 bits as the default.  Both directions then write the
  // low 16 bits as an unsigned decimal number.
  int ExchangeShort(const char* key, int& value, bool store);
  int ExchangeInt(const char* key, int& value, bool store);
  int ExchangeString(const char* key, std::string& text, bool store);
  // A text field of `size` bytes.  A loaded text that does not fit is refused
  // (SetBoundedText): the field keeps its value, nothing is written, so the
  // file keeps the user's text, and the result is 0.
  int ExchangeString(const char* key, char* field, std::size_t size, bool store);
  template <std::size_t N>
  int ExchangeString(const char* key, char (&field)[N], bool store) {
    return ExchangeString(key, field, N, store);
  }
  // The value formatted with the number format; loading converts the text
  // as a leading decimal number (0 when it does not start with one).
  int ExchangeDouble(const char* key, double& value, bool store);

  // From now on, the writes of the exchanges are collected and put into the
  // file together, as one change of it (one lock, one replacement): at
  // FlushWrites(), at the end of the object, before a write to another file
  // or section, and before a collected key is read again.
  void CollectWrites() { m_collect = true; }
  // Writes what was collected.  False when the file could not be written.
  bool FlushWrites();

  const std::string& Section() const { return m_section; }

 private:
  void Write(const char* key, std::string value);
  // Writes first what was collected for `key`, so that the read sees it.
  void BeforeRead(const char* key);

  std::string m_section;
  std::string m_numberFormat;
  std::vector<std::string> m_pushed;
  bool m_keepTextWhenEmpty = false;
  bool m_collect = false;
  std::string m_pendingFile;
  std::string m_pendingSection;
  std::vector<std::pair<std::string, std::string>> m_pending;
};

// Reads an integer key of the `Main` section with `value` as the default and
// writes the result back (the rule of every loaded key); returns it.
int ReadMainInt(const char* key, int value = 0);
