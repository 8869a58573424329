// The window gallery: every dialog template of every module of the build
// (drivers, the manager, the tools) is read from the module's resource
// image with the resource reader the modules use, built by the window model
// with its initial texts and drawn by the graphical backend under a virtual
// X display.  Each one is saved as gallery/<module>-<dialog id>.png in the
// build folder.  A control without a widget of its own, two controls that
// share one widget, a static or button text that does not fit its rectangle
// at the font in use, an icon control without its icon, an owner-drawn
// list that does not show what its owner draws, a grid whose columns do not
// fill it as the program made them to (or hide behind a scroll bar) and a
// text its window asks to be coloured drawn in the default colour fail the
// test.  The Language Editor of a driver is drawn too, each page with its rows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTableWidget>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <plat/module.h>
#include <plat/resource.h>
#include <plat/text.h>
#include <plat/ui.h>
#include <plat/ui_backend.h>

#include "QtOperator.h"
#include "translation/TranslationManager.h"
#include "translation/res/TranslationEditorIds.h"
#include "ui/qt/QtBackend.h"

// On an X display the toolkit talks to the session bus, whose library keeps
// a buffer it never frees; that is not ours to find.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1\n";
}

namespace {

namespace ui = plat::ui;
namespace qtb = plat::ui::qt;

struct Module {
  std::string name;
  std::string file;  // a library, or a program's resource image (.res)
};

std::vector<Module> Modules() {
  std::vector<Module> out;
  std::ifstream in(HUBRIX_GALLERY_MODULES);
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) out.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return out;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

using qttest::WaitUntil;

// Why the widget's text does not fit its rectangle ("" when it does).
std::string Clipped(QWidget* w) {
  const QFontMetrics fm(w->font());
  auto why = [](const QString& text, int need, int have, const char* what) {
    return "\"" + text.toStdString() + "\" needs " + std::to_string(need) + " px " + what + ", has " +
           std::to_string(have);
  };
  if (auto* l = qobject_cast<QLabel*>(w)) {
    const QString text = l->text();
    if (text.isEmpty() || !l->pixmap().isNull()) return {};
    const QRect room = l->contentsRect();
    // A wrapping label breaks its lines at its width; another keeps them whole.
    const bool wrap = l->wordWrap();
    const QRect br = fm.boundingRect(QRect(0, 0, wrap ? room.width() : 1 << 20, 1 << 20),
                                     static_cast<int>(l->alignment()) | (wrap ? Qt::TextWordWrap : 0), text);
    if (br.width() > room.width()) return why(text, br.width(), room.width(), "wide");
    const int high = qtb::LinesHeight(fm, br);
    if (high > room.height()) return why(text, high, room.height(), "high");
    return {};
  }
  if (auto* g = qobject_cast<QGroupBox*>(w)) {
    const QString text = qtb::WithoutMnemonics(g->title());
    if (text.isEmpty()) return {};
    // The caption sits in the frame's top edge, inset on either side.
    const int need = fm.horizontalAdvance(text) + 16;
    if (need > g->width()) return why(text, need, g->width(), "wide");
    return {};
  }
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    const QString text = qtb::WithoutMnemonics(b->text());
    if (text.isEmpty()) return {};
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    QStyle::SubElement room = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(b) != nullptr) room = QStyle::SE_CheckBoxContents;
    if (qobject_cast<QRadioButton*>(b) != nullptr) room = QStyle::SE_RadioButtonContents;
    const QRect r = b->style()->subElementRect(room, &opt, b);
    const int need = fm.horizontalAdvance(text);
    if (need > r.width()) return why(text, need, r.width(), "wide");
    if (fm.height() > r.height() + 2) return why(text, fm.height(), r.height(), "high");
    return {};
  }
  return {};
}

