// A module loaded by the module tests: it has a record and resources, and
// links LinkedLib, whose exports must not count as its own.
#include "plat/export.h"
#include "plat/module.h"

extern "C" int hubrix_linked_answer();

HUBRIX_EXPORT int hubrix_testlib_answer() { return 42 + 0 * hubrix_linked_answer(); }
HUBRIX_EXPORT plat::HMODULE hubrix_testlib_module() { return &plat::ThisModule(); }
