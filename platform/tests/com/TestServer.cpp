// A small in-process server for the component-object tests.
#include <plat/com_server.h>

#include <new>
#include <stdexcept>
#include <string>

#include "TestServer.h"

namespace comtest {
namespace {

using namespace plat;

// Provides two small COM classes, a calculator and an object that counts how often it was run, for
// the tests to create and call. Each class hands its base a static table that ties names and ids
// to members, so a call by name ends in the same method as a direct call. State is kept per
// object. The tables at the end list the classes, interfaces and type library, and the closing
// macros build the module's entry points from them.
class CCalc final : public com::DispatchObject<CCalc, ICalc, ICounter> {
 public:
  static std::span<const com::DispEntry<CCalc>> DispatchTable() {
    // Static storage keeps the returned span valid. Value is listed twice under id 5, once to read
    // and once to write, so the kind of access selects the entry.
    static constexpr com::DispEntry<CCalc> kTable[] = {
        com::Method<&CCalc::Add>("Add", 1),
        com::Method<&CCalc::Scale>("Scale", 2),
        com::Method<&CCalc::Greet>("Greet", 3),
        com::Method<&CCalc::Swap>("Swap", 4),
        com::PropGet<&CCalc::get_Value>("Value", 5),
        com::PropPut<&CCalc::put_Value>("Value", 5),
        com::Method<&CCalc::Fail>("Fail", 6),
        com::Method<&CCalc::Negate>("Negate", 7),
        com::Method<&CCalc::Measure>("Measure", 8),
        com::Method<&CCalc::Echo>("Echo", 9),
        com::PropGet<&CCalc::get_Name>("Name", 10),
        com::Method<&CCalc::Half>("Half", 11),
        com::Method<&CCalc::Sum>("Sum", 12),
        com::Method<&CCalc::MakeArray>("MakeArray", 13),
        // A hand-written invoker: the number of arguments passed.
        {"ArgCount", 14, com::DispKind::Method,
         [](CCalc&, com::DispCall& call) -> HRESULT {
           // The result is null when the caller wants none. Clearing it first releases a string or
           // object it may hold, before vt and lVal are overwritten.
           if (VARIANT* r = call.Result()) {
             VariantClear(r);
             r->vt = VT_I4;
             r->lVal = static_cast<LONG>(call.Count());
           }
           return S_OK;
         }},
        // Members that throw instead of answering.
        {"Throw", 15, com::DispKind::Method,
         [](CCalc&, com::DispCall& call) -> HRESULT {
           call.MemberCalled();
           throw std::runtime_error("thrown");
         }},
        {"ThrowAlloc", 16, com::DispKind::Method,
         [](CCalc&, com::DispCall&) -> HRESULT { throw std::bad_alloc(); }},
    };
    return kTable;
  }

