// Owning helpers around component objects (interface pointers, BSTR texts,
// VARIANTs) and a small automation client: create an object by ProgID and
// call its methods and properties by name through IDispatch.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plat/com.h"

namespace plat {

// An interface pointer that releases what it holds.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a reference of its own (AddRef).
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Releases what is held and gives the address to fill (an out parameter).
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  void Reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  // Adopts a reference without AddRef.
  void Attach(T* p) {
    Reset();
    p_ = p;
  }
  T* Detach() { return std::exchange(p_, nullptr); }
  // QueryInterface for another interface.
  template <class U>
  HRESULT As(ComPtr<U>& out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(U::kIid, out.PutVoid());
  }

 private:
  T* p_ = nullptr;
};

// A BSTR that frees itself.
class PLAT_API Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::string_view ansi);
  explicit Bstr(std::u16string_view text);
  Bstr(const Bstr& o);
  Bstr(Bstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  Bstr& operator=(Bstr o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Bstr();

  BSTR Get() const { return s_; }
  BSTR* Put();  // frees the text held and gives the address to fill
  void Attach(BSTR s);
  BSTR Detach() { return std::exchange(s_, nullptr); }
  UINT Length() const { return SysStringLen(s_); }
  std::string Ansi() const { return BstrToAnsi(s_); }
  std::u16string Utf16() const { return BstrToUtf16(s_); }

 private:
  BSTR s_ = nullptr;
};

// A VARIANT that clears itself; copies are deep (VariantCopy).
class PLAT_API Variant : public VARIANT {
 public:
  Variant() { VariantInit(this); }
  Variant(SHORT v);
  Variant(LONG v);
  Variant(float v);
  Variant(double v);
  Variant(bool v);  // VT_BOOL
  Variant(VARIANT_BOOL v);
  Variant(const char* ansi);  // VT_BSTR
  Variant(std::string_view ansi);
  Variant(const std::string& ansi) : Variant(std::string_view(ansi)) {}
  Variant(std::u16string_view text);
  Variant(IDispatch* object);  // AddRef
  Variant(IUnknown* object);   // AddRef
  Variant(const VARIANT& v);
  Variant(const Variant& v);
  Variant(Variant&& v) noexcept;
  Variant& operator=(const Variant& v);
  Variant& operator=(Variant&& v) noexcept;
  ~Variant();

  static Variant Date(DATE d);
  static Variant Error(SCODE code);
  // An omitted optional argument (VT_ERROR, DISP_E_PARAMNOTFOUND).
  static Variant Missing();
  // VT_ARRAY | VT_R8 holding a copy of the values.
  static Variant Array(const double* values, std::size_t count);
  static Variant Array(const std::vector<double>& values) {
    return Array(values.data(), values.size());
  }
  // By-reference forms; the variable must outlive the call.
  static Variant Ref(SHORT* p);
  static Variant Ref(LONG* p);
  static Variant Ref(float* p);
  static Variant Ref(double* p);
  static Variant Ref(VARIANT_BOOL* p);
  static Variant Ref(BSTR* p);
  static Variant Ref(VARIANT* p);
  static Variant Ref(SAFEARRAY** p);
  static Variant RefDate(DATE* p);

  // Clears and adopts `v` (no copy); `v` is left VT_EMPTY.
  void Attach(VARIANT* v);
  void Clear() { VariantClear(this); }

  // The value converted (by-reference forms followed); ComError when it does not convert.
  LONG ToLong() const;
  double ToDouble() const;
  bool ToBool() const;
  std::string ToAnsi() const;
  // The values of an array of doubles (or of a reference to one).
  std::vector<double> ToDoubles() const;
};

// An automation object driven by names through its IDispatch.
class PLAT_API AutoObject {
 public:
  AutoObject() = default;
  explicit AutoObject(IDispatch* object) : disp_(object) {}

  // Creates the object registered for `progId` (in-process server), makes it
  // run and asks for IDispatch.
  HRESULT Create(std::string_view progId);
  HRESULT Create(REFCLSID clsid);
  void Reset() { disp_.Reset(); }

  IDispatch* Dispatch() const { return disp_.Get(); }
  explicit operator bool() const { return static_cast<bool>(disp_); }

  HRESULT GetId(std::string_view name, DISPID* id) const;

  // Arguments in their natural order (the helper reverses them as DISPPARAMS
  // wants); `result` may be null.  A failure that the object described leaves
  // its texts in LastDescription() / LastSource().
  HRESULT Call(std::string_view name, std::vector<Variant> args = {}, Variant* result = nullptr);
  HRESULT Call(DISPID id, std::vector<Variant> args = {}, Variant* result = nullptr);
  HRESULT Get(std::string_view name, Variant* result, std::vector<Variant> args = {});
  HRESULT Put(std::string_view name, Variant value, std::vector<Variant> args = {});
  // Any call: `flags` is DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT.
  HRESULT Invoke(DISPID id, WORD flags, std::vector<Variant> args, Variant* result);

  const std::string& LastDescription() const { return description_; }
  const std::string& LastSource() const { return source_; }
  SCODE LastScode() const { return scode_; }
  // The rgvarg index the object named for a bad argument (DISP_E_TYPEMISMATCH...).
  UINT LastArgErr() const { return argErr_; }

 private:
  ComPtr<IDispatch> disp_;
  std::string description_;
  std::string source_;
  SCODE scode_ = S_OK;
  UINT argErr_ = 0;
};

}  // namespace plat
