// The automation server's type information as a client sees it: each
// coclass's object hands out the ITypeInfo of its interface, the library
// holds the coclasses, and every member is called by the DISPID read there.
// The IDL beside the objects, from which the build makes the module's
// TYPELIB 1, declares the same members.
#include <gtest/gtest.h>
#include <plat/com.h>
#include <plat/com_client.h>
#include <plat/resource.h>
#include <plat/text.h>
#include <plat/ui_backend.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ServerSupport.h"
#include "hubrix/TypeInfo.h"

namespace mgrtest {
namespace {

using namespace plat;

// Walks the server's type information as an automation client would and compares it with the
// objects, the IDL and the TYPELIB resource. One test goes from each object to its ITypeInfo, on
// to the library and coclass, and then calls the members with storage that Arguments builds from
// their declared types. Another counts the library's contents, and the last renders the library as
// IDL text and compares that with the file on disk. References are released by hand, since the
// module's unload check counts them.
struct Coclass {
  const char* name;
  const CLSID* clsid;
  const IID* iid;
  UINT members;  // methods, a property's get and put counted apart
};

// The last column must change whenever a member is added or removed. A property with both get and
// put adds 2 to it.
const Coclass kCoclasses[] = {
    {"SpectroInterface", &hubrix::kClsidSpectroInterface, &hubrix::ISpectroInterface::kIid, 146},
    {"CVSpectroIntercept", &hubrix::kClsidCVSpectroIntercept, &hubrix::kIidICVSpectroIntercept, 29},
    {"SpectroRegistry", &hubrix::kClsidSpectroRegistry, &hubrix::ISpectroRegistry::kIid, 10},
    {"SpectroDiagnostics", &hubrix::kClsidSpectroDiagnostics, &hubrix::ISpectroDiagnostics::kIid, 3},
    {"HubrixInfo", &hubrix::kClsidHubrixInfo, &hubrix::IHubrixInfo::kIid, 2},
    {"SpectroSelect", &hubrix::kClsidSpectroSelect, &hubrix::ISpectroSelect::kIid, 2},
    {"SpectroServer", &hubrix::kClsidSpectroServer, &hubrix::kIidISpectroServer, 150},
};

// Takes ownership of the text: it is freed here and the caller's pointer is dead afterwards. Null
// gives an empty string, and SysFreeString accepts null.
std::string Take(BSTR text) {
  std::string out = text ? BstrToAnsi(text) : std::string();
  SysFreeString(text);
  return out;
}

// Storage for one call's arguments, made from the parameters' types.
class Arguments {
 public:
  explicit Arguments(const FUNCDESC& f) : args_(static_cast<std::size_t>(f.cParams)) {
    const std::size_t n = args_.size();
    values_.resize(n);
    // Texts, arrays and variants get their full size before the loop, because the arguments keep
    // addresses of single elements and a later resize could move them.
    texts_.resize(n, nullptr);
    arrays_.resize(n, nullptr);
    variants_.resize(n);
    // i follows the declared order. With three parameters, parameter 0 lands in slot 2 and
    // parameter 2 in slot 0.
    for (std::size_t i = 0; i < n; ++i) {
      // DISPPARAMS holds the arguments in reverse order.
      VARIANT& v = args_[n - 1 - i];
      VariantInit(&v);
      VariantInit(&variants_[i]);
      const TYPEDESC& t = f.lprgelemdescParam[i].tdesc;
      // A pointer parameter becomes a by-reference argument aimed at this object's storage, so
      // what a member writes there can be released in the destructor.
      if (t.vt == VT_PTR) {
        const TYPEDESC& to = *t.lptdesc;
        if (to.vt == VT_SAFEARRAY) {
          arrays_[i] = MakeArray();
          v.vt = VT_BYREF | VT_ARRAY | VT_R8;
          v.pparray = &arrays_[i];
        } else if (to.vt == VT_BSTR) {
          // An allocated empty text, not null, because a member may read the old value and free it
          // before storing a new one.
          texts_[i] = SysAllocString(u"");
          v.vt = VT_BYREF | VT_BSTR;
          v.pbstrVal = &texts_[i];
        } else if (to.vt == VT_VARIANT) {
          v.vt = VT_BYREF | VT_VARIANT;
          v.pvarVal = &variants_[i];
        } else {
          // Room for a whole spectrum behind any number a member fills.
          v.vt = static_cast<VARTYPE>(VT_BYREF | to.vt);
          v.byref = values_[i].data();
        }
      } else if (t.vt == VT_SAFEARRAY) {
        // By value, the array itself is passed and not its address, so the member can fill it but
        // not replace it.
        arrays_[i] = MakeArray();
        v.vt = VT_ARRAY | VT_R8;
        v.parray = arrays_[i];
      } else if (t.vt == VT_BSTR) {
        texts_[i] = SysAllocString(u"");
        v.vt = VT_BSTR;
        v.bstrVal = texts_[i];
      } else if (t.vt == VT_VARIANT) {
        // A VARIANT parameter accepts any content; a long of 0 stands in as a plain value that
        // owns nothing.
        v.vt = VT_I4;
        v.lVal = 0;
      } else {
        v.vt = t.vt;  // a number, a flag or a null interface: all zero
        v.dblVal = 0;  // clears the whole value
      }
    }
    // An empty list is passed as a null pointer with a count of 0. The arguments are positional,
    // with no named ones.
    params_ = DISPPARAMS{args_.empty() ? nullptr : args_.data(), nullptr, static_cast<UINT>(n), 0};
  }
  // The owned resources are released through their own lists. The argument variants merely borrow
  // them, so clearing those as well would free a text or an array twice. A text replaced by a
  // member sits in texts_ and is freed here too.
  ~Arguments() {
    for (BSTR s : texts_) SysFreeString(s);
    for (SAFEARRAY* a : arrays_)
      if (a) SafeArrayDestroy(a);
    for (VARIANT& v : variants_) VariantClear(&v);
  }
  DISPPARAMS* Params() { return &params_; }

