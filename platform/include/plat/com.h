// Component objects: GUIDs, status codes, the basic interfaces, BSTR texts,
// VARIANTs and arrays of doubles, class look-up in HKEY_CLASSES_ROOT,
// creation of in-process servers, per-thread initialisation and error info.
//
// Interfaces are abstract classes whose virtual functions stand in the
// original slot order; they have no virtual destructor (an object deletes
// itself in Release).  Each interface names its identifier as `kIid`.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "plat/export.h"
#include "plat/types.h"

namespace plat {

using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using DISPID = std::int32_t;
using LCID = std::uint32_t;
using VARTYPE = std::uint16_t;
// Days since 30 December 1899, the time of day as the fraction.
using DATE = double;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
// A length-prefixed UTF-16 text (see SysAllocString).
using BSTR = OLECHAR*;

// The automation truth values: a type of its own so that it travels as VT_BOOL.
enum VARIANT_BOOL : std::int16_t { VARIANT_FALSE = 0, VARIANT_TRUE = -1 };

// ---------------------------------------------------------------- GUIDs

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
  friend constexpr bool operator==(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr GUID GUID_NULL{};

namespace detail {
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces required); false when malformed.
template <class Char>
constexpr bool ParseGuid(const Char* s, std::size_t n, GUID& g) {
  if (n != 38 || s[0] != '{' || s[37] != '}') return false;
  std::uint8_t b[16] = {};
  std::size_t pos = 1;
  for (int i = 0; i < 16; ++i) {
    if (pos == 9 || pos == 14 || pos == 19 || pos == 24) {
      if (s[pos] != '-') return false;
      ++pos;
    }
    const std::uint32_t c1 = static_cast<std::make_unsigned_t<Char>>(s[pos]);
    const std::uint32_t c2 = static_cast<std::make_unsigned_t<Char>>(s[pos + 1]);
    if (c1 > 0x7f || c2 > 0x7f) return false;
    const int h = HexDigit(static_cast<char>(c1)), l = HexDigit(static_cast<char>(c2));
    if (h < 0 || l < 0) return false;
    b[i] = static_cast<std::uint8_t>(h * 16 + l);
    pos += 2;
  }
  g.Data1 = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  g.Data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
  g.Data3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = b[8 + i];
  return true;
}
}  // namespace detail

// A GUID from its braced text at compile time; a malformed text does not compile.
consteval GUID MakeGuid(std::string_view text) {
  GUID g{};
  if (!detail::ParseGuid(text.data(), text.size(), g)) throw "malformed GUID text";
  return g;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
PLAT_API std::string GuidToString(REFGUID guid);
PLAT_API std::u16string GuidToString16(REFGUID guid);
// Parses the braced form (either case); false when malformed.
PLAT_API bool GuidFromString(std::string_view text, GUID& out);
// The braced form into `buffer` of `size` characters; the count written with
// the terminating zero, or 0 when it does not fit.
PLAT_API int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size);

// ---------------------------------------------------------------- status codes

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr HRESULT MakeHresult(std::uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002u);
constexpr HRESULT E_POINTER = MakeHresult(0x80004003u);
constexpr HRESULT E_ABORT = MakeHresult(0x80004004u);
constexpr HRESULT E_FAIL = MakeHresult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111u);
constexpr HRESULT REGDB_E_READREGDB = MakeHresult(0x80040150u);
constexpr HRESULT REGDB_E_WRITEREGDB = MakeHresult(0x80040151u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154u);
constexpr HRESULT SELFREG_E_TYPELIB = MakeHresult(0x80040200u);
constexpr HRESULT SELFREG_E_CLASS = MakeHresult(0x80040201u);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHresult(0x800401F0u);
constexpr HRESULT CO_E_CLASSSTRING = MakeHresult(0x800401F3u);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeHresult(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = MakeHresult(0x800401F9u);
constexpr HRESULT RPC_E_CHANGED_MODE = MakeHresult(0x80010106u);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHresult(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHresult(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHresult(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHresult(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHresult(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = MakeHresult(0x80020007u);
constexpr HRESULT DISP_E_BADVARTYPE = MakeHresult(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = MakeHresult(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = MakeHresult(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = MakeHresult(0x8002000Bu);
constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeHresult(0x8002000Du);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHresult(0x8002000Eu);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHresult(0x8002000Fu);
constexpr HRESULT TYPE_E_REGISTRYACCESS = MakeHresult(0x8002801Cu);

// The system's message text for a status code ("Unspecified error"), or
// "Unknown error 0x8XXXXXXX".
PLAT_API std::string StatusMessage(HRESULT hr);

// ---------------------------------------------------------------- BSTR

// A BSTR points at UTF-16 text preceded by its length in bytes (32 bits) and
// followed by a zero; the null BSTR is the empty text.
PLAT_API BSTR SysAllocString(LPCOLESTR text);
PLAT_API BSTR SysAllocStringLen(LPCOLESTR text, UINT length);  // text may be null: zero-filled
PLAT_API int SysReAllocString(BSTR* target, LPCOLESTR text);     // TRUE / FALSE
PLAT_API void SysFreeString(BSTR text);
PLAT_API UINT SysStringLen(BSTR text);
PLAT_API UINT SysStringByteLen(BSTR text);
// Conversions with the ANSI code page.
PLAT_API BSTR BstrFromAnsi(std::string_view ansi);
PLAT_API BSTR BstrFromUtf16(std::u16string_view text);
PLAT_API std::string BstrToAnsi(BSTR text);
PLAT_API std::u16string BstrToUtf16(BSTR text);

// ---------------------------------------------------------------- VARIANT

class IUnknown;
class IDispatch;

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0fff,
};

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

// A one-dimensional array of doubles (the only element type the interfaces pass).
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    SHORT iVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    SHORT* piVal;
    LONG* plVal;
    float* pfltVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    DATE* pdate;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
  };
};
using VARIANTARG = VARIANT;

// A DATE to calendar fields (tm_year from 1900, tm_mon 0-11, tm_wday, tm_yday
// filled; rounded to the second) and back; false outside the years 100-9999.
PLAT_API bool DateToTm(DATE date, std::tm& out);
PLAT_API bool DateFromTm(const std::tm& fields, DATE& out);

// Flags of VariantChangeType.
enum : USHORT { VARIANT_NOVALUEPROP = 1, VARIANT_ALPHABOOL = 2 };

PLAT_API void VariantInit(VARIANT* v);
// Frees what the variant owns (BSTR, interface, array; nothing for by-reference
// forms) and leaves it VT_EMPTY; DISP_E_BADVARTYPE for an unknown type.
PLAT_API HRESULT VariantClear(VARIANT* v);
// A deep copy (new BSTR, AddRef, array copy); `dest` is cleared first.
PLAT_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// As VariantCopy, with a by-reference source copied as the value it refers to.
PLAT_API HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// Converts `src` (by-reference forms are followed) to `vt` into `dest`
// (which may be `src`).  Numbers round half to even; DISP_E_OVERFLOW when the
// value does not fit, DISP_E_TYPEMISMATCH when there is no conversion.
PLAT_API HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

// Arrays of doubles (VT_R8 only; lower bound as given).
PLAT_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
PLAT_API HRESULT SafeArrayDestroy(SAFEARRAY* array);  // DISP_E_ARRAYISLOCKED while accessed
PLAT_API HRESULT SafeArrayCopy(const SAFEARRAY* src, SAFEARRAY** out);
PLAT_API UINT SafeArrayGetDim(const SAFEARRAY* array);
PLAT_API HRESULT SafeArrayGetLBound(const SAFEARRAY* array, UINT dim, LONG* bound);
PLAT_API HRESULT SafeArrayGetUBound(const SAFEARRAY* array, UINT dim, LONG* bound);
PLAT_API HRESULT SafeArrayGetVartype(const SAFEARRAY* array, VARTYPE* vt);
PLAT_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
PLAT_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// One element by index; DISP_E_BADINDEX outside the bounds.
PLAT_API HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* index, void* value);
PLAT_API HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, const void* value);

// ---------------------------------------------------------------- interfaces

class ITypeInfo;  // not provided: GetTypeInfo answers E_NOTIMPL
class IBindCtx;   // passed as null

class IUnknown {
 public:
  static constexpr IID kIid = MakeGuid("{00000000-0000-0000-C000-000000000046}");
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct DISPPARAMS {
  VARIANTARG* rgvarg;          // arguments in reverse order
  DISPID* rgdispidNamedArgs;   // ids of the named arguments (the first cNamedArgs of rgvarg)
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};
// Frees the texts of an EXCEPINFO and zeroes it.
PLAT_API void ClearExcepInfo(EXCEPINFO* info);

enum : WORD {
  DISPATCH_METHOD = 1,
  DISPATCH_PROPERTYGET = 2,
  DISPATCH_PROPERTYPUT = 4,
  DISPATCH_PROPERTYPUTREF = 8,
};
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr LCID LOCALE_USER_DEFAULT = 0x400;

class IDispatch : public IUnknown {
 public:
  static constexpr IID kIid = MakeGuid("{00020400-0000-0000-C000-000000000046}");
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) = 0;

 protected:
  ~IDispatch() = default;
};

class IClassFactory : public IUnknown {
 public:
  static constexpr IID kIid = MakeGuid("{00000001-0000-0000-C000-000000000046}");
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

class IRunnableObject : public IUnknown {
 public:
  static constexpr IID kIid = MakeGuid("{00000126-0000-0000-C000-000000000046}");
  virtual HRESULT GetRunningClass(CLSID* clsid) = 0;
  virtual HRESULT Run(IBindCtx* context) = 0;
  virtual BOOL IsRunning() = 0;
  virtual HRESULT LockRunning(BOOL lock, BOOL lastUnlockCloses) = 0;
  virtual HRESULT SetContainedObject(BOOL contained) = 0;

 protected:
  ~IRunnableObject() = default;
};

class IErrorInfo : public IUnknown {
 public:
  static constexpr IID kIid = MakeGuid("{1CF2B120-547D-101B-8E65-08002B2BD119}");
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;

 protected:
  ~IErrorInfo() = default;
};

class ISupportErrorInfo : public IUnknown {
 public:
  static constexpr IID kIid = MakeGuid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};

// The identifier an interface class names.
template <class Itf>
constexpr const IID& IidOf() {
  return Itf::kIid;
}

// ---------------------------------------------------------------- client services

enum : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
  CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
               CLSCTX_REMOTE_SERVER,
};
enum : DWORD { COINIT_MULTITHREADED = 0x0, COINIT_APARTMENTTHREADED = 0x2 };

// Per-thread initialisation counts: S_OK for the first call on a thread,
// S_FALSE for each further one (each needs its CoUninitialize);
// RPC_E_CHANGED_MODE when a further call asks for the other threading model
// (it does not count).  Creation does not insist on initialisation.
PLAT_API HRESULT CoInitialize(void* reserved);
PLAT_API HRESULT CoInitializeEx(void* reserved, DWORD model);
// Undoes one initialisation; the thread's last one releases its error info
// and frees the loaded servers that allow it.
PLAT_API void CoUninitialize();
// The calling thread's count (tests).
PLAT_API int CoInitializeCount();

// HKEY_CLASSES_ROOT\<progId>\CLSID; a ProgID with CurVer stands for its current
// version (followed when that resolves).  CO_E_CLASSSTRING when not registered.
PLAT_API HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
PLAT_API HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid);
// A braced GUID text, else a ProgID.
PLAT_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
// HKEY_CLASSES_ROOT\CLSID\{clsid}\ProgID; REGDB_E_CLASSNOTREG when missing.
PLAT_API HRESULT ProgIDFromCLSID(REFCLSID clsid, std::string& progId);

// The class object of an in-process server: InprocServer32 of the CLSID
// loaded with LoadModule and asked through its DllGetClassObject.  Only the
// in-process server context exists; every other context answers
// REGDB_E_CLASSNOTREG.  CO_E_DLLNOTFOUND when the module does not load,
// CO_E_ERRORINDLL when it has no DllGetClassObject.  A loaded server stays
// loaded until CoFreeUnusedLibraries finds it may unload.
PLAT_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid,
                                  void** object);
// The class factory's CreateInstance; `outer` is passed through (servers
// answer CLASS_E_NOAGGREGATION).
PLAT_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                                  void** object);
// Unloads each loaded server whose DllCanUnloadNow answers S_OK.
PLAT_API void CoFreeUnusedLibraries();

// Makes an object run: IRunnableObject::Run when it has that interface,
// S_OK when it has not.
PLAT_API HRESULT OleRun(IUnknown* object);

// ---------------------------------------------------------------- error info

// The calling thread's error object: SetErrorInfo replaces it (null clears),
// GetErrorInfo hands it over and clears it (S_FALSE and null when none).
PLAT_API HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
PLAT_API HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);
// Makes an error object with these texts the thread's, and returns `hr`
// (a server's way to describe a failure it returns).
PLAT_API HRESULT ReportError(REFGUID guid, std::string_view source, std::string_view description,
                             HRESULT hr);

// A failed call raised as an error: the status code and the description the
// thread's error object gave (empty when none).
class PLAT_API ComError : public std::runtime_error {
 public:
  explicit ComError(HRESULT hr, std::string description = {}, std::string source = {});
  HRESULT Error() const { return hr_; }
  const std::string& Description() const { return description_; }
  const std::string& Source() const { return source_; }
  // The system's message for the status code.
  std::string ErrorMessage() const { return StatusMessage(hr_); }

 private:
  HRESULT hr_;
  std::string description_;
  std::string source_;
};

// Throws ComError (taking the thread's error object) when `hr` failed; returns hr.
PLAT_API HRESULT ThrowIfFailed(HRESULT hr);

}  // namespace plat
