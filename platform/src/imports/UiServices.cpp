// The window services of the import table.
#include "plat/imports.h"

namespace plat::imports {

ui::Window* SystemCreateDialogIndirectParam(HMODULE, const std::uint8_t*, std::size_t, ui::Window*,
                                            ui::Dialog*) {
  return nullptr;
}

std::intptr_t SystemPropertySheet(const SheetHeader*) { return -1; }

}  // namespace plat::imports
