/*
 * Asks the operator for a serial number until one passes the format check. RunSerialNumberEntry
 * makes a dialog for each round and takes the text that OnOK saved; CanonicalSerialNumber rebuilds
 * it around the given prefix before IsValidSerialNumber judges it. Both of these rely on
 * BeginsWithSerialPrefix, so a prefix typed in another case is recognised and then replaced by the
 * given spelling.
 */
#include "SerialNumberEntry.h"

#include <cstring>

#include <plat/imports.h>
#include <plat/rc.h>
#include <plat/text.h>

namespace {

bool IsAsciiLetterOrDigit(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Changes a to z alone, so the result does not depend on the locale and other bytes pass
// unchanged.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string LoadText(unsigned id) {
  char buffer[256] = {};
  plat::LoadStringA(&plat::ThisModule(), id, buffer, static_cast<int>(sizeof buffer));
  return buffer;
}

}  // namespace

bool BeginsWithSerialPrefix(std::string_view text, std::string_view prefix) {
  // Keeps text[i] below in range; an empty prefix gets through and matches every text.
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiUpper(text[i]) != AsciiUpper(prefix[i])) return false;
  }
  return true;
}

std::string CanonicalSerialNumber(std::string_view entry, std::string_view prefix) {
  // One leading prefix is dropped, not several: with "AB", the entry "abab1" leaves "ab1" and
  // becomes "ABAB1".
  std::string_view rest = BeginsWithSerialPrefix(entry, prefix) ? entry.substr(prefix.size()) : entry;
  std::string out(prefix);
  for (char c : rest) out += AsciiUpper(c);
  return out;
}

int IsValidSerialNumber(const char* serial, const char* prefix, std::size_t maxLength) {
  if (serial == nullptr || prefix == nullptr) return 0;
  const std::size_t length = std::strlen(serial);
  const std::size_t prefixLength = std::strlen(prefix);
  if (length == 0 || length <= prefixLength || length > maxLength) return 0;
  if (!BeginsWithSerialPrefix(serial, prefix)) return 0;
  // Starts past the prefix, so a prefix such as "A-" is accepted although its hyphen would fail
  // the letter-or-digit test.
  for (std::size_t i = prefixLength; i < length; ++i) {
    if (!IsAsciiLetterOrDigit(static_cast<unsigned char>(serial[i]))) return 0;
  }
  return 1;
}

CSerialNumberDlg::CSerialNumberDlg(plat::ui::Window* parent) : Dialog(IDD_SERIAL_NUMBER, parent) {}

bool CSerialNumberDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  if (m_instrumentName.empty()) {
    SetWindowText(LoadText(IDS_SERIAL_CAPTION_ANY));
  } else {
    SetWindowText(LoadText(IDS_SERIAL_CAPTION_FOR) + " " + m_instrumentName);
  }
  SetDlgItemText(IDC_SERIAL_INSTRUMENT, plat::ToUpper(m_instrumentName));
  if (plat::ui::Control* entry = GetDlgItem(IDC_SERIAL_NUMBER)) entry->SetLimitText(static_cast<int>(m_maxLength));
  return true;
}

void CSerialNumberDlg::OnOK() {
  // Kept in a member because RunSerialNumberEntry reads it after DoModal has returned.
  m_serialNumber = plat::ToUpper(GetDlgItemText(IDC_SERIAL_NUMBER));
  EndDialog(IDOK);
}

std::int64_t CSerialNumberDlg::ControlTextColor(int id) const {
  return id == IDC_SERIAL_INSTRUMENT ? static_cast<std::int64_t>(kSerialInstrumentNameColor) : -1;
}

std::int64_t CSerialNumberDlg::OnCtlColor(plat::ui::Control* control) {
  return control != nullptr ? ControlTextColor(control->GetDlgCtrlID()) : -1;
}

int RunSerialNumberEntry(char* out, const char* instrumentName, const char* prefix, std::size_t maxLength) {
  if (out == nullptr || instrumentName == nullptr || prefix == nullptr) return 1;
  out[0] = '\0';
  for (;;) {
    // Constructed inside the loop, so no text from a refused round carries over.
    CSerialNumberDlg dialog;
    dialog.SetInstrumentName(instrumentName);
    dialog.SetMaxLength(maxLength);
    const std::intptr_t result = dialog.DoModal();
    if (result == -1) return 1;  // the dialog cannot be shown
    if (result != IDOK) {
      // Leaves with out still empty; asking again here would repeat without end when nobody is
      // there to answer.
      if (plat::ui::LastModalEndedUnattended()) return 1;
      continue;  // the operator's Escape or close box: ask again
    }
    const std::string candidate = CanonicalSerialNumber(dialog.SerialNumber(), prefix);
    if (IsValidSerialNumber(candidate.c_str(), prefix, maxLength) != 0) {
      // The check above bounds this copy to maxLength characters plus the NUL, so out needs
      // maxLength + 1 bytes, 32 with the default limit.
      std::memcpy(out, candidate.c_str(), candidate.size() + 1);
      return 0;
    }
  }
}
