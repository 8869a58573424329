// The hidden window's procedure: command 105 ends it and its message loop;
// any other command leaves it be.
#include <gtest/gtest.h>

#include "ReapitWindow.h"

namespace {

namespace ui = plat::ui;

TEST(ReapitWindow, CommandsAndDestroy) {
  struct Case {
    unsigned command;
    bool ends;
  } cases[] = {{104, false}, {106, false}, {105, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    CReapitWindow window;
    ASSERT_TRUE(window.Create("Reapit", WS_OVERLAPPEDWINDOW, 0));
    window.ShowWindow(false);
    window.SendMessage(ui::kWmCommand, c.command);
    EXPECT_EQ(window.IsWindow(), !c.ends);
    // The loop ends on the window's quit (0) or else on this one (7).
    ASSERT_TRUE(ui::PostToThread(ui::CurrentQueue(), [] { ui::PostQuitMessage(7); }));
    EXPECT_EQ(ui::RunMessageLoop(), c.ends ? 0 : 7);
    // Nothing of this case is left for the next.
    ui::PumpMessages();
    ui::PostQuitMessage(0);
    ui::RunMessageLoop();
  }
}

}  // namespace