// Why an icon control or an owner-drawn list shows nothing ("" when it
// shows what it should): an icon control its icon, an owner-drawn list the
// texts its owner drew for the rows it holds.
std::string Blank(QWidget* w, const plat::res::DialogItem& item, const QStringList& rowTexts) {
  const bool isStatic = item.windowClass.IsNumber() && item.windowClass.num == CLASS_STATIC;
  const bool isList = item.windowClass.IsNumber() && item.windowClass.num == CLASS_LISTBOX;
  if (isStatic && (item.style & SS_TYPEMASK) == SS_ICON && item.title.IsNumber() && item.title.num != 0) {
    auto* l = qobject_cast<QLabel*>(w);
    if (l == nullptr || l->pixmap().isNull()) return "no icon";
    if (l->width() < l->pixmap().width() / 2 || l->height() < l->pixmap().height() / 2) return "icon cut off";
    return {};
  }
  if (isList && (item.style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE))) {
    const QVariant drawn = w->property("hubrixDrawnTexts");
    if (!drawn.isValid()) return "not drawn by its owner";
    const QStringList texts = drawn.toStringList();
    for (const QString& t : rowTexts)
      if (!texts.contains(t)) return "row \"" + t.toStdString() + "\" not shown";
  }
  return {};
}

// Why a grid does not show its columns as the program made them to fill it
// ("" when it does): every column whole, without a horizontal scroll bar,
// the last one reaching the right edge.
std::string Unfilled(QWidget* w) {
  auto* t = qobject_cast<QTableWidget*>(w);
  if (t == nullptr) return "not a grid widget";
  if (t->horizontalScrollBar()->isVisible()) return "a horizontal scroll bar";
  int sum = 0;
  for (int k = 0; k < t->columnCount(); ++k) sum += t->columnWidth(k);
  const int room = t->viewport()->width();
  if (sum > room || sum < room - 1)
    return "columns " + std::to_string(sum) + " px wide in " + std::to_string(room) + " px";
  return {};
}

// Why a text its window colours blue is not drawn blue ("" when it is).
std::string Uncoloured(QWidget* w) {
  const QImage image = w->grab().toImage();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.blue() > 150 && c.red() < 110 && c.green() < 110) return {};
    }
  return "drawn without its colour";
}

// A dialog of the gallery: its first text is coloured blue, as a program
// colours a name.
class GalleryDialog : public ui::Dialog {
 public:
  using ui::Dialog::Dialog;
  int colored = 0;  // the control whose text is blue (0: none)
  std::int64_t OnCtlColor(ui::Control* c) override {
    return colored != 0 && c->GetDlgCtrlID() == colored ? 0xFF0000 : -1;
  }
};

// The rows an owner-drawn list of the gallery gets, so that it has something to draw.
const QStringList& SampleRows() {
  static const QStringList rows{QStringLiteral("First row"), QStringLiteral("Second row")};
  return rows;
}

struct Shown_ {
  std::string missing, shared, clipped, blank, unfilled, uncoloured;
  QSize size;
};

class Gallery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STREQ(ui::CurrentBackend()->Name(), "qt");
    qtb::FailOnToolkitWarnings();
    QDir().mkpath(QStringLiteral(HUBRIX_GALLERY_DIR));
  }
};

