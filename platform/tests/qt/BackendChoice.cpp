// Prints the backend the environment chooses, for the choice tests.
#include <cstdio>

#include "plat/ui_backend.h"

int main() {
  std::printf("backend: %s\n", plat::ui::CurrentBackend()->Name());
  return 0;
}
