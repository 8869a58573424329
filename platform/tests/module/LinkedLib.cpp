// A module the test program links (never loaded through LoadModule).
#include "plat/export.h"
#include "plat/module.h"

HUBRIX_EXPORT int hubrix_linked_answer() { return 7; }
HUBRIX_EXPORT plat::HMODULE hubrix_linked_module() { return &plat::ThisModule(); }
