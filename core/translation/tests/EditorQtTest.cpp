// The Language Editor drawn by the graphical backend under a virtual X
// display, operated through its widgets: the Text page's rows as its list
// draws them, edited in place with F2, typing and the arrow keys; the menu
// preview of a menu bar and of a pop-up menu resource with their translated
// texts read back from the menus on show, and "C&reate reference file"
// chosen from the sheet's system menu.  Pictures go to the build folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QTabBar>
#include <QtTest/QTest>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QScrollBar>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include <plat/home.h>
#include <plat/module.h>
#include <plat/profile.h>
#include <plat/ui.h>
#include <plat/ui_backend.h>

#include "TestHome.h"
#include "translation/LangEditList.h"
#include "translation/LangEditSheet.h"
#include "translation/TranslationContext.h"
#include "translation/TranslationFile.h"
#include "translation/res/TranslationEditorIds.h"
#include "QtOperator.h"
#include "ui/qt/QtBackend.h"

// On an X display the toolkit talks to the session bus, whose library keeps
// a buffer it never frees; that is not ours to find.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1\n";
}

namespace {

namespace fs = std::filesystem;
namespace ui = plat::ui;
namespace qtb = plat::ui::qt;

constexpr char kIni[] = "C:\\Drivers\\Kelrodd\\Kelrodd.INI";
constexpr char kModulePath[] = "C:\\Drivers\\Kelrodd\\Kelrodd.DLL";

using qttest::WaitUntil;

// Runs `fn` on the toolkit's thread with the widget of the shown window that
// `pick` names, until `fn` says it is done.
bool OnWindow(const std::function<bool(const ui::TopLevelInfo&)>& pick, const std::function<bool(QWidget*)>& fn) {
  return WaitUntil([&] {
    bool done = false;
    qtb::RunOnGui([&] {
      for (auto& t : ui::TopLevelWindows()) {
        if (!t.visible || !pick(t)) continue;
        QWidget* w = qtb::WidgetOf(t.handle);
        if (w != nullptr && w->isVisible() && fn(w)) done = true;
      }
    });
    return done;
  });
}

bool IsSheet(const ui::TopLevelInfo& t) { return t.kind == ui::WindowKind::Sheet; }

bool PopupOnShow() {
  for (auto& t : ui::TopLevelWindows())
    if (t.kind == ui::WindowKind::Popup) return true;
  return false;
}

void Shoot(QWidget* w, const char* name) {
  EXPECT_TRUE(w->grab().save(QString::fromLatin1(HUBRIX_SCREENSHOT_DIR "/") + QString::fromLatin1(name), "PNG"))
      << name;
}

bool ClickButton(QWidget* top, int id) {
  auto* b = top->findChild<QPushButton*>(QString::number(id));
  if (b == nullptr || !b->isVisible() || !b->isEnabled()) return false;
  QTest::mouseClick(b, Qt::LeftButton);
  return true;
}

// Clicks the sheet's own button that reads `text` ("OK", "Cancel").
bool ClickSheetButton(QWidget* top, const QString& text) {
  for (auto* b : top->findChildren<QPushButton*>())
    if (b->isVisible() && b->text() == text) {
      QTest::mouseClick(b, Qt::LeftButton);
      return true;
    }
  return false;
}

QStringList Texts(const QList<QAction*>& actions) {
  QStringList out;
  for (QAction* a : actions)
    if (!a->isSeparator()) out << a->text();
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class EditorOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STREQ(ui::CurrentBackend()->Name(), "qt");
    qtb::FailOnToolkitWarnings();
    module_ = plat::LoadModule(TEST_DRIVER_PATH);
    ASSERT_NE(module_, nullptr) << plat::LastModuleError();
    fs::create_directories(plat::MapPath("C:\\Drivers\\Kelrodd\\Language"));
    plat::profile::WriteString("Translation", "Language", "English", kIni);
    CTranslationFile english;
    english.SetPath(plat::MapPath("C:\\Drivers\\Kelrodd\\Language\\English_kelrodd.ltf"));
    ASSERT_TRUE(english.Write({{200, {{u"&File", u"&Datei"}}}, {201, {{u"&Copy", u"&Kopieren"}}}}, {}, {}));
    context_ = std::make_unique<CTranslationContext>();
    context_->Init(module_, kIni, kModulePath, true);
  }
  void TearDown() override {
    context_.reset();
    plat::FreeModule(module_);
  }
  plat::HMODULE module_ = nullptr;
  std::unique_ptr<CTranslationContext> context_;
};

bool IsTextPage(const ui::TopLevelInfo& t) { return IsSheet(t) && t.templateId == IDD_LANGEDIT_TEXT; }

