// The graphical backend driven through its real widgets, offscreen: an
// operator thread clicks and types while the window's owner runs its modal
// loop, and what it does must reach the model as a scripted action would.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTabBar>
#include <QtTest/QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "plat/clock.h"
#include "plat/ui.h"
#include "plat/ui_backend.h"
#include "QtOperator.h"
#include "ui/qt/QtBackend.h"

using namespace plat::ui;
namespace qtb = plat::ui::qt;


namespace {

using qttest::WaitUntil;

// The shown top-level window of the model with this template (or caption).
WindowHandle ShownWindow(unsigned templateId, const std::string& caption = {}) {
  for (auto& t : TopLevelWindows()) {
    if (!t.visible) continue;
    if (caption.empty() ? t.templateId == templateId : t.caption == caption) return t.handle;
  }
  return 0;
}

// Runs `fn` with the child widget named by its control id once it exists
// and `ready` says so (both on the toolkit's thread); false on time-out.
template <class W>
bool WithWidget(WindowHandle h, int id, const std::function<bool(W*)>& ready, const std::function<void(W*)>& fn) {
  bool done = false;
  WaitUntil([&] {
    qtb::RunOnGui([&] {
      QWidget* top = qtb::WidgetOf(h);
      if (top == nullptr || !top->isVisible()) return;
      W* w = top->findChild<W*>(QString::number(id));
      if (w == nullptr || !w->isVisible() || !ready(w)) return;
      fn(w);
      done = true;
    });
    return done;
  });
  return done;
}

template <class W>
bool Do(WindowHandle h, int id, const std::function<void(W*)>& fn) {
  return WithWidget<W>(h, id, [](W*) { return true; }, fn);
}

bool ClickButton(WindowHandle h, int id) {
  return Do<QPushButton>(h, id, [](QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); });
}

// Someone at the screen: runs `script` on a thread of its own.
class Operator {
 public:
  explicit Operator(std::function<void()> script) : thread_(std::move(script)) {}
  ~Operator() { thread_.join(); }

 private:
  std::thread thread_;
};

class QtBackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }
  void SetUp() override {
    std::string why;
    backend_ = qtb::MakeBackend(why);
    ASSERT_TRUE(backend_) << why;
    qtb::FailOnToolkitWarnings();
    previous_ = SetBackend(backend_);
  }
  void TearDown() override { SetBackend(previous_); }
  std::shared_ptr<Backend> backend_, previous_;
};

TEST_F(QtBackendTest, MessageBoxesShowTheirButtonSetsAndReturnTheButtonClicked) {
  struct Case {
    unsigned flags;
    std::vector<int> buttons;
    int defaultButton;
    QMessageBox::Icon icon;
    int click;
  } cases[] = {
      {MB_OK, {IDOK}, IDOK, QMessageBox::NoIcon, IDOK},
      {MB_OKCANCEL | MB_ICONQUESTION, {IDOK, IDCANCEL}, IDOK, QMessageBox::Question, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_ICONHAND | MB_DEFBUTTON2, {IDABORT, IDRETRY, IDIGNORE}, IDRETRY,
       QMessageBox::Critical, IDIGNORE},
      {MB_YESNOCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL,
       QMessageBox::Warning, IDYES},
      {MB_YESNO | MB_ICONASTERISK, {IDYES, IDNO}, IDYES, QMessageBox::Information, IDNO},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY, QMessageBox::NoIcon, IDRETRY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    std::vector<int> seen;
    int seenDefault = 0;
    QMessageBox::Icon seenIcon{};
    std::string seenText, seenCaption;
    int answer = 0;
    {
      Operator op([&] {
        bool clicked = false;
        WaitUntil([&] {
          qtb::RunOnGui([&] {
            auto* box = qobject_cast<QMessageBox*>(qtb::ActiveMessageBox());
            if (box == nullptr) return;
            for (auto* b : box->buttons()) seen.push_back(b->objectName().toInt());
            if (box->defaultButton() != nullptr) seenDefault = box->defaultButton()->objectName().toInt();
            seenIcon = box->icon();
            seenText = box->text().toStdString();
            seenCaption = box->windowTitle().toStdString();
            for (auto* b : box->buttons())
              if (b->objectName().toInt() == c.click) QTest::mouseClick(b, Qt::LeftButton);
            clicked = true;
          });
          return clicked;
        });
      });
      answer = MessageBox(nullptr, "Lamp \xB0 hot", "Kelrodd", c.flags);
    }
    std::sort(seen.begin(), seen.end());
    auto expected = c.buttons;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(seenDefault, c.defaultButton);
    EXPECT_EQ(seenIcon, c.icon);
    EXPECT_EQ(seenText, "Lamp \u00B0 hot");  // Windows-1252 reaches the widget as Unicode
    EXPECT_EQ(seenCaption, "Kelrodd");
    EXPECT_EQ(answer, c.click);
  }
}

