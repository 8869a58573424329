// The translation exports: a host's translation manager object takes the
// driver's module (the translation runtime, translation/), and a host that
// redirects the resource services itself asks for the module and the four
// services as the driver calls them.  All four do nothing while the state
// block's bTranslationDisabled is set.
#include <plat/module.h>

#include "exports/DriverExports.h"
#include "exports/InstrumentDescriptor.h"
#include "translation/TranslationManager.h"

namespace {

CTranslationManager* Manager(void* manager) { return static_cast<CTranslationManager*>(manager); }
bool Disabled() { return stComm.bTranslationDisabled != 0; }

}  // namespace

HUBRIX_EXPORT int InstrumentInitTranslation(void* manager) {
  return InitTranslation(Manager(manager), &plat::ThisModule(), Disabled());
}

HUBRIX_EXPORT int InstrumentExitTranslation(void* manager) {
  return ExitTranslation(Manager(manager), &plat::ThisModule(), Disabled());
}

HUBRIX_EXPORT int InstrumentEditTranslation(void* manager) {
  return EditTranslation(Manager(manager), &plat::ThisModule(), Disabled());
}

HUBRIX_EXPORT int InstrumentTranslationTarget(plat::HMODULE* module, void** functions) {
  return TranslationTarget(&plat::ThisModule(), Disabled(), module, functions);
}
