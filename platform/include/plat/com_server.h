// The server side of component objects: the object map of a server library,
// its class factories and lock count, the four standard entry points,
// registration from tables, and IDispatch from a per-class table.
//
// A server library declares its classes once:
//
//   HUBRIX_COM_SERVER(kClasses, &kTypeLib)   // the module's ServerModule
//   HUBRIX_COM_SERVER_EXPORTS()              // DllGetClassObject & co.
//
// and each class derives from Object<Self, Interfaces...> (or
// DispatchObject<...> for automation classes) and is `final`.
#pragma once
#include <atomic>
#include <cstddef>
#include <new>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "plat/com.h"
#include "plat/export.h"
#include "plat/module.h"

namespace plat::com {

// Creates a new object of one class and asks it for `iid`.
using CreatorFn = HRESULT (*)(REFIID iid, void** object);

// One class of the object map and its registration.
struct ClassEntry {
  const CLSID* clsid;
  const char* progId;                    // "Hubrix.SpectroInterface.1"
  const char* versionIndependentProgId;  // "Hubrix.SpectroInterface"
  const char* description;               // "SpectroInterface Class"
  CreatorFn create;
  const char* threadingModel = "Apartment";
  const char* curVer = nullptr;  // CurVer of the version-independent ProgID (the ProgID when null)
};

struct InterfaceEntry {
  const IID* iid;
  const char* name;  // "ISpectroInterface"
};

// The type library registration of a server.
struct TypeLibEntry {
  const GUID* libid;
  WORD major;
  WORD minor;
  LCID lcid;               // 0 for neutral
  const char* helpString;  // "Hubrix 1.0 Type Library"
  std::span<const InterfaceEntry> interfaces;
};

class ServerModule;

// The server module of the library this code is linked into; defined once
// per server library by HUBRIX_COM_SERVER.
__attribute__((visibility("hidden"))) ServerModule& ThisServer();

class PLAT_API ServerModule {
 public:
  ServerModule(HMODULE module, std::span<const ClassEntry> classes,
               const TypeLibEntry* typeLib = nullptr);
  ServerModule(const ServerModule&) = delete;
  ServerModule& operator=(const ServerModule&) = delete;

  // The lock count: every live object and every LockServer(TRUE).
  LONG Lock();
  LONG Unlock();
  LONG LockCount() const { return locks_.load(); }

  // S_OK when the lock count is 0, else S_FALSE.
  HRESULT CanUnloadNow() const;
  // A new class factory of the CLSID; CLASS_E_CLASSNOTAVAILABLE when not in the map.
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object);

  // Under HKEY_CLASSES_ROOT, for every class: the ProgID and the
  // version-independent ProgID (with CurVer) and the CLSID entry with ProgID,
  // VersionIndependentProgID, Programmable, InprocServer32 (this module's
  // full path, ThreadingModel) and TypeLib; then the type library.
  HRESULT RegisterServer(bool withTypeLib = true);
  // Removes the ProgID keys and the CLSID entries (the CLSID key stays), then
  // the type library's keys.
  HRESULT UnregisterServer(bool withTypeLib = true);
  // TypeLib\{libid}\<major.minor> (help string, FLAGS, HELPDIR, <lcid>\linux =
  // module path) and Interface\{iid} for each interface.
  HRESULT RegisterTypeLib();
  HRESULT UnregisterTypeLib();

  // The module's file, as registered under InprocServer32.
  std::string ModuleFile() const;
  std::span<const ClassEntry> Classes() const { return classes_; }

 private:
  HMODULE module_;
  std::span<const ClassEntry> classes_;
  const TypeLibEntry* typeLib_;
  std::atomic<LONG> locks_{0};
};

// ---------------------------------------------------------------- objects

// Base of an object class T (which must be `final`) with the interfaces it
// offers: reference count, QueryInterface over the list (IUnknown gives the
// first interface, IDispatch the first one derived from it), and a module
// lock for the object's lifetime.
template <class T, class... Itfs>
class Object : public Itfs... {
  static_assert(sizeof...(Itfs) > 0, "an object offers at least one interface");
  using First = std::tuple_element_t<0, std::tuple<Itfs...>>;

 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IUnknown::kIid) {
      *object = static_cast<IUnknown*>(static_cast<First*>(this));
    } else if (!((iid == Itfs::kIid ? (*object = static_cast<Itfs*>(this), true) : false) || ...)) {
      if (iid == IDispatch::kIid) FindDispatch<Itfs...>(object);
    }
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    static_assert(std::is_final_v<T>, "object classes are final");
    const ULONG left = --refs_;
    if (left == 0) delete static_cast<T*>(this);
    return left;
  }

 protected:
  Object() { ThisServer().Lock(); }
  ~Object() { ThisServer().Unlock(); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

 private:
  template <class I, class... Rest>
  void FindDispatch(void** object) {
    if constexpr (std::is_base_of_v<IDispatch, I>) {
      *object = static_cast<IDispatch*>(static_cast<I*>(this));
    } else if constexpr (sizeof...(Rest) > 0) {
      FindDispatch<Rest...>(object);
    }
  }

  std::atomic<ULONG> refs_{0};
};

