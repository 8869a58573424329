// Under a virtual X display: the Kelrodd control panel, the connect dialog
// and a message box drawn by the graphical backend (chosen by HUBRIX_UI=qt
// and loaded as programs load it), saved as PNG files in the build folder
// and checked for size and texts read back from the widgets.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTabBar>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <plat/clock.h>
#include <plat/module.h>
#include <plat/rc.h>
#include <plat/ui.h>
#include <plat/ui_backend.h>

#include "CalibrationTables.h"
#include "Gen2Model.h"
#include "KelroddModel.h"
#include "LoadedDriver.h"
#include "exports/DriverCodes.h"
#include "res/CoreResourceIds.h"
#include "QtOperator.h"
#include "ui/qt/QtBackend.h"

using hubrix::sim::Gen2Model;
using hubrix::sim::KelroddModel;
using hubrix::test::LoadedDriver;
using namespace plat::ui;
namespace qtb = plat::ui::qt;

// On an X display the toolkit talks to the session bus, whose library keeps
// a buffer it never frees; that is not ours to find.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1\n";
}

namespace {

using qttest::WaitUntil;

// Runs `fn` on the toolkit's thread with the widget of the shown window
// `pick` names, once `fn` says it is done (true).
bool OnWindow(const std::function<bool(const TopLevelInfo&)>& pick, const std::function<bool(QWidget*)>& fn) {
  return WaitUntil([&] {
    bool done = false;
    qtb::RunOnGui([&] {
      for (auto& t : TopLevelWindows()) {
        if (!t.visible || !pick(t)) continue;
        QWidget* w = qtb::WidgetOf(t.handle);
        if (w != nullptr && w->isVisible() && fn(w)) done = true;
      }
    });
    return done;
  });
}

// Saves the widget's picture; its size in pixels.
QSize Shoot(QWidget* w, const char* name) {
  QPixmap p = w->grab();
  EXPECT_TRUE(p.save(QString::fromLatin1(HUBRIX_SCREENSHOT_DIR "/") + QString::fromLatin1(name), "PNG")) << name;
  return p.size();
}

bool Click(QWidget* top, const QString& text) {
  for (auto* b : top->findChildren<QPushButton*>())
    if (b->isVisible() && b->text() == text) {
      QTest::mouseClick(b, Qt::LeftButton);
      return true;
    }
  return false;
}

class Screens : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STREQ(CurrentBackend()->Name(), "qt");
    qtb::FailOnToolkitWarnings();
    plat::SetTimeScale(0.05);
  }
  void TearDown() override { plat::SetTimeScale(0); }
};

TEST_F(Screens, ControlPanelPages) {
  LoadedDriver d(KELRODD_MODULE, {{"EMULATION_MODE", "1"}});
  ASSERT_TRUE(d.Loaded());
  ASSERT_EQ(d.Call("SetEmulationMode", 1), 0);
  std::atomic<bool> shot{false};
  std::thread op([&] {
    auto sheet = [](const TopLevelInfo& t) { return t.kind == WindowKind::Sheet; };
    bool first = OnWindow(sheet, [](QWidget* w) {
      auto* tabs = w->findChild<QTabBar*>();
      if (tabs == nullptr || tabs->count() != 2 || tabs->currentIndex() != 0) return false;
      EXPECT_EQ(w->windowTitle(), "Kelrodd");
      EXPECT_EQ(tabs->tabText(1), "Calibration");
      QSize s = Shoot(w, "kelrodd-panel-status.png");
      EXPECT_GT(s.width(), 300);
      EXPECT_GT(s.height(), 200);
      QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
      return true;
    });
    EXPECT_TRUE(first);
    bool second = OnWindow(sheet, [](QWidget* w) {
      auto* tabs = w->findChild<QTabBar*>();
      if (tabs == nullptr || tabs->currentIndex() != 1) return false;
      bool expiration = false;
      for (auto* l : w->findChildren<QWidget*>())
        if (auto* g = qobject_cast<QAbstractButton*>(l); g && g->isVisible() && g->text() == "Time") expiration = true;
      if (!expiration) return false;  // the calibration page's controls are up
      QSize s = Shoot(w, "kelrodd-panel-calibration.png");
      EXPECT_GT(s.width(), 300);
      return Click(w, "Cancel");
    });
    EXPECT_TRUE(second);
    shot = first && second;
  });
  d.Call("ControlPanel");
  op.join();
  EXPECT_TRUE(shot);
}

TEST_F(Screens, ConnectDialogAndItsCancel) {
  KelroddModel model;
  ASSERT_TRUE(model.Create("COM3"));
  model.SetSilent(true);
  LoadedDriver d(KELRODD_MODULE, {{"PORT", "COM3"}, {"EMULATION_MODE", "0"}});
  ASSERT_EQ(d.Call("SetSpare4", 1), 0);
  std::thread op([&] {
    EXPECT_TRUE(OnWindow([](const TopLevelInfo& t) { return t.templateId == IDD_CONNECT; }, [](QWidget* w) {
      bool text = false;
      for (auto* l : w->findChildren<QLabel*>())
        if (l->text().contains("Attempting To Connect To Instrument...")) text = true;
      if (!text) return false;
      QSize s = Shoot(w, "connect-dialog.png");
      EXPECT_GT(s.width(), 100);
      return Click(w, "Cancel");
    }));
  });
  EXPECT_EQ(d.Call("InitializeDriver"), RESULT_NO_RESPONSE);
  op.join();
}

