// IDispatch from a table: names, DISPIDs, argument conversion, out
// parameters and failures, through the automation client helper and raw
// DISPPARAMS.
#include <gtest/gtest.h>
#include <plat/com_client.h>

#include "ServerSupport.h"
#include "TestServer.h"

using namespace plat;
using namespace comtest;

namespace {

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lib_.Register(), S_OK);
    ASSERT_EQ(calc_.Create("HubrixTest.Calc"), S_OK);
  }
  void TearDown() override {
    calc_.Reset();
    EXPECT_EQ(lib_.CanUnloadNow(), S_OK) << "an object was leaked";
  }

  ServerLib lib_;
  AutoObject calc_;
};

TEST_F(DispatchTest, NamesWithoutCaseGiveTheTableIds) {
  struct Case {
    const char* name;
    DISPID id;
  };
  for (const Case& c : {Case{"Add", 1}, Case{"add", 1}, Case{"ADD", 1}, Case{"Value", 5},
                        Case{"makearray", 13}}) {
    DISPID id = 0;
    EXPECT_EQ(calc_.GetId(c.name, &id), S_OK) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
  }
  DISPID id = 0;
  EXPECT_EQ(calc_.GetId("Ad", &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  EXPECT_EQ(calc_.GetId("Addd", &id), DISP_E_UNKNOWNNAME);
  // Parameter names are not known.
  std::u16string n0 = u"Add", n1 = u"a";
  LPOLESTR names[] = {n0.data(), n1.data()};
  DISPID ids[2] = {};
  EXPECT_EQ(calc_.Dispatch()->GetIDsOfNames(GUID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  UINT count = 9;
  EXPECT_EQ(calc_.Dispatch()->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
}

TEST_F(DispatchTest, CallByNameAndByDispidWithRetval) {
  Variant sum;
  ASSERT_EQ(calc_.Call("Add", {Variant(LONG{2}), Variant(LONG{40})}, &sum), S_OK);
  EXPECT_EQ(sum.vt, VT_I4);
  EXPECT_EQ(sum.lVal, 42);
  ASSERT_EQ(calc_.Call(1, {Variant(LONG{-5}), Variant(LONG{3})}, &sum), S_OK);
  EXPECT_EQ(sum.lVal, -2);
  // Arguments are converted: a text, a double rounded half to even, a short.
  ASSERT_EQ(calc_.Call("Add", {Variant("10"), Variant(2.5)}, &sum), S_OK);
  EXPECT_EQ(sum.lVal, 12);
  ASSERT_EQ(calc_.Call("Add", {Variant(SHORT{7}), Variant(true)}, &sum), S_OK);
  EXPECT_EQ(sum.lVal, 6);
  // The out parameter passed by reference instead of as the result.
  LONG out = 0;
  ASSERT_EQ(calc_.Call("Add", {Variant(LONG{1}), Variant(LONG{2}), Variant::Ref(&out)}), S_OK);
  EXPECT_EQ(out, 3);
}

TEST_F(DispatchTest, ArgumentsArriveInTheirNaturalOrder) {
  // DISPPARAMS holds them reversed: rgvarg[0] is the last argument.
  LONG a = 1, b = 2;
  Variant args[2] = {Variant::Ref(&b), Variant::Ref(&a)};
  DISPPARAMS params{args, nullptr, 2, 0};
  UINT argErr = 0;
  ASSERT_EQ(calc_.Dispatch()->Invoke(4, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                                     &argErr),
            S_OK);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  Variant half;
  ASSERT_EQ(calc_.Call("Half", {Variant(SHORT{5})}, &half), S_OK);
  EXPECT_EQ(half.vt, VT_R4);
  EXPECT_EQ(half.fltVal, 2.5f);
}

TEST_F(DispatchTest, ByReferenceArgumentsOfOtherTypesAreConvertedBack) {
  // In/out parameters of type LONG given as double and text references.
  double a = 4;
  BSTR b = BstrFromAnsi("9");
  ASSERT_EQ(calc_.Call("Swap", {Variant::Ref(&a), Variant::Ref(&b)}), S_OK);
  EXPECT_EQ(a, 9.0);
  EXPECT_EQ(BstrToAnsi(b), "4");
  SysFreeString(b);
  // A reference to a VARIANT receives the parameter's own type.
  Variant va(LONG{1}), vb("x");
  EXPECT_EQ(calc_.Call("Swap", {Variant::Ref(static_cast<VARIANT*>(&va)),
                                Variant::Ref(static_cast<VARIANT*>(&vb))}),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(calc_.LastArgErr(), 0u);  // rgvarg index of the second argument
  vb = Variant(LONG{8});
  ASSERT_EQ(calc_.Call("Swap", {Variant::Ref(static_cast<VARIANT*>(&va)),
                                Variant::Ref(static_cast<VARIANT*>(&vb))}),
            S_OK);
  EXPECT_EQ(va.lVal, 8);
  EXPECT_EQ(vb.lVal, 1);
  // A by-value argument for an in/out parameter is an input only.
  LONG keep = 3;
  ASSERT_EQ(calc_.Call("Swap", {Variant(LONG{5}), Variant::Ref(&keep)}), S_OK);
  EXPECT_EQ(keep, 5);
}

TEST_F(DispatchTest, TextsInAndOut) {
  BSTR text = BstrFromAnsi("old text");  // replaced and freed by the member
  ASSERT_EQ(calc_.Call("Greet", {Variant("World"), Variant::Ref(&text)}), S_OK);
  EXPECT_EQ(BstrToAnsi(text), "Hello, World");
  SysFreeString(text);
  Variant result;
  ASSERT_EQ(calc_.Call("Greet", {Variant(LONG{12})}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(result.ToAnsi(), "Hello, 12");
  ASSERT_EQ(calc_.Get("Name", &result), S_OK);
  EXPECT_EQ(result.ToAnsi(), "Calc");
}

TEST_F(DispatchTest, BooleansTravelAsVtBool) {
  Variant r;
  ASSERT_EQ(calc_.Call("Negate", {Variant(false)}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_BOOL);
  EXPECT_EQ(r.boolVal, VARIANT_TRUE);
  ASSERT_EQ(calc_.Call("Negate", {Variant(LONG{3})}, &r), S_OK);
  EXPECT_EQ(r.boolVal, VARIANT_FALSE);
  // An in/out flag given as a 16-bit reference keeps the VARIANT_BOOL values.
  SHORT flag = 0;
  ASSERT_EQ(calc_.Call("Negate", {Variant(true), Variant::Ref(&flag)}), S_OK);
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(calc_.Call("Negate", {Variant(false), Variant::Ref(&flag)}), S_OK);
  EXPECT_EQ(flag, -1);
}

TEST_F(DispatchTest, PropertiesGetAndPut) {
  Variant v;
  ASSERT_EQ(calc_.Get("Value", &v), S_OK);
  EXPECT_EQ(v.lVal, 7);
  ASSERT_EQ(calc_.Put("value", Variant("123")), S_OK);
  ASSERT_EQ(calc_.Get("VALUE", &v), S_OK);
  EXPECT_EQ(v.lVal, 123);
  // A put without the named property-put argument is accepted; other named arguments are not.
  Variant arg(LONG{5});
  DISPPARAMS plain{&arg, nullptr, 1, 0};
  ASSERT_EQ(calc_.Dispatch()->Invoke(5, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &plain, nullptr,
                                     nullptr, nullptr),
            S_OK);
  DISPID other = 1;
  DISPPARAMS named{&arg, &other, 1, 1};
  EXPECT_EQ(calc_.Dispatch()->Invoke(5, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &named, nullptr,
                                     nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  // Kinds the table does not list.
  EXPECT_EQ(calc_.Invoke(10, DISPATCH_PROPERTYPUT, {Variant("x")}, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(calc_.Invoke(1, DISPATCH_PROPERTYPUT, {Variant(LONG{1})}, nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(calc_.Call(99, {}), DISP_E_MEMBERNOTFOUND);
  // A method called as "method or property get", as script hosts do.
  ASSERT_EQ(calc_.Invoke(5, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &v), S_OK);
  EXPECT_EQ(v.lVal, 5);
}

TEST_F(DispatchTest, OptionalOutParametersAndCounts) {
  // The error parameter left out: the member sees null and nothing is written.
  ASSERT_EQ(calc_.Call("Measure", {Variant(LONG{4})}), S_OK);
  LONG error = -1;
  ASSERT_EQ(calc_.Call("Measure", {Variant(LONG{4}), Variant::Ref(&error)}), S_OK);
  EXPECT_EQ(error, 40);
  Variant r;
  ASSERT_EQ(calc_.Call("Measure", {Variant(LONG{2})}, &r), S_OK);
  EXPECT_EQ(r.lVal, 20);
  ASSERT_EQ(calc_.Call("Measure", {Variant(LONG{2}), Variant::Missing()}, &r), S_OK);
  // Too many or too few inputs.
  EXPECT_EQ(calc_.Call("Measure", {Variant(LONG{1}), Variant::Ref(&error), Variant(LONG{3})}),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(calc_.Call("Add", {Variant(LONG{1})}, &r), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(calc_.Call("Add", {Variant::Missing(), Variant(LONG{1})}, &r), DISP_E_PARAMNOTOPTIONAL);
  EXPECT_EQ(calc_.LastArgErr(), 1u);
  // A hand-written invoker.
  ASSERT_EQ(calc_.Call("ArgCount", {Variant(LONG{1}), Variant("b"), Variant()}, &r), S_OK);
  EXPECT_EQ(r.lVal, 3);
}

TEST_F(DispatchTest, ConversionFailuresNameTheArgument) {
  Variant r;
  EXPECT_EQ(calc_.Call("Add", {Variant(LONG{1}), Variant("one")}, &r), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(calc_.LastArgErr(), 0u);
  EXPECT_EQ(calc_.Call("Add", {Variant(1e12), Variant(LONG{1})}, &r), DISP_E_OVERFLOW);
  EXPECT_EQ(calc_.LastArgErr(), 1u);
  EXPECT_EQ(r.vt, VT_EMPTY);
  ComPtr<ICounter> counter;
  ASSERT_EQ(ComPtr<IDispatch>(calc_.Dispatch()).As(counter), S_OK);
  EXPECT_EQ(counter->Count(), 0);  // the member was never called
}

TEST_F(DispatchTest, MemberFailuresBecomeExceptionsWithTheirDescription) {
  EXPECT_EQ(calc_.Call("Fail", {Variant(static_cast<LONG>(E_INVALIDARG))}), DISP_E_EXCEPTION);
  EXPECT_EQ(calc_.LastScode(), E_INVALIDARG);
  EXPECT_EQ(calc_.LastDescription(), "Calc failed as asked");
  EXPECT_EQ(calc_.LastSource(), "HubrixTest.Calc");
  // Without an EXCEPINFO the member's code comes back and the error object stays with the thread.
  Variant code(static_cast<LONG>(E_FAIL));
  DISPPARAMS params{&code, nullptr, 1, 0};
  EXPECT_EQ(calc_.Dispatch()->Invoke(6, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                                     nullptr),
            E_FAIL);
  try {
    ThrowIfFailed(E_FAIL);
  } catch (const ComError& e) {
    EXPECT_EQ(e.Description(), "Calc failed as asked");
  }
}

TEST_F(DispatchTest, NoExceptionLeavesInvoke) {
  EXPECT_EQ(calc_.Call("Throw"), DISP_E_EXCEPTION);
  EXPECT_EQ(calc_.LastScode(), E_UNEXPECTED);
  EXPECT_EQ(calc_.Call("ThrowAlloc"), E_OUTOFMEMORY);
  Variant sum;
  EXPECT_EQ(calc_.Call("Add", {Variant(static_cast<LONG>(2)), Variant(static_cast<LONG>(3))}, &sum), S_OK);
}

TEST_F(DispatchTest, VariantsAndArrays) {
  Variant r;
  ASSERT_EQ(calc_.Call("Echo", {Variant("echo")}, &r), S_OK);
  EXPECT_EQ(r.ToAnsi(), "echo");
  LONG n = 6;
  ASSERT_EQ(calc_.Call("Echo", {Variant::Ref(&n)}, &r), S_OK);  // the value, not the reference
  EXPECT_EQ(r.vt, VT_I4);
  EXPECT_EQ(r.lVal, 6);
  // A spectrum: the member's double* sees the array's values in place.
  Variant spectrum = Variant::Array({1.0, 2.0, 3.0});
  ASSERT_EQ(calc_.Call("Scale", {Variant::Ref(&spectrum.parray), Variant(LONG{3}), Variant(2.0)}),
            S_OK);
  EXPECT_EQ(spectrum.ToDoubles(), (std::vector<double>{2.0, 4.0, 6.0}));
  ASSERT_EQ(calc_.Call("Scale", {spectrum, Variant(LONG{1}), Variant(0.5)}), S_OK);
  EXPECT_EQ(spectrum.ToDoubles()[0], 2.0);  // the helper passed its own copy of the array
  double one = 3;
  ASSERT_EQ(calc_.Call("Scale", {Variant::Ref(&one), Variant(LONG{1}), Variant(3.0)}), S_OK);
  EXPECT_EQ(one, 9.0);
  ASSERT_EQ(calc_.Call("Sum", {spectrum}, &r), S_OK);
  EXPECT_EQ(r.dblVal, 12.0);
  // Through raw DISPPARAMS a by-value array is worked on in place as well.
  Variant raw[3] = {Variant(0.5), Variant(LONG{1}), spectrum};
  DISPPARAMS params{raw, nullptr, 3, 0};
  ASSERT_EQ(calc_.Dispatch()->Invoke(2, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                                     nullptr),
            S_OK);
  EXPECT_EQ(raw[2].ToDoubles()[0], 1.0);
  ASSERT_EQ(calc_.Call("MakeArray", {Variant(LONG{3})}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_ARRAY | VT_R8);
  EXPECT_EQ(r.ToDoubles(), (std::vector<double>{0.0, 1.5, 3.0}));
  SAFEARRAY* mine = SafeArrayCreateVector(VT_R8, 0, 1);  // replaced and destroyed by the member
  ASSERT_EQ(calc_.Call("MakeArray", {Variant(LONG{2}), Variant::Ref(&mine)}), S_OK);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->rgsabound[0].cElements, 2u);
  SafeArrayDestroy(mine);
}

}  // namespace
