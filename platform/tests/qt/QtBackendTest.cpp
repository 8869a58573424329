// The graphical backend driven through its real widgets, offscreen: an
// operator thread clicks and types while the window's owner runs its modal
// loop, and what it does must reach the model as a scripted action would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTableWidget>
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
  PulseDialog() : Dialog(204) {}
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
    ASSERT_TRUE(WaitUntil([&] { return (h = ShownWindow(204)) != 0; }));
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

// A dialog with a bit of everything a person meets: a coloured name, a
// radio group, a check box, a checked number, a grid and a list.
class TileDialog : public Dialog {
 public:
  TileDialog(int columns, bool fill) : Dialog(203), columns_(columns), fill_(fill) {}
  int onOff = -1;
  int count = 5;
  bool OnInitDialog() override {
    GetSystemMenu()->AppendMenu(MF_SEPARATOR);
    GetSystemMenu()->AppendMenu(MF_STRING, 16, "&About Tiles...");
    auto* grid = Item<Grid>(340);
    grid->SetMaxCols(columns_);
    grid->SetMaxRows(16);
    for (int col = 1; col <= columns_; ++col) grid->SetColHeader(col, "Column " + std::to_string(col));
    for (int row = 1; row <= 16; ++row) grid->SetRowHeader(row, std::to_string(380 + 20 * row) + " nm");
    // As a driver makes one column fill its grid.
    if (fill_) {
      int others = 0;
      for (int col = 0; col < columns_; ++col) others += grid->GetColWidth(col);
      grid->SetColWidth(columns_, grid->GetClientRect().Width() - others);
    }
    for (const char* s : {"White", "Black"}) GetDlgItem(350)->AddString(s);
    CheckRadioButton(310, 311, 310);
    auto icon = std::make_shared<IconImage>();
    icon->width = icon->height = 16;
    icon->argb.assign(256, 0xFF00A000u);
    SetIcon(icon, true);
    SetIcon(icon, false);
    return Dialog::OnInitDialog();
  }
  void DoDataExchange(DataExchange& dx) override {
    DDX_Radio(dx, 310, onOff);
    DDX_Text(dx, 330, count);
    DDV_MinMaxInt(dx, count, 1, 100);
  }
  std::int64_t OnCtlColor(Control* c) override { return c->GetDlgCtrlID() == 300 ? 0xFF0000 : -1; }

 private:
  int columns_;
  bool fill_;
};

// On the toolkit's thread: the widget of control `id` of the shown tile dialog.
template <class W>
W* TileWidget(int id) {
  WindowHandle h = ShownWindow(203);
  QWidget* top = h != 0 ? qtb::WidgetOf(h) : nullptr;
  return top != nullptr && top->isVisible() ? top->findChild<W*>(QString::number(id)) : nullptr;
}

// Runs `fn` on the toolkit's thread until it says it is done.
bool OnGui(const std::function<bool()>& fn) {
  return WaitUntil([&] {
    bool done = false;
    qtb::RunOnGui([&] { done = fn(); });
    return done;
  });
}

QMenu* ShownSystemMenu() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<QMenu*>(w); m != nullptr && m->objectName() == "systemMenu" && m->isVisible()) return m;
  return nullptr;
}

