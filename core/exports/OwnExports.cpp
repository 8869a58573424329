/*
 * Resolves names through plat::FindExport, but only with a non-null handle and name.
 */
#include "exports/OwnExports.h"

#include "exports/InstrumentDescriptor.h"

void* FindOwnExport(const char* name) {
  if (g_hDriverInstance == nullptr || name == nullptr) return nullptr;
  return plat::FindExport(g_hDriverInstance, name);
}
