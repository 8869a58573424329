// Type information of the manager's automation server: ITypeInfo and
// ITypeLib with their records, as a client of the objects' IDispatch sees
// them.  The virtual functions stand in the standard slot order; the records
// keep the standard field order.  An object's GetTypeInfo(0) gives the
// ITypeInfo of its dispatch interface; its GetContainingTypeLib gives the
// library (the seven coclasses and their interfaces).
#pragma once
#include <cstdint>

#include <plat/com.h>

namespace plat {

using MEMBERID = DISPID;
using HREFTYPE = DWORD;
// Passed to GetDocumentation in place of a member's id, this asks for the name and text of the
// type itself.
constexpr MEMBERID MEMBERID_NIL = -1;

enum TYPEKIND : int {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
};
enum FUNCKIND : int { FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL = 1, FUNC_NONVIRTUAL = 2, FUNC_STATIC = 3, FUNC_DISPATCH = 4 };
// Each kind is a single bit, so Invoke's flags can carry more than one: 1 | 2 = 3 accepts a method
// or a property read. The get and the put of one property share a MEMBERID, so a FUNCDESC is
// identified by memid and invkind together.
enum INVOKEKIND : int {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8,
};
enum CALLCONV : int { CC_STDCALL = 4 };
enum SYSKIND : int { SYS_WIN16 = 0, SYS_WIN32 = 1 };

// Bits that combine: a parameter that gives the method's result carries PARAMFLAG_FOUT |
// PARAMFLAG_FRETVAL, 2 | 8 = 10.
enum : USHORT {
  PARAMFLAG_NONE = 0,
  PARAMFLAG_FIN = 1,
  PARAMFLAG_FOUT = 2,
  PARAMFLAG_FLCID = 4,
  PARAMFLAG_FRETVAL = 8,
};
enum : WORD {
  TYPEFLAG_FAPPOBJECT = 0x1,
  TYPEFLAG_FCANCREATE = 0x2,
  TYPEFLAG_FDUAL = 0x40,
  TYPEFLAG_FOLEAUTOMATION = 0x100,
  TYPEFLAG_FDISPATCHABLE = 0x1000,
};
enum : int { IMPLTYPEFLAG_FDEFAULT = 0x1 };
// These codes describe types in a TYPEDESC; they are not tags for a value held in a VARIANT.
constexpr VARTYPE VT_VOID = 24;
constexpr VARTYPE VT_HRESULT = 25;
constexpr VARTYPE VT_PTR = 26;
constexpr VARTYPE VT_SAFEARRAY = 27;
constexpr VARTYPE VT_USERDEFINED = 29;

// vt decides which union member may be read, so test it first; for a plain type such as VT_BSTR
// neither member means anything. Descriptions nest: a BSTR* is VT_PTR, and its lptdesc leads to a
// second TYPEDESC whose vt is VT_BSTR.
struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;  // VT_PTR, VT_SAFEARRAY: what it points at / holds
    HREFTYPE hreftype;  // VT_USERDEFINED
  };
  VARTYPE vt;
};
struct PARAMDESC {
  void* pparamdescex;  // no default values
  USHORT wParamFlags;
};
struct IDLDESC {
  std::uintptr_t dwReserved;
  USHORT wIDLFlags;
};
// Both union members begin with a pointer-sized field followed by a USHORT, so wIDLFlags and
// wParamFlags lie at the same place.
struct ELEMDESC {
  TYPEDESC tdesc;
  union {
    IDLDESC idldesc;
    PARAMDESC paramdesc;
  };
};
// lprgelemdescParam points at cParams elements, while the return type stands apart in
// elemdescFunc. oVft is a byte offset into the virtual table, not a slot number: with 8-byte
// pointers, slot 7 is at 56.
struct FUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  SHORT cParams;
  SHORT cParamsOpt;
  SHORT oVft;
  SHORT cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
};
struct VARDESC;  // the library's types hold no variables
// The counts bound the indexes of the ITypeInfo calls: GetFuncDesc takes 0 to cFuncs - 1, and
// GetRefTypeOfImplType takes 0 to cImplTypes - 1.
struct TYPEATTR {
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  TYPEDESC tdescAlias;
  IDLDESC idldescType;
};
struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};

class ITypeComp;  // not provided: GetTypeComp answers E_NOTIMPL
class ITypeLib;

// A record obtained from GetTypeAttr, GetFuncDesc or GetVarDesc stays the object's to free: hand
// it back to the matching Release function of the same object. Interface pointers given out carry
// a reference that the caller releases.
class ITypeInfo : public IUnknown {
 public:
  static constexpr IID kIid = MakeGuid("{00020401-0000-0000-C000-000000000046}");
  virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
  virtual HRESULT GetTypeComp(ITypeComp** comp) = 0;
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
  virtual HRESULT GetVarDesc(UINT index, VARDESC** desc) = 0;
  // The member's own name comes first and its parameters' names follow; count tells how many
  // entries were filled, and the caller frees each of those strings.
  virtual HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) = 0;
  // The handle has meaning just for the ITypeInfo that gave it, so pass it to GetRefTypeInfo of
  // that same object.
  virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) = 0;
  virtual HRESULT GetImplTypeFlags(UINT index, int* flags) = 0;
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
  virtual HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excepInfo, UINT* argErr) = 0;
  virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) = 0;
  virtual HRESULT GetDllEntry(MEMBERID id, INVOKEKIND kind, BSTR* dll, BSTR* name, WORD* ordinal) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
  virtual HRESULT AddressOfMember(MEMBERID id, INVOKEKIND kind, void** address) = 0;
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT GetMops(MEMBERID id, BSTR* mops) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
  virtual void ReleaseVarDesc(VARDESC* desc) = 0;

 protected:
  // Protected, so code that holds an interface pointer cannot delete it and must call Release. Not
  // virtual, because a virtual destructor would add entries to the table and break the slot order.
  ~ITypeInfo() = default;
};

class ITypeLib : public IUnknown {
 public:
  static constexpr IID kIid = MakeGuid("{00020402-0000-0000-C000-000000000046}");
  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
  virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR** attr) = 0;
  virtual HRESULT GetTypeComp(ITypeComp** comp) = 0;
  // Index -1 asks for the documentation of the library itself instead of one of its types.
  virtual HRESULT GetDocumentation(int index, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) = 0;
  virtual HRESULT IsName(LPOLESTR name, ULONG hash, BOOL* found) = 0;
  // found works both ways: on entry the room in infos and ids, on return the number of matches
  // stored.
  virtual HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* ids, USHORT* found) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;

 protected:
  ~ITypeLib() = default;
};

constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHresult(0x8002802Bu);

}  // namespace plat
