// Owning BSTR and VARIANT helpers and the automation client.
#include <algorithm>

#include "plat/com_client.h"
#include "plat/text.h"

namespace plat {

// ---------------------------------------------------------------- Bstr

Bstr::Bstr(std::string_view ansi) : s_(BstrFromAnsi(ansi)) {}
Bstr::Bstr(std::u16string_view text) : s_(BstrFromUtf16(text)) {}
Bstr::Bstr(const Bstr& o) : s_(o.s_ ? SysAllocStringLen(o.s_, SysStringLen(o.s_)) : nullptr) {}
Bstr::~Bstr() { SysFreeString(s_); }

BSTR* Bstr::Put() {
  SysFreeString(std::exchange(s_, nullptr));
  return &s_;
}

void Bstr::Attach(BSTR s) {
  SysFreeString(s_);
  s_ = s;
}

// ---------------------------------------------------------------- Variant

namespace {
template <class F>
Variant Make(VARTYPE vt, F fill) {
  Variant v;
  v.vt = vt;
  fill(static_cast<VARIANT&>(v));
  return v;
}
}  // namespace

Variant::Variant(SHORT v) : Variant() { vt = VT_I2, iVal = v; }
Variant::Variant(LONG v) : Variant() { vt = VT_I4, lVal = v; }
Variant::Variant(float v) : Variant() { vt = VT_R4, fltVal = v; }
Variant::Variant(double v) : Variant() { vt = VT_R8, dblVal = v; }
Variant::Variant(bool v) : Variant() { vt = VT_BOOL, boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; }
Variant::Variant(VARIANT_BOOL v) : Variant() { vt = VT_BOOL, boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; }
Variant::Variant(const char* ansi) : Variant(std::string_view(ansi ? ansi : "")) {}
Variant::Variant(std::string_view ansi) : Variant() { vt = VT_BSTR, bstrVal = BstrFromAnsi(ansi); }
Variant::Variant(std::u16string_view text) : Variant() { vt = VT_BSTR, bstrVal = BstrFromUtf16(text); }
Variant::Variant(IDispatch* object) : Variant() {
  vt = VT_DISPATCH, pdispVal = object;
  if (object) object->AddRef();
}
Variant::Variant(IUnknown* object) : Variant() {
  vt = VT_UNKNOWN, punkVal = object;
  if (object) object->AddRef();
}
Variant::Variant(const VARIANT& v) : Variant() { VariantCopy(this, &v); }
Variant::Variant(const Variant& v) : Variant() { VariantCopy(this, &v); }
Variant::Variant(Variant&& v) noexcept : VARIANT(v) { VariantInit(&v); }

Variant& Variant::operator=(const Variant& v) {
  if (this != &v) VariantCopy(this, &v);
  return *this;
}

Variant& Variant::operator=(Variant&& v) noexcept {
  if (this != &v) {
    VariantClear(this);
    static_cast<VARIANT&>(*this) = v;
    VariantInit(&v);
  }
  return *this;
}

Variant::~Variant() { VariantClear(this); }

Variant Variant::Date(DATE d) { return Make(VT_DATE, [&](VARIANT& v) { v.date = d; }); }
Variant Variant::Error(SCODE code) { return Make(VT_ERROR, [&](VARIANT& v) { v.scode = code; }); }
Variant Variant::Missing() { return Error(DISP_E_PARAMNOTFOUND); }

Variant Variant::Array(const double* values, std::size_t count) {
  Variant v;
  SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(count));
  if (!a) throw ComError(E_OUTOFMEMORY);
  if (count) std::copy(values, values + count, static_cast<double*>(a->pvData));
  v.vt = VT_ARRAY | VT_R8;
  v.parray = a;
  return v;
}

Variant Variant::Ref(SHORT* p) { return Make(VT_I2 | VT_BYREF, [&](VARIANT& v) { v.piVal = p; }); }
Variant Variant::Ref(LONG* p) { return Make(VT_I4 | VT_BYREF, [&](VARIANT& v) { v.plVal = p; }); }
Variant Variant::Ref(float* p) { return Make(VT_R4 | VT_BYREF, [&](VARIANT& v) { v.pfltVal = p; }); }
Variant Variant::Ref(double* p) { return Make(VT_R8 | VT_BYREF, [&](VARIANT& v) { v.pdblVal = p; }); }
Variant Variant::Ref(VARIANT_BOOL* p) {
  return Make(VT_BOOL | VT_BYREF, [&](VARIANT& v) { v.pboolVal = p; });
}
Variant Variant::Ref(BSTR* p) { return Make(VT_BSTR | VT_BYREF, [&](VARIANT& v) { v.pbstrVal = p; }); }
Variant Variant::Ref(VARIANT* p) {
  return Make(VT_VARIANT | VT_BYREF, [&](VARIANT& v) { v.pvarVal = p; });
}
Variant Variant::Ref(SAFEARRAY** p) {
  return Make(VT_ARRAY | VT_R8 | VT_BYREF, [&](VARIANT& v) { v.pparray = p; });
}
Variant Variant::RefDate(DATE* p) { return Make(VT_DATE | VT_BYREF, [&](VARIANT& v) { v.pdate = p; }); }

