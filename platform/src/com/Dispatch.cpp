// IDispatch from a table: argument binding, conversion and write-back.
#include <cstring>

#include "plat/com_server.h"

namespace plat {

void ClearExcepInfo(EXCEPINFO* info) {
  if (!info) return;
  SysFreeString(info->bstrSource);
  SysFreeString(info->bstrDescription);
  SysFreeString(info->bstrHelpFile);
  std::memset(info, 0, sizeof *info);
}

namespace com {
namespace {

bool IsMissing(const VARIANT* v) {
  return v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND;
}

// Frees what a reference currently points at and stores `value` (owned) there.
HRESULT AssignToRef(VARIANT* ref, VARIANT& value) {
  if (ref->vt == (VT_VARIANT | VT_BYREF)) {
    HRESULT hr = VariantClear(ref->pvarVal);
    if (FAILED(hr)) return hr;
    *ref->pvarVal = value;
    VariantInit(&value);
    return S_OK;
  }
  const VARTYPE t = ref->vt & ~VT_BYREF;
  VARIANT conv;
  VariantInit(&conv);
  HRESULT hr = VariantChangeType(&conv, &value, 0, t);
  if (FAILED(hr)) return hr;
  switch (t) {
    case VT_I2: *ref->piVal = conv.iVal; break;
    case VT_I4: *ref->plVal = conv.lVal; break;
    case VT_R4: *ref->pfltVal = conv.fltVal; break;
    case VT_R8: *ref->pdblVal = conv.dblVal; break;
    case VT_DATE: *ref->pdate = conv.date; break;
    case VT_ERROR: *ref->pscode = conv.scode; break;
    case VT_BOOL: *ref->pboolVal = conv.boolVal; break;
    case VT_BSTR:
      SysFreeString(*ref->pbstrVal);
      *ref->pbstrVal = conv.bstrVal;
      VariantInit(&conv);
      break;
    case VT_DISPATCH:
      if (*ref->ppdispVal) (*ref->ppdispVal)->Release();
      *ref->ppdispVal = conv.pdispVal;
      VariantInit(&conv);
      break;
    case VT_UNKNOWN:
      if (*ref->ppunkVal) (*ref->ppunkVal)->Release();
      *ref->ppunkVal = conv.punkVal;
      VariantInit(&conv);
      break;
    case VT_ARRAY | VT_R8:
      hr = SafeArrayDestroy(*ref->pparray);
      if (FAILED(hr)) {
        VariantClear(&conv);
        return hr;
      }
      *ref->pparray = conv.parray;
      VariantInit(&conv);
      break;
    default:
      VariantClear(&conv);
      return DISP_E_BADVARTYPE;
  }
  VariantClear(&conv);
  return S_OK;
}

}  // namespace

DispCall::DispCall(DISPPARAMS* params, VARIANT* result, DispKind kind, UINT* argErr)
    : params_(params),
      result_(result),
      kind_(kind),
      argErr_(argErr),
      count_(params ? params->cArgs : 0) {}

HRESULT DispCall::CheckNamed() const {
  if (!params_) return S_OK;
  if (params_->cArgs > 0 && !params_->rgvarg) return E_INVALIDARG;
  if (params_->cNamedArgs == 0) return S_OK;
  if (params_->cNamedArgs > params_->cArgs || !params_->rgdispidNamedArgs) return E_INVALIDARG;
  if (kind_ == DispKind::PropPut && params_->cNamedArgs == 1 &&
      params_->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT)
    return S_OK;
  return DISP_E_NONAMEDARGS;
}

HRESULT DispCall::Bind(std::size_t n, const bool* isPointer) {
  bound_ = n;
  if (count_ > n) return DISP_E_BADPARAMCOUNT;
  retval_ = result_ && kind_ != DispKind::PropPut && count_ < n && isPointer[n - 1];
  for (std::size_t i = 0; i < n; ++i) {
    if (isPointer[i]) continue;
    if (i >= count_) return DISP_E_BADPARAMCOUNT;
    if (IsMissing(&params_->rgvarg[count_ - 1 - i])) {
      SetArgErr(i);
      return DISP_E_PARAMNOTOPTIONAL;
    }
  }
  return S_OK;
}

VARIANT* DispCall::Arg(std::size_t i) const {
  if (i >= count_) return nullptr;
  VARIANT* v = &params_->rgvarg[count_ - 1 - i];
  return IsMissing(v) ? nullptr : v;
}

DispCall::Source DispCall::SourceOf(std::size_t i) const {
  if (i < count_) return Arg(i) ? Source::Arg : Source::Missing;
  return retval_ && i + 1 == bound_ ? Source::Retval : Source::Missing;
}

void DispCall::SetArgErr(std::size_t i) const {
  if (argErr_ && i < count_) *argErr_ = static_cast<UINT>(count_ - 1 - i);
}

HRESULT DispCall::Finish(HRESULT hr, EXCEPINFO* excepInfo) const {
  if (SUCCEEDED(hr) || !memberCalled_ || !excepInfo) return hr;
  std::memset(excepInfo, 0, sizeof *excepInfo);
  excepInfo->scode = hr;
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) == S_OK && info) {
    info->GetSource(&excepInfo->bstrSource);
    info->GetDescription(&excepInfo->bstrDescription);
    info->Release();
  }
  if (SysStringLen(excepInfo->bstrDescription) == 0) {
    SysFreeString(excepInfo->bstrDescription);
    excepInfo->bstrDescription = BstrFromAnsi(StatusMessage(hr));
  }
  return DISP_E_EXCEPTION;
}