  HRESULT Add(LONG a, LONG b, LONG* sum) override {
    // Counted before the argument check, so a refused call counts too. Only Add, Scale, Greet and
    // Swap count.
    ++calls_;
    if (!sum) return E_POINTER;
    *sum = a + b;
    return S_OK;
  }
  HRESULT Scale(double* values, LONG count, double factor) override {
    ++calls_;
    if (!values) return E_POINTER;
    // Works in place on the caller's array, which must hold count elements. A count of zero or
    // less changes nothing.
    for (LONG i = 0; i < count; ++i) values[i] *= factor;
    return S_OK;
  }
  HRESULT Greet(BSTR name, BSTR* text) override {
    ++calls_;
    if (!text) return E_POINTER;
    // Built before the old text is freed, so name and *text may be the same string. *text must be
    // null or a valid BSTR on entry.
    const std::string s = "Hello, " + BstrToAnsi(name);
    SysFreeString(*text);
    *text = BstrFromAnsi(s);
    return S_OK;
  }
  HRESULT Swap(LONG* a, LONG* b) override {
    ++calls_;
    if (!a || !b) return E_POINTER;
    std::swap(*a, *b);
    return S_OK;
  }
  HRESULT get_Value(LONG* value) override {
    if (!value) return E_POINTER;
    *value = value_;
    return S_OK;
  }
  HRESULT put_Value(LONG value) override {
    value_ = value;
    return S_OK;
  }
  HRESULT Fail(LONG code) override {
    // Leaves an error object on the thread and returns the caller's code unchanged.
    return ReportError(kCalcClsid, "HubrixTest.Calc", "Calc failed as asked",
                       static_cast<HRESULT>(code));
  }
  HRESULT Negate(VARIANT_BOOL flag, VARIANT_BOOL* out) override {
    if (!out) return E_POINTER;
    *out = flag ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  HRESULT Measure(LONG mode, LONG* error) override {
    // The error parameter is optional.
    if (error) *error = mode * 10;
    return S_OK;
  }
  HRESULT Echo(VARIANT in, VARIANT* out) override {
    if (!out) return E_POINTER;
    // The copy is independent of the argument. VariantCopy clears the destination first, so the
    // caller must have initialised it.
    return VariantCopy(out, &in);
  }
  // Unlike Greet, this does not free what *name held: it is output only.
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = BstrFromAnsi("Calc");
    return S_OK;
  }
  // The float divisor keeps the fraction: 5 gives 2.5, not 2.
  HRESULT Half(SHORT value, float* half) override {
    if (!half) return E_POINTER;
    *half = value / 2.0f;
    return S_OK;
  }
  HRESULT Sum(SAFEARRAY* values, double* total) override {
    if (!values || !total) return E_POINTER;
    *total = 0;
    // Expects a one-dimensional array of doubles, as only the first bound is read.
    const auto* d = static_cast<const double*>(values->pvData);
    for (ULONG i = 0; i < values->rgsabound[0].cElements; ++i) *total += d[i];
    return S_OK;
  }
  HRESULT MakeArray(LONG count, SAFEARRAY** values) override {
    if (!values) return E_POINTER;
    if (count < 0) return E_INVALIDARG;
    // A count of 3 gives 0, 1.5 and 3, and 0 gives an empty array. The caller's old array is
    // destroyed only once the new one is filled, so a failure leaves it intact.
    SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(count));
    if (!a) return E_OUTOFMEMORY;
    for (LONG i = 0; i < count; ++i) static_cast<double*>(a->pvData)[i] = i * 1.5;
    SafeArrayDestroy(*values);
    *values = a;
    return S_OK;
  }

  LONG Count() override { return calls_; }

 private:
  // Not zero, so a read before the first write can be told from a cleared result.
  LONG value_ = 7;
  LONG calls_ = 0;
};

// Offers IRunnableObject, which CCalc lacks, so the tests can compare running with and without it.
class CRunner final : public com::DispatchObject<CRunner, IRunner, IRunnableObject> {
 public:
  static std::span<const com::DispEntry<CRunner>> DispatchTable() {
    static constexpr com::DispEntry<CRunner> kTable[] = {
        com::PropGet<&CRunner::get_RunCount>("RunCount", 1),
    };
    return kTable;
  }
  HRESULT get_RunCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = runs_;
    return S_OK;
  }
  HRESULT GetRunningClass(CLSID* clsid) override {
    if (!clsid) return E_INVALIDARG;
    *clsid = kRunnerClsid;
    return S_OK;
  }
  HRESULT Run(IBindCtx*) override {
    // Counts repeated runs as well, which lets a test see exactly how often it was called.
    ++runs_;
    return S_OK;
  }
  BOOL IsRunning() override { return runs_ > 0; }
  HRESULT LockRunning(BOOL, BOOL) override { return S_OK; }
  HRESULT SetContainedObject(BOOL) override { return S_OK; }

 private:
  LONG runs_ = 0;
};

// Calc leaves the threading model and CurVer text to their defaults. Runner sets both, and its
// CurVer deliberately matches no class listed here, to exercise the fallback.
constexpr com::ClassEntry kClasses[] = {
    com::Class<CCalc>(kCalcClsid, "HubrixTest.Calc.1", "HubrixTest.Calc", "Calc Class"),
    com::Class<CRunner>(kRunnerClsid, "HubrixTest.Runner.1", "HubrixTest.Runner", "Runner Class",
                        "Both", "HubrixTest.Runner.9"),
};
constexpr com::InterfaceEntry kInterfaces[] = {
    {&ICalc::kIid, "ICalc"},
    {&IRunner::kIid, "IRunner"},
};
constexpr com::TypeLibEntry kTypeLib = {&kLibid, 1, 0, 0, "HubrixTest 1.0 Type Library",
                                        kInterfaces};

}  // namespace
}  // namespace comtest

// Placed at global scope, outside both namespaces, hence the qualified table names.
HUBRIX_COM_SERVER(comtest::kClasses, &comtest::kTypeLib)
HUBRIX_COM_SERVER_EXPORTS()
