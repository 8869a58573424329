// A plain shared object without a module record.
#include "plat/export.h"

HUBRIX_EXPORT int hubrix_plain_answer() { return 5; }