DispArg::DispArg() { VariantInit(&tmp_); }

DispArg::~DispArg() { VariantClear(&tmp_); }

HRESULT DispArg::LoadValue(const DispCall& call, std::size_t i, VARTYPE vt) {
  vt_ = vt;
  mode_ = Mode::Value;
  const VARIANT* src = call.Arg(i);
  if (!src) return DISP_E_PARAMNOTOPTIONAL;
  return VariantChangeType(&tmp_, src, 0, vt);
}

HRESULT DispArg::LoadPointer(const DispCall& call, std::size_t i, VARTYPE vt) {
  vt_ = vt;
  ptr_ = nullptr;
  switch (call.SourceOf(i)) {
    case DispCall::Source::Missing:
      mode_ = Mode::None;
      return S_OK;
    case DispCall::Source::Retval:
      mode_ = Mode::Retval;
      if (vt != VT_VARIANT) tmp_.vt = vt;
      ptr_ = Value();
      return S_OK;
    case DispCall::Source::Arg:
      break;
  }
  VARIANT* src = call.Arg(i);
  if (src->vt == (vt | VT_BYREF)) {
    // The caller's own variable.
    mode_ = Mode::Direct;
    ptr_ = src->byref;
    return S_OK;
  }
  if (vt == VT_R8 && (src->vt & ~VT_BYREF) == (VT_ARRAY | VT_R8)) {
    // A spectrum: the array's values in place.
    SAFEARRAY* array = (src->vt & VT_BYREF) ? (src->pparray ? *src->pparray : nullptr) : src->parray;
    // Only an array that holds at least one 8-byte element can stand for a double.
    if (array && (array->cDims != 1 || array->cbElements != sizeof(double) ||
                  array->rgsabound[0].cElements == 0 || !array->pvData))
      return DISP_E_TYPEMISMATCH;
    mode_ = Mode::Direct;
    ptr_ = array ? array->pvData : nullptr;
    return S_OK;
  }
  // A converted copy, written back afterwards when the caller passed a reference.
  mode_ = (src->vt & VT_BYREF) ? Mode::Copy : Mode::Value;
  HRESULT hr = VariantChangeType(&tmp_, src, 0, vt);
  if (FAILED(hr)) return hr;
  ptr_ = Value();
  return S_OK;
}

HRESULT DispArg::Store(const DispCall& call, std::size_t i, bool succeeded) {
  switch (mode_) {
    case Mode::Retval: {
      if (!succeeded) return S_OK;
      VARIANT* result = call.Result();
      HRESULT hr = VariantClear(result);
      if (FAILED(hr)) return hr;
      *result = tmp_;
      VariantInit(&tmp_);
      return S_OK;
    }
    case Mode::Copy:
      return AssignToRef(call.Arg(i), tmp_);
    default:
      return S_OK;
  }
}

bool DispNameEquals(LPCOLESTR given, const char* name) {
  if (!given || !name) return false;
  auto lower = [](std::uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (; *given && *name; ++given, ++name)
    if (lower(*given) != lower(static_cast<unsigned char>(*name))) return false;
  return *given == 0 && *name == 0;
}

}  // namespace com
}  // namespace plat