// Creates an object of class T (calling its FinalConstruct() when it has one)
// and asks it for `iid`.
template <class T>
HRESULT CreateInstance(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  T* obj = new (std::nothrow) T();
  if (!obj) return E_OUTOFMEMORY;
  obj->AddRef();
  HRESULT hr = S_OK;
  if constexpr (requires { obj->FinalConstruct(); }) hr = obj->FinalConstruct();
  if (SUCCEEDED(hr)) hr = obj->QueryInterface(iid, object);
  obj->Release();
  return hr;
}

// An object-map entry for class T.
template <class T>
constexpr ClassEntry Class(const CLSID& clsid, const char* progId,
                           const char* versionIndependentProgId, const char* description,
                           const char* threadingModel = "Apartment",
                           const char* curVer = nullptr) {
  return ClassEntry{&clsid,           progId, versionIndependentProgId, description,
                    &CreateInstance<T>, threadingModel, curVer};
}

// ---------------------------------------------------------------- IDispatch from a table

enum class DispKind : WORD {
  Method = DISPATCH_METHOD,
  PropGet = DISPATCH_PROPERTYGET,
  PropPut = DISPATCH_PROPERTYPUT,
};

// One Invoke in progress.  Arguments are numbered in their natural order
// (DISPPARAMS holds them reversed).  A pointer parameter may be left out by
// the caller (it then receives null), and the last pointer parameter of a
// member receives the call's result when the caller passed one argument less.
class PLAT_API DispCall {
 public:
  enum class Source { Arg, Missing, Retval };

  DispCall(DISPPARAMS* params, VARIANT* result, DispKind kind, UINT* argErr);

  // Checks the named arguments (only the property-put value may be named).
  HRESULT CheckNamed() const;
  // Matches `n` parameters (isPointer[i]: out or in/out) to the arguments.
  HRESULT Bind(std::size_t n, const bool* isPointer);

  std::size_t Count() const { return count_; }
  // The argument at natural position i (null when left out).
  VARIANT* Arg(std::size_t i) const;
  Source SourceOf(std::size_t i) const;
  VARIANT* Result() const { return result_; }
  DispKind Kind() const { return kind_; }
  // Records a bad argument at natural position i in argErr.
  void SetArgErr(std::size_t i) const;
  // The member itself is being called (its failures are the member's own).
  void MemberCalled() { memberCalled_ = true; }
  // Ends the call: a failure of the member becomes DISP_E_EXCEPTION with the
  // thread's error object's texts in `excepInfo` when the caller gave one;
  // failures of the argument handling are returned as they are.
  HRESULT Finish(HRESULT hr, EXCEPINFO* excepInfo) const;

 private:
  DISPPARAMS* params_;
  VARIANT* result_;
  DispKind kind_;
  UINT* argErr_;
  std::size_t count_;
  std::size_t bound_ = 0;
  bool retval_ = false;
  bool memberCalled_ = false;
};

// The value of one parameter during a table call: converted from the
// argument (by value), or a pointer to the caller's variable or to a
// converted copy that is written back afterwards (by reference).
class PLAT_API DispArg {
 public:
  DispArg();
  ~DispArg();
  DispArg(const DispArg&) = delete;
  DispArg& operator=(const DispArg&) = delete;

  // A by-value parameter of type `vt` (VT_VARIANT: the argument as it is).
  HRESULT LoadValue(const DispCall& call, std::size_t i, VARTYPE vt);
  // A pointer parameter to a `vt` (VT_VARIANT: VARIANT*; VT_ARRAY|VT_R8:
  // SAFEARRAY**).  A `double*` also takes an array of doubles: it then points
  // at the array's data.
  HRESULT LoadPointer(const DispCall& call, std::size_t i, VARTYPE vt);
  // Writes a converted copy back to the caller's reference, or the result.
  HRESULT Store(const DispCall& call, std::size_t i, bool succeeded);

  // The by-value storage (the union of the VARIANT, or the VARIANT itself).
  void* Value() { return vt_ == VT_VARIANT ? static_cast<void*>(&tmp_) : &tmp_.lVal; }
  void* Pointer() const { return ptr_; }

 private:
  enum class Mode { None, Value, Direct, Copy, Retval };
  VARIANT tmp_;
  VARTYPE vt_ = VT_EMPTY;
  void* ptr_ = nullptr;
  Mode mode_ = Mode::None;
};

