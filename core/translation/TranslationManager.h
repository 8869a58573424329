// The host's translation manager and the driver's side of the translation
// exports.
//
// A host that wants a driver's texts in the operator's language keeps one
// CTranslationManager and hands it to the driver's exports
// InstrumentInitTranslation, InstrumentExitTranslation and
// InstrumentEditTranslation; its only field is the list of contexts, which
// the first driver to use it creates.  Each call also makes the manager's
// list the one this driver's hooks look modules up in.
#pragma once
#include <vector>

#include <plat/module.h>

class CTranslationContext;

class CTranslationManager {
 public:
  CTranslationManager() = default;
  // The list goes with the manager; contexts still in it belong to drivers
  // that never ended their translation and are left to them.
  ~CTranslationManager() { delete m_pContexts; }
  CTranslationManager(const CTranslationManager&) = delete;
  CTranslationManager& operator=(const CTranslationManager&) = delete;

  // Registers a module: a context with host hooks, started (Init) and
  // appended.  Without a settings file the first context's settings file is
  // used when there is one.
  void AddModule(plat::HMODULE module, const char* settingsFile, const char* modulePath);
  // Ends the first context of the module: hooks removed, out of the list, freed.
  void RemoveModule(plat::HMODULE module);
  // Runs the editor for the first context of the module; -1 when there is none.
  int EditModule(plat::HMODULE module);

  std::vector<CTranslationContext*>* m_pContexts = nullptr;
};

// What the driver exports do, one call each (disabled: the state block's
// bTranslationDisabled).  `module` is the driver's own module
// (&plat::ThisModule() in the driver).
//   InstrumentInitTranslation(manager)  -> InitTranslation(manager, module, disabled)
//   InstrumentExitTranslation(manager)  -> ExitTranslation(manager, module, disabled)
//   InstrumentEditTranslation(manager)  -> EditTranslation(manager, module, disabled)
//   InstrumentTranslationTarget(moduleOut, functions)
//                             -> TranslationTarget(module, disabled, moduleOut, functions)
// The first three do nothing with a null manager or while disabled and
// return 0 (EditTranslation: the editor's result, -1 without a context).
int InitTranslation(CTranslationManager* manager, plat::HMODULE module, bool disabled);
int ExitTranslation(CTranslationManager* manager, plat::HMODULE module, bool disabled);
int EditTranslation(CTranslationManager* manager, plat::HMODULE module, bool disabled);
// Stores the module in *moduleOut and the four services as the module calls
// them (LoadMenuA, CreateDialogIndirectParamA, PropertySheetA, LoadStringA)
// in functions[0..3]; while disabled the four are null.  Either pointer may
// be null.  Returns 0.
int TranslationTarget(plat::HMODULE module, bool disabled, plat::HMODULE* moduleOut,
                      void** functions);