class SerialDialog : public Dialog {
 public:
  SerialDialog() : Dialog(200) {}
  std::string serial = "OLD";
  int calvento = 0;
  int combo = -1;
  int list = -1;
  bool OnInitDialog() override {
    for (const char* s : {"20", "45", "75", "110"}) GetDlgItem(130)->AddString(s);
    for (const char* s : {"D65", "A", "F11"}) GetDlgItem(140)->AddString(s);
    return Dialog::OnInitDialog();
  }
  void DoDataExchange(DataExchange& dx) override {
    DDX_Text(dx, 105, serial);
    DDX_Check(dx, 110, calvento);
    DDX_CBIndex(dx, 130, combo);
    DDX_LBIndex(dx, 140, list);
  }
};

// Types, checks and selects in the dialog's widgets, then presses `finish`.
void OperateSerialDialog(int finish) {
  WindowHandle h = 0;
  ASSERT_TRUE(WaitUntil([&] { return (h = ShownWindow(200)) != 0; }));
  ASSERT_TRUE(Do<QLineEdit>(h, 105, [](QLineEdit* e) {
    e->setFocus();
    QTest::keyClicks(e, "PLMX42");
  }));
  ASSERT_TRUE(Do<QCheckBox>(h, 110, [](QCheckBox* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(4, b->height() / 2)); }));
  ASSERT_TRUE(WithWidget<QComboBox>(h, 130, [](QComboBox* b) { return b->count() == 4; },
                                    [](QComboBox* b) {
                                      b->setCurrentIndex(2);
                                      emit b->activated(2);  // what choosing from the drop-down sends
                                    }));
  ASSERT_TRUE(WithWidget<QListWidget>(h, 140, [](QListWidget* l) { return l->count() == 3; },
                                      [](QListWidget* l) {
                                        QRect r = l->visualItemRect(l->item(1));
                                        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, r.center());
                                      }));
  // The model has every change before the dialog ends.
  ASSERT_TRUE(WaitUntil([&] {
    auto* d = dynamic_cast<Dialog*>(Window::FromHandle(h));
    return d != nullptr && d->GetDlgItemText(105) == "PLMX42" && d->IsDlgButtonChecked(110) == 1 &&
           d->GetDlgItem(130)->GetCurSel() == 2 && d->GetDlgItem(140)->GetCurSel() == 1;
  }));
  ASSERT_TRUE(ClickButton(h, finish));
}

TEST_F(QtBackendTest, DialogControlsReachTheModelAndOkKeepsTheValues) {
  SerialDialog dlg;
  Operator op([] { OperateSerialDialog(IDOK); });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.serial, "PLMX42");
  EXPECT_EQ(dlg.calvento, 1);
  EXPECT_EQ(dlg.combo, 2);
  EXPECT_EQ(dlg.list, 1);
}

TEST_F(QtBackendTest, CancelDropsTheOperatorsChanges) {
  SerialDialog dlg;
  Operator op([] { OperateSerialDialog(IDCANCEL); });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.serial, "OLD");
  EXPECT_EQ(dlg.calvento, 0);
  EXPECT_EQ(dlg.combo, -1);
}

