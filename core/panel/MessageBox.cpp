#include "panel/MessageBox.h"

#include <plat/module.h>
#include <plat/ui.h>

int MessageBoxById(unsigned textId, unsigned flags) {
  return plat::ui::MessageBoxById(textId, flags, &plat::ThisModule());
}

int MessageBoxText(const char* text, unsigned flags) {
  return plat::ui::MessageBox(text != nullptr ? text : "", flags, plat::ThisModule().name);
}
