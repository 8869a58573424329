#include "serial/SerialNumberCheck.h"

#include <cstring>
#include <string>

#include "exports/InstrumentDescriptorEx.h"
#include "serial/SerialNumberEntry.h"

namespace {

template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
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
    result = readHead != nullptr ? readHead(1, nullptr, nullptr, stComm.szSerialNumber) : -1;
    stComm.szSerialNumber[sizeof stComm.szSerialNumber - 1] = '\0';
  }
  CopyBoundedText(out, size, FieldText(stComm.szSerialNumber).c_str());
  return result;
}