void Variant::Attach(VARIANT* v) {
  VariantClear(this);
  static_cast<VARIANT&>(*this) = *v;
  VariantInit(v);
}

namespace {
Variant Converted(const VARIANT& v, VARTYPE vt) {
  Variant out;
  HRESULT hr = VariantChangeType(&out, &v, 0, vt);
  if (FAILED(hr)) throw ComError(hr);
  return out;
}
}  // namespace

LONG Variant::ToLong() const { return Converted(*this, VT_I4).lVal; }
double Variant::ToDouble() const { return Converted(*this, VT_R8).dblVal; }
bool Variant::ToBool() const { return Converted(*this, VT_BOOL).boolVal != VARIANT_FALSE; }
std::string Variant::ToAnsi() const { return BstrToAnsi(Converted(*this, VT_BSTR).bstrVal); }

std::vector<double> Variant::ToDoubles() const {
  const SAFEARRAY* a = nullptr;
  if (vt == (VT_ARRAY | VT_R8))
    a = parray;
  else if (vt == (VT_ARRAY | VT_R8 | VT_BYREF) && pparray)
    a = *pparray;
  else
    throw ComError(DISP_E_TYPEMISMATCH);
  if (!a) return {};
  const auto* d = static_cast<const double*>(a->pvData);
  return std::vector<double>(d, d + a->rgsabound[0].cElements);
}

// ---------------------------------------------------------------- AutoObject

HRESULT AutoObject::Create(std::string_view progId) {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) return hr;
  return Create(clsid);
}

HRESULT AutoObject::Create(REFCLSID clsid) {
  disp_.Reset();
  ComPtr<IUnknown> unk;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IUnknown::kIid, unk.PutVoid());
  if (FAILED(hr)) return hr;
  hr = OleRun(unk.Get());
  if (FAILED(hr)) return hr;
  return unk.As(disp_);
}

HRESULT AutoObject::GetId(std::string_view name, DISPID* id) const {
  if (!disp_) return E_POINTER;
  std::u16string wide = AnsiToUtf16(name);
  LPOLESTR names[1] = {wide.data()};
  return disp_->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
}

HRESULT AutoObject::Invoke(DISPID id, WORD flags, std::vector<Variant> args, Variant* result) {
  description_.clear();
  source_.clear();
  scode_ = S_OK;
  argErr_ = 0;
  if (!disp_) return E_POINTER;
  std::reverse(args.begin(), args.end());
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{args.empty() ? nullptr : static_cast<VARIANT*>(args.data()), nullptr,
                    static_cast<UINT>(args.size()), 0};
  if (flags & DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  static_assert(sizeof(Variant) == sizeof(VARIANT));
  EXCEPINFO info{};
  Variant local;
  Variant* out = result ? result : &local;
  out->Clear();
  HRESULT hr = disp_->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                             (flags & DISPATCH_PROPERTYPUT) ? nullptr : out, &info, &argErr_);
  if (hr == DISP_E_EXCEPTION) {
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    description_ = BstrToAnsi(info.bstrDescription);
    source_ = BstrToAnsi(info.bstrSource);
    scode_ = info.scode;
  }
  ClearExcepInfo(&info);
  return hr;
}

HRESULT AutoObject::Call(DISPID id, std::vector<Variant> args, Variant* result) {
  return Invoke(id, DISPATCH_METHOD, std::move(args), result);
}

HRESULT AutoObject::Call(std::string_view name, std::vector<Variant> args, Variant* result) {
  DISPID id;
  HRESULT hr = GetId(name, &id);
  if (FAILED(hr)) return hr;
  return Invoke(id, DISPATCH_METHOD, std::move(args), result);
}

HRESULT AutoObject::Get(std::string_view name, Variant* result, std::vector<Variant> args) {
  DISPID id;
  HRESULT hr = GetId(name, &id);
  if (FAILED(hr)) return hr;
  return Invoke(id, DISPATCH_PROPERTYGET, std::move(args), result);
}

HRESULT AutoObject::Put(std::string_view name, Variant value, std::vector<Variant> args) {
  DISPID id;
  HRESULT hr = GetId(name, &id);
  if (FAILED(hr)) return hr;
  args.push_back(std::move(value));
  return Invoke(id, DISPATCH_PROPERTYPUT, std::move(args), nullptr);
}

}  // namespace plat
