// The traffic monitor: its own thread, lines in call order, the last 64 KiB
// of whole lines, and AddText never waiting for the window.
#include <gtest/gtest.h>
#include <plat/rc.h>
#include <plat/sync.h>
#include <plat/ui_script.h>

#include <atomic>
#include <string>
#include <thread>

#include "ManagerResourceIds.h"
#include "MonitorThread.h"
#include "TestHome.h"

namespace {

using hubrix::intercept::CMonitorThread;
using hubrix::intercept::CMonitorWnd;
namespace ui = plat::ui;

// The edit control's state, read on the window's thread.
struct EditState {
  std::string text;
  int lines = 0;
  int firstVisible = 0;
  bool readOnly = false, multiLine = false;
  ui::Rect rect, client;
};

// Call returns once the lambda has run on the window's thread, so s can be captured by reference
// and read straight after. With no edit control the defaults stay, and the empty text keeps
// WaitForText polling.
EditState ReadEdit(CMonitorThread& monitor) {
  EditState s;
  CMonitorWnd* wnd = monitor.Window();
  monitor.Thread()->Call([&] {
    ui::Control* edit = wnd->GetDlgItem(IDC_MONITOR_EDIT);
    if (edit == nullptr) return;
    s.text = edit->GetWindowText();
    s.lines = edit->GetLineCount();
    s.firstVisible = edit->GetFirstVisibleLine();
    s.readOnly = edit->IsReadOnly();
    s.multiLine = edit->IsMultiLine();
    s.rect = edit->GetWindowRect();
    s.client = wnd->GetClientRect();
  });
  return s;
}

// The edit shows a text some time after AddText returns, so its end is polled for. The size check
// comes first because t.size() - tail.size() would wrap around on a shorter text.
bool WaitForText(CMonitorThread& monitor, const std::string& tail) {
  return hubrix::test::WaitFor([&] {
    const std::string t = ReadEdit(monitor).text;
    return t.size() >= tail.size() && t.compare(t.size() - tail.size(), tail.size(), tail) == 0;
  });
}

class Monitor : public ::testing::Test {
 protected:
  // A message handed to this callback fails the running test. As a fixture member the session
  // outlives the monitor that a test creates in its body.
  ui::ScriptedSession session{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(Monitor, EachChunkIsALineInTheUpperHalf) {
  CMonitorThread monitor;
  EXPECT_EQ(monitor.AddText(0, 0, "before any window"), 0);  // dropped
  ASSERT_TRUE(monitor.Start());
  // The chunk's own CR LF is kept and another is added, which gives the blank line in the text
  // expected below.
  EXPECT_EQ(monitor.AddText(0, 0, "To Spectro: M\r\n"), 0);
  EXPECT_EQ(monitor.AddText(1, 2, "From Spectro: 12.5"), 0);
  ASSERT_TRUE(WaitForText(monitor, "12.5\r\n"));
  const EditState s = ReadEdit(monitor);
  EXPECT_EQ(s.text, "To Spectro: M\r\n\r\nFrom Spectro: 12.5\r\n");
  EXPECT_TRUE(s.readOnly);
  EXPECT_TRUE(s.multiLine);
  EXPECT_EQ(s.firstVisible, s.lines - 1);
  // Ten units in from the client area's edges and ending ten above its middle: a 400 by 300 client
  // area gives {10, 10, 390, 140}.
  EXPECT_EQ(s.rect, (ui::Rect{10, 10, s.client.Width() - 10, s.client.Height() / 2 - 10}));

  // "Save As..." is there, enabled, and does nothing.
  CMonitorWnd* wnd = monitor.Window();
  ASSERT_EQ(wnd->Menu().items.size(), 1u);
  monitor.Thread()->Call([&] { wnd->SendMessage(ui::kWmCommand, ID_FILE_SAVE_AS); });
  EXPECT_EQ(ReadEdit(monitor).text, s.text);
  EXPECT_TRUE(wnd->IsWindow());

  // Closed by the operator: later texts go nowhere, harmlessly.
  monitor.Thread()->Call([&] { wnd->SendMessage(ui::kWmClose); });
  EXPECT_FALSE(wnd->IsWindow());
  EXPECT_EQ(monitor.AddText(0, 0, "after the close"), 0);
  // The empty Call is a barrier: once it has run on the window's thread, a text still accepted
  // after the close would show in Text().
  monitor.Thread()->Call([] {});
  EXPECT_EQ(wnd->Text(), s.text);
}

TEST_F(Monitor, LinesKeepTheOrderOfTheCallsFromEveryThread) {
  CMonitorThread monitor;
  ASSERT_TRUE(monitor.Start());
  std::thread a([&] {
    for (int i = 0; i < 200; ++i) monitor.AddText(0, 0, ("a" + std::to_string(i)).c_str());
  });
  std::thread b([&] {
    for (int i = 0; i < 200; ++i) monitor.AddText(0, 0, ("b" + std::to_string(i)).c_str());
  });
  a.join();
  b.join();
  // Added after both joins, so it must be the last line, and seeing it means the other 400 are in.
  // Together they take 2185 bytes, so nothing is cut from the front.
  monitor.AddText(0, 0, "end");
  ASSERT_TRUE(WaitForText(monitor, "end\r\n"));
  const std::string text = ReadEdit(monitor).text;
  int nextA = 0, nextB = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t eol = text.find("\r\n", at);
    ASSERT_NE(eol, std::string::npos);
    const std::string line = text.substr(at, eol - at);
    if (line[0] == 'a') {
      EXPECT_EQ(line, "a" + std::to_string(nextA++));
    } else if (line[0] == 'b') {
      EXPECT_EQ(line, "b" + std::to_string(nextB++));
    }
    at = eol + 2;
  }
  EXPECT_EQ(nextA, 200);
  EXPECT_EQ(nextB, 200);
}

TEST_F(Monitor, AddTextDoesNotWaitForABusyWindow) {
  CMonitorThread monitor;
  ASSERT_TRUE(monitor.Start());
  plat::Event release(true, false);
  std::atomic<bool> busy{false};
  monitor.Thread()->Post([&] {
    busy = true;
    release.Wait();
  });
  ASSERT_TRUE(hubrix::test::WaitFor([&] { return busy.load(); }));
  std::atomic<bool> returned{false};
  // AddText runs on a thread of its own, so that waiting for the window would fail the check below
  // instead of hanging the test. EXPECT_TRUE does not leave the function, so release is set either
  // way.
  std::thread relay([&] {
    monitor.AddText(0, 0, "while busy");
    returned = true;
  });
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return returned.load(); }));
  release.Set();
  relay.join();
  EXPECT_TRUE(WaitForText(monitor, "while busy\r\n"));
}