 private:
  static SAFEARRAY* MakeArray() {
    // One generous size serves every array parameter, because the type information gives the
    // element type but not the length a member needs.
    return SafeArrayCreateVector(VT_R8, 0, 4096);
  }

  std::vector<VARIANT> args_;
  std::vector<std::vector<double>> values_{};
  std::vector<BSTR> texts_;
  std::vector<SAFEARRAY*> arrays_;
  std::vector<VARIANT> variants_;
  DISPPARAMS params_{};
};

class TypeInfoTest : public RegisteredServer {
 protected:
  void SetUp() override {
    RegisteredServer::SetUp();
    // Members that would ask an operator are answered as with nobody there.
    sink_.reset(std::tmpfile());
    // The former backend is kept so that TearDown can put it back; otherwise later tests would
    // inherit the console one.
    previous_ = ui::SetBackend(ui::MakeConsoleBackend(nullptr, sink_.get(), false));
  }
  // The backend was given the raw file pointer, so it has to be replaced before sink_ is destroyed
  // and closes the file.
  void TearDown() override { ui::SetBackend(previous_); }
  // The library, reached as a client reaches it: through an object's type
  // information.
  ITypeLib* Library() {
    // Returns null if the object or its type information can't be had. Otherwise the caller owns
    // one reference and must release it; the object and the ITypeInfo used on the way are already
    // released on return.
    ComPtr<IDispatch> object = Create<IDispatch>("Hubrix.HubrixInfo");
    ITypeInfo* info = nullptr;
    ITypeLib* lib = nullptr;
    if (object && object->GetTypeInfo(0, 0, &info) == S_OK) {
      info->GetContainingTypeLib(&lib, nullptr);
      info->Release();
    }
    return lib;
  }

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> sink_{nullptr, &std::fclose};
  std::shared_ptr<ui::Backend> previous_;
};

TEST_F(TypeInfoTest, EveryCoclassWalkedThroughItsTypeInfoAndEveryMemberCalledByTheDispidReadThere) {
  for (const Coclass& c : kCoclasses) {
    SCOPED_TRACE(c.name);
    const std::string interfaceName = std::string("I") + c.name;
    ComPtr<IDispatch> object = Create<IDispatch>((std::string("Hubrix.") + c.name).c_str());
    ASSERT_TRUE(object);
    UINT count = 0;
    ASSERT_EQ(object->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* info = nullptr;
    // Each object has a single type information at index 0, so index 1 is the first one out of
    // range.
    EXPECT_EQ(object->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
    ASSERT_EQ(object->GetTypeInfo(0, 0, &info), S_OK);
    ASSERT_NE(info, nullptr);

    // The interface: dual, dispatchable, documented as "<interface> Interface".
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, *c.iid);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    // The count is copied because the attribute block belongs to info and must not be read after
    // ReleaseTypeAttr. The loop over the members needs it much later.
    const UINT functions = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    BSTR name = nullptr, doc = nullptr;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Take(name), interfaceName);
    EXPECT_EQ(Take(doc), interfaceName + " Interface");

    // The coclass in the containing library, its default interface this one.
    ITypeLib* lib = nullptr;
    // 99 lies outside the library's 14 entries, so the lookup by index below works only if the
    // call has set it.
    UINT index = 99;
    ASSERT_EQ(info->GetContainingTypeLib(&lib, &index), S_OK);
    TYPEKIND kind{};
    EXPECT_EQ(lib->GetTypeInfoType(index, &kind), S_OK);
    EXPECT_EQ(kind, TKIND_DISPATCH);
    ITypeInfo* coclass = nullptr;
    // The coclass is found by its CLSID, independently of the interface, so that the steps below
    // can prove the two are linked.
    ASSERT_EQ(lib->GetTypeInfoOfGuid(*c.clsid, &coclass), S_OK);
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    EXPECT_EQ(attr->cImplTypes, 1);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCANCREATE);
    coclass->ReleaseTypeAttr(attr);
    ASSERT_EQ(coclass->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Take(name), c.name);
    EXPECT_EQ(Take(doc), std::string(c.name) + " Class");
    int flags = 0;
    EXPECT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
    // A coclass names its interface through a handle: position 0 gives the reference, and the
    // reference gives the ITypeInfo. Its GUID must be the IID the walk began with, which closes
    // the circle.
    HREFTYPE ref = 0;
    ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &ref), S_OK);
    ITypeInfo* implemented = nullptr;
    ASSERT_EQ(coclass->GetRefTypeInfo(ref, &implemented), S_OK);
    ASSERT_EQ(implemented->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, *c.iid);
    implemented->ReleaseTypeAttr(attr);
    implemented->Release();
    coclass->Release();
    lib->Release();