// Whether a name given to GetIDsOfNames is `name` (without case).
PLAT_API bool DispNameEquals(LPCOLESTR given, const char* name);

// GetIDsOfNames over a table of members: the first name is found without
// case (`nameAndId(member)` gives the member's name and DISPID), parameter
// names are not known.
template <class Members, class NameAndId>
HRESULT LookUpDispIds(const Members& members, NameAndId nameAndId, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  if (count == 0) return S_OK;
  HRESULT hr = S_OK;
  ids[0] = DISPID_UNKNOWN;
  for (const auto& member : members) {
    const auto [name, id] = nameAndId(member);
    if (DispNameEquals(names[0], name)) {
      ids[0] = id;
      break;
    }
  }
  if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

namespace detail {
template <class V>
struct DispVt;
template <> struct DispVt<SHORT> { static constexpr VARTYPE vt = VT_I2; };
template <> struct DispVt<LONG> { static constexpr VARTYPE vt = VT_I4; };
template <> struct DispVt<float> { static constexpr VARTYPE vt = VT_R4; };
template <> struct DispVt<double> { static constexpr VARTYPE vt = VT_R8; };
template <> struct DispVt<VARIANT_BOOL> { static constexpr VARTYPE vt = VT_BOOL; };
template <> struct DispVt<BSTR> { static constexpr VARTYPE vt = VT_BSTR; };
template <> struct DispVt<IDispatch*> { static constexpr VARTYPE vt = VT_DISPATCH; };
template <> struct DispVt<IUnknown*> { static constexpr VARTYPE vt = VT_UNKNOWN; };
template <> struct DispVt<SAFEARRAY*> { static constexpr VARTYPE vt = VT_ARRAY | VT_R8; };
template <> struct DispVt<VARIANT> { static constexpr VARTYPE vt = VT_VARIANT; };

template <class P>
struct DispParam {
  static constexpr bool kPointer = false;
  static HRESULT Load(DispArg& a, const DispCall& c, std::size_t i) {
    return a.LoadValue(c, i, DispVt<std::remove_cv_t<P>>::vt);
  }
  static P Get(DispArg& a) { return *static_cast<std::remove_cv_t<P>*>(a.Value()); }
};
template <class V>
struct DispParam<V*> {
  static constexpr bool kPointer = true;
  static HRESULT Load(DispArg& a, const DispCall& c, std::size_t i) {
    return a.LoadPointer(c, i, DispVt<V>::vt);
  }
  static V* Get(DispArg& a) { return static_cast<V*>(a.Pointer()); }
};

// Interface pointers, BSTR and arrays are passed by value although they are pointers.
#define HUBRIX_DISP_BY_VALUE(T)                                               \
  template <>                                                                 \
  struct DispParam<T> {                                                       \
    static constexpr bool kPointer = false;                                   \
    static HRESULT Load(DispArg& a, const DispCall& c, std::size_t i) {       \
      return a.LoadValue(c, i, DispVt<T>::vt);                                \
    }                                                                         \
    static T Get(DispArg& a) { return *static_cast<T*>(a.Value()); }         \
  };
HUBRIX_DISP_BY_VALUE(BSTR)
HUBRIX_DISP_BY_VALUE(IDispatch*)
HUBRIX_DISP_BY_VALUE(IUnknown*)
HUBRIX_DISP_BY_VALUE(SAFEARRAY*)
#undef HUBRIX_DISP_BY_VALUE

template <class M>
struct Member;
template <class C, class... P>
struct Member<HRESULT (C::*)(P...)> {
  using Class = C;
  static constexpr std::size_t kCount = sizeof...(P);
  template <auto M, std::size_t... I>
  static HRESULT Invoke(C& self, DispCall& call, std::index_sequence<I...>) {
    constexpr bool isPointer[sizeof...(P) + 1] = {DispParam<P>::kPointer..., false};
    HRESULT hr = call.Bind(sizeof...(P), isPointer);
    if (FAILED(hr)) return hr;
    DispArg args[sizeof...(P) + 1];
    std::size_t bad = 0;
    (void)bad;
    ((SUCCEEDED(hr) ? (hr = DispParam<P>::Load(args[I], call, I), bad = I, 0) : 0), ...);
    if (FAILED(hr)) {
      call.SetArgErr(bad);
      return hr;
    }
    call.MemberCalled();
    hr = (self.*M)(DispParam<P>::Get(args[I])...);
    HRESULT hs = S_OK;
    ((hs = SUCCEEDED(hs) ? args[I].Store(call, I, SUCCEEDED(hr)) : hs), ...);
    return FAILED(hr) ? hr : hs;
  }
};
}  // namespace detail

// One member of an automation class's table.  `invoke` may be any function;
// Method/PropGet/PropPut build it from a member function.
template <class T>
struct DispEntry {
  const char* name;
  DISPID id;
  DispKind kind;
  HRESULT (*invoke)(T& self, DispCall& call);
};

// The invoker of a member function HRESULT (T::*)(P...): parameters of types
// SHORT, LONG, float, double, VARIANT_BOOL, BSTR, IDispatch*, IUnknown*,
// SAFEARRAY*, VARIANT, and pointers to them (out or in/out).
template <auto M>
HRESULT InvokeMember(typename detail::Member<decltype(M)>::Class& self, DispCall& call) {
  using Traits = detail::Member<decltype(M)>;
  return Traits::template Invoke<M>(self, call, std::make_index_sequence<Traits::kCount>());
}

template <auto M>
constexpr auto Method(const char* name, DISPID id) {
  return DispEntry<typename detail::Member<decltype(M)>::Class>{name, id, DispKind::Method,
                                                                &InvokeMember<M>};
}
template <auto M>
constexpr auto PropGet(const char* name, DISPID id) {
  return DispEntry<typename detail::Member<decltype(M)>::Class>{name, id, DispKind::PropGet,
                                                                &InvokeMember<M>};
}
template <auto M>
constexpr auto PropPut(const char* name, DISPID id) {
  return DispEntry<typename detail::Member<decltype(M)>::Class>{name, id, DispKind::PropPut,
                                                                &InvokeMember<M>};
}

// An Object whose IDispatch (for every dual interface it offers) answers from
// T's table: static std::span<const DispEntry<T>> DispatchTable().
// GetIDsOfNames compares names without case; Invoke converts the arguments.
template <class T, class... Itfs>
class DispatchObject : public Object<T, Itfs...> {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return index != 0 ? DISP_E_BADINDEX : E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return LookUpDispIds(
        T::DispatchTable(), [](const auto& e) { return std::pair<const char*, DISPID>(e.name, e.id); }, names,
        count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override {
    const DispEntry<T>* entry = nullptr;
    const WORD want = (flags & DISPATCH_PROPERTYPUTREF) ? WORD{DISPATCH_PROPERTYPUT} : flags;
    for (const auto& e : T::DispatchTable()) {
      if (e.id == id && (static_cast<WORD>(e.kind) & want)) {
        entry = &e;
        break;
      }
    }
    if (!entry) return DISP_E_MEMBERNOTFOUND;
    if (result && entry->kind == DispKind::PropPut) result = nullptr;
    // No C++ exception leaves Invoke: it becomes the member's failure.
    try {
      DispCall call(params, result, entry->kind, argErr);
      HRESULT hr = call.CheckNamed();
      if (FAILED(hr)) return hr;
      try {
        hr = entry->invoke(*static_cast<T*>(this), call);
      } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
      } catch (...) {
        hr = E_UNEXPECTED;
      }
      return call.Finish(hr, excepInfo);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
};

// Runs an entry point: a C++ exception becomes E_OUTOFMEMORY (allocation)
// or E_UNEXPECTED.
template <class Fn>
HRESULT GuardedEntry(Fn&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace plat::com

// The ServerModule of this library: its object map and type library.
#define HUBRIX_COM_SERVER(classes, typeLib)                                            \
  plat::com::ServerModule& plat::com::ThisServer() {                                   \
    static plat::com::ServerModule module_(&plat::ThisModule(), (classes), (typeLib)); \
    return module_;                                                                    \
  }

// The four standard entry points of a server library, from its ServerModule.
// No C++ exception leaves them: it becomes E_OUTOFMEMORY or E_UNEXPECTED.
#define HUBRIX_COM_SERVER_EXPORTS()                                                     \
  HUBRIX_EXPORT plat::HRESULT DllGetClassObject(const plat::CLSID& clsid,               \
                                                const plat::IID& iid, void** object) {  \
    return plat::com::GuardedEntry(                                                     \
        [&] { return plat::com::ThisServer().GetClassObject(clsid, iid, object); });    \
  }                                                                                     \
  HUBRIX_EXPORT plat::HRESULT DllCanUnloadNow() {                                       \
    return plat::com::GuardedEntry([] { return plat::com::ThisServer().CanUnloadNow(); }); \
  }                                                                                     \
  HUBRIX_EXPORT plat::HRESULT DllRegisterServer() {                                     \
    return plat::com::GuardedEntry([] { return plat::com::ThisServer().RegisterServer(); }); \
  }                                                                                     \
  HUBRIX_EXPORT plat::HRESULT DllUnregisterServer() {                                   \
    return plat::com::GuardedEntry(                                                     \
        [] { return plat::com::ThisServer().UnregisterServer(); });                     \
  }