// The second generation's serial-number entry of the Norwick driver: the
// caption names the instrument and the prompt shows whole.
TEST_F(Screens, SerialNumberForNorwick) {
  plat::HMODULE norwick = plat::LoadModule(NORWICK_MODULE);
  ASSERT_NE(norwick, nullptr) << plat::LastModuleError();
  using EnterFn = int (*)(char*, const char*, const char*);
  auto enter = plat::FindExportAs<EnterFn>(norwick, "EnterSerialNumber");
  ASSERT_NE(enter, nullptr);
  std::thread op([] {
    EXPECT_TRUE(OnWindow([](const TopLevelInfo& t) { return t.caption == "Serial Number for Norwick"; }, [](QWidget* w) {
      QLabel* prompt = nullptr;
      for (auto* l : w->findChildren<QLabel*>())
        if (l->text() == "Please enter a valid serial number for the spectrophotometer.") prompt = l;
      if (prompt == nullptr || !prompt->isVisible()) return false;
      EXPECT_EQ(w->windowTitle(), "Serial Number for Norwick");
      const QFontMetrics fm(prompt->font());
      const QRect br = fm.boundingRect(QRect(0, 0, prompt->width(), 1 << 20), Qt::TextWordWrap, prompt->text());
      EXPECT_LE(br.width(), prompt->width());
      EXPECT_LE(qtb::LinesHeight(fm, br), prompt->height());
      Shoot(w, "serial-number-norwick.png");
      auto* edit = w->findChild<QLineEdit*>();
      if (edit == nullptr) return false;
      edit->setFocus();
      QTest::keyClicks(edit, "NW12345");
      return WaitUntil([&] { return Click(w, "OK"); }, 5);
    }));
  });
  char serial[92] = {};
  EXPECT_EQ(enter(serial, "Norwick", "NW"), 0);
  op.join();
  EXPECT_STREQ(serial, "NW12345");
  plat::FreeModule(norwick);
}

// Ctrl+Tab and Ctrl+Shift+Tab move a control panel to its next and its
// previous page, from wherever the focus is in the page.
TEST_F(Screens, CtrlTabSwitchesTheControlPanelsPages) {
  LoadedDriver d(KELRODD_MODULE, {{"EMULATION_MODE", "1"}});
  ASSERT_TRUE(d.Loaded());
  ASSERT_EQ(d.Call("SetEmulationMode", 1), 0);
  std::thread op([&] {
    auto sheet = [](const TopLevelInfo& t) { return t.kind == WindowKind::Sheet; };
    auto onPage = [](QWidget* w, int page) {
      auto* tabs = w->findChild<QTabBar*>();
      return tabs != nullptr && tabs->currentIndex() == page;
    };
    EXPECT_TRUE(OnWindow(sheet, [&](QWidget* w) {
      if (!onPage(w, 0)) return false;
      w->activateWindow();
      QTest::keyClick(w, Qt::Key_Tab, Qt::ControlModifier);
      return true;
    }));
    EXPECT_TRUE(OnWindow(sheet, [&](QWidget* w) {
      if (!onPage(w, 1)) return false;
      Shoot(w, "ctrl-tab-next-page.png");
      QTest::keyClick(w, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
      return true;
    }));
    EXPECT_TRUE(OnWindow(sheet, [&](QWidget* w) { return onPage(w, 0) && Click(w, "Cancel"); }));
  });
  EXPECT_EQ(d.Call("ControlPanel"), IDCANCEL);
  op.join();
}

// The Norwick panel over a silent instrument: each status refresh waits out
// its time-outs and outlasts the refresh period, yet Cancel closes the panel.
TEST_F(Screens, NorwickPanelClosesWhileTheInstrumentIsSilent) {
  Gen2Model model;
  ASSERT_TRUE(model.Create("COM3"));
  model.SetBaud(0);
  LoadedDriver d(NORWICK_MODULE, {{"PORT", "COM3"}, {"SERIALNUMBER", "QV1234"}});
  ASSERT_TRUE(d.Loaded());
  gen2test::WriteInstrumentTable(gen2test::WriteFactoryTables(d, "QV1234"));
  ASSERT_EQ(d.Call("InitializeDriver"), 0);
  plat::SetTimeScale(0.01);
  model.SetSilent(true);
  std::atomic<int> result{-100};
  std::thread panel([&] { result = d.Call("ControlPanel"); });
  EXPECT_TRUE(OnWindow([](const TopLevelInfo& t) { return t.kind == WindowKind::Sheet; }, [](QWidget* w) {
    Shoot(w, "norwick-panel-silent.png");
    return Click(w, "Cancel");
  }));
  const bool closed = WaitUntil([&] { return result != -100; });
  EXPECT_TRUE(closed) << "the panel did not close";
  if (!closed) model.SetSilent(false);
  panel.join();
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(Screens, MessageBox) {
  std::thread op([] {
    EXPECT_TRUE(WaitUntil([] {
      bool done = false;
      qtb::RunOnGui([&] {
        auto* box = qobject_cast<QMessageBox*>(qtb::ActiveMessageBox());
        if (box == nullptr || !box->isVisible()) return;
        EXPECT_EQ(box->text(), "Please place the WHITE Calibration Tile on the port.");
        QSize s = Shoot(box, "message-box.png");
        EXPECT_GT(s.width(), 100);
        for (auto* b : box->buttons())
          if (b->objectName().toInt() == IDOK) QTest::mouseClick(b, Qt::LeftButton);
        done = true;
      });
      return done;
    }));
  });
  EXPECT_EQ(MessageBox(nullptr, "Please place the WHITE Calibration Tile on the port.", "Kelrodd",
                       MB_OKCANCEL | MB_ICONINFORMATION),
            IDOK);
  op.join();
}

}  // namespace
