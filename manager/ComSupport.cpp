/*
 * Moves texts, spectra and pointer-sized values between automation callers and plain C++.
 * SpectrumArg copies the caller's doubles into its own buffer when constructed and back when
 * destroyed, so the caller sees results only once the object goes out of scope.
 */
#include "ComSupport.h"

#include <algorithm>
#include <cmath>

namespace hubrix {

using namespace plat;

void SetText(BSTR* out, std::string_view text) {
  if (!out) return;
  // Frees the old text first, so *out must be null or a valid BSTR on entry.
  SysFreeString(*out);
  *out = BstrFromAnsi(text);
}

SpectrumArg::SpectrumArg(SAFEARRAY** array) {
  if (!array || !*array) return;
  SAFEARRAY* a = *array;
  VARTYPE vt = VT_EMPTY;
  LONG lower = 0, upper = -1;
  if (SafeArrayGetDim(a) != 1 || a->cbElements != sizeof(double) ||
      FAILED(SafeArrayGetVartype(a, &vt)) || vt != VT_R8 ||
      FAILED(SafeArrayGetLBound(a, 1, &lower)) || FAILED(SafeArrayGetUBound(a, 1, &upper))) {
    rejected_ = true;
    return;
  }
  // Widened before subtracting, as extreme bounds would overflow a LONG. Bounds 0 and -1 give 0.
  const long long count = static_cast<long long>(upper) - lower + 1;
  values_.assign(kRoom, 0.0);
  void* data = nullptr;
  if (count < 0 || FAILED(SafeArrayAccessData(a, &data))) {
    rejected_ = true;
    return;
  }
  if (!data) {
    SafeArrayUnaccessData(a);
    rejected_ = true;
    return;
  }
  array_ = a;
  // Of 5000 values the first 4096 are copied; with 100, the rest of the buffer stays zero.
  count_ = std::min(static_cast<std::size_t>(count), kRoom);
  const auto* in = static_cast<const double*>(data);
  std::copy(in, in + count_, values_.begin());
}

SpectrumArg::~SpectrumArg() {
  if (!array_) return;
  void* data = nullptr;
  // The array is held locked: its data has not moved.
  if (SUCCEEDED(SafeArrayAccessData(array_, &data)) && data) {
    std::copy(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(count_),
              static_cast<double*>(data));
    SafeArrayUnaccessData(array_);
  }
  // Releases the constructor's lock; the call above only pairs with this destructor's own access.
  SafeArrayUnaccessData(array_);
}

HRESULT PointerFromVariant(const VARIANT& v, std::intptr_t& out) {
  out = 0;
  if (v.vt & VT_BYREF) {
    out = reinterpret_cast<std::intptr_t>(v.byref);
    return S_OK;
  }
  VARIANT d;
  VariantInit(&d);
  HRESULT hr = VariantChangeType(&d, &v, 0, VT_R8);
  if (FAILED(hr)) return hr;
  constexpr double kLimit = 9007199254740992.0;  // 2^53
  // The negated range also refuses NaN, and it must precede the cast. 4096.0 passes; 4096.5 and -1
  // do not.
  if (!(d.dblVal >= 0 && d.dblVal < kLimit) || std::floor(d.dblVal) != d.dblVal)
    return DISP_E_OVERFLOW;
  out = static_cast<std::intptr_t>(d.dblVal);
  return S_OK;
}

}  // namespace hubrix