TEST_F(Gallery, EveryDialogOfEveryModuleShowsEveryControlWithItsTextWhole) {
  const std::vector<Module> modules = Modules();
  ASSERT_GE(modules.size(), 3u) << "no module list at " HUBRIX_GALLERY_MODULES;
  int dialogs = 0;
  std::set<std::string> seenModules;
  std::vector<plat::HMODULE> loaded;
  for (const Module& m : modules) {
    SCOPED_TRACE(m.name);
    // A library's dialogs come from the loaded module as its own code makes
    // them (through its import table); a program's from its resource image.
    const bool library = m.file.size() < 4 || m.file.compare(m.file.size() - 4, 4, ".res") != 0;
    plat::HMODULE module = nullptr;
    std::vector<std::uint8_t> image;
    plat::ModuleRecord record{m.name.c_str(), nullptr, 0, nullptr};
    std::vector<plat::res::Resource> resources;
    std::string error;
    if (library) {
      module = plat::LoadModule(m.file);
      ASSERT_NE(module, nullptr) << plat::LastModuleError();
      loaded.push_back(module);
      resources = plat::res::Enumerate(module);
    } else {
      image = ReadAll(m.file);
      ASSERT_TRUE(plat::res::ParseImage(image.data(), image.size(), resources, &error)) << m.file << ": " << error;
      // The program's resources as its module holds them (its icons).
      record.res = image.data();
      record.resSize = image.size();
    }
    for (const plat::res::Resource& r : resources) {
      if (!(r.type == plat::res::Id(plat::res::kDialog)) || !r.name.IsNumber()) continue;
      const unsigned id = r.name.num;
      SCOPED_TRACE(id);
      plat::res::DialogTemplate tpl;
      ASSERT_TRUE(plat::res::ParseDialog(r.data, r.size, tpl, &error)) << error;
      std::unique_ptr<GalleryDialog> made;
      if (library) {
        made = std::make_unique<GalleryDialog>(id, nullptr, module);
      } else {
        // A page is shown on its own, as a plain window with its controls.
        tpl.style &= ~static_cast<std::uint32_t>(WS_CHILD);
        tpl.style |= WS_POPUP | WS_CAPTION;
        made = std::make_unique<GalleryDialog>(tpl, nullptr, &record);
      }
      GalleryDialog& dlg = *made;
      // The first text shown with a control id of its own is coloured (asked
      // for from the first drawing on, as a program answers).
      std::size_t colored = tpl.items.size();
      for (std::size_t i = 0; i < tpl.items.size() && colored == tpl.items.size(); ++i) {
        const plat::res::DialogItem& item = tpl.items[i];
        const auto cid = static_cast<std::int16_t>(item.id);
        const bool isStatic = item.windowClass.IsNumber() && item.windowClass.num == CLASS_STATIC;
        bool unique = true;
        for (std::size_t k = 0; k < i; ++k) unique = unique && tpl.items[k].id != item.id;
        if (isStatic && cid > 0 && unique && (item.style & WS_VISIBLE) && (item.style & SS_TYPEMASK) != SS_ICON &&
            !item.title.name.empty()) {
          colored = i;
          dlg.colored = cid;
        }
      }
      ASSERT_TRUE(dlg.Create()) << ui::LastUiError();
      dlg.EnableWindow(true);  // a sheet enables the page it shows
      std::vector<QStringList> rows(tpl.items.size());
      for (std::size_t i = 0; i < tpl.items.size(); ++i) {
        ui::Control* c = i < dlg.Children().size() ? dlg.Children()[i] : nullptr;
        if (c == nullptr || !c->IsOwnerDrawVariable()) continue;
        for (const QString& row : SampleRows()) c->AddString(row.toStdString());
        rows[i] = SampleRows();
      }
      // Each grid gets two columns made to fill it, as the drivers make
      // theirs, and more rows than it shows.
      std::vector<bool> grids(tpl.items.size(), false);
      for (std::size_t i = 0; i < tpl.items.size() && i < dlg.Children().size(); ++i) {
        ui::Control* c = dlg.Children()[i];
        if (auto* grid = dynamic_cast<ui::Grid*>(c)) {
          grid->SetMaxCols(2);
          grid->SetMaxRows(40);
          grid->SetColHeader(1, "White");
          grid->SetColHeader(2, "Black");
          grid->SetColWidth(2, grid->GetClientRect().Width() - grid->GetColWidth(0) - grid->GetColWidth(1));
          grids[i] = true;
        }
      }
      // A window its template showed at once shows again with them.
      if (dlg.IsWindowVisible() && std::count(grids.begin(), grids.end(), true) > 0) dlg.ShowWindow(false);
      dlg.ShowWindow(true);
      const std::size_t count = tpl.items.size();
      Shown_ out;
      const std::string file = std::string(HUBRIX_GALLERY_DIR "/") + m.name + "-" + std::to_string(id) + ".png";
      const bool drawn = WaitUntil([&] {
        bool done = false;
        qtb::RunOnGui([&] {
          QWidget* top = qtb::WidgetOf(dlg.Handle());
          if (top == nullptr || !top->isVisible()) return;
          const std::vector<QWidget*> widgets = qtb::ControlWidgets(dlg.Handle());
          if (widgets.size() != count) return;
          for (std::size_t i = 0; i < count; ++i) {
            const std::string ctl = "control " + std::to_string(i + 1) + " (id " +
                                    std::to_string(static_cast<std::int16_t>(tpl.items[i].id)) + ")";
            if (widgets[i] == nullptr) {
              out.missing += ctl + "; ";
              continue;
            }
            for (std::size_t k = 0; k < i; ++k)
              if (widgets[k] == widgets[i]) out.shared += ctl + " and control " + std::to_string(k + 1) + "; ";
            if (widgets[i]->isVisible() || (tpl.items[i].style & WS_VISIBLE)) {
              const std::string c = Clipped(widgets[i]);
              if (!c.empty()) out.clipped += ctl + ": " + c + "; ";
              const std::string b = Blank(widgets[i], tpl.items[i], rows[i]);
              if (!b.empty()) out.blank += ctl + ": " + b + "; ";
              if (grids[i]) {
                const std::string u = Unfilled(widgets[i]);
                if (!u.empty()) out.unfilled += ctl + ": " + u + "; ";
              }
              if (i == colored) {
                const std::string u = Uncoloured(widgets[i]);
                if (!u.empty()) out.uncoloured += ctl + ": " + u + "; ";
              }
            }
          }
          QPixmap p = top->grab();
          out.size = p.size();
          EXPECT_TRUE(p.save(QString::fromStdString(file), "PNG")) << file;
          done = true;
        });
        return done;
      });
      EXPECT_TRUE(drawn) << "the dialog was not drawn";
      EXPECT_EQ(out.missing, "") << file;
      EXPECT_EQ(out.shared, "") << file;
      EXPECT_EQ(out.clipped, "") << file;
      EXPECT_EQ(out.blank, "") << file;
      EXPECT_EQ(out.unfilled, "") << file;
      EXPECT_EQ(out.uncoloured, "") << file;
      EXPECT_GT(out.size.width(), 20);
      dlg.DestroyWindow();
      ++dialogs;
      seenModules.insert(m.name);
    }
  }
  // The drivers, the manager and the selector all have dialogs.
  EXPECT_TRUE(seenModules.count("Kelrodd"));
  EXPECT_TRUE(seenModules.count("Norwick"));
  EXPECT_TRUE(seenModules.count("Hubrix"));
  EXPECT_GT(dialogs, 50);
  for (plat::HMODULE module : loaded) plat::FreeModule(module);
  std::printf("gallery: %d dialogs of %zu modules in %s\n", dialogs, seenModules.size(), HUBRIX_GALLERY_DIR);
}

