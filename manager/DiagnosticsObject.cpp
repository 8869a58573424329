// SpectroDiagnostics: the light-level test of the driver loaded in the process.
#include <plat/com_server.h>

#include <span>

#include "ComSupport.h"
#include "Objects.h"
#include "TypeLibrary.h"
#include "hubrix/HubrixLib.h"
#include "hubrix/InstrumentWrapper.h"

namespace hubrix {
namespace {

using namespace plat;

constexpr std::size_t kResultRoom = 4096;

// Each method forwards to wrapper_ and passes its code out through error. The HRESULT is S_OK
// whatever that code is, so a caller has to read error to learn of a failure.
class CSpectroDiagnostics final
    : public TypedDispatchObject<CSpectroDiagnostics, ISpectroDiagnostics> {
 public:
  static std::span<const TypedEntry<CSpectroDiagnostics>> TypeTable() {
    using C = CSpectroDiagnostics;
    // Static, because the returned span points into the table and outlives the call.
    static constexpr TypedEntry<C> kTable[] = {
        typed::Method<&C::PerformLightLevelTest>("PerformLightLevelTest", 1),
        typed::Method<&C::LightLevelTestResults>("LightLevelTestResults", 2),
        typed::Method<&C::LightLevelTestErrors>("LightLevelTestErrors", 3),
    };
    return kTable;
  }

  HRESULT PerformLightLevelTest(LONG* error) override {
    Put(error, wrapper_.PerformLightLevelTest());
    return S_OK;
  }
  HRESULT LightLevelTestResults(BSTR* text, LONG* error) override {
    // Zeroed, so a call that writes nothing yields an empty text.
    char buffer[kResultRoom + 1] = {};
    const int result = wrapper_.GetLightLevelTestResults(buffer);
    // Index 4096 is the extra last byte, so a text filling all 4096 places before it still ends
    // here.
    buffer[kResultRoom] = '\0';
    SetText(text, buffer);
    Put(error, result);
    return S_OK;
  }
  HRESULT LightLevelTestErrors(BSTR* text, LONG* error) override {
    char buffer[kResultRoom + 1] = {};
    const int result = wrapper_.GetLightLevelTestErrors(buffer);
    buffer[kResultRoom] = '\0';
    // Unlike LightLevelTestResults, a nonzero code leaves the caller's text as it was.
    if (result == 0) SetText(text, buffer);
    Put(error, result);
    return S_OK;
  }

 private:
  // Held for the object's lifetime, so the test and both result calls go through the same wrapper.
  CInstrumentWrapper wrapper_;
};

}  // namespace

HRESULT CreateSpectroDiagnostics(const IID& iid, void** object) {
  return com::CreateInstance<CSpectroDiagnostics>(iid, object);
}

std::vector<TypeMember> DescribeSpectroDiagnostics() { return DescribeMembers<CSpectroDiagnostics>(); }

}  // namespace hubrix