// The model's list of the Text page (its state may be read from any thread).
ui::Control* TextList() {
  for (auto& t : ui::TopLevelWindows()) {
    if (!IsTextPage(t) || t.window == nullptr) continue;
    auto* sheet = dynamic_cast<ui::PropertySheet*>(t.window);
    if (sheet != nullptr && sheet->GetActivePage() != nullptr)
      return sheet->GetActivePage()->GetDlgItem(IDC_LANGEDIT_TEXTLIST);
  }
  return nullptr;
}

// The widget of the Text page's list (made again when the page's controls change).
QWidget* ListWidget(QWidget* top) { return top->findChild<QWidget*>(QString::number(IDC_LANGEDIT_TEXTLIST)); }

QRect RowOf(QWidget* list, int row) {
  const QVariantList rows = list->property("hubrixRows").toList();
  return row < rows.size() ? rows[row].toRect() : QRect();
}

TEST_F(EditorOnScreen, TheTextPageShowsItsRowsAndEditsThemInPlaceWithTheKeys) {
  QStringList drawn;
  int buttonBefore = -1, buttonAfter = -1;
  QString opened;
  std::thread op([&] {
    // The rows as the list draws them; a click on the first row.
    EXPECT_TRUE(OnWindow(IsTextPage, [&](QWidget* w) {
      QWidget* list = ListWidget(w);
      if (list == nullptr || !list->isVisible()) return false;
      drawn = list->property("hubrixDrawnTexts").toStringList();
      if (drawn.size() < 3 || RowOf(list, 0).isEmpty()) return false;
      Shoot(w, "editor-text-page.png");
      QTest::mouseClick(list, Qt::LeftButton, {}, RowOf(list, 0).center());
      return true;
    }));
    EXPECT_TRUE(WaitUntil([] { return TextList() != nullptr && TextList()->GetCurSel() == 0; }));
    // F2 opens the edit with its whole text selected: typing replaces it.
    EXPECT_TRUE(OnWindow(IsTextPage, [&](QWidget* w) {
      auto* button = w->findChild<QWidget*>(QString::number(IDC_LANGEDIT_EDITBUTTON));
      if (button == nullptr || !button->isVisible()) return false;
      buttonBefore = button->y();
      QWidget* list = ListWidget(w);
      list->setFocus();
      QTest::keyClick(list, Qt::Key_F2);
      return true;
    }));
    EXPECT_TRUE(OnWindow(IsTextPage, [&](QWidget* w) {
      auto* edit = w->findChild<QPlainTextEdit*>(QString::number(kIdLangEditBox));
      if (edit == nullptr || !edit->isVisible() || !edit->hasFocus()) return false;
      opened = edit->textCursor().selectedText();
      Shoot(w, "editor-text-edit.png");
      QTest::keyClicks(edit, QStringLiteral("Baudrate"));
      QTest::keyClick(edit, Qt::Key_Down);
      return true;
    }));
    // Stored, the next row selected, the "..." button beside it.
    EXPECT_TRUE(WaitUntil([] { return TextList() != nullptr && TextList()->GetCurSel() == 1; }));
    EXPECT_TRUE(OnWindow(IsTextPage, [&](QWidget* w) {
      auto* button = w->findChild<QWidget*>(QString::number(IDC_LANGEDIT_EDITBUTTON));
      auto* edit = w->findChild<QWidget*>(QString::number(kIdLangEditBox));
      if (button == nullptr || button->y() == buttonBefore || (edit != nullptr && edit->isVisible())) return false;
      buttonAfter = button->y();
      QWidget* list = ListWidget(w);
      if (!list->property("hubrixDrawnTexts").toStringList().contains(QStringLiteral("Baudrate"))) return false;
      // A double click on a row not selected opens the edit on it.
      QTest::mouseDClick(list, Qt::LeftButton, {}, RowOf(list, 2).center());
      return true;
    }));
    EXPECT_TRUE(OnWindow(IsTextPage, [&](QWidget* w) {
      auto* edit = w->findChild<QPlainTextEdit*>(QString::number(kIdLangEditBox));
      if (edit == nullptr || !edit->isVisible() || edit->toPlainText() != QStringLiteral("Port")) return false;
      QTest::keyClick(edit, Qt::Key_Escape);
      return true;
    }));
    EXPECT_TRUE(OnWindow(IsTextPage, [](QWidget* w) {
      auto* edit = w->findChild<QWidget*>(QString::number(kIdLangEditBox));
      if (edit != nullptr && edit->isVisible()) return false;
      return ClickSheetButton(w, QStringLiteral("OK"));
    }));
  });
  EXPECT_EQ(context_->RunEditor(), IDOK);
  op.join();
  EXPECT_TRUE(drawn.contains(QStringLiteral("Baud rate"))) << drawn.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(drawn.contains(QStringLiteral("Port"))) << drawn.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(opened, QStringLiteral("Baud rate"));
  EXPECT_GT(buttonAfter, buttonBefore);
  CTranslationFile file;
  file.SetPath(plat::MapPath("C:\\Drivers\\Kelrodd\\Language\\English_kelrodd.ltf"));
  file.ReadIndex();
  EXPECT_EQ(file.LookupString("Baud rate"), "Baudrate");
  EXPECT_EQ(file.LookupString("Port"), "Port");  // untouched: still untranslated
}