TEST_F(QtBackendTest, EscapeAndTheCloseBoxCancel) {
  for (int how = 0; how < 2; ++how) {
    SerialDialog dlg;
    Operator op([how] {
      WindowHandle h = 0;
      ASSERT_TRUE(WaitUntil([&] { return (h = ShownWindow(200)) != 0; }));
      bool sent = false;
      WaitUntil([&] {
        qtb::RunOnGui([&] {
          QWidget* top = qtb::WidgetOf(h);
          if (top == nullptr || !top->isVisible()) return;
          if (how == 0) QTest::keyClick(top, Qt::Key_Escape);
          else top->close();
          sent = true;
        });
        return sent;
      });
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL) << how;
  }
}

// The close box of a message box answers as Escape does: Cancel where the
// box has one, else its only button.
TEST_F(QtBackendTest, ClosingAMessageBoxAnswersWithItsEscapeButton) {
  for (auto [flags, expected] : {std::pair<unsigned, int>{MB_OKCANCEL, IDCANCEL}, {MB_OK, IDOK}}) {
    Operator op([] {
      EXPECT_TRUE(WaitUntil([] {
        bool done = false;
        qtb::RunOnGui([&] {
          QWidget* box = qtb::ActiveMessageBox();
          if (box == nullptr || !box->isVisible()) return;
          box->close();
          done = true;
        });
        return done;
      }));
    });
    EXPECT_EQ(MessageBox(nullptr, "Place the tile.", "Kelrodd", flags), expected) << flags;
  }
}

// Labels that share the id -1 each keep a widget and a text of their own;
// look-ups by id find the first control with it.
TEST_F(QtBackendTest, ControlsSharingAnIdEachHaveTheirOwnWidget) {
  Dialog dlg(202);
  std::vector<std::string> labels;
  int widgets = 0;
  bool distinct = false;
  Operator op([&] {
    WindowHandle h = 0;
    ASSERT_TRUE(WaitUntil([&] { return (h = ShownWindow(202)) != 0; }));
    EXPECT_TRUE(WaitUntil([&] {
      bool done = false;
      qtb::RunOnGui([&] {
        std::vector<QWidget*> ws = qtb::ControlWidgets(h);
        if (ws.size() != 7) return;
        labels.clear();
        for (QWidget* w : ws)
          if (auto* l = qobject_cast<QLabel*>(w)) labels.push_back(l->text().toStdString());
        if (labels.size() != 4 || labels[0].empty()) return;
        widgets = static_cast<int>(std::count_if(ws.begin(), ws.end(), [](QWidget* w) { return w != nullptr; }));
        std::sort(ws.begin(), ws.end());
        distinct = std::adjacent_find(ws.begin(), ws.end()) == ws.end();
        done = true;
      });
      return done;
    }));
    ASSERT_TRUE(ClickButton(h, IDOK));
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(labels, (std::vector<std::string>{"System Status:", "Calibration:", "Lens Position:", "Aperture:"}));
  EXPECT_EQ(widgets, 7);
  EXPECT_TRUE(distinct);
}

class CountingDialog : public Dialog {
 public:
  CountingDialog() : Dialog(201) {}
  int ticks = 0;
  bool OnInitDialog() override {
    SetTimer(1, 50);
    return Dialog::OnInitDialog();
  }
  void OnTimer(std::uintptr_t) override {
    ++ticks;
    if (ticks <= 3) SetDlgItemText(10001, "Count " + std::to_string(ticks));
  }
};

TEST_F(QtBackendTest, TimerRefreshesReachTheStaticText) {
  CountingDialog dlg;
  Operator op([] {
    WindowHandle h = 0;
    ASSERT_TRUE(WaitUntil([&] { return (h = ShownWindow(201)) != 0; }));
    EXPECT_TRUE(WithWidget<QLabel>(h, 10001, [](QLabel* l) { return l->text() == "Count 3"; }, [](QLabel*) {}));
    ASSERT_TRUE(ClickButton(h, IDCANCEL));
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_GE(dlg.ticks, 3);
}

// A grid of whole numbers from -1 to 1000, each -1 to start.
class PulseDialog : public Dialog {
 public:
  PulseDialog() : Dialog(203) {}
  std::atomic<int> refused{0}, changed{0};
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    Grid* g = Item<Grid>(1062);
    g->SetMaxCols(1);
    g->SetMaxRows(3);
    g->SetCellType(1, 0, CellType::MakeInteger(-1, 1000));
    for (int r = 1; r <= 3; ++r) g->SetCellValue(1, r, -1);
    return true;
  }
  bool OnNotify(const Notification& n) override {
    if (n.code == kGridCellRefused) ++refused;
    if (n.code == kGridCellChanged) ++changed;
    return true;
  }
};

// What the operator types into a cell stays only when the cell takes it, in
// the cell's own form; a refused entry gives way to the cell's value again,
// though the model's cell never changed.
TEST_F(QtBackendTest, GridCellsShowTheModelsValueAfterAnEntry) {
  PulseDialog dlg;
  struct Case {
    int row;
    const char* typed;
    const char* shown;
  };
  static const Case cases[] = {{0, "1001", "-1"}, {1, "abc", "-1"}, {2, "+0600", "600"}, {0, "1000", "1000"}};
  Operator op([] {
    WindowHandle h = 0;
    ASSERT_TRUE(WaitUntil([&] { return (h = ShownWindow(203)) != 0; }));
    for (const Case& c : cases) {
      ASSERT_TRUE(Do<QTableWidget>(h, 1062, [&](QTableWidget* t) { t->item(c.row, 0)->setText(c.typed); }));
      EXPECT_TRUE(WithWidget<QTableWidget>(
          h, 1062, [&](QTableWidget* t) { return t->item(c.row, 0)->text() == c.shown; }, [](QTableWidget*) {}))
          << c.typed;
    }
    ASSERT_TRUE(ClickButton(h, IDCANCEL));
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.refused, 2);
  EXPECT_EQ(dlg.changed, 2);
}

class StatusPage : public PropertyPage {
 public:
  StatusPage() : PropertyPage(210) {}
};
class CalibrationPage : public PropertyPage {
 public:
  CalibrationPage() : PropertyPage(211) {}
  int time = 0;
  std::atomic<int> applied{0};  // read by the operator's thread
  void DoDataExchange(DataExchange& dx) override { DDX_Check(dx, 1112, time); }
  bool OnApply() override {
    ++applied;
    return true;
  }
};

TEST_F(QtBackendTest, SheetTabsSwitchPagesAndApplyKeepsTheSheetOpen) {
  StatusPage status;
  CalibrationPage calibration;
  PropertySheet sheet("Kelrodd");
  sheet.AddPage(&status);
  sheet.AddPage(&calibration);
  Operator op([&] {
    WindowHandle h = 0;
    ASSERT_TRUE(WaitUntil([&] { return (h = ShownWindow(0, "Kelrodd")) != 0; }));
    bool clicked = false;
    WaitUntil([&] {
      qtb::RunOnGui([&] {
        QWidget* top = qtb::WidgetOf(h);
        auto* tabs = top ? top->findChild<QTabBar*>() : nullptr;
        if (tabs == nullptr || tabs->count() != 2 || !top->isVisible()) return;
        EXPECT_EQ(tabs->tabText(0), "Status");
        EXPECT_EQ(tabs->tabText(1), "Calibration");
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        clicked = true;
      });
      return clicked;
    });
    // The calibration page's controls replace the status page's.
    ASSERT_TRUE(Do<QCheckBox>(h, 1112, [](QCheckBox* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(4, b->height() / 2)); }));
    ASSERT_TRUE(WaitUntil([&] { return calibration.IsWindow() && calibration.IsDlgButtonChecked(1112) == 1; }));
    bool applied = false;
    WaitUntil([&] {
      qtb::RunOnGui([&] {
        QWidget* top = qtb::WidgetOf(h);
        for (auto* b : top ? top->findChildren<QPushButton*>() : QList<QPushButton*>())
          if (b->text() == "&Apply" && b->isVisible()) {
            QTest::mouseClick(b, Qt::LeftButton);
            applied = true;
          }
      });
      return applied;
    });
    EXPECT_TRUE(WaitUntil([&] { return calibration.applied == 1; }));
    EXPECT_EQ(sheet.GetActiveIndex(), 1);  // still open on its page
    bool ok = false;
    WaitUntil([&] {
      qtb::RunOnGui([&] {
        QWidget* top = qtb::WidgetOf(h);
        for (auto* b : top ? top->findChildren<QPushButton*>() : QList<QPushButton*>())
          if (b->text() == "OK") {
            QTest::mouseClick(b, Qt::LeftButton);
            ok = true;
          }
      });
      return ok;
    });
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(calibration.time, 1);
  EXPECT_EQ(calibration.applied, 2);  // Apply, then OK
}

// A worker asks the owner thread for a dialog while the owner waits on a
// port, pumping its queue between reads: the clicks still reach it.
TEST_F(QtBackendTest, DialogFromAWorkerRunsOnTheOwnerWhilePumpingDuringASerialWait) {
  QueueId owner = CurrentQueue();
  std::atomic<std::intptr_t> result{0};
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    CallOnThread(owner, [&] {
      SerialDialog dlg;
      result = dlg.DoModal();
    });
    finished = true;
  });
  Operator op([] {
    WindowHandle h = 0;
    ASSERT_TRUE(WaitUntil([&] { return (h = ShownWindow(200)) != 0; }));
    ASSERT_TRUE(ClickButton(h, IDOK));
  });
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!finished && std::chrono::steady_clock::now() < end) {
    // One read's worth of waiting, then the queue.
    WaitMessage(20);
    PumpOneMessage();
  }
  worker.join();
  EXPECT_TRUE(finished);
  EXPECT_EQ(result, IDOK);
}

}  // namespace
