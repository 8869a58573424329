// GUID text forms and status-code messages.
#include <cstdio>

#include "plat/com.h"

namespace plat {

std::string GuidToString(REFGUID g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

std::u16string GuidToString16(REFGUID guid) {
  const std::string s = GuidToString(guid);
  return std::u16string(s.begin(), s.end());
}

bool GuidFromString(std::string_view text, GUID& out) {
  GUID g{};
  if (!detail::ParseGuid(text.data(), text.size(), g)) return false;
  out = g;
  return true;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size) {
  const std::u16string s = GuidToString16(guid);
  if (!buffer || size < static_cast<int>(s.size()) + 1) return 0;
  s.copy(buffer, s.size());
  buffer[s.size()] = 0;
  return static_cast<int>(s.size()) + 1;
}

std::string StatusMessage(HRESULT hr) {
  struct Entry {
    HRESULT hr;
    const char* text;
  };
  static const Entry kMessages[] = {
      {S_OK, "The operation completed successfully."},
      {S_FALSE, "The operation completed (false)."},
      {E_NOTIMPL, "Not implemented"},
      {E_NOINTERFACE, "No such interface supported"},
      {E_POINTER, "Invalid pointer"},
      {E_ABORT, "Operation aborted"},
      {E_FAIL, "Unspecified error"},
      {E_UNEXPECTED, "Catastrophic failure"},
      {E_ACCESSDENIED, "Access is denied."},
      {E_OUTOFMEMORY, "Ran out of memory"},
      {E_INVALIDARG, "One or more arguments are invalid"},
      {CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)"},
      {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
      {REGDB_E_READREGDB, "Could not read key from registry"},
      {REGDB_E_WRITEREGDB, "Could not write key to registry"},
      {REGDB_E_CLASSNOTREG, "Class not registered"},
      {SELFREG_E_TYPELIB, "Could not register the type library"},
      {SELFREG_E_CLASS, "Could not register the class"},
      {CO_E_NOTINITIALIZED, "CoInitialize has not been called."},
      {CO_E_CLASSSTRING, "Invalid class string"},
      {CO_E_DLLNOTFOUND, "DLL for class not found"},
      {CO_E_ERRORINDLL, "Error in the DLL"},
      {RPC_E_CHANGED_MODE, "Cannot change thread mode after it is set."},
      {DISP_E_UNKNOWNINTERFACE, "Unknown interface."},
      {DISP_E_MEMBERNOTFOUND, "Member not found."},
      {DISP_E_PARAMNOTFOUND, "Parameter not found."},
      {DISP_E_TYPEMISMATCH, "Type mismatch."},
      {DISP_E_UNKNOWNNAME, "Unknown name."},
      {DISP_E_NONAMEDARGS, "No named arguments."},
      {DISP_E_BADVARTYPE, "Bad variable type."},
      {DISP_E_EXCEPTION, "Exception occurred."},
      {DISP_E_OVERFLOW, "Out of present range."},
      {DISP_E_BADINDEX, "Invalid index."},
      {DISP_E_ARRAYISLOCKED, "Memory is locked."},
      {DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
      {DISP_E_PARAMNOTOPTIONAL, "Parameter not optional."},
      {TYPE_E_REGISTRYACCESS, "Error accessing the OLE registry."},
  };
  for (const auto& e : kMessages)
    if (e.hr == hr) return e.text;
  char buf[40];
  std::snprintf(buf, sizeof buf, "Unknown error 0x%08X", static_cast<unsigned>(hr));
  return buf;
}

}  // namespace plat
