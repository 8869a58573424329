// Export macros.  Every shared library is built with hidden visibility; only
// what is marked here leaves it.
#pragma once

#define HUBRIX_VISIBLE __attribute__((visibility("default")))
// A plain C export of a driver or of the manager, found by its plain name.
#define HUBRIX_EXPORT extern "C" HUBRIX_VISIBLE
// A C++ class or function exported from a library (platform, manager).
#define HUBRIX_CLASS_EXPORT HUBRIX_VISIBLE
// The platform library's own interface.
#define PLAT_API HUBRIX_VISIBLE
