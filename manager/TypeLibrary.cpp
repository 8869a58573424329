/*
 * Builds in memory the type library that automation clients browse, from the member tables the
 * objects dispatch with, so no separate library file has to be kept in step. GetInterfaceTypeInfo
 * and GetHubrixTypeLib are the ways in; the first use of Library() constructs a CLibrary, which
 * makes one interface description and one coclass description per class entry. Type descriptions
 * find each other through HREFTYPE numbers that are indexes into that library, apart from the
 * special number for IDispatch. These objects are static: their reference counts only hold the
 * module, and the tables do not change after construction.
 */
#include "TypeLibrary.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Objects.h"
#include "hubrix/HubrixLib.h"

namespace hubrix {
namespace {

using namespace plat;

// Three entries of IUnknown and four of IDispatch come first, so an interface's own member 0 sits
// at slot 7, which is byte offset 56 with 8-byte pointers.
constexpr WORD kDispatchSlots = 7;  // IUnknown's and IDispatch's
// IDispatch::Invoke reserves its second argument and expects the null IID there.
constexpr GUID kNullIid{};
// The reference by which every interface names its base, IDispatch (the
// library's own types are referred to by their index).
constexpr HREFTYPE kDispatchRef = 0xFFFFFFF0u;

// Skips a null out pointer, which lets the documentation methods treat their outputs as optional.
// Each call allocates a new BSTR that the client has to free.
void PutBstr(BSTR* out, const std::string& text) {
  if (out) *out = BstrFromAnsi(text);
}

// A FUNCDESC with its parameters and their types in one block (freed by
// ReleaseFuncDesc).
FUNCDESC* MakeFuncDesc(const TypeMember& m, SHORT slot) {
  // The block holds the FUNCDESC, then n + 1 ELEMDESCs, then two TYPEDESCs for each of those. With
  // n = 2 that is 3 and 6. The spare element means the arrays have room even for a member without
  // parameters.
  const std::size_t n = m.params.size();
  const std::size_t bytes = sizeof(FUNCDESC) + (n + 1) * sizeof(ELEMDESC) + 2 * (n + 1) * sizeof(TYPEDESC);
  // Raw memory, because one release must free everything: ReleaseFuncDesc hands the same address
  // to the matching operator delete. The structures inside are plain data and need no destructors.
  auto* raw = static_cast<unsigned char*>(::operator new(bytes));
  // Fields not assigned below, such as the optional-parameter count and the function flags, must
  // read as zero or null.
  std::memset(raw, 0, bytes);
  auto* desc = reinterpret_cast<FUNCDESC*>(raw);
  auto* params = reinterpret_cast<ELEMDESC*>(raw + sizeof(FUNCDESC));
  auto* inner = reinterpret_cast<TYPEDESC*>(raw + sizeof(FUNCDESC) + (n + 1) * sizeof(ELEMDESC));
  for (std::size_t i = 0; i < n; ++i) {
    const TypeParam& p = m.params[i];
    // Each parameter owns two nested descriptions, enough for the deepest case. VT_BYREF |
    // VT_ARRAY | VT_R8 becomes VT_PTR in the parameter, pointing to VT_SAFEARRAY in middle,
    // pointing to VT_R8 in leaf.
    TYPEDESC* leaf = &inner[2 * i];
    TYPEDESC* middle = &inner[2 * i + 1];
    // Strips the modifier bits: VT_BYREF | VT_I4 is 0x4003, and masking leaves 3, VT_I4.
    const VARTYPE base = p.vt & VT_TYPEMASK;
    // An array is a SAFEARRAY of its element type; a reference a pointer
    // to the type.
    TYPEDESC value{};
    if (p.vt & VT_ARRAY) {
      leaf->vt = base;
      value.vt = VT_SAFEARRAY;
      value.lptdesc = leaf;
    } else {
      value.vt = base;
    }
    // The pointee's description has to be copied into the block, since value is a local that ends
    // with this pass of the loop while lptdesc is read by the client later.
    if (p.vt & VT_BYREF) {
      *middle = value;
      params[i].tdesc.vt = VT_PTR;
      params[i].tdesc.lptdesc = middle;
    } else {
      params[i].tdesc = value;
    }
    params[i].paramdesc.wParamFlags = p.flags;
  }
  desc->memid = m.id;
  // Null for a member without parameters, so that no client follows a pointer to the spare
  // element.
  desc->lprgelemdescParam = n > 0 ? params : nullptr;
  desc->funckind = FUNC_DISPATCH;
  desc->invkind = m.kind;
  desc->callconv = CC_STDCALL;
  desc->cParams = static_cast<SHORT>(n);
  // A byte offset, not a slot number: slot 8 gives 64 with 8-byte pointers and 32 with 4-byte
  // ones.
  desc->oVft = static_cast<SHORT>(slot * static_cast<SHORT>(sizeof(void*)));
  desc->elemdescFunc.tdesc.vt = VT_HRESULT;
  return desc;
}

// Declared ahead because the type descriptions refer to the library that contains them, while
// CLibrary in turn needs their complete types.
class CLibrary;
CLibrary& Library();
ITypeInfo* DispatchTypeInfo();

// The library's objects live as long as the module; each reference held by
// a client keeps the module loaded.
template <class Itf>
class CStaticObject : public Itf {
 public:
  // Answers to IUnknown and to the one interface Itf. The out pointer is cleared first, so a
  // refused request leaves null.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IUnknown::kIid && iid != Itf::kIid) return E_NOINTERFACE;
    *object = static_cast<Itf*>(this);
    AddRef();
    return S_OK;
  }
  // Counts on the module's server and not on this object, so the number returned says nothing
  // about how many references this object has.
  ULONG AddRef() override { return static_cast<ULONG>(com::ThisServer().Lock()); }
  // Never deletes the object; it just gives back the hold on the module. An extra Release would
  // therefore release a hold that belongs to another object.
  ULONG Release() override { return static_cast<ULONG>(com::ThisServer().Unlock()); }
};

// Answers for a type that has no members, variables or base. The derived types override the
// questions to which they have an answer, and OneImplType serves both questions about implemented
// types.
class CTypeInfoBase : public CStaticObject<ITypeInfo> {
 public:
  CTypeInfoBase(UINT index, std::string name, std::string doc) : index_(index), name_(std::move(name)), doc_(std::move(doc)) {}
  virtual ~CTypeInfoBase() = default;