// The Language Editor of a driver as the driver runs it: each page with the
// rows of the driver's texts, menus and dialogs as its list draws them.
TEST_F(Gallery, TheLanguageEditorShowsItsRowsOnEveryPage) {
  std::string driver;
  for (const Module& m : Modules())
    if (m.name == "Kelrodd") driver = m.file;
  ASSERT_FALSE(driver.empty());
  plat::HMODULE module = plat::LoadModule(driver);
  ASSERT_NE(module, nullptr) << plat::LastModuleError();
  using Export = int (*)(void*);
  auto init = plat::FindExportAs<Export>(module, "InstrumentInitTranslation");
  auto edit = plat::FindExportAs<Export>(module, "InstrumentEditTranslation");
  auto exit = plat::FindExportAs<Export>(module, "InstrumentExitTranslation");
  ASSERT_TRUE(init != nullptr && edit != nullptr && exit != nullptr);
  CTranslationManager manager;
  init(&manager);
  const struct {
    unsigned page;
    int list;
  } pages[] = {{IDD_LANGEDIT_TEXT, IDC_LANGEDIT_TEXTLIST},
               {IDD_LANGEDIT_MENUS, IDC_LANGEDIT_MENULIST},
               {IDD_LANGEDIT_DIALOGS, IDC_LANGEDIT_DIALOGLIST}};
  // The pages the sheet has (a driver without menus has no Menus page).
  std::vector<unsigned> present;
  std::vector<std::string> shown(std::size(pages));
  std::thread op([&] {
    EXPECT_TRUE(WaitUntil([&] {
      for (const ui::TopLevelInfo& t : ui::TopLevelWindows())
        if (t.visible && t.kind == ui::WindowKind::Sheet) present = t.pageTemplates;
      return !present.empty();
    }));
    for (std::size_t i = 0; i < std::size(pages); ++i) {
      if (std::find(present.begin(), present.end(), pages[i].page) == present.end()) continue;
      const bool drawn = WaitUntil([&] {
        bool done = false;
        qtb::RunOnGui([&] {
          for (const ui::TopLevelInfo& t : ui::TopLevelWindows()) {
            if (!t.visible || t.kind != ui::WindowKind::Sheet) continue;
            QWidget* top = qtb::WidgetOf(t.handle);
            if (top == nullptr || !top->isVisible()) continue;
            auto* tabs = top->findChild<QTabBar*>();
            if (tabs == nullptr) continue;
            if (t.templateId != pages[i].page) {
              // The page's tab, by its caption's place among the sheet's pages.
              for (std::size_t k = 0; k < t.pageTemplates.size(); ++k)
                if (t.pageTemplates[k] == pages[i].page)
                  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(static_cast<int>(k)).center());
              continue;
            }
            QWidget* list = top->findChild<QWidget*>(QString::number(pages[i].list));
            if (list == nullptr || !list->isVisible()) continue;
            const QStringList texts = list->property("hubrixDrawnTexts").toStringList();
            if (texts.isEmpty()) continue;
            shown[i] = texts.join(QLatin1Char('|')).toStdString();
            const std::string file =
                std::string(HUBRIX_GALLERY_DIR "/") + "LanguageEditor-" + std::to_string(pages[i].page) + ".png";
            EXPECT_TRUE(top->grab().save(QString::fromStdString(file), "PNG")) << file;
            done = true;
          }
        });
        return done;
      });
      EXPECT_TRUE(drawn) << "page " << pages[i].page << " shows no rows";
    }
    EXPECT_TRUE(WaitUntil([] {
      bool done = false;
      qtb::RunOnGui([&] {
        for (const ui::TopLevelInfo& t : ui::TopLevelWindows()) {
          QWidget* top = t.visible && t.kind == ui::WindowKind::Sheet ? qtb::WidgetOf(t.handle) : nullptr;
          if (top == nullptr) continue;
          for (auto* b : top->findChildren<QPushButton*>())
            if (b->isVisible() && b->text() == QStringLiteral("Cancel")) {
              QTest::mouseClick(b, Qt::LeftButton);
              done = true;
            }
        }
      });
      return done;
    }));
  });
  EXPECT_EQ(edit(&manager), IDCANCEL);
  op.join();
  EXPECT_GE(present.size(), 2u);
  for (std::size_t i = 0; i < std::size(pages); ++i) {
    const bool has = std::find(present.begin(), present.end(), pages[i].page) != present.end();
    EXPECT_EQ(shown[i] != "", has) << "page " << pages[i].page << ": " << shown[i];
  }
  exit(&manager);
  plat::FreeModule(module);
}

}  // namespace
