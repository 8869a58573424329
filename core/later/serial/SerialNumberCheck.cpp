/*
 * Tells whether the stored serial number fits its prefix, and copies that number out. Both
 * functions work on the shared state block stComm: the check may first fill an empty
 * szSerialNumber from the operator's entry, and the read goes through that check or through
 * ReadHead, depending on bSerialEntryRequired.
 */
#include "serial/SerialNumberCheck.h"

#include <cstring>
#include <string>
#include <vector>

#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"
#include "serial/SerialNumberEntry.h"

namespace {

template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  // strnlen stops at the array's end, so a field filled to its last byte without a NUL still gives
  // a bounded text.
  return std::string(field, strnlen(field, N));
}

}  // namespace

int CheckInstrumentSerialNumber(plat::HMODULE module) {
  if (stComm.bSerialEntryRequired != 0 && stComm.szSerialNumber[0] == '\0') {
    using EnterFn = int (*)(char*, const char*, const char*);
    if (auto enter = plat::FindExportAs<EnterFn>(module, "EnterSerialNumber")) {
      char entry[92] = {};
      const std::string model = FieldText(stComm.szInstrumentName);
      const std::string prefix = FieldText(stComm.szSerialPrefix);
      // The default limit of 31 characters applies here; a longer or otherwise refused entry
      // leaves the field empty, and the result below is then 0.
      if (enter(entry, model.c_str(), prefix.c_str()) == 0 && IsValidSerialNumber(entry, prefix.c_str()) != 0) {
        SetBoundedText(stComm.szSerialNumber, entry);
      }
    }
  }
  const std::string prefix = FieldText(stComm.szSerialPrefix);
  const std::string serial = FieldText(stComm.szSerialNumber);
  if (prefix.empty() || serial.empty()) return 0;
  return BeginsWithSerialPrefix(serial, prefix) ? 1 : 0;
}

int ReadInstrumentSerialNumber(plat::HMODULE module, char* out, std::size_t size) {
  int result = 0;
  if (stComm.bSerialEntryRequired != 0) {
    CheckInstrumentSerialNumber(module);
  } else {
    using ReadHeadFn = int (*)(int, double*, int*, char*);
    auto readHead = plat::FindExportAs<ReadHeadFn>(module, "ReadHead");
    if (readHead == nullptr) {
      result = -1;
    } else {
      // ReadHead may write a whole text buffer: read into one, starting from
      // the stored serial number; a new one that does not fit the field is
      // refused like any outside text.
      std::vector<char> text(kReadHeadTextSize, '\0');
      const std::string before = FieldText(stComm.szSerialNumber);
      // string::copy adds no NUL; the text ends at the zeros the vector was filled with.
      before.copy(text.data(), before.size());
      result = readHead(1, nullptr, nullptr, text.data());
      // Ends whatever ReadHead wrote inside the buffer, so the comparison and the store below have
      // a terminator to stop at.
      text.back() = '\0';
      if (before != text.data()) SetBoundedText(stComm.szSerialNumber, text.data());
    }
  }
  CopyBoundedText(out, size, FieldText(stComm.szSerialNumber).c_str());
  return result;
}
