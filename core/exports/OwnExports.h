// The driver's look-ups of optional routines of its own library, by plain
// export name through the handle the manager handed over
// (StoreDriverInstance, g_hDriverInstance).  The look-up is made again at
// every call; without a stored handle, or when the library does not export
// the name, the result is null and the caller skips the hook.
#pragma once
#include <cstdint>

#include <plat/module.h>

// An export of the driver's own library by plain name, or null.
void* FindOwnExport(const char* name);

template <class Fn>
Fn FindOwnExportAs(const char* name) {
  return reinterpret_cast<Fn>(FindOwnExport(name));
}

// The optional routines, by the names they are exported under.
using DecipherErrorMessageFn = int (*)(int code, char* buffer);
using EnterSerialNumberFn = int (*)();
using AdjustUVChannelsFn = int (*)(double* data);
// The caller's value (a callback address) passed through unchanged.
using UnsolicitedSpectrophotometerDataFn = int (*)(std::intptr_t value);

inline DecipherErrorMessageFn FindDecipherErrorMessage() {
  return FindOwnExportAs<DecipherErrorMessageFn>("DecipherErrorMessage");
}
inline EnterSerialNumberFn FindEnterSerialNumber() {
  return FindOwnExportAs<EnterSerialNumberFn>("EnterSerialNumber");
}
inline AdjustUVChannelsFn FindAdjustUVChannels() {
  return FindOwnExportAs<AdjustUVChannelsFn>("AdjustUVChannels");
}
inline UnsolicitedSpectrophotometerDataFn FindUnsolicitedSpectrophotometerData() {
  return FindOwnExportAs<UnsolicitedSpectrophotometerDataFn>("UnsolicitedSpectrophotometerData");
}
