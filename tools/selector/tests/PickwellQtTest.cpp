// The selector drawn by the graphical backend under a virtual X display:
// Tab takes the focus to OK, and Alt+Space there opens the window's system
// menu with "About Pickwell..." and presses nothing; the About box shows the
// program's icon, as the window does.  A picture of the About box goes to
// the build folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QtTest/QTest>
#include <functional>
#include <thread>

#include <plat/ui.h>
#include <plat/ui_backend.h>

#include "PickwellDlg.h"
#include "PickwellIds.h"
#include "QtOperator.h"
#include "ui/qt/QtBackend.h"

// On an X display the toolkit talks to the session bus, whose library keeps
// a buffer it never frees; that is not ours to find.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1\n";
}

namespace {

namespace ui = plat::ui;
namespace qtb = plat::ui::qt;
using qttest::WaitUntil;

// Runs `fn` on the toolkit's thread with the shown window made from
// `templateId` until `fn` says it is done.
bool OnWindow(unsigned templateId, const std::function<bool(QWidget*)>& fn) {
  return WaitUntil([&] {
    bool done = false;
    qtb::RunOnGui([&] {
      for (auto& t : ui::TopLevelWindows()) {
        if (!t.visible || t.templateId != templateId) continue;
        QWidget* w = qtb::WidgetOf(t.handle);
        if (w != nullptr && w->isVisible() && fn(w)) done = true;
      }
    });
    return done;
  });
}

TEST(PickwellOnScreen, TheSystemMenuOpensTheAboutBoxWithTheIcon) {
  ASSERT_STREQ(ui::CurrentBackend()->Name(), "qt");
  qtb::FailOnToolkitWarnings();
  QStringList menu;
  bool icon = false, windowIcon = false;
  std::thread op([&] {
    // The keys go where a person's keys go: to the focused control.
    EXPECT_TRUE(OnWindow(IDD_PICKWELL_DIALOG, [&](QWidget* w) {
      auto* ok = w->findChild<QPushButton*>(QString::number(IDOK));
      if (ok == nullptr || QApplication::focusWidget() == nullptr) {
        w->activateWindow();
        return false;
      }
      windowIcon = !w->windowIcon().isNull();
      if (QApplication::focusWidget() != ok) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      if (QApplication::focusWidget() != ok) return false;
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::AltModifier);
      return true;
    }));
    EXPECT_TRUE(WaitUntil([&] {
      bool done = false;
      qtb::RunOnGui([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          auto* m = qobject_cast<QMenu*>(w);
          if (m == nullptr || m->objectName() != QStringLiteral("systemMenu") || !m->isVisible()) continue;
          for (QAction* a : m->actions())
            if (!a->isSeparator()) menu << a->text();
          for (QAction* a : m->actions())
            if (a->text() == QStringLiteral("&About Pickwell...")) {
              m->close();
              a->trigger();
              done = true;
            }
        }
      });
      return done;
    }));
    EXPECT_TRUE(OnWindow(IDD_ABOUTBOX, [&](QWidget* w) {
      for (auto* l : w->findChildren<QLabel*>())
        if (!l->pixmap().isNull() && l->isVisible()) icon = true;
      if (!icon) return false;
      EXPECT_TRUE(w->grab().save(QStringLiteral(HUBRIX_SCREENSHOT_DIR "/pickwell-about.png"), "PNG"));
      return qttest::ClickShownButton(IDD_ABOUTBOX, IDOK);
    }));
    EXPECT_TRUE(WaitUntil([] {
      bool done = false;
      qtb::RunOnGui([&] {
        bool about = false;
        for (auto& t : ui::TopLevelWindows()) about = about || (t.visible && t.templateId == IDD_ABOUTBOX);
        done = !about && qttest::ClickShownButton(IDD_PICKWELL_DIALOG, IDOK);
      });
      return done;
    }));
  });
  CPickwellDlg dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  op.join();
  EXPECT_EQ(menu, QStringList{QStringLiteral("&About Pickwell...")});
  EXPECT_TRUE(icon);
  EXPECT_TRUE(windowIcon);
}

}  // namespace
