/*
 * Shows message boxes and loads strings with the driver's own module, so ids are looked up there.
 */
#include "panel/MessageBox.h"

#include <plat/imports.h>
#include <plat/module.h>
#include <plat/ui.h>

int MessageBoxById(unsigned textId, unsigned flags) {
  return plat::ui::MessageBoxById(textId, flags, &plat::ThisModule());
}

int MessageBoxText(const char* text, unsigned flags) {
  return plat::ui::MessageBox(text != nullptr ? text : "", flags, plat::ThisModule().name);
}

std::string LoadDriverText(unsigned id) {
  // String-table entries hold at most 4096 characters.
  char buf[4097];
  const int n = plat::LoadStringA(&plat::ThisModule(), id, buf, sizeof buf);
  // The returned length bounds the copy; zero or a negative result gives an empty string.
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}
