// Helpers shared by the manager's automation objects: texts to and from BSTR
// out parameters, spectra handed over through IDispatch, and pointer-sized
// values carried in a VARIANT.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <plat/com.h>
#include <plat/com_server.h>

namespace hubrix {

// Replaces the text of an out parameter (nothing when the caller passed none).
void SetText(plat::BSTR* out, std::string_view text);

// Stores a value in an out parameter the caller may have left out.
template <class T, class V>
void Put(T* out, V value) {
  if (out) *out = static_cast<T>(value);
}

// A spectrum passed through IDispatch as an array of doubles: the driver
// writes into a buffer with room for any spectrum, and the caller's array
// receives as many values as it holds, so a short array is never overrun.
// The array is taken only when it says of itself that it is one-dimensional
// with 8-byte elements; its count decides how much is copied, never how
// much is allocated.  It stays locked (cannot be destroyed) while held.
class SpectrumArg {
 public:
  // Room for the largest spectrum any driver writes.
  static constexpr std::size_t kRoom = 4096;
  explicit SpectrumArg(plat::SAFEARRAY** array);
  ~SpectrumArg();
  SpectrumArg(const SpectrumArg&) = delete;
  SpectrumArg& operator=(const SpectrumArg&) = delete;
  // Null when the caller passed no usable array.
  double* Data() { return array_ ? values_.data() : nullptr; }
  // The caller passed an array that is not a vector of doubles.
  bool Rejected() const { return rejected_; }

 private:
  plat::SAFEARRAY* array_ = nullptr;
  std::size_t count_ = 0;
  bool rejected_ = false;
  std::vector<double> values_;
};

// An entry point's body, with no C++ exception let out (plat/com_server.h).
using plat::com::GuardedEntry;

// A pointer-sized value from an automation argument: a by-reference VARIANT
// carries its address, a number its value (exact for every address a
// process has).  DISP_E_OVERFLOW for a value that is no address.
plat::HRESULT PointerFromVariant(const plat::VARIANT& v, std::intptr_t& out);

}  // namespace hubrix