TEST_F(Monitor, KeepsTheLast64KiBOfWholeLines) {
  CMonitorThread monitor;
  ASSERT_TRUE(monitor.Start());
  const std::string chunk(998, 'x');  // 1000 bytes a line with CR LF
  for (int i = 0; i < 100; ++i) monitor.AddText(0, 0, (std::to_string(i % 10) + chunk.substr(1)).c_str());
  monitor.AddText(0, 0, "last");
  ASSERT_TRUE(WaitForText(monitor, "last\r\n"));
  const std::string text = ReadEdit(monitor).text;
  EXPECT_LE(text.size(), CMonitorWnd::kKeptBytes);
  EXPECT_GT(text.size(), CMonitorWnd::kKeptBytes - 1000);
  // 65 full lines and the last one make 65006 bytes; a 66th full line would make 66006, more than
  // 65536.
  EXPECT_EQ(text.size() % 1000, 6u);  // whole lines, then "last\r\n"
}

// KeepTail edits the string in place. With limit 7 the last 7 bytes begin inside the first line,
// so the cut moves on to the next line start and leaves 4 bytes.
TEST(MonitorKeepTail, CutsAtLineStarts) {
  struct Case {
    const char* text;
    std::size_t limit;
    const char* kept;
  } cases[] = {
      {"ab\r\ncd\r\n", 8, "ab\r\ncd\r\n"},
      {"ab\r\ncd\r\n", 7, "cd\r\n"},
      {"ab\r\ncd\r\n", 4, "cd\r\n"},
      {"ab\r\ncd\r\n", 3, "d\r\n"},  // one line longer than the limit: its tail
      {"abcdef\r\n", 4, "ef\r\n"},
  };
  for (const Case& c : cases) {
    std::string t = c.text;
    CMonitorWnd::KeepTail(t, c.limit);
    EXPECT_EQ(t, c.kept) << c.limit;
  }
}

}  // namespace