    // Every member: its name, the object's and the type information's
    // DISPID for it agree, and a call by that DISPID with arguments of the
    // declared types succeeds, half of them through ITypeInfo::Invoke.
    EXPECT_EQ(functions, c.members);
    std::set<std::string> names;
    for (UINT i = 0; i < functions; ++i) {
      FUNCDESC* f = nullptr;
      ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
      BSTR member = nullptr;
      UINT got = 0;
      ASSERT_EQ(info->GetNames(f->memid, &member, 1, &got), S_OK);
      ASSERT_EQ(got, 1u);
      // The wide copy has to be made before Take frees the member's text. GetIDsOfNames needs the
      // UTF-16 form, the trace and the set the narrow one.
      std::u16string wide(member, SysStringLen(member));
      const std::string text = Take(member);
      SCOPED_TRACE(text);
      names.insert(text);
      EXPECT_EQ(f->funckind, FUNC_DISPATCH);
      LPOLESTR asked = wide.data();
      DISPID fromObject = 0;
      MEMBERID fromInfo = 0;
      EXPECT_EQ(object->GetIDsOfNames(GUID_NULL, &asked, 1, 0, &fromObject), S_OK);
      EXPECT_EQ(info->GetIDsOfNames(&asked, 1, &fromInfo), S_OK);
      // Object and type information are asked separately, so a DISPID that differs between the
      // dispatch table and the description is caught on either side.
      EXPECT_EQ(fromObject, f->memid);
      EXPECT_EQ(fromInfo, f->memid);
      for (SHORT p = 0; p < f->cParams; ++p) {
        const USHORT pf = f->lprgelemdescParam[p].paramdesc.wParamFlags;
        EXPECT_TRUE(pf & PARAMFLAG_FIN);
        // Pointer parameters and no others are marked out. With the check above, a parameter is
        // therefore either [in] or [in, out].
        EXPECT_EQ((pf & PARAMFLAG_FOUT) != 0, f->lprgelemdescParam[p].tdesc.vt == VT_PTR);
      }
      // New storage for each member, so one call's output never becomes the next call's input. The
      // object stays the same, so state that a member changes in it carries over.
      Arguments args(*f);
      VARIANT result;
      VariantInit(&result);
      EXCEPINFO excep{};
      UINT argErr = 0;
      // The INVOKEKIND values equal the DISPATCH_ flags for method, property get and property put,
      // so the cast is enough to choose the kind of call.
      const WORD call = static_cast<WORD>(f->invkind);
      // Even positions go through the type information and odd ones straight to the object, so
      // member 0 tests the first route and member 1 the second.
      const HRESULT hr = i % 2 == 0
                             ? info->Invoke(object.Get(), f->memid, call, args.Params(), &result, &excep, &argErr)
                             : object->Invoke(f->memid, GUID_NULL, 0, call, args.Params(), &result, &excep, &argErr);
      // The member ran: S_OK, or its own failure (GetProfiledSpectro of an
      // index the registry does not hold) reported as an exception; never a
      // refusal of the call's member or arguments.
      EXPECT_TRUE(hr == S_OK || hr == DISP_E_EXCEPTION) << std::hex << hr << " argument " << argErr;
      // The result and the exception's texts belong to the caller, so both are released before the
      // next round.
      VariantClear(&result);
      ClearExcepInfo(&excep);
      info->ReleaseFuncDesc(f);
    }
    // A name the interface does not hold, through both.
    std::u16string unknown = u"NoSuchMember";
    LPOLESTR asked = unknown.data();
    DISPID id = 0;
    EXPECT_EQ(object->GetIDsOfNames(GUID_NULL, &asked, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(info->GetIDsOfNames(&asked, 1, &id), DISP_E_UNKNOWNNAME);
    FUNCDESC* beyond = nullptr;
    // Positions run from 0 to functions - 1, so the count itself is the first invalid one: with 10
    // members, index 10 must be refused.
    EXPECT_EQ(info->GetFuncDesc(functions, &beyond), TYPE_E_ELEMENTNOTFOUND);
    info->Release();
  }
}

TEST_F(TypeInfoTest, TheLibraryHoldsEveryCoclassAndInterface) {
  ITypeLib* lib = Library();
  ASSERT_NE(lib, nullptr);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, hubrix::kLibidHubrix);
  EXPECT_EQ(attr->lcid, 1033u);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  lib->ReleaseTLibAttr(attr);
  BSTR name = nullptr, doc = nullptr;
  ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(Take(name), "HUBRIXLib");
  EXPECT_EQ(Take(doc), "Hubrix 1.0 Type Library");
  // Seven coclasses with one interface each make 14 entries. The loop below finds 7 coclasses
  // among them, which leaves 7 for the interfaces.
  EXPECT_EQ(lib->GetTypeInfoCount(), 2 * std::size(kCoclasses));
  int coclasses = 0;
  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    TYPEKIND kind{};
    ASSERT_EQ(lib->GetTypeInfoType(i, &kind), S_OK);
    coclasses += kind == TKIND_COCLASS ? 1 : 0;
  }
  EXPECT_EQ(coclasses, static_cast<int>(std::size(kCoclasses)));
  // The member is spelled Measure elsewhere; the lower-case form shows that the lookup ignores
  // case.
  std::u16string known = u"measure";
  BOOL found = 0;
  EXPECT_EQ(lib->IsName(known.data(), 0, &found), S_OK);
  EXPECT_TRUE(found);
  EXPECT_EQ(server_.CanUnloadNow(), S_FALSE);  // the library is held
  lib->Release();
  // Every reference returned: the module may go.
  EXPECT_EQ(server_.CanUnloadNow(), S_OK);
}

