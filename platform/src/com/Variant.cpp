// VARIANTs: initialise, clear, copy and convert; arrays of doubles.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "plat/com.h"
#include "plat/number.h"
#include "plat/text.h"

namespace plat {
namespace {

// Base types a VARIANT may hold (also behind VT_BYREF).
bool IsKnownBase(VARTYPE t) {
  switch (t) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_DATE: case VT_BSTR:
    case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN:
      return true;
    default:
      return false;
  }
}

// VT_BYREF is accepted only together with a base type, the array of doubles or VT_VARIANT.
// VT_EMPTY | VT_BYREF and a bare VT_VARIANT both end in IsKnownBase and are refused there.
bool IsKnown(VARTYPE vt) {
  if (vt == VT_EMPTY || vt == VT_NULL) return true;
  if (vt == (VT_ARRAY | VT_R8) || vt == (VT_ARRAY | VT_R8 | VT_BYREF)) return true;
  if (vt == (VT_VARIANT | VT_BYREF)) return true;
  return IsKnownBase(vt & ~VT_BYREF);
}

// A non-owning view of the value a by-reference variant points at; E_INVALIDARG
// for a null reference or a reference to a reference.
HRESULT Deref(const VARIANT* src, VARIANT& view, int depth = 0) {
  if (!IsKnown(src->vt)) return DISP_E_BADVARTYPE;
  if (!(src->vt & VT_BYREF)) {
    // The view shares the source's string, array or interface pointer without taking a reference,
    // so it must not go to VariantClear. CopyValue or Convert makes the owned result from it.
    view = *src;
    return S_OK;
  }
  if (!src->byref) return E_INVALIDARG;
  if (src->vt == (VT_VARIANT | VT_BYREF)) {
    // One level of VT_VARIANT | VT_BYREF is followed; a target that is itself a reference stops
    // here, so the recursion runs at most once.
    if (depth > 0 || (src->pvarVal->vt & VT_BYREF)) return E_INVALIDARG;
    return Deref(src->pvarVal, view, depth + 1);
  }
  VariantInit(&view);
  view.vt = src->vt & ~VT_BYREF;
  switch (view.vt) {
    case VT_I2: view.iVal = *src->piVal; break;
    case VT_I4: view.lVal = *src->plVal; break;
    case VT_R4: view.fltVal = *src->pfltVal; break;
    case VT_R8: view.dblVal = *src->pdblVal; break;
    case VT_DATE: view.date = *src->pdate; break;
    case VT_BSTR: view.bstrVal = *src->pbstrVal; break;
    case VT_DISPATCH: view.pdispVal = *src->ppdispVal; break;
    case VT_ERROR: view.scode = *src->pscode; break;
    case VT_BOOL: view.boolVal = *src->pboolVal; break;
    case VT_UNKNOWN: view.punkVal = *src->ppunkVal; break;
    case VT_ARRAY | VT_R8: view.parray = *src->pparray; break;
    default: return DISP_E_BADVARTYPE;
  }
  return S_OK;
}

// Deep copy of a by-value variant into an uninitialised `dest`.
HRESULT CopyValue(VARIANT* dest, const VARIANT& src) {
  VariantInit(dest);
  // The bit copy already carries plain values and by-reference pointers, whose targets stay
  // shared. The cases below only duplicate or count what two owners would otherwise both free.
  // `dest` stays VT_EMPTY if one of them fails.
  VARIANT out = src;
  switch (src.vt) {
    case VT_BSTR:
      if (src.bstrVal) {
        // Passing the stored length keeps null characters inside the string, which a copy up to
        // the first terminator would cut off.
        out.bstrVal = SysAllocStringLen(src.bstrVal, SysStringLen(src.bstrVal));
        if (!out.bstrVal) return E_OUTOFMEMORY;
      }
      break;
    case VT_DISPATCH:
      if (src.pdispVal) src.pdispVal->AddRef();
      break;
    case VT_UNKNOWN:
      if (src.punkVal) src.punkVal->AddRef();
      break;
    case VT_ARRAY | VT_R8:
      if (src.parray) {
        HRESULT hr = SafeArrayCopy(src.parray, &out.parray);
        if (FAILED(hr)) return hr;
      }
      break;
    default:
      break;
  }
  *dest = out;
  return S_OK;
}

// Rounds half to even and checks the range of an integer target.
HRESULT ToInteger(double x, double lo, double hi, long long& out) {
  if (std::isnan(x)) return DISP_E_OVERFLOW;
  // With the default rounding mode 2.5 gives 2 and 3.5 gives 4. The range is tested after
  // rounding: for a 16-bit target 32767.4 passes as 32767, while 32767.5 becomes 32768 and
  // overflows.
  const double r = std::nearbyint(x);
  if (r < lo || r > hi) return DISP_E_OVERFLOW;
  out = static_cast<long long>(r);
  return S_OK;
}

std::string NumberText(double x, int precision) {
  char buf[64];
  FormatDecimal(buf, sizeof buf, "%.*g", precision, x);
  return buf;
}

// Tries the short form first and falls back to enough digits for an exact round trip. 0.1 stays
// "0.1", but 0.1 + 0.2 prints as 0.3 with 15 digits, reads back as a different double, and so is
// printed again with 17. A float is compared as a float, with 7 and 9 digits.
std::string DoubleText(double x, bool single) {
  const int shortest = single ? 7 : 15;
  std::string s = NumberText(x, shortest);
  const double back = ReadDecimal(s).value_or(0.0);
  if (single ? static_cast<float>(back) != static_cast<float>(x) : back != x)
    s = NumberText(x, single ? 9 : 17);
  return s;
}

// Parses a whole text as a number (blanks around allowed).
bool ParseNumber(const std::string& text, double& out) {
  const char* s = text.c_str();
  while (*s == ' ' || *s == '\t') ++s;
  if (!*s) return false;
  std::size_t used = 0;
  const std::optional<double> v = ReadDecimal(s, &used);
  if (!v) return false;
  const char* end = s + used;
  while (*end == ' ' || *end == '\t') ++end;
  // Anything but blanks behind the number refuses the whole text, so "12 " gives 12 and "12x"
  // fails. `out` is written only on success.
  if (*end) return false;
  out = *v;
  return true;
}

// Converts a by-value, known variant to `vt` into an uninitialised `out`.
HRESULT Convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT& out) {
  VariantInit(&out);
  // Must come before the refusals below: it lets VT_NULL, VT_ERROR and arrays convert to their own
  // type as a plain copy.
  if (src.vt == vt) return CopyValue(&out, src);
  // Every known source, VT_NULL included, converts to VT_EMPTY, since this is tested before the
  // VT_NULL refusal.
  if (vt == VT_EMPTY) return S_OK;
  if (src.vt == VT_NULL || vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  if ((src.vt & VT_ARRAY) || (vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;

  // Interfaces.
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    if (src.vt != VT_UNKNOWN && src.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    IUnknown* unk = src.vt == VT_UNKNOWN ? src.punkVal : src.pdispVal;
    out.vt = vt;
    // A null interface converts to a null interface of the target type; VariantInit has already
    // zeroed the pointer.
    if (!unk) return S_OK;
    if (vt == VT_UNKNOWN) {
      unk->AddRef();
      out.punkVal = unk;
      return S_OK;
    }
    // QueryInterface returns a reference that is already counted, so there is no AddRef here as
    // there is for VT_UNKNOWN.
    HRESULT hr = unk->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(&out.pdispVal));
    if (FAILED(hr)) {
      // out.vt was set before the query, so a failure has to turn `out` back into an empty
      // variant.
      VariantInit(&out);
      return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
  }
  if (src.vt == VT_UNKNOWN || src.vt == VT_DISPATCH) return DISP_E_TYPEMISMATCH;
  if (src.vt == VT_ERROR || vt == VT_ERROR) {
    // Apart from the same-type copy above, an error code converts only to VT_I4, and nothing
    // converts into VT_ERROR.
    if (src.vt == VT_ERROR && vt == VT_I4) {
      out.vt = VT_I4;
      out.lVal = src.scode;
      return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
  }

  // The source as a number (or, for a text, as its parsed value).
  double x = 0;
  bool integral = true;
  switch (src.vt) {
    case VT_EMPTY: break;
    case VT_I2: x = src.iVal; break;
    case VT_I4: x = src.lVal; break;
    // True counts as -1, so it becomes -1 as VT_I4 and "-1" as text unless VARIANT_ALPHABOOL is
    // given.
    case VT_BOOL: x = src.boolVal ? -1 : 0; break;
    case VT_R4: x = src.fltVal; integral = false; break;
    case VT_R8: x = src.dblVal; integral = false; break;
    case VT_DATE: x = src.date; integral = false; break;
    case VT_BSTR: {
      if (vt == VT_DATE) return DISP_E_TYPEMISMATCH;
      const std::string text = BstrToAnsi(src.bstrVal);
      // The words are recognised only for a VT_BOOL target. Any other text must parse as a number,
      // so "True" to VT_I4 is a type mismatch while "2" to VT_BOOL is true.
      if (vt == VT_BOOL && (EqualNoCase(text, "True") || EqualNoCase(text, "False"))) {
        x = EqualNoCase(text, "True") ? -1 : 0;
      } else if (!ParseNumber(text, x)) {
        return DISP_E_TYPEMISMATCH;
      }
      integral = false;
      break;
    }
    default:
      return DISP_E_BADVARTYPE;
  }

  long long n = 0;
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_I2:
      hr = ToInteger(x, -32768.0, 32767.0, n);
      if (SUCCEEDED(hr)) out.iVal = static_cast<SHORT>(n);
      break;
    case VT_I4:
      hr = ToInteger(x, -2147483648.0, 2147483647.0, n);
      if (SUCCEEDED(hr)) out.lVal = static_cast<LONG>(n);
      break;
    case VT_R4:
      // Only finite values are held to the float range; infinities and NaN pass through to the
      // cast.
      if (std::isfinite(x) && std::fabs(x) > std::numeric_limits<float>::max())
        hr = DISP_E_OVERFLOW;
      else
        out.fltVal = static_cast<float>(x);
      break;
    case VT_R8: out.dblVal = x; break;
    case VT_DATE: out.date = x; break;
    case VT_BOOL: out.boolVal = x != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_BSTR: {
      std::string text;
      if (src.vt == VT_DATE) return DISP_E_TYPEMISMATCH;
      // VT_EMPTY counts as 0 for the numeric targets but becomes an empty text, not "0".
      if (src.vt == VT_EMPTY)
        text.clear();
      else if (src.vt == VT_BOOL && (flags & VARIANT_ALPHABOOL))
        text = src.boolVal ? "True" : "False";
      else if (integral)
        text = std::to_string(static_cast<long long>(x));
      else
        text = DoubleText(x, src.vt == VT_R4);
      out.bstrVal = BstrFromAnsi(text);
      if (!out.bstrVal) return E_OUTOFMEMORY;
      break;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
  if (FAILED(hr)) return hr;
  // The type is set last, so the failing paths of the switch leave `out` as VT_EMPTY and the
  // caller has nothing to free.
  out.vt = vt;
  return S_OK;
}

// Clears `dest` and moves `value` (owned) into it; `value` is freed when
// `dest` cannot be cleared.
HRESULT Replace(VARIANT* dest, VARIANT& value) {
  // Clearing can fail on a locked array or an unknown type. `dest` then keeps its old contents,
  // and the new value is released here because nobody else owns it.
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&value);
    return hr;
  }
  *dest = value;
  return S_OK;
}

}  // namespace

// Overwrites without releasing anything, so it is meant for fresh storage or for a variant whose
// contents were already freed or handed on.
void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (!IsKnown(v->vt)) return DISP_E_BADVARTYPE;
  switch (v->vt) {
    case VT_BSTR: SysFreeString(v->bstrVal); break;
    case VT_DISPATCH: if (v->pdispVal) v->pdispVal->Release(); break;
    case VT_UNKNOWN: if (v->punkVal) v->punkVal->Release(); break;
    case VT_ARRAY | VT_R8: {
      // A locked array returns before VariantInit, so the variant still owns it and can be cleared
      // again after the lock is gone.
      HRESULT hr = SafeArrayDestroy(v->parray);
      if (FAILED(hr)) return hr;
      break;
    }
    // By-reference variants come here: they don't own what they point at, so only the variant
    // itself is reset.
    default: break;
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  if (!IsKnown(src->vt)) return DISP_E_BADVARTYPE;
  VARIANT tmp;
  // The copy is complete before `dest` is cleared. A failed copy leaves `dest` as it was, and an
  // interface held by both gets its AddRef before the Release. A by-reference source stays a
  // reference; VariantCopyInd is the one that follows it.
  const HRESULT hr = CopyValue(&tmp, *src);
  if (FAILED(hr)) return hr;
  return Replace(dest, tmp);
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  VARIANT view;
  HRESULT hr = Deref(src, view);
  if (FAILED(hr)) return hr;
  VARIANT tmp;
  hr = CopyValue(&tmp, view);
  if (FAILED(hr)) return hr;
  return Replace(dest, tmp);
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (vt & VT_BYREF) return DISP_E_BADVARTYPE;
  // VT_VARIANT asks only for the reference to be resolved, with the type left as it is.
  if (vt == VT_VARIANT) return VariantCopyInd(dest, src);
  if (!IsKnown(vt)) return DISP_E_BADVARTYPE;
  VARIANT view;
  HRESULT hr = Deref(src, view);
  if (FAILED(hr)) return hr;
  VARIANT tmp;
  // The result is built in `tmp`, so `dest` and `src` may be the same variant: the source is still
  // intact while it is being read.
  hr = Convert(view, flags, vt, tmp);
  if (FAILED(hr)) return hr;
  return Replace(dest, tmp);
}

// ---------------------------------------------------------------- arrays of doubles

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) {
  if (vt != VT_R8) return nullptr;
  // Keeps the byte size of the elements within ULONG; a larger count yields null, as an allocation
  // failure does.
  if (count > std::numeric_limits<ULONG>::max() / sizeof(double)) return nullptr;
  auto* a = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (!a) return nullptr;
  // An empty array still gets one element of storage, so a null pvData can only mean that the
  // allocation failed.
  a->pvData = std::calloc(count ? count : 1, sizeof(double));
  if (!a->pvData) {
    std::free(a);
    return nullptr;
  }
  a->cDims = 1;
  a->cbElements = sizeof(double);
  a->rgsabound[0].cElements = count;
  a->rgsabound[0].lLbound = lowerBound;
  return a;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  // SafeArrayAccessData hands out a raw pointer into pvData; the lock count keeps that memory
  // alive until the matching SafeArrayUnaccessData.
  if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  std::free(array->pvData);
  std::free(array);
  return S_OK;
}

HRESULT SafeArrayCopy(const SAFEARRAY* src, SAFEARRAY** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!src) return S_OK;
  // The copy starts with no locks of its own, whatever the source's count is.
  SAFEARRAY* a = SafeArrayCreateVector(VT_R8, src->rgsabound[0].lLbound, src->rgsabound[0].cElements);
  if (!a) return E_OUTOFMEMORY;
  std::memcpy(a->pvData, src->pvData, std::size_t{src->rgsabound[0].cElements} * sizeof(double));
  *out = a;
  return S_OK;
}

