// The resource hooks: the four services through which a module loads its
// menus, dialogs, property sheets and strings are redirected to replacements
// that hand the system a translated copy.
//
// Two ways of redirecting exist.  Code patching (mode 1) moves a function's
// first instructions into a trampoline (HookEngine.h); it is never applied
// to this process's own code, so in this mode nothing is patched and the
// replacements reach the services directly.  Import patching (mode 2)
// rewrites the module's import table entries (plat/imports.h) so that only
// that module's calls reach the replacements.  The mode follows the OS
// flavour: on NT mode 1 (and nothing at all for a context registered by a
// host, which redirects the services itself with the addresses
// TranslationTargetFunctions() gives); on 9x system code cannot be written,
// so mode 2.
//
// The state here is module-wide: each driver module holds its own copy.
#pragma once
#include <cstdint>
#include <vector>

#include <plat/imports.h>
#include <plat/module.h>

class CTranslationContext;
class CTranslationContextList;

enum HookMode : int { kHookNone = 0, kHookCodePatch = 1, kHookImportPatch = 2 };

class CApiHooks {
 public:
  CApiHooks() = default;
  ~CApiHooks() { Uninstall(); }
  CApiHooks(CApiHooks&& other) noexcept { *this = static_cast<CApiHooks&&>(other); }
  CApiHooks& operator=(CApiHooks&& other) noexcept;
  CApiHooks(const CApiHooks&) = delete;
  CApiHooks& operator=(const CApiHooks&) = delete;

  // Chooses the mode and installs the four redirections for the module.
  void Install(plat::HMODULE module, bool hostHooks);
  // Removes them (the saved addresses go back into the import table).
  void Uninstall();
  bool Installed() const { return installed_; }

 private:
  plat::HMODULE module_ = nullptr;
  bool hostHooks_ = false;
  bool installed_ = false;
};

// The module-wide hook mode chosen by the last Install (kHookNone before).
HookMode CurrentHookMode();
// Sets the translation switch; returns its previous state.  Initially on.
bool EnableTranslationHooks(bool enable);

// The contexts the hooks look modules up in: the list the manager last
// handed to this module (null: none).  The module holds a reference to it,
// so the host may destroy its manager at any time.
void SetCurrentContextList(CTranslationContextList* list);

// The replacements, with the services' own parameters and results.
bool HookLoadMenu(plat::HMODULE instance, unsigned id, plat::res::MenuTemplate& menu);
plat::ui::Window* HookCreateDialogIndirectParam(plat::HMODULE instance, const std::uint8_t* tmpl,
                                                std::size_t size, plat::ui::Window* parent,
                                                plat::ui::Dialog* dialog);
std::intptr_t HookPropertySheet(const plat::SheetHeader* header);
int HookLoadString(plat::HMODULE instance, unsigned id, char* buf, int size);

// The four services as the module calls them, in the order LoadMenuA,
// CreateDialogIndirectParamA, PropertySheetA, LoadStringA.
void TranslationTargetFunctions(plat::HMODULE module, void* functions[4]);
