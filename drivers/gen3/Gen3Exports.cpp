/*
 * Builds the two callback tables that a module can hand to the shared export code; they differ
 * only in whether the profiling hooks are set. Each table is a function-local static, built at its
 * first request.
 */
#include "Gen3Exports.h"

#include <memory>

#include "Gen3Interface.h"
#include "Gen3Log.h"

namespace hubrix::gen3 {
namespace {

hubrix::later::ExportVariant MakeVariant(bool logged) {
  hubrix::later::ExportVariant variant;
  variant.selectLens = SelectFixedOptics;
  variant.selectAperture = SelectFixedOptics;
  variant.profileForm = hubrix::later::CProfileClient::Form::ThirdDriver;
  if (logged) {
    variant.logText = LogProfilingText;
    variant.logValues = LogProfilingValues;
  }
  return variant;
}

}  // namespace

int SelectFixedOptics(int size) {
  std::unique_ptr<::CInstrumentInterface> object(CreateDriverInterface());
  // The object is held as the global base class, so the cast is needed to reach this namespace's
  // class of the same name. A null object or one of another type gives 0.
  auto* driver = dynamic_cast<CInstrumentInterface*>(object.get());
  return driver != nullptr ? driver->SetLensSize(size) : 0;
}

void LogProfilingText(const char* text) { TheDiagnosticsLog().Write(text); }

void LogProfilingValues(const double* values, int count) { TheDiagnosticsLog().WriteValues(values, count); }

const hubrix::later::ExportVariant& LoggedExportVariant() {
  static const hubrix::later::ExportVariant variant = MakeVariant(true);
  return variant;
}

const hubrix::later::ExportVariant& UnloggedExportVariant() {
  static const hubrix::later::ExportVariant variant = MakeVariant(false);
  return variant;
}

}  // namespace hubrix::gen3