// The IDL the build compiles into TYPELIB 1, as the type information reads.
std::string TypeText(const TYPEDESC& t) {
  // Pointers and arrays are resolved by recursion: a pointer to an array of VT_R8 becomes
  // "SAFEARRAY(double)*". Interface types carry their star already. A type not listed gives "?",
  // which then shows up as a difference from the IDL.
  switch (t.vt) {
    case VT_PTR: return TypeText(*t.lptdesc) + "*";
    case VT_SAFEARRAY: return "SAFEARRAY(" + TypeText(*t.lptdesc) + ")";
    case VT_I2: return "short";
    case VT_I4: return "long";
    case VT_R4: return "float";
    case VT_R8: return "double";
    case VT_BOOL: return "VARIANT_BOOL";
    case VT_BSTR: return "BSTR";
    case VT_VARIANT: return "VARIANT";
    case VT_DISPATCH: return "IDispatch*";
    case VT_UNKNOWN: return "IUnknown*";
    default: return "?";
  }
}

std::string Uuid(const GUID& g) {
  std::string text = GuidToString(g);  // "{...}"
  return text.substr(1, text.size() - 2);
}

// Needs a library that isn't null and doesn't check the calls it makes on it. The result is
// compared byte for byte with the IDL file, so spaces, blank lines and the order of declarations
// are part of the output.
std::string RenderIdl(ITypeLib* lib) {
  std::ostringstream out;
  // This opening is fixed text and not taken from the library; a change here needs the same change
  // in the IDL file. It declares the base types and interfaces that the members below refer to.
  out << "// The automation server's type library: what the build compiles into the\n"
         "// module's TYPELIB 1 resource (widl -t).  It declares the members the\n"
         "// objects' dispatch tables hold; the manager's type information test\n"
         "// checks that the two agree.\n"
         "typedef unsigned short OLECHAR;\n"
         "typedef [string] OLECHAR* BSTR;\n"
         "typedef short VARIANT_BOOL;\n"
         "typedef long HRESULT;\n"
         "typedef unsigned long ULONG;\n"
         "typedef struct tagVARIANT { unsigned short vt; double value; } VARIANT;\n\n"
         "[object, uuid(00000000-0000-0000-C000-000000000046), pointer_default(unique)]\n"
         "interface IUnknown {\n"
         "  HRESULT QueryInterface([in] unsigned char* riid, [out] IUnknown** object);\n"
         "  ULONG AddRef();\n"
         "  ULONG Release();\n"
         "}\n\n"
         "[object, uuid(00020400-0000-0000-C000-000000000046), pointer_default(unique)]\n"
         "interface IDispatch : IUnknown {\n"
         "  HRESULT GetTypeInfoCount([out] unsigned int* count);\n"
         "  HRESULT GetTypeInfo([in] unsigned int index, [in] unsigned long lcid, [out] IUnknown** info);\n"
         "  HRESULT GetIDsOfNames([in] unsigned char* riid, [in] BSTR* names, [in] unsigned int count,\n"
         "                        [in] unsigned long lcid, [out] long* ids);\n"
         "  HRESULT Invoke([in] long id, [in] unsigned char* riid, [in] unsigned long lcid, [in] unsigned short flags,\n"
         "                 [in] long* params, [out] long* result, [out] long* excepInfo, [out] unsigned int* argErr);\n"
         "}\n\n";
  TLIBATTR* attr = nullptr;
  lib->GetLibAttr(&attr);
  BSTR name = nullptr, doc = nullptr;
  lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
  // Id, language, help text and name come from the library, while the version is written as a
  // constant. Take frees both texts as it prints them, leaving the variables free for the loop.
  out << "[uuid(" << Uuid(attr->guid) << "), version(1.0), lcid(" << attr->lcid << "), helpstring(\"" << Take(doc)
      << "\")]\nlibrary " << Take(name) << "\n{\n";
  lib->ReleaseTLibAttr(attr);
  // Types are written in the library's own order, so moving an entry there changes the text as
  // well.
  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    ITypeInfo* info = nullptr;
    lib->GetTypeInfo(i, &info);
    TYPEATTR* t = nullptr;
    info->GetTypeAttr(&t);
    info->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr);
    // The name is taken at once because both kinds of type need it, and the coclass branch uses
    // the variable again for its interface.
    const std::string typeName = Take(name);
    if (t->typekind == TKIND_DISPATCH) {
      out << "  [object, uuid(" << Uuid(t->guid) << "), dual, oleautomation, helpstring(\"" << Take(doc)
          << "\")]\n  interface " << typeName << " : IDispatch {\n";
      for (UINT f = 0; f < t->cFuncs; ++f) {
        FUNCDESC* d = nullptr;
        info->GetFuncDesc(f, &d);
        BSTR member = nullptr;
        UINT got = 0;
        info->GetNames(d->memid, &member, 1, &got);
        // A method with DISPID 1 called GetActiveDriver that takes a BSTR* and a long* comes out
        // as "[id(1)] HRESULT GetActiveDriver([in, out] BSTR* p1, [in, out] long* p2);". A
        // property's get and put appear as two lines with the same form plus propget or propput.
        out << "    [id(" << d->memid << ")"
            << (d->invkind == INVOKE_PROPERTYGET ? ", propget" : d->invkind == INVOKE_PROPERTYPUT ? ", propput" : "")
            << "] HRESULT " << Take(member) << "(";
        for (SHORT p = 0; p < d->cParams; ++p) {
          const ELEMDESC& e = d->lprgelemdescParam[p];
          // The names p1, p2 and so on are made from the position, since GetNames was asked for
          // the member's name alone. The addition binds tighter than the shift, so numbering
          // starts at 1.
          out << (p ? ", " : "") << ((e.paramdesc.wParamFlags & PARAMFLAG_FOUT) ? "[in, out] " : "[in] ")
              << TypeText(e.tdesc) << " p" << p + 1;
        }
        out << ");\n";
        info->ReleaseFuncDesc(d);
      }
      out << "  };\n\n";
    } else {
      // Frees the help text read above, because the variable is filled again below and the first
      // text would otherwise leak.
      Take(doc);
      HREFTYPE ref = 0;
      info->GetRefTypeOfImplType(0, &ref);
      ITypeInfo* implemented = nullptr;
      info->GetRefTypeInfo(ref, &implemented);
      // From here on name holds the default interface's name, while typeName still holds the
      // coclass's; the line written below needs both.
      implemented->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
      implemented->Release();
      info->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr);
      out << "  [uuid(" << Uuid(t->guid) << "), helpstring(\"" << Take(doc) << "\")]\n  coclass " << typeName
          << " { [default] interface " << Take(name) << "; };\n\n";
    }
    // The attributes are returned only now because both branches still read the GUID from them.
    info->ReleaseTypeAttr(t);
    info->Release();
  }
  out << "};\n";
  return out.str();
}

