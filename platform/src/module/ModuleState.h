// The platform's per-module state (private to the platform library).
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "plat/module.h"
#include "plat/resource.h"

namespace plat {

struct ModuleState {
  // Loader bookkeeping, guarded by the loader's lock.
  void* dl = nullptr;   // the dlopen handle held for LoadModule() loads
  int loads = 0;        // LoadModule() count
  std::string path;     // absolute path of the file as first loaded

  // The module's resources, indexed on first use.
  std::once_flag indexOnce;
  std::vector<res::Resource> resources;
};

// The state of a module, created on first use.  Lives as long as the module
// stays mapped (a record made for a plain library: until its last FreeModule()).
ModuleState& StateOf(HMODULE module);

}  // namespace plat
