// The Kelrodd driver over a pseudo-terminal with the graphical backend: the
// operator answers through the widgets, offscreen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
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

namespace {

// Two tests call into a loaded driver module on the test's thread while an Operator thread plays
// the person at the screen. The Operator polls for widgets on the toolkit's thread and clicks
// them, which is what lets a blocked driver call return. The fixture puts an offscreen backend in
// place for each test, restores the earlier one afterwards and owns the simulated instrument on
// the port. Each test sets the instrument's state, loads the driver, starts an Operator, then
// makes the blocking call.
constexpr const char kPort[] = "COM3";

// An operator at the screen: answers each message box whose text holds one
// of `answers` with that button and clicks the connect dialog's Cancel when
// asked to, until told to stop.
class Operator {
 public:
  struct Answer {
    std::string contains;
    int button;
  };
  Operator(std::vector<Answer> answers, bool cancelConnect)
      : answers_(std::move(answers)), cancelConnect_(cancelConnect), thread_([this] { Run(); }) {}
  ~Operator() {
    stop_ = true;
    thread_.join();
  }
  std::vector<std::string> Seen() const {
    std::lock_guard<std::mutex> g(m_);
    return seen_;
  }
  bool CancelledConnect() const { return cancelled_; }

 private:
  void Run() {
    while (!stop_) {
      // Widgets may be touched only on the toolkit's thread, so each poll is handed over to it.
      qtb::RunOnGui([this] {
        if (auto* box = qobject_cast<QMessageBox*>(qtb::ActiveMessageBox())) {
          std::string text = box->text().toStdString();
          for (auto& a : answers_) {
            // Answers are tried in order by substring; a match whose button is absent from the box
            // falls through to the next answer.
            if (text.find(a.contains) == std::string::npos) continue;
            for (auto* b : box->buttons())
              if (b->objectName().toInt() == a.button) {
                {
                  // The text is stored before the click, on the toolkit's thread, while Seen()
                  // copies it on the test's thread; hence the lock.
                  std::lock_guard<std::mutex> g(m_);
                  seen_.push_back(text);
                }
                QTest::mouseClick(b, Qt::LeftButton);
                // One click per pass: the box may be closing, so its buttons and the remaining
                // answers are left alone.
                return;
              }
          }
        }
        if (cancelConnect_ && !cancelled_ && qttest::ClickShownButton(IDD_CONNECT, IDCANCEL)) cancelled_ = true;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::vector<Answer> answers_;
  bool cancelConnect_;
  mutable std::mutex m_;
  std::vector<std::string> seen_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> stop_{false};
  // Declared last so that the flags, mutex and answers exist before Run() starts using them.
  std::thread thread_;
};

class QtLine : public ::testing::Test {
 protected:
  // Qt reads this variable when the application object is built, so it is set before the first
  // backend is made.
  static void SetUpTestSuite() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }
  void SetUp() override {
    plat::SetTimeScale(0.05);
    std::string why;
    auto backend = qtb::MakeBackend(why);
    ASSERT_TRUE(backend) << why;
    qtb::FailOnToolkitWarnings();
    previous_ = SetBackend(backend);
    ASSERT_TRUE(model_.Create(kPort));
  }
  void TearDown() override {
    SetBackend(previous_);
    plat::SetTimeScale(0);
  }
  // A function that returns a value cannot use ASSERT_, so a failed load is recorded here and the
  // test carries on.
  std::unique_ptr<LoadedDriver> Load() {
    auto d = std::make_unique<LoadedDriver>(
        KELRODD_MODULE, std::vector<LoadedDriver::Setting>{{"PORT", kPort}, {"EMULATION_MODE", "0"}});
    EXPECT_TRUE(d->Loaded());
    return d;
  }
  KelroddModel model_;
  std::shared_ptr<Backend> previous_;
};

TEST_F(QtLine, CancelInTheConnectDialogEndsInitializeDriver) {
  model_.SetSilent(true);
  auto d = Load();
  ASSERT_EQ(d->Call("SetSpare4", 1), 0);
  // Declared after the driver, so it is destroyed first and its thread is joined before the driver
  // goes.
  Operator op({}, true);
  EXPECT_EQ(d->Call("InitializeDriver"), RESULT_NO_RESPONSE);
  EXPECT_TRUE(op.CancelledConnect());
  EXPECT_EQ(d->Call("GetCommunications"), 0);
}

TEST_F(QtLine, ConnectCalibrateAndMeasureAnsweredByClicks) {
  auto d = Load();
  Operator op({{"not calibrated for the current position", IDYES},
               {"WHITE Calibration Tile", IDOK},
               {"ZERO Calibration Standard", IDOK}},
              false);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  EXPECT_EQ(d->Call("Calibrated"), 1);
  EXPECT_EQ(model_.WhiteCalibrations(), 1);
  EXPECT_EQ(model_.BlackCalibrations(), 1);
  std::vector<double> data(160, -1.0);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  EXPECT_EQ(model_.Measurements(), 1);
  // Each answered box adds one entry, so a repeated prompt would give 4 and a skipped one 2.
  EXPECT_EQ(op.Seen().size(), 3u);
}

}  // namespace
