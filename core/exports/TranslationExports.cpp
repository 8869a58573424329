// The translation exports: a host's translation manager object takes the
// driver's module, and a host that redirects the resource services itself
// asks for the module and the four services as the driver calls them.
//
// The translation runtime that serves a host's manager object is not part of
// the driver core yet: the first three exports then do nothing; the editor
// answers -1 (no translation context for the module).
#include <plat/imports.h>
#include <plat/module.h>

#include "exports/DriverCodes.h"
#include "exports/DriverExports.h"
#include "exports/InstrumentDescriptor.h"

HUBRIX_EXPORT int InstrumentInitTranslation(void*) { return RESULT_OK; }

HUBRIX_EXPORT int InstrumentExitTranslation(void*) { return RESULT_OK; }

HUBRIX_EXPORT int InstrumentEditTranslation(void*) {
  if (stComm.bTranslationDisabled) return RESULT_OK;
  return RESULT_NOT_SUPPORTED;
}

HUBRIX_EXPORT int InstrumentTranslationTarget(plat::HMODULE* module, void** functions) {
  if (stComm.bTranslationDisabled) {
    if (functions != nullptr) {
      for (int i = 0; i < kTranslationTargetCount; ++i) functions[i] = nullptr;
    }
    return RESULT_OK;
  }
  if (module != nullptr) *module = &plat::ThisModule();
  if (functions != nullptr) {
    const plat::ImportTable& table = plat::imports::ImportsOf(&plat::ThisModule());
    functions[0] = reinterpret_cast<void*>(table.LoadMenuA);
    functions[1] = reinterpret_cast<void*>(table.CreateDialogIndirectParamA);
    functions[2] = reinterpret_cast<void*>(table.PropertySheetA);
    functions[3] = reinterpret_cast<void*>(table.LoadStringA);
  }
  return RESULT_OK;
}