// Alt+Space reaches whatever control has the focus: the window's system
// menu opens, and the control does nothing with the Space.
TEST_F(QtBackendTest, AltSpaceOpensTheSystemMenuFromAnyControlAndPressesNothing) {
  TileDialog dlg(2, true);
  std::vector<std::string> opened;
  Operator op([&] {
    for (int id : {IDOK, 320, 350, 310}) {
      ASSERT_TRUE(OnGui([&] {
        QWidget* w = TileWidget<QWidget>(id);
        if (w == nullptr) return false;
        w->window()->activateWindow();
        w->setFocus();
        if (QApplication::focusWidget() != w) return false;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::AltModifier);
        return true;
      })) << id;
      EXPECT_TRUE(OnGui([&] {
        QMenu* m = ShownSystemMenu();
        if (m == nullptr) return false;
        opened.push_back(std::to_string(id) + ":" + m->actions().back()->text().toStdString());
        m->close();
        return true;
      })) << id;
    }
    // Nothing was pressed: the box is clear and the dialog still open.
    EXPECT_EQ(dlg.IsDlgButtonChecked(320), 0);
    EXPECT_FALSE(dlg.IsEnded());
    ASSERT_TRUE(ClickButton(ShownWindow(203), IDCANCEL));
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(opened, (std::vector<std::string>{"1:&About Tiles...", "320:&About Tiles...", "350:&About Tiles...",
                                              "310:&About Tiles..."}));
}

TEST_F(QtBackendTest, ASecondClickOnTheSelectedRadioButtonKeepsItSelected) {
  TileDialog dlg(2, true);
  bool shownChecked = false;
  Operator op([&] {
    WindowHandle h = 0;
    ASSERT_TRUE(WaitUntil([&] { return (h = ShownWindow(203)) != 0; }));
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(Do<QRadioButton>(h, 310, [](QRadioButton* b) {
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(4, b->height() / 2));
      }));
    // Once the model has taken both clicks the widget still shows it.
    EXPECT_TRUE(WaitUntil([&] { return dlg.IsDlgButtonChecked(310) == 1; }));
    EXPECT_TRUE(OnGui([&] {
      auto* on = TileWidget<QRadioButton>(310);
      auto* off = TileWidget<QRadioButton>(311);
      shownChecked = on != nullptr && on->isChecked() && off != nullptr && !off->isChecked();
      return shownChecked;
    }));
    ASSERT_TRUE(ClickButton(h, IDOK));
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(shownChecked);
  EXPECT_EQ(dlg.onOff, 0);
}

// OK pressed with the mouse takes the focus to the button; a refused value
// brings it back to the field the check names, so typing goes on there.
TEST_F(QtBackendTest, ARefusedOkByMouseLeavesTheFocusInTheFieldItNames) {
  TileDialog dlg(2, true);
  bool inField = false;
  Operator op([&] {
    WindowHandle h = 0;
    ASSERT_TRUE(WaitUntil([&] { return (h = ShownWindow(203)) != 0; }));
    ASSERT_TRUE(Do<QLineEdit>(h, 330, [](QLineEdit* e) {
      e->window()->activateWindow();
      e->setFocus();
      e->selectAll();
      QTest::keyClicks(e, "101");
    }));
    ASSERT_TRUE(WaitUntil([&] { return dlg.GetDlgItemText(330) == "101"; }));
    ASSERT_TRUE(Do<QPushButton>(h, IDOK, [](QPushButton* b) {
      b->setFocus();  // as the press of a mouse button gives it
      QTest::mouseClick(b, Qt::LeftButton);
    }));
    ASSERT_TRUE(OnGui([] {
      auto* box = qobject_cast<QMessageBox*>(qtb::ActiveMessageBox());
      if (box == nullptr || box->buttons().empty()) return false;
      QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
      return true;
    }));
    EXPECT_TRUE(OnGui([&] {
      auto* e = TileWidget<QLineEdit>(330);
      if (e == nullptr || qtb::ActiveMessageBox() != nullptr) return false;
      e->window()->activateWindow();
      inField = e->window()->focusWidget() == e;
      return inField;
    }));
    ASSERT_TRUE(ClickButton(ShownWindow(203), IDCANCEL));
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(inField);
}

// The widths a program gives a grid's columns: columns made to fill the grid
// fill it, and columns that fit it show without a horizontal scroll bar
// (past the vertical one its rows need).
TEST_F(QtBackendTest, GridColumnsKeepTheWidthsTheProgramGaveThem) {
  struct Case {
    int columns;
    bool fill;
  } cases[] = {{1, true}, {2, true}, {2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + (c.fill ? " filling" : " default widths"));
    TileDialog dlg(c.columns, c.fill);
    int viewport = 0, sum = 0, narrowest = 0;
    bool hbar = true;
    Operator op([&] {
      EXPECT_TRUE(OnGui([&] {
        auto* t = TileWidget<QTableWidget>(340);
        if (t == nullptr || t->columnCount() != c.columns || t->rowCount() != 16) return false;
        viewport = t->viewport()->width();
        sum = 0;
        narrowest = t->columnWidth(0);
        for (int k = 0; k < t->columnCount(); ++k) {
          sum += t->columnWidth(k);
          narrowest = std::min(narrowest, t->columnWidth(k));
        }
        hbar = t->horizontalScrollBar()->isVisible();
        return true;
      }));
      ASSERT_TRUE(ClickButton(ShownWindow(203), IDCANCEL));
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_FALSE(hbar);
    EXPECT_LE(sum, viewport);
    EXPECT_GT(narrowest, 30);
    if (c.fill) EXPECT_GE(sum, viewport - 1);
  }
}

// A text in its owner's colour, also while its window is disabled (as a
// countdown window disables itself); the window's icon.
TEST_F(QtBackendTest, AnOwnersTextColourShowsAlsoInADisabledWindow) {
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    TileDialog dlg(2, true);
    ASSERT_TRUE(dlg.Create());
    dlg.EnableWindow(enabled);
    dlg.ShowWindow(true);
    QColor color;
    bool icon = false, windowEnabled = !enabled;
    EXPECT_TRUE(OnGui([&] {
      auto* l = TileWidget<QLabel>(300);
      if (l == nullptr || l->text() != "KELRODD") return false;
      windowEnabled = l->window()->isEnabled();
      color = l->palette().color(enabled ? QPalette::Active : QPalette::Disabled, l->foregroundRole());
      icon = !l->window()->windowIcon().isNull();
      return true;
    }));
    EXPECT_EQ(windowEnabled, enabled);
    EXPECT_EQ(color, QColor(0, 0, 255));
    EXPECT_TRUE(icon);
    dlg.DestroyWindow();
  }
}

// A frame with a multi-line edit, laid out by its OnSize as a monitor is.
class TrafficFrame : public FrameWindow {
 public:
  Control* edit = nullptr;
  std::string text;
  void OnCreate() override {
    edit = CreateControl("Edit", 77, "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_READONLY | ES_MULTILINE,
                         {10, 10, 200, 100});
  }
  void OnSize(int cx, int cy) override {
    if (edit != nullptr) edit->MoveWindow({10, 10, cx - 10, cy / 2 - 10});
  }
  void Append(const std::string& line, bool scroll) {
    text += line + "\r\n";
    edit->SetWindowText(text);
    if (scroll) edit->LineScroll(edit->GetLineCount());
  }
};

TEST_F(QtBackendTest, AFrameFollowsItsTextAndLaysOutWhenTheOperatorSizesIt) {
  UiThread thread;
  auto frame = std::make_shared<TrafficFrame>();
  ASSERT_TRUE(thread.Start([&] { return frame->Create("Traffic", WS_OVERLAPPEDWINDOW, 0, &plat::ThisModule(), {0, 0, 400, 300}); }));
  WindowHandle h = frame->Handle();
  auto bar = [&] {
    int value = -1, maximum = -2;
    qtb::RunOnGui([&] {
      QWidget* top = qtb::WidgetOf(h);
      auto* e = top ? top->findChild<QPlainTextEdit*>("77") : nullptr;
      if (e == nullptr) return;
      value = e->verticalScrollBar()->value();
      maximum = e->verticalScrollBar()->maximum();
    });
    return std::pair{value, maximum};
  };
  ASSERT_TRUE(thread.Call([&] { for (int i = 0; i < 40; ++i) frame->Append("To Spectro: M" + std::to_string(i), true); }));
  // The view follows the program's scroll to the end.
  EXPECT_TRUE(WaitUntil([&] { auto [v, m] = bar(); return m > 0 && v == m; }));
  // Scrolled up by the operator, new text without a scroll keeps the view.
  qtb::RunOnGui([&] { qtb::WidgetOf(h)->findChild<QPlainTextEdit*>("77")->verticalScrollBar()->setValue(3); });
  ASSERT_TRUE(thread.Call([&] { frame->Append("From Spectro: 1", false); }));
  EXPECT_TRUE(WaitUntil([&] { return frame->edit->GetWindowText().size() == frame->text.size() && bar().first == 3; }));
  ASSERT_TRUE(thread.Call([&] { frame->Append("From Spectro: 2", true); }));
  EXPECT_TRUE(WaitUntil([&] { auto [v, m] = bar(); return m > 0 && v == m; }));
  // The operator sizes the window: OnSize lays the edit out again.
  qtb::RunOnGui([&] { qtb::WidgetOf(h)->resize(600, 500); });
  EXPECT_TRUE(WaitUntil([&] {
    Rect r;
    thread.Call([&] { r = frame->edit->GetWindowRect(); });
    return r == Rect{10, 10, 590, 240};
  }));
  thread.Call([&] { frame->DestroyWindow(); });
}

}  // namespace
