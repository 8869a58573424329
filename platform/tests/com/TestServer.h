// Identifiers and interfaces of the test server library (com_test_server).
#pragma once
#include <plat/com.h>

namespace comtest {

// Class ids pick the class to create, while the interface ids inside the classes below pick which
// interface of an object is asked for.
inline constexpr plat::CLSID kCalcClsid = plat::MakeGuid("{AF2845C6-F281-4632-A840-7A13EF335A0E}");
inline constexpr plat::CLSID kRunnerClsid = plat::MakeGuid("{9760F07F-75A9-440E-9022-D9B6A11B27CA}");
inline constexpr plat::GUID kLibid = plat::MakeGuid("{75CD65CC-3DF1-4B87-B301-513DECF5E2D9}");

// A dual interface with one member of each parameter form the table invoker knows.
class ICalc : public plat::IDispatch {
 public:
  static constexpr plat::IID kIid = plat::MakeGuid("{21E574B4-34BD-4455-921C-383FE64617E1}");
  // The order of these declarations sets the order of the virtual table, so moving or inserting a
  // member shifts the slots after it and breaks callers built against the old order.
  virtual plat::HRESULT Add(plat::LONG a, plat::LONG b, plat::LONG* sum) = 0;           // 1
  virtual plat::HRESULT Scale(double* values, plat::LONG count, double factor) = 0;     // 2
  virtual plat::HRESULT Greet(plat::BSTR name, plat::BSTR* text) = 0;                   // 3
  virtual plat::HRESULT Swap(plat::LONG* a, plat::LONG* b) = 0;                         // 4
  // Read and write share the number 5: to automation they are one property, and the invoke flags
  // tell a get from a put.
  virtual plat::HRESULT get_Value(plat::LONG* value) = 0;                               // 5
  virtual plat::HRESULT put_Value(plat::LONG value) = 0;                                // 5
  virtual plat::HRESULT Fail(plat::LONG code) = 0;                                      // 6
  virtual plat::HRESULT Negate(plat::VARIANT_BOOL flag, plat::VARIANT_BOOL* out) = 0;   // 7
  virtual plat::HRESULT Measure(plat::LONG mode, plat::LONG* error) = 0;                // 8
  virtual plat::HRESULT Echo(plat::VARIANT in, plat::VARIANT* out) = 0;                 // 9
  virtual plat::HRESULT get_Name(plat::BSTR* name) = 0;                                 // 10
  virtual plat::HRESULT Half(plat::SHORT value, float* half) = 0;                       // 11
  virtual plat::HRESULT Sum(plat::SAFEARRAY* values, double* total) = 0;                // 12
  virtual plat::HRESULT MakeArray(plat::LONG count, plat::SAFEARRAY** values) = 0;      // 13

 protected:
  // Protected and not virtual, so that nobody can delete an object through this interface; its
  // lifetime is ended by Release.
  ~ICalc() = default;
};

// A second interface of the same object, without dispatch.
class ICounter : public plat::IUnknown {
 public:
  // Since this interface has no Invoke, a client gets to Count only by asking the object for this
  // id with QueryInterface.
  static constexpr plat::IID kIid = plat::MakeGuid("{3F779ECD-8BC2-4ED9-B929-873EA4511B52}");
  // Returns the number itself and not an HRESULT, so it has no way to report a failure.
  virtual plat::LONG Count() = 0;

 protected:
  ~ICounter() = default;
};

// The runnable object's own interface.
class IRunner : public plat::IDispatch {
 public:
  static constexpr plat::IID kIid = plat::MakeGuid("{04294299-46A6-47C1-99FC-153BFFDDE42C}");
  virtual plat::HRESULT get_RunCount(plat::LONG* count) = 0;  // 1

 protected:
  ~IRunner() = default;
};

}  // namespace comtest