// A translation long enough to make its row four lines high: the edit
// opened on that row shows all of it, its first line included, and has no
// horizontal scroll bar.
TEST_F(EditorOnScreen, AnEditOnARowOfSeveralLinesShowsItsWholeText) {
  const QString longText = QStringLiteral(
      "Datenuebertragungsgeschwindigkeit der seriellen Schnittstelle in Bit je Sekunde, wie sie am Geraet "
      "eingestellt ist und vom Treiber fuer jede Verbindung verwendet wird");
  int rowHigh = 0, lineHigh = 0;
  bool hbar = true, firstShown = false, lastShown = false;
  std::thread op([&] {
    auto openOn = [&](int row) {
      EXPECT_TRUE(OnWindow(IsTextPage, [&](QWidget* w) {
        QWidget* list = ListWidget(w);
        if (list == nullptr || !list->isVisible() || RowOf(list, row).isEmpty()) return false;
        QTest::mouseClick(list, Qt::LeftButton, {}, RowOf(list, row).center());
        return true;
      }));
      EXPECT_TRUE(WaitUntil([&] { return TextList() != nullptr && TextList()->GetCurSel() == row; }));
      EXPECT_TRUE(OnWindow(IsTextPage, [&](QWidget* w) {
        QWidget* list = ListWidget(w);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_F2);
        return true;
      }));
    };
    // Row 0 gets the long translation, stored with Down.
    openOn(0);
    EXPECT_TRUE(OnWindow(IsTextPage, [&](QWidget* w) {
      auto* edit = w->findChild<QPlainTextEdit*>(QString::number(kIdLangEditBox));
      if (edit == nullptr || !edit->isVisible() || !edit->hasFocus()) return false;
      QTest::keyClicks(edit, longText);
      QTest::keyClick(edit, Qt::Key_Down);
      return true;
    }));
    EXPECT_TRUE(WaitUntil([] { return TextList() != nullptr && TextList()->GetCurSel() == 1; }));
    // Opened again on the row, now several lines high.
    openOn(0);
    EXPECT_TRUE(OnWindow(IsTextPage, [&](QWidget* w) {
      auto* edit = w->findChild<QPlainTextEdit*>(QString::number(kIdLangEditBox));
      if (edit == nullptr || !edit->isVisible() || edit->toPlainText() != longText) return false;
      rowHigh = RowOf(ListWidget(w), 0).height();
      lineHigh = edit->fontMetrics().lineSpacing();
      hbar = edit->horizontalScrollBar()->isVisible();
      QTextCursor first(edit->document());
      QTextCursor last(edit->document());
      last.movePosition(QTextCursor::End);
      firstShown = edit->cursorRect(first).top() >= 0;
      lastShown = edit->cursorRect(last).bottom() <= edit->viewport()->height();
      Shoot(w, "editor-text-long-row.png");
      QTest::keyClick(edit, Qt::Key_Escape);
      return true;
    }));
    EXPECT_TRUE(OnWindow(IsTextPage, [](QWidget* w) {
      auto* edit = w->findChild<QWidget*>(QString::number(kIdLangEditBox));
      if (edit != nullptr && edit->isVisible()) return false;
      return ClickSheetButton(w, QStringLiteral("Cancel"));
    }));
    // The changed translation is not kept.
    EXPECT_TRUE(WaitUntil([] {
      bool done = false;
      qtb::RunOnGui([&] {
        QWidget* box = qtb::ActiveMessageBox();
        auto* no = box != nullptr ? box->findChild<QPushButton*>(QString::number(IDNO)) : nullptr;
        if (no == nullptr) return;
        QTest::mouseClick(no, Qt::LeftButton);
        done = true;
      });
      return done;
    }));
  });
  EXPECT_EQ(context_->RunEditor(), IDCANCEL);
  op.join();
  EXPECT_GE(rowHigh, 3 * lineHigh);  // the case at hand: a row of several lines
  EXPECT_FALSE(hbar);
  EXPECT_TRUE(firstShown);
  EXPECT_TRUE(lastShown);
}

