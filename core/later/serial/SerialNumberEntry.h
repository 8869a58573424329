// The serial-number entry: the dialog that asks the operator for an
// instrument's serial number, and the rule a serial number must follow.
//
// One source serves the manager library and the later-generation drivers;
// each module exports its own `EnterSerialNumber` on `RunSerialNumberEntry`
// and carries the dialog (SerialNumber.rc) in its resources.
//
// The rule: the serial number starts with the model's prefix (compared
// without case), has at least one character after it, every one of them an
// ASCII letter or digit, and is at most as long as the caller's buffer
// allows (kMaxSerialNumberLength for the drivers' fields, kMaxEnteredSerialNumberLength
// for the manager's 92-byte entry).  The entry field takes no more characters
// than that, which is the whole number typed with its prefix; typed without
// it, the prefix is added and the same number of characters can be too long
// (one field cannot know which way the operator types).  A refused entry
// brings the dialog back with an empty field and no message, as the desktop
// form does.  A serial number is stored as the prefix spelled as the model table
// spells it followed by the rest in upper case ("norvale1234" with the prefix
// "Norvale" becomes "Norvale1234").
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <plat/export.h>
#include <plat/ui.h>

#include "SerialNumberIds.h"

// The longest serial number a driver takes: what a text export hands out (32
// bytes with the terminating NUL).
inline constexpr std::size_t kMaxSerialNumberLength = 31;
// The longest serial number the manager's entry takes (a 92-byte buffer).
inline constexpr std::size_t kMaxEnteredSerialNumberLength = 91;
// The text colour of the instrument name (blue, in the byte order blue-green-red
// of the colour value).
inline constexpr std::uint32_t kSerialInstrumentNameColor = 0xFF0000;

// 1 when `serial` is a valid serial number for `prefix`, else 0 (also for
// null arguments).  Changes nothing.
int IsValidSerialNumber(const char* serial, const char* prefix,
                        std::size_t maxLength = kMaxSerialNumberLength);

// True when `text` begins with `prefix`, compared without case (ASCII).
bool BeginsWithSerialPrefix(std::string_view text, std::string_view prefix);

// The serial number an entry stands for: the prefix as given, then the
// entry without its prefix (when it starts with it, any case) in upper case.
std::string CanonicalSerialNumber(std::string_view entry, std::string_view prefix);

class CSerialNumberDlg : public plat::ui::Dialog {
 public:
  explicit CSerialNumberDlg(plat::ui::Window* parent = nullptr);

  void SetInstrumentName(std::string_view name) { m_instrumentName = name; }
  // The most characters the entry field takes (0: no limit).
  void SetMaxLength(std::size_t length) { m_maxLength = length; }
  const std::string& InstrumentName() const { return m_instrumentName; }
  // The entry as OK read it, in upper case.
  const std::string& SerialNumber() const { return m_serialNumber; }

  bool OnInitDialog() override;
  void OnOK() override;
  // The text colour of a control: the instrument name in blue; -1 for the
  // default colour of every other control.
  std::int64_t ControlTextColor(int id) const;
  // The window's colour request for each control it draws.
  std::int64_t OnCtlColor(plat::ui::Control* control) override;

 private:
  std::string m_serialNumber;
  std::string m_instrumentName;
  std::size_t m_maxLength = kMaxSerialNumberLength;
};

// Asks until the operator enters a valid serial number for `prefix` of at
// most `maxLength` characters and copies it into `out` (at most maxLength + 1
// bytes): 0.  A refused entry shows the dialog again, empty.
// 1 with nothing shown when an argument is null; 1 with `out` empty when the
// dialog cannot be shown or is ended for want of an operator (no one would
// ever answer it).  An operator's Escape or close box shows it again.
int RunSerialNumberEntry(char* out, const char* instrumentName, const char* prefix,
                         std::size_t maxLength = kMaxSerialNumberLength);

// The export a module that carries the entry offers under its plain name
// (IsValidInstrument and the manager find it by that name).
#define HUBRIX_EXPORT_ENTER_SERIAL_NUMBER()                                                   \
  HUBRIX_EXPORT int EnterSerialNumber(char* serial, const char* model, const char* prefix) { \
    return RunSerialNumberEntry(serial, model, prefix);                                       \
  }
