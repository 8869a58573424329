#include "ComSupport.h"

#include <algorithm>
#include <cmath>

namespace hubrix {

using namespace plat;

void SetText(BSTR* out, std::string_view text) {
  if (!out) return;
  SysFreeString(*out);
  *out = BstrFromAnsi(text);
}

SpectrumArg::SpectrumArg(SAFEARRAY** array) {
  if (!array || !*array || !(*array)->pvData || SafeArrayGetDim(*array) != 1) return;
  array_ = *array;
  const std::size_t count = array_->rgsabound[0].cElements;
  values_.assign(std::max(count, kRoom), 0.0);
  const auto* in = static_cast<const double*>(array_->pvData);
  std::copy(in, in + std::min(count, values_.size()), values_.begin());
}

SpectrumArg::~SpectrumArg() {
  if (!array_) return;
  const std::size_t count = std::min<std::size_t>(array_->rgsabound[0].cElements, values_.size());
  std::copy(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(count),
            static_cast<double*>(array_->pvData));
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
  if (!(d.dblVal >= 0 && d.dblVal < kLimit) || std::floor(d.dblVal) != d.dblVal)
    return DISP_E_OVERFLOW;
  out = static_cast<std::intptr_t>(d.dblVal);
  return S_OK;
}

}  // namespace hubrix
