// A program with its own Qt application: a button on the application's
// thread calls InitializeDriver, the driver's connect dialog is drawn on
// that same thread while the driver waits on the port, and its Cancel ends
// the call; one application object throughout, nothing hangs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <plat/clock.h>
#include <plat/rc.h>
#include <plat/ui.h>
#include <plat/ui_backend.h>

#include "KelroddModel.h"
#include "LoadedDriver.h"
#include "exports/DriverCodes.h"
#include "res/CoreResourceIds.h"
#include "QtOperator.h"
#include "ui/qt/QtBackend.h"

using hubrix::sim::KelroddModel;
using hubrix::test::LoadedDriver;
using namespace plat::ui;
namespace qtb = plat::ui::qt;

// The font library's cache belongs to the program's application, which this
// test ends without releasing it; not ours to find.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

namespace {

TEST(QtHost, InitializeDriverFromTheApplicationsOwnThread) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "host";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  std::string why;
  auto backend = qtb::MakeBackend(why);
  ASSERT_TRUE(backend) << why;
  qtb::FailOnToolkitWarnings();
  auto previous = SetBackend(backend);
  plat::SetTimeScale(0.05);

  KelroddModel model;
  ASSERT_TRUE(model.Create("COM3"));
  model.SetSilent(true);
  LoadedDriver d(KELRODD_MODULE, {{"PORT", "COM3"}, {"EMULATION_MODE", "0"}});
  ASSERT_EQ(d.Call("SetSpare4", 1), 0);

  int result = -1;
  QPushButton button(QStringLiteral("Connect"));
  QObject::connect(&button, &QPushButton::clicked, [&] {
    result = d.Call("InitializeDriver");
    QCoreApplication::quit();
  });
  button.show();

  std::atomic<bool> cancelled{false};
  std::thread op([&] {
    // Through the backend's hand-over to the application's thread, without
    // waiting: the click runs the driver's modal connect there.
    qtb::RunOnGui([&] { QTest::mouseClick(&button, Qt::LeftButton); }, 0);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!cancelled && std::chrono::steady_clock::now() < end) {
      qtb::RunOnGui([&] {
        if (qttest::ClickShownButton(IDD_CONNECT, IDCANCEL)) cancelled = true;
      }, 1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // A deadline for the whole run: nothing may hang.
  QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(9); });
  int code = app.exec();
  op.join();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(result, RESULT_NO_RESPONSE);
  EXPECT_EQ(QCoreApplication::instance(), &app);  // no second application
  SetBackend(previous);
  plat::SetTimeScale(0);
  QCoreApplication::processEvents();
}

}  // namespace