  // Outputs are cleared even when the answer is a failure, here and in the methods below, so a
  // client that releases them unconditionally meets null.
  HRESULT GetTypeComp(ITypeComp** comp) override {
    if (comp) *comp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetVarDesc(UINT, VARDESC** desc) override {
    if (desc) *desc = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR* dll, BSTR* name, WORD* ordinal) override {
    if (dll) *dll = nullptr;
    if (name) *name = nullptr;
    if (ordinal) *ordinal = 0;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void** address) override {
    if (address) *address = nullptr;
    return E_NOTIMPL;
  }
  // Success with a null string means that the member has no marshalling information.
  HRESULT GetMops(MEMBERID, BSTR* mops) override {
    if (mops) *mops = nullptr;
    return S_OK;
  }
  HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override;
  // A type of no members of its own and no base (an interface tells its
  // members and base itself).
  HRESULT GetFuncDesc(UINT, FUNCDESC** desc) override {
    if (desc) *desc = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetNames(MEMBERID, BSTR*, UINT, UINT* count) override {
    if (count) *count = 0;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(void*, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  // MEMBERID_NIL asks about the type itself, the one thing known at this level; another id would
  // name a member.
  HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
    if (helpContext) *helpContext = 0;
    if (helpFile) *helpFile = nullptr;
    if (id != MEMBERID_NIL) return TYPE_E_ELEMENTNOTFOUND;
    PutBstr(name, name_);
    PutBstr(doc, doc_);
    return S_OK;
  }
  // A type here implements at most one other, so just index 0 can succeed. The index is tested
  // first, and OneImplType then fills the reference; its flags are discarded.
  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override {
    if (!ref) return E_POINTER;
    *ref = 0;
    int flags = 0;
    return index == 0 && OneImplType(*ref, flags) ? S_OK : TYPE_E_ELEMENTNOTFOUND;
  }
  // The counterpart of GetRefTypeOfImplType: the same query, keeping the flags and discarding the
  // reference.
  HRESULT GetImplTypeFlags(UINT index, int* flags) override {
    if (!flags) return E_POINTER;
    *flags = 0;
    HREFTYPE ref = 0;
    return index == 0 && OneImplType(ref, *flags) ? S_OK : TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetRefTypeInfo(HREFTYPE, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT CreateInstance(IUnknown*, REFIID, void** object) override {
    if (object) *object = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  // Pairs with the new in NewAttr; a client must return the structure here and not free it itself.
  void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
  void ReleaseFuncDesc(FUNCDESC* desc) override { ::operator delete(desc); }
  // Nothing to free, as GetVarDesc hands out no description.
  void ReleaseVarDesc(VARDESC*) override {}

  const std::string& Name() const { return name_; }
  const std::string& Doc() const { return doc_; }
  virtual TYPEKIND Kind() const = 0;
  virtual const GUID& Guid() const = 0;
  // The one type this one implements (an interface's base, a coclass's
  // interface) and its flags; false when it implements none.
  virtual bool OneImplType(HREFTYPE&, int&) const { return false; }

 protected:
  // Shared by the three kinds of type. The table size covers the seven IDispatch entries whatever
  // the kind; an interface's own members are counted in cFuncs instead.
  TYPEATTR* NewAttr(TYPEKIND kind, WORD funcs, WORD implTypes, WORD flags) const {
    // The braces zero the fields not set below, among them the variable count and the instance
    // size.
    auto* attr = new TYPEATTR{};
    attr->guid = Guid();
    attr->lcid = 0;
    attr->memidConstructor = MEMBERID_NIL;
    attr->memidDestructor = MEMBERID_NIL;
    attr->typekind = kind;
    attr->cFuncs = funcs;
    attr->cImplTypes = implTypes;
    attr->cbSizeVft = static_cast<WORD>(kDispatchSlots * sizeof(void*));
    attr->cbAlignment = static_cast<WORD>(alignof(void*));
    attr->wTypeFlags = flags;
    attr->wMajorVerNum = 1;
    attr->wMinorVerNum = 0;
    return attr;
  }

  // The position in the library's list, which GetContainingTypeLib reports to clients.
  UINT index_;
  std::string name_;
  std::string doc_;
};

// A dual interface, seen through its dispatch side.
class CInterfaceTypeInfo final : public CTypeInfoBase {
 public:
  // The base class is initialised before type_, so both uses of type.name happen before the move
  // empties it. ISpectroSelect gets the description "ISpectroSelect Interface".
  explicit CInterfaceTypeInfo(UINT index, InterfaceType type)
      : CTypeInfoBase(index, type.name, type.name + " Interface"), type_(std::move(type)) {}

  TYPEKIND Kind() const override { return TKIND_DISPATCH; }
  const GUID& Guid() const override { return *type_.iid; }
  const std::vector<TypeMember>& Members() const { return type_.members; }

  // The function count leaves out the inherited IDispatch methods, so valid arguments for
  // GetFuncDesc run from 0 to cFuncs - 1.
  HRESULT GetTypeAttr(TYPEATTR** attr) override {
    if (!attr) return E_POINTER;
    // One implemented type: the base, IDispatch.
    *attr = NewAttr(TKIND_DISPATCH, static_cast<WORD>(type_.members.size()), 1,
                    TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FOLEAUTOMATION);
    return S_OK;
  }
  // Takes a position, not a DISPID. For ISpectroSelect, index 1 is LoadDefault with DISPID 2,
  // described at slot 7 + 1 = 8.
  HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override {
    if (!desc) return E_POINTER;
    *desc = nullptr;
    if (index >= type_.members.size()) return TYPE_E_ELEMENTNOTFOUND;
    *desc = MakeFuncDesc(type_.members[index], static_cast<SHORT>(kDispatchSlots + index));
    return S_OK;
  }
  // The first member with the id answers; a property's get and put share one. With room for no
  // names the call still succeeds and reports a count of 0.
  HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) override {
    if (!names || !count) return E_POINTER;
    *count = 0;
    for (const TypeMember& m : type_.members) {
      if (m.id != id) continue;
      // Parameters have no names of their own here.
      if (maxNames > 0) {
        names[0] = BstrFromAnsi(m.name);
        *count = 1;
      }
      return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  bool OneImplType(HREFTYPE& ref, int& flags) const override {
    ref = kDispatchRef;
    flags = 0;
    return true;
  }
  // As the objects' own GetIDsOfNames: names without case, parameters
  // unknown.
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
    // The name pointers handed over stay valid because type_ is not changed after construction.
    return com::LookUpDispIds(
        type_.members, [](const TypeMember& m) { return std::pair<const char*, DISPID>(m.name.c_str(), m.id); },
        names, count, ids);
  }
  // Through the instance's own IDispatch (the instance is a pointer to
  // this interface).
  HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override {
    if (!instance) return E_INVALIDARG;
    bool known = false;
    // The member must match in both id and kind of call. Flags 3 (method or property get) accept a
    // method, whose bit is 1, whereas flags 4 (property put) on LoadDefault are refused before the
    // instance is touched.
    for (const TypeMember& m : type_.members) known = known || (m.id == id && (static_cast<WORD>(m.kind) & flags));
    if (!known) return DISP_E_MEMBERNOTFOUND;
    // The cast from void* adjusts nothing, so the caller must pass exactly the interface pointer,
    // not the address of the implementing object or of another of its bases.
    auto* dispatch = static_cast<IDispatch*>(instance);
    return dispatch->Invoke(id, kNullIid, 0, flags, params, result, excepInfo, argErr);
  }
  // Unlike the base version this also knows members. They have a name but no description, hence
  // the null doc.
  HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
    if (helpContext) *helpContext = 0;
    if (helpFile) *helpFile = nullptr;
    if (id == MEMBERID_NIL) {
      PutBstr(name, name_);
      PutBstr(doc, doc_);
      return S_OK;
    }
    for (const TypeMember& m : type_.members) {
      if (m.id != id) continue;
      PutBstr(name, m.name);
      if (doc) *doc = nullptr;
      return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    // The only reference number this type gives out; any other cannot have come from OneImplType.
    if (ref != kDispatchRef) return TYPE_E_ELEMENTNOTFOUND;
    *info = DispatchTypeInfo();
    (*info)->AddRef();
    return S_OK;
  }

 private:
  InterfaceType type_;
};

// The base of every interface: IDispatch, as the system's standard library
// declares it (an interface of IUnknown's and its own seven slots).  Only
// its identity is told here; its members are those every client knows, and
// its library is not this one.
class CDispatchTypeInfo final : public CTypeInfoBase {
 public:
  // The index 0 is a placeholder for the base class, as GetContainingTypeLib below does not report
  // it.
  CDispatchTypeInfo() : CTypeInfoBase(0, "IDispatch", "") {}

  TYPEKIND Kind() const override { return TKIND_INTERFACE; }
  const GUID& Guid() const override { return IDispatch::kIid; }

  // Overridden because the inherited answer would claim that this type is entry 0 of the library,
  // which is an interface of the library's own.
  HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override {
    if (lib) *lib = nullptr;
    if (index) *index = 0;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetTypeAttr(TYPEATTR** attr) override {
    if (!attr) return E_POINTER;
    *attr = NewAttr(TKIND_INTERFACE, 0, 0, 0);
    return S_OK;
  }
};

// Constructed at the first call and shared after that. The caller adds the reference.
ITypeInfo* DispatchTypeInfo() {
  static CDispatchTypeInfo info;
  return &info;
}

// A coclass: creatable, its one (default) interface.
class CCoclassTypeInfo final : public CTypeInfoBase {
 public:
  // Keeps a reference to the class entry and not a copy, so the table behind LibraryClasses must
  // outlive the library.
  CCoclassTypeInfo(UINT index, const LibraryClass& c, UINT interfaceIndex)
      : CTypeInfoBase(index, c.name, c.object->description), class_(c), interfaceIndex_(interfaceIndex) {}

  TYPEKIND Kind() const override { return TKIND_COCLASS; }
  const GUID& Guid() const override { return *class_.object->clsid; }

  HRESULT GetTypeAttr(TYPEATTR** attr) override {
    if (!attr) return E_POINTER;
    *attr = NewAttr(TKIND_COCLASS, 0, 1, TYPEFLAG_FCANCREATE);
    return S_OK;
  }
  // The reference is simply the interface's index in the library, which GetRefTypeInfo turns back
  // into an object. The default flag tells clients which interface to use for the class.
  bool OneImplType(HREFTYPE& ref, int& flags) const override {
    ref = interfaceIndex_;
    flags = IMPLTYPEFLAG_FDEFAULT;
    return true;
  }
  // Defined further down, where CLibrary is complete and At can be called.
  HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override;
  // Creates through the same function pointer that the class entry provides. Aggregation is
  // refused, since create takes no outer object.
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return class_.object->create(iid, object);
  }

 private:
  const LibraryClass& class_;
  UINT interfaceIndex_;
};

// Owns the descriptions and answers by index, by GUID or by name.
class CLibrary final : public CStaticObject<ITypeLib> {
 public:
  // With three classes the interfaces take indexes 0 to 2 and the coclasses 3 to 5; class 1 then
  // has interface 1 and coclass 4. IsName and the coclass references rely on this arrangement or
  // on the kinds it yields.
  CLibrary() {
    const std::span<const LibraryClass> classes = LibraryClasses();
    const UINT n = static_cast<UINT>(classes.size());
    // The interfaces first, then the coclasses in the same order.
    for (UINT i = 0; i < n; ++i) {
      const LibraryClass& c = classes[i];
      infos_.push_back(std::make_unique<CInterfaceTypeInfo>(i, InterfaceType{c.itf->iid, c.itf->name, c.describe()}));
    }
    // Passes the entry inside the span, not a local copy, because the coclass keeps a reference to
    // it.
    for (UINT i = 0; i < n; ++i) infos_.push_back(std::make_unique<CCoclassTypeInfo>(n + i, classes[i], i));
  }

  UINT GetTypeInfoCount() override { return static_cast<UINT>(infos_.size()); }
  HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *info = infos_[index].get();
    (*info)->AddRef();
    return S_OK;
  }
  HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
    if (!kind) return E_POINTER;
    if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *kind = infos_[index]->Kind();
    return S_OK;
  }
  // Finds interfaces by IID and coclasses by CLSID, as both sit in one list. GetInterfaceTypeInfo
  // goes through here.
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    for (const auto& t : infos_) {
      if (t->Guid() == guid) {
        *info = t.get();
        t->AddRef();
        return S_OK;
      }
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetLibAttr(TLIBATTR** attr) override {
    if (!attr) return E_POINTER;
    const com::TypeLibEntry& lib = HubrixTypeLib();
    *attr = new TLIBATTR{*lib.libid, lib.lcid, SYS_WIN32, lib.major, lib.minor, 0};
    return S_OK;
  }
  HRESULT GetTypeComp(ITypeComp** comp) override {
    if (comp) *comp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetDocumentation(int index, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
    if (helpContext) *helpContext = 0;
    if (helpFile) *helpFile = nullptr;
    // Index -1 stands for the library itself, as the type library convention has it.
    if (index == -1) {
      PutBstr(name, "HUBRIXLib");
      PutBstr(doc, HubrixTypeLib().helpString);
      return S_OK;
    }
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (index < 0 || static_cast<std::size_t>(index) >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    PutBstr(name, infos_[static_cast<std::size_t>(index)]->Name());
    PutBstr(doc, infos_[static_cast<std::size_t>(index)]->Doc());
    return S_OK;
  }
  HRESULT IsName(LPOLESTR name, ULONG, BOOL* found) override {
    if (!name || !found) return E_POINTER;
    *found = 0;
    for (const auto& t : infos_) {
      if (com::DispNameEquals(name, t->Name().c_str())) *found = 1;
      // Among the listed types just CInterfaceTypeInfo reports TKIND_DISPATCH, which is what makes
      // the downcast below valid.
      if (t->Kind() != TKIND_DISPATCH) continue;
      for (const TypeMember& m : static_cast<CInterfaceTypeInfo&>(*t).Members())
        if (com::DispNameEquals(name, m.name.c_str())) *found = 1;
    }
    return S_OK;
  }
  HRESULT FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT* found) override {
    if (found) *found = 0;
    return E_NOTIMPL;
  }
  void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

  // Returns a borrowed pointer, null beyond the end; whoever passes it to a client must add a
  // reference.
  CTypeInfoBase* At(UINT index) const { return index < infos_.size() ? infos_[index].get() : nullptr; }

 private:
  // Filled in the constructor alone, so indexes and raw pointers into it stay good for as long as
  // the library exists.
  std::vector<std::unique_ptr<CTypeInfoBase>> infos_;
};

CLibrary& Library() {
  static CLibrary library;
  return library;
}

HRESULT CTypeInfoBase::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
  if (!lib) return E_POINTER;
  *lib = &Library();
  (*lib)->AddRef();
  if (index) *index = index_;
  return S_OK;
}

HRESULT CCoclassTypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  // The reference is valid only if it is the one OneImplType gave, and that index lies in the
  // interface half of the list, so At cannot return null here.
  if (ref != interfaceIndex_) return TYPE_E_ELEMENTNOTFOUND;
  *info = Library().At(ref);
  (*info)->AddRef();
  return S_OK;
}

}  // namespace

HRESULT GetInterfaceTypeInfo(const IID& iid, ITypeInfo** info) {
  // The first call builds the entire library, with its allocations, so Library() is called inside
  // the guard and not before it.
  return com::GuardedEntry([&] { return Library().GetTypeInfoOfGuid(iid, info); });
}

HRESULT GetHubrixTypeLib(ITypeLib** lib) {
  // Checked outside the guard, so a null pointer is refused without building the library.
  if (!lib) return E_POINTER;
  return com::GuardedEntry([&] {
    *lib = &Library();
    (*lib)->AddRef();
    return S_OK;
  });
}

}  // namespace hubrix