UINT SafeArrayGetDim(const SAFEARRAY* array) { return array ? array->cDims : 0; }

HRESULT SafeArrayGetLBound(const SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  // The sum is taken in long long because bound plus count can exceed LONG. Lower bound 1 with 3
  // elements gives 3; lower bound 0 with none gives -1, one below the lower bound.
  const long long ub = static_cast<long long>(array->rgsabound[0].lLbound) +
                       static_cast<long long>(array->rgsabound[0].cElements) - 1;
  if (ub > std::numeric_limits<LONG>::max()) return DISP_E_OVERFLOW;
  *bound = static_cast<LONG>(ub);
  return S_OK;
}

HRESULT SafeArrayGetVartype(const SAFEARRAY* array, VARTYPE* vt) {
  if (!array || !vt) return E_INVALIDARG;
  *vt = VT_R8;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (!array || !data) return E_INVALIDARG;
  ++array->cLocks;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  // Refuses an unmatched call, which would otherwise take the count below zero.
  if (array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

namespace {
HRESULT ElementAt(SAFEARRAY* array, const LONG* index, double** at) {
  if (!array || !index) return E_INVALIDARG;
  // Indexes count from the lower bound: with lower bound 1, index 3 is offset 2. The wider type
  // keeps the subtraction from overflowing at extreme bounds.
  const long long off = static_cast<long long>(*index) - array->rgsabound[0].lLbound;
  if (off < 0 || off >= static_cast<long long>(array->rgsabound[0].cElements))
    return DISP_E_BADINDEX;
  *at = static_cast<double*>(array->pvData) + off;
  return S_OK;
}
}  // namespace

HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* index, void* value) {
  double* at = nullptr;
  if (!value) return E_INVALIDARG;
  HRESULT hr = ElementAt(array, index, &at);
  // `value` must have room for one double, the only element type these arrays hold.
  if (SUCCEEDED(hr)) std::memcpy(value, at, sizeof(double));
  return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, const void* value) {
  double* at = nullptr;
  if (!value) return E_INVALIDARG;
  HRESULT hr = ElementAt(array, index, &at);
  if (SUCCEEDED(hr)) std::memcpy(at, value, sizeof(double));
  return hr;
}

}  // namespace plat

