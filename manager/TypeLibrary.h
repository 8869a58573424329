// The type information of the manager's automation objects, made from the
// same tables their IDispatch answers from.
//
// Each automation class keeps one table of typed entries:
//
//   static std::span<const TypedEntry<C>> TypeTable() {
//     static constexpr TypedEntry<C> kTable[] = {typed::Method<&C::Load>("Load", 1), ...};
//     return kTable;
//   }
//
// and derives from TypedDispatchObject<C, Interface>: its dispatch table is
// made from that table, its GetTypeInfoCount is 1 and GetTypeInfo(0) gives
// the ITypeInfo of the interface.  A member's parameters (count, types, in
// or in/out) are read from the C++ member function the table calls, so the
// type information cannot differ from what Invoke takes.
#pragma once
#include <plat/com.h>
#include <plat/com_server.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "hubrix/TypeInfo.h"

namespace hubrix {

// One parameter as the type library declares it.
struct TypeParam {
  plat::VARTYPE vt;      // VT_BYREF | the pointee's type for a pointer
  plat::USHORT flags;    // PARAMFLAG_FIN, PARAMFLAG_FOUT
};

using ParamsFn = std::span<const TypeParam> (*)();

template <class T>
struct TypedEntry {
  plat::com::DispEntry<T> entry;
  ParamsFn params;
};

namespace typed {

// A parameter's type as the dispatch table converts it; a function address
// handed over as a number (a callback) is a VT_I4.
template <class V>
constexpr plat::VARTYPE VtOf() {
  if constexpr (std::is_same_v<V, std::intptr_t>) {
    return plat::VT_I4;
  } else {
    return plat::com::detail::DispVt<V>::vt;
  }
}

// In/out exactly where Invoke passes a pointer.
template <class P>
constexpr TypeParam ParamOf() {
  using V = std::remove_cv_t<P>;
  if constexpr (plat::com::detail::DispParam<V>::kPointer) {
    return TypeParam{static_cast<plat::VARTYPE>(plat::VT_BYREF | VtOf<std::remove_cv_t<std::remove_pointer_t<V>>>()),
                     static_cast<plat::USHORT>(plat::PARAMFLAG_FIN | plat::PARAMFLAG_FOUT)};
  } else {
    return TypeParam{VtOf<V>(), plat::PARAMFLAG_FIN};
  }
}

template <class M>
struct Signature;
template <class C, class... P>
struct Signature<plat::HRESULT (C::*)(P...)> {
  static std::span<const TypeParam> Params() {
    static constexpr TypeParam kParams[sizeof...(P) + 1] = {ParamOf<P>()..., TypeParam{0, 0}};
    return {kParams, sizeof...(P)};
  }
};

template <auto M>
std::span<const TypeParam> ParamsOf() {
  return Signature<decltype(M)>::Params();
}

template <auto M>
using ClassOf = typename plat::com::detail::Member<decltype(M)>::Class;

template <auto M>
constexpr TypedEntry<ClassOf<M>> Method(const char* name, plat::DISPID id) {
  return {plat::com::Method<M>(name, id), &ParamsOf<M>};
}
template <auto M>
constexpr TypedEntry<ClassOf<M>> PropGet(const char* name, plat::DISPID id) {
  return {plat::com::PropGet<M>(name, id), &ParamsOf<M>};
}
template <auto M>
constexpr TypedEntry<ClassOf<M>> PropPut(const char* name, plat::DISPID id) {
  return {plat::com::PropPut<M>(name, id), &ParamsOf<M>};
}
// A member answered by `invoke` whatever it is given, declared with the
// parameters of the member function M.
template <auto M>
constexpr TypedEntry<ClassOf<M>> Declared(const char* name, plat::DISPID id, plat::com::DispKind kind,
                                          plat::HRESULT (*invoke)(ClassOf<M>&, plat::com::DispCall&)) {
  return {plat::com::DispEntry<ClassOf<M>>{name, id, kind, invoke}, &ParamsOf<M>};
}

}  // namespace typed

// The dispatch table of T from its typed table (made once).
template <class T>
std::span<const plat::com::DispEntry<T>> DispEntries(std::span<const TypedEntry<T>> typed) {
  static const std::vector<plat::com::DispEntry<T>> entries = [typed] {
    std::vector<plat::com::DispEntry<T>> out;
    out.reserve(typed.size());
    for (const TypedEntry<T>& e : typed) out.push_back(e.entry);
    return out;
  }();
  return entries;
}

// One member of an interface in the type library.
struct TypeMember {
  std::string name;
  plat::DISPID id;
  plat::INVOKEKIND kind;
  std::vector<TypeParam> params;
};

// One dual interface and the coclass whose default interface it is.
struct InterfaceType {
  const plat::IID* iid;
  std::string name;  // "ISpectroInterface"
  std::vector<TypeMember> members;
};

template <class T>
std::vector<TypeMember> DescribeMembers() {
  std::vector<TypeMember> members;
  for (const TypedEntry<T>& e : T::TypeTable()) {
    const std::span<const TypeParam> params = e.params();
    members.push_back(TypeMember{e.entry.name, e.entry.id, static_cast<plat::INVOKEKIND>(e.entry.kind),
                                 std::vector<TypeParam>(params.begin(), params.end())});
  }
  return members;
}

// The ITypeInfo of the library's interface `iid`; TYPE_E_ELEMENTNOTFOUND
// for an interface the library does not hold.
plat::HRESULT GetInterfaceTypeInfo(const plat::IID& iid, plat::ITypeInfo** info);
// The library itself (a new reference).
plat::HRESULT GetHubrixTypeLib(plat::ITypeLib** lib);

// A DispatchObject whose type information is its interface's.
template <class T, class Itf, class... More>
class TypedDispatchObject : public plat::com::DispatchObject<T, Itf, More...> {
 public:
  static std::span<const plat::com::DispEntry<T>> DispatchTable() { return DispEntries(T::TypeTable()); }
  plat::HRESULT GetTypeInfoCount(plat::UINT* count) override {
    if (!count) return plat::E_POINTER;
    *count = 1;
    return plat::S_OK;
  }
  plat::HRESULT GetTypeInfo(plat::UINT index, plat::LCID, plat::ITypeInfo** info) override {
    if (!info) return plat::E_POINTER;
    *info = nullptr;
    if (index != 0) return plat::DISP_E_BADINDEX;
    return GetInterfaceTypeInfo(Itf::kIid, info);
  }
};

}  // namespace hubrix