TEST_F(TypeInfoTest, TheIdlBesideTheObjectsAndTheModulesTypeLibraryDeclareTheSameMembers) {
  ITypeLib* lib = Library();
  ASSERT_NE(lib, nullptr);
  const std::string rendered = RenderIdl(lib);
  lib->Release();
  // Binary mode keeps line ends as they are on disk, so the comparison is exact. A file that can't
  // be opened reads as empty and fails as a difference.
  std::ifstream in(HUBRIX_TYPELIB_IDL, std::ios::binary);
  std::stringstream idl;
  idl << in.rdbuf();
  if (idl.str() != rendered) {
    // On a difference the rendered text is saved, so the two files can be compared and an intended
    // change carried over into the IDL.
    std::ofstream(std::string(HUBRIX_TYPELIB_IDL_EXPECTED), std::ios::binary) << rendered;
    ADD_FAILURE() << HUBRIX_TYPELIB_IDL << " differs from the objects' tables; what they declare is in "
                  << HUBRIX_TYPELIB_IDL_EXPECTED;
  }
  // The module carries the library the build made of it.
  const res::Resource* typelib = res::Find(server_.Module(), res::Id(u"TYPELIB"), res::Id(1));
  ASSERT_NE(typelib, nullptr);
  // More than four bytes guarantees that the signature check below has a full four characters to
  // compare.
  ASSERT_GT(typelib->size, 4u);
  const std::string image(reinterpret_cast<const char*>(typelib->data), typelib->size);
  // MSFT is the signature at the start of a compiled type library in that format.
  EXPECT_EQ(image.substr(0, 4), "MSFT");
  // These are plain searches for a sample of names and help texts in the image. They show that the
  // resource was built from this library; the member-by-member agreement is left to the IDL
  // comparison above.
  for (const char* text : {"HUBRIXLib", "ISpectroInterface", "SpectroServer", "IsConfiguredToProfile",
                           "Hubrix 1.0 Type Library", "CVSpectroIntercept Class"})
    EXPECT_NE(image.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace mgrtest