TEST_F(EditorOnScreen, MenuPreviewsShowTheTranslationsAndTheSystemMenuWritesTheReferenceFile) {
  const std::string reference = hubrix::test::CurrentHome() + "/reference.txt";
  QStringList bar, barFile, popup;
  std::thread op([&] {
    // The Menus page (the second tab), then its preview of menu 200.
    EXPECT_TRUE(OnWindow(IsSheet, [](QWidget* w) {
      auto* tabs = w->findChild<QTabBar*>();
      if (tabs == nullptr || tabs->count() != 3) return false;
      QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
      return true;
    }));
    EXPECT_TRUE(OnWindow([](const ui::TopLevelInfo& t) { return IsSheet(t) && t.templateId == IDD_LANGEDIT_MENUS; },
                         [](QWidget* w) { return ClickButton(w, IDC_LANGEDIT_PREVIEW); }));
    EXPECT_TRUE(OnWindow([](const ui::TopLevelInfo& t) { return t.templateId == IDD_LANGEDIT_MENUPREV; },
                         [&](QWidget* w) {
                           auto* menuBar = w->findChild<QMenuBar*>(QStringLiteral("menuBar"));
                           if (menuBar == nullptr || !menuBar->isVisible()) return false;
                           bar = Texts(menuBar->actions());
                           if (!bar.isEmpty() && menuBar->actions().front()->menu() != nullptr)
                             barFile = Texts(menuBar->actions().front()->menu()->actions());
                           Shoot(w, "menu-preview-bar.png");
                           return ClickButton(w, IDOK);
                         }));
    // Menu 201, a pop-up menu resource: it drops down at once.
    EXPECT_TRUE(OnWindow([](const ui::TopLevelInfo& t) { return IsSheet(t) && t.templateId == IDD_LANGEDIT_MENUS; },
                         [](QWidget* w) {
                           auto* choice = w->findChild<QComboBox*>(QString::number(IDC_LANGEDIT_MENUS));
                           if (choice == nullptr || choice->count() != 2) return false;
                           choice->setCurrentIndex(1);
                           emit choice->activated(1);
                           return true;
                         }));
    EXPECT_TRUE(OnWindow([](const ui::TopLevelInfo& t) { return IsSheet(t) && t.templateId == IDD_LANGEDIT_MENUS; },
                         [](QWidget* w) {
                           auto* choice = w->findChild<QComboBox*>(QString::number(IDC_LANGEDIT_MENUS));
                           if (choice == nullptr || choice->currentIndex() != 1) return false;
                           return ClickButton(w, IDC_LANGEDIT_PREVIEW);
                         }));
    EXPECT_TRUE(WaitUntil([&] {
      bool done = false;
      qtb::RunOnGui([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          auto* menu = qobject_cast<QMenu*>(w);
          if (menu == nullptr || menu->objectName() != QStringLiteral("popupMenu") || !menu->isVisible()) continue;
          popup = Texts(menu->actions());
          Shoot(menu, "menu-preview-popup.png");
          menu->close();
          done = true;
        }
      });
      return done;
    }));
    // The system menu's "C&reate reference file", then the file's name.
    EXPECT_TRUE(OnWindow(IsSheet, [](QWidget* w) {
      if (PopupOnShow()) return false;
      auto* system = w->findChild<QMenu*>(QStringLiteral("systemMenu"));
      if (system == nullptr) return false;
      for (QAction* a : system->actions())
        if (a->text() == QStringLiteral("C&reate reference file")) {
          a->trigger();
          return true;
        }
      return false;
    }));
    EXPECT_TRUE(OnWindow(IsSheet, [&](QWidget* w) {
      auto* box = w->findChild<QWidget*>(QString::number(kIdLangEditBox));
      if (box == nullptr || !box->isVisible()) return false;
      box->setFocus();
      QTest::keyClicks(box, QString::fromStdString(reference));
      QTest::keyClick(box, Qt::Key_Return);
      return true;
    }));
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(reference); }));
    EXPECT_TRUE(OnWindow(IsSheet, [](QWidget* w) { return ClickSheetButton(w, QStringLiteral("Cancel")); }));
  });
  EXPECT_EQ(context_->RunEditor(), IDCANCEL);
  op.join();
  EXPECT_EQ(bar, QStringList{QStringLiteral("&Datei")});
  EXPECT_EQ(barFile, (QStringList{QStringLiteral("&Open"), QStringLiteral("E&xit")}));
  EXPECT_EQ(popup, (QStringList{QStringLiteral("&Kopieren"), QStringLiteral("Select &All")}));
  const std::string text = ReadFile(reference);
  EXPECT_NE(text.find("  1 - Id: 200\r\n      1 - &File\r\n    ----- &Datei\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  2 - Id: 201\r\n      1 - &Copy\r\n    ----- &Kopieren\r\n"), std::string::npos) << text;
}

}  // namespace