// ---------------------------------------------------------------- dates

namespace plat {
namespace {

// Days from 1970-01-01 of a civil date, and back (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // January and February count to the year before, so that a leap day falls at the end of the
  // counted year.
  y -= m <= 2;
  // Rounds down for negative years as well: -1 belongs to era -1, which keeps yoe within 0 to 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months run from March = 0, and (153 * month + 2) / 5 gives the days before them: 0, 31, 61 and
  // so on.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the year is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 -
  // 719468 is 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing. Day 1460 is the leap day closing the fourth year:
  // 1460 / 365 would give 4, while (1460 - 1) / 365 gives 3.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// 1899-12-30, day 0 of a DATE.
const long long kDateEpoch = DaysFromCivil(1899, 12, 30);

}  // namespace

bool DateToTm(DATE date, std::tm& out) {
  if (!std::isfinite(date)) return false;
  // The fraction is the time of day also for days before the epoch.
  const double whole = std::trunc(date);
  // The distance from the whole day is taken without its sign, so -0.25 and 0.25 both mean 06:00
  // on day 0.
  long long seconds = std::llround(std::fabs(date - whole) * 86400.0);
  long long day = static_cast<long long>(whole);
  if (seconds >= 86400) {
    seconds -= 86400;
    day += date < 0 ? -1 : 1;
  }
  long long y;
  unsigned m, d;
  CivilFromDays(day + kDateEpoch, y, m, d);
  if (y < 100 || y > 9999) return false;
  out = std::tm{};
  out.tm_year = static_cast<int>(y - 1900);
  out.tm_mon = static_cast<int>(m) - 1;
  out.tm_mday = static_cast<int>(d);
  out.tm_hour = static_cast<int>(seconds / 3600);
  out.tm_min = static_cast<int>(seconds / 60 % 60);
  out.tm_sec = static_cast<int>(seconds % 60);
  const long long days = day + kDateEpoch;  // 1970-01-01 was a Thursday
  // Day 0 gives 11 % 7 = 4, Thursday. Adding 11 keeps the sum positive for days before 1970, where
  // % yields down to -6: day -1 gives 10 % 7 = 3, Wednesday.
  out.tm_wday = static_cast<int>(((days % 7) + 11) % 7);
  out.tm_yday = static_cast<int>(days - DaysFromCivil(y, 1, 1));
  // A DATE carries no daylight saving information; a negative value marks it as unknown.
  out.tm_isdst = -1;
  return true;
}

bool DateFromTm(const std::tm& f, DATE& out) {
  const long long y = 1900LL + f.tm_year;
  // The year range matches DateToTm. Second 60 is refused, so the time of day stays below a full
  // day.
  if (y < 100 || y > 9999 || f.tm_mon < 0 || f.tm_mon > 11 || f.tm_mday < 1 || f.tm_mday > 31 ||
      f.tm_hour < 0 || f.tm_hour > 23 || f.tm_min < 0 || f.tm_min > 59 || f.tm_sec < 0 ||
      f.tm_sec > 59)
    return false;
  const long long day = DaysFromCivil(y, static_cast<unsigned>(f.tm_mon + 1),
                                      static_cast<unsigned>(f.tm_mday)) - kDateEpoch;
  const double frac = (f.tm_hour * 3600 + f.tm_min * 60 + f.tm_sec) / 86400.0;
  // Before the epoch the time of day still counts forward: -1.25 is 29 Dec 1899 06:00.
  out = day >= 0 ? day + frac : day - frac;
  return true;
}

}  // namespace plat
