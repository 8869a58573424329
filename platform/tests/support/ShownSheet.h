// The property sheet a test's operator sees: its tabs as they read now,
// whether or not their pages were ever shown.
#pragma once
#include <string>
#include <vector>

#include <plat/ui.h>
#include <plat/ui_backend.h>

namespace hubrix::test {

// The captions of the shown sheet's tabs, in order; empty when none shows.
inline std::vector<std::string> ShownSheetTabs() {
  std::vector<std::string> tabs;
  for (const auto& top : plat::ui::TopLevelWindows()) {
    if (top.kind != plat::ui::WindowKind::Sheet || !top.visible) continue;
    auto* sheet = static_cast<plat::ui::PropertySheet*>(top.window);
    for (int i = 0; i < sheet->GetPageCount(); ++i) tabs.push_back(sheet->GetPage(i)->Caption());
  }
  return tabs;
}

}  // namespace hubrix::test
