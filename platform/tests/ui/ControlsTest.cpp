// Grids, list views, owner-drawn list boxes, progress bars and text metrics.
#include "UiTestSupport.h"

#include "plat/number.h"

using namespace plat::ui;
using uitest::UiTest;

namespace {

// The factory white-tile dialog: two numeric columns over 40 wavelengths.
class WhiteTileDialog : public Dialog {
 public:
  WhiteTileDialog() : Dialog(11253) {}
  // Neither array has initial values and OnInitDialog copies all 40 entries of both into the grid,
  // so a test must fill them before DoModal. Grid row r belongs to index r - 1.
  double sci[40], sce[40];
  struct Edit {
    int col, row;
    std::string text;
  };
  std::vector<Edit> edits;
  Grid* grid = nullptr;
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    grid = Item<Grid>(1063);
    grid->SetMaxCols(2);
    grid->SetMaxRows(40);
    grid->SetColHeader(1, "SCI");
    grid->SetColHeader(2, "SCE");
    // Column 0 holds the row headers; what it leaves of the width is split evenly, and an odd
    // pixel stays unused.
    int share = (grid->GetClientRect().Width() - grid->GetColWidth(0)) / 2;
    for (int c = 1; c <= 2; ++c) grid->SetColWidth(c, share);
    // Column 0, row 0 stands for the whole grid: edits in both columns are held to -1 to 100 and
    // stored with three decimals.
    grid->SetCellType(0, 0, CellType::MakeDecimal(-1.0, 100.0, 3));
    for (int r = 1; r <= 40; ++r) {
      // Row 1 is 360 nm and row 40 is 750 nm.
      grid->SetRowHeader(r, std::to_string(350 + 10 * r) + " nm");
      // Values set by the program send no kGridCellChanged: 80 cells are filled here, yet the test
      // counts just the operator's three edits.
      grid->SetCellValue(1, r, sci[r - 1]);
      grid->SetCellValue(2, r, sce[r - 1]);
    }
    return true;
  }
  bool OnNotify(const Notification& n) override {
    if (n.id != 1063 || n.code != kGridCellChanged) return false;
    // The cell already holds its new, formatted text when the notification arrives: "55.5" was
    // typed, "55.500" is read here.
    std::string text = grid->GetCellText(n.col, n.row);
    edits.push_back({n.col, n.row, text});
    (n.col == 1 ? sci : sce)[n.row - 1] = plat::ReadDecimal(text).value_or(0.0);
    return true;
  }
};

TEST_F(UiTest, GridEditsNotifyWithColumnAndRowAndRangesAreRefused) {
  WhiteTileDialog dlg;
  // None of the accepted edits enters -1, so a cell that still holds it afterwards was not
  // changed.
  for (int i = 0; i < 40; ++i) dlg.sci[i] = dlg.sce[i] = -1.0;
  // These calls only queue the operator's actions; they are played in this order once DoModal
  // runs.
  ui->SetCell(11253, 1063, 1, 1, "55.5");
  ui->SetCell(11253, 1063, 2, 40, "100.001");  // above the range
  ui->SetCell(11253, 1063, 2, 3, "-0.5");
  ui->SetCell(11253, 1063, 1, 2, "abc");       // not a number
  ui->SetCell(11253, 1063, 1, 3, "-1.001");    // below the range
  ui->SetCell(11253, 1063, 2, 40, "100");
  ui->Ok(11253);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  ASSERT_EQ(dlg.edits.size(), 3u);
  EXPECT_EQ(dlg.edits[0].col, 1);
  EXPECT_EQ(dlg.edits[0].row, 1);
  EXPECT_EQ(dlg.edits[0].text, "55.500");
  EXPECT_EQ(dlg.edits[1].col, 2);
  EXPECT_EQ(dlg.edits[1].row, 3);
  EXPECT_EQ(dlg.edits[1].text, "-0.500");
  EXPECT_EQ(dlg.edits[2].row, 40);
  EXPECT_DOUBLE_EQ(dlg.sci[0], 55.5);
  EXPECT_DOUBLE_EQ(dlg.sce[2], -0.5);
  EXPECT_DOUBLE_EQ(dlg.sce[39], 100.0);
  EXPECT_DOUBLE_EQ(dlg.sci[1], -1.0);  // refused edits changed nothing
  EXPECT_DOUBLE_EQ(dlg.sci[2], -1.0);
  EXPECT_TRUE(ui->LogContains("edit cell 2,40 of 1063 to \"100.001\" (refused: \"100.001\" outside -1.000 to 100.000)"));
  EXPECT_TRUE(ui->LogContains("(refused: \"abc\" not a number)"));
}

TEST_F(UiTest, GridCellTypesCheckTheirValues) {
  struct Probe : Dialog {
    Probe() : Dialog(11253) {}
    bool OnInitDialog() override {
      Grid* g = Item<Grid>(1063);
      g->SetMaxCols(3);
      g->SetMaxRows(2);
      // Row 0 stands for the whole column. A type given to a single cell outranks it: cell 2,2
      // takes "-0.5", which cell 2,1 refuses.
      g->SetCellType(1, 0, CellType::MakeInteger(-1, 1000));
      g->SetCellType(2, 0, CellType::MakeDecimal(0.0, 100.0, 2, 4));
      g->SetCellType(3, 0, CellType::MakeText(40));
      g->SetCellType(2, 2, CellType::MakeDecimal(-1.0, 100.0, 2));  // one cell of its own
      struct Case {
        int col, row;
        const char* text;
        bool taken;
        const char* stored;
      };
      // One character over the limit of 40. It needs a name because the table keeps only the
      // pointer from c_str().
      const std::string tooLong(41, 'x');
      // The order matters: after a refusal the stored text is what the last accepted edit of that
      // cell left, so "1001" still shows "1000". The last two cases lie outside the 3 by 2 grid
      // and read back as empty.
      const Case cases[] = {
          {1, 1, "1000", true, "1000"},  {1, 1, "1001", false, "1000"}, {1, 1, "-1", true, "-1"},
          {1, 1, "-2", false, "-1"},     {1, 1, "12.5", false, "-1"},   {1, 1, " 7 ", true, "7"},
          {2, 1, "100", true, "100.00"}, {2, 1, "100.01", false, "100.00"}, {2, 1, "1.234", false, "100.00"},
          {2, 1, "0", true, "0.00"},     {2, 1, "-0.5", false, "0.00"}, {2, 2, "-0.5", true, "-0.50"},
          {3, 1, "PLMX01", true, "PLMX01"}, {3, 1, tooLong.c_str(), false, "PLMX01"},
          {4, 1, "1", false, ""},        {1, 3, "1", false, ""},
      };
      int notified = 0;
      for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(g->EditCell(c.col, c.row, c.text, &why), c.taken) << c.col << "," << c.row << " " << c.text << why;
        EXPECT_EQ(g->GetCellText(c.col, c.row), c.stored) << c.text;
        notified += c.taken;
      }
      // An accepted edit notifies once, before EditCell returns, and a refused one not at all: 7
      // of the 16 cases.
      EXPECT_EQ(notifications, notified);
      EXPECT_TRUE(g->SetCellText(2, 1, "12.3456"));  // the program's own values are not checked
      // Unchecked values are still formatted to the column's two decimals, here with rounding.
      EXPECT_EQ(g->GetCellText(2, 1), "12.35");
      EXPECT_EQ(g->GetCellText(1, 0), "");
      EndDialog(IDOK);
      return false;
    }
    int notifications = 0;
    bool OnNotify(const Notification& n) override {
      notifications += n.code == kGridCellChanged;
      return true;
    }
  } probe;
  EXPECT_EQ(probe.DoModal(), IDOK);
  EXPECT_FALSE(ui->LogContains("show"));  // ended in OnInitDialog, never shown
}

TEST_F(UiTest, ListViewInReportModeReportsSelectionAndDoubleClicks) {
  struct Ports : Dialog {
    Ports() : Dialog(300) {}
    std::vector<std::string> seen;
    bool OnInitDialog() override {
      auto* lv = Item<ListView>(1010);
      lv->InsertColumn(0, "Port", 60);
      lv->InsertColumn(1, "Kind", 80);
      for (int i = 0; i < 3; ++i) {
        // The returned index, not i, addresses the new row in the calls that follow.
        int at = lv->InsertItem(i, "COM" + std::to_string(i + 1));
        lv->SetItemText(at, 1, i == 1 ? "virtual" : "physical");
        lv->SetItemData(at, 100 + i);
      }
      return Dialog::OnInitDialog();
    }
    bool OnNotify(const Notification& n) override {
      auto* lv = Item<ListView>(1010);
      if (n.code == kLvnItemChanged) seen.push_back("changed " + lv->GetItemText(n.item, 0));
      if (n.code == kNmDblClk) seen.push_back("dblclk " + std::to_string(lv->GetItemData(n.item)));
      return true;
    }
  } dlg;
  ui->Select(300, 1010, 1);
  ui->SelectText(300, 1010, "COM3");
  ui->DoubleClick(300, 1010, 0);
  ui->Ok(300);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // The double click on row 0 first moves the selection away from COM3, so it gives a change and
  // then the click itself, with item data 100 + 0. The row that loses the selection is not
  // reported.
  EXPECT_EQ(dlg.seen, (std::vector<std::string>{"changed COM2", "changed COM3", "changed COM1", "dblclk 100"}));
}

TEST_F(UiTest, OwnerDrawnVariableHeightListMeasuresAndDrawsItsItems) {
  struct Texts : Dialog {
    Texts() : Dialog(100) {}
    std::vector<std::string> rows{"COM Port", std::string(60, 'w'), "Baud"};
    Canvas canvas;
    std::vector<int> heights;
    bool OnInitDialog() override {
      Control* list = GetDlgItem(140);
      int half = list->GetClientRect().Width() / 2 - 8;
      // The first function measures a row, the second draws it. Both stay with the list after
      // OnInitDialog has returned, so list and half are captured by value.
      list->SetOwnerDraw(
          [this, list, half](int, std::uintptr_t data) {
            Size s = TextExtent(*list, rows[data]);
            // The division rounds up: (360 + 51) / 52 gives 7 lines, while "COM Port" with 48
            // pixels gives 1. The max keeps an empty text one line high.
            int lines = std::max(1, (s.cx + half - 1) / half);
            return s.cy * lines + 2;
          },
          [](const DrawItemInfo& d) {
            d.canvas->FillRect(d.rect, d.selected ? 0x000000 : 0xFFFFFF);
            d.canvas->DrawText(d.rect, "row " + std::to_string(d.index));
          });
      for (std::size_t i = 0; i < rows.size(); ++i) {
        int at = list->AddString("");
        // The item's own text stays empty; its data is the index into rows, which the measuring
        // function looks up.
        list->SetItemData(at, i);
      }
      list->Remeasure();  // item data is set after the item was added
      for (int i = 0; i < list->GetCount(); ++i) heights.push_back(list->GetItemHeight(i));
      list->SetCurSel(1);
      list->Paint(canvas);
      return Dialog::OnInitDialog();
    }
  } dlg;
  ui->DoubleClick(100, 140, 2);
  ui->Cancel(100);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // The list is 120 pixels wide: half less 8 is 52, a 60-character text
  // (360 pixels) wraps into 7 lines of 13 pixels.
  EXPECT_EQ(dlg.heights, (std::vector<int>{15, 13 * 7 + 2, 15}));
  // A row draws its fill and then its text, so ops[0] and ops[2] are the fills of rows 0 and 1.
  // The second starts at 15, where the first ends.
  ASSERT_GE(dlg.canvas.ops.size(), 4u);
  EXPECT_EQ(dlg.canvas.ops[0].rect, (Rect{0, 0, 120, 15}));
  EXPECT_EQ(dlg.canvas.ops[2].color, 0x000000u);  // the selected row
  EXPECT_EQ(dlg.canvas.ops[2].rect, (Rect{0, 15, 120, 15 + 93}));
}

// No scripted operator is needed, because EndDialog inside OnInitDialog ends the dialog before it
// waits for input.
TEST(Progress, RangeStepAndPosition) {
  struct Countdown : Dialog {
    Countdown() : Dialog(300) {}
    bool OnInitDialog() override {
      Control* bar = GetDlgItem(1003);
      EXPECT_EQ(bar->controlKind(), ControlKind::Progress);
      bar->SetRange(0, 30);
      // SetPos, StepIt and OffsetPos return the position before the change, so each is followed by
      // GetPos.
      EXPECT_EQ(bar->SetPos(15), 0);
      EXPECT_EQ(bar->GetPos(), 15);
      EXPECT_EQ(bar->SetStep(10), 10);
      EXPECT_EQ(bar->StepIt(), 15);
      EXPECT_EQ(bar->GetPos(), 25);
      // 25 + 10 is 35, 5 past the top of 30, so the bar goes on from 0 to 5. OffsetPos and SetPos
      // stop at the ends instead: 105 becomes 30 and -4 becomes 0.
      EXPECT_EQ(bar->StepIt(), 25);  // past the top: wraps to the bottom
      EXPECT_EQ(bar->GetPos(), 5);
      EXPECT_EQ(bar->OffsetPos(100), 5);
      EXPECT_EQ(bar->GetPos(), 30);
      EXPECT_EQ(bar->SetPos(-4), 30);
      EXPECT_EQ(bar->GetPos(), 0);
      EndDialog(IDOK);
      return false;
    }
  } dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST(TextMetrics, FixedWidthsPerFont) {
  Font small{8, "MS Sans Serif"};
  Font arial{10, "Arial"};
  // A character is 6 by 13 pixels in the small font and 7 by 16 in the other. A text is as wide as
  // its longest line, and an empty one is still one line high.
  EXPECT_EQ(TextExtent(small, "Cancel"), (Size{36, 13}));
  EXPECT_EQ(TextExtent(arial, "Cancel"), (Size{42, 16}));
  EXPECT_EQ(TextExtent(small, "X\nXXX"), (Size{18, 26}));
  EXPECT_EQ(TextExtent(small, ""), (Size{0, 13}));
  // Four horizontal dialog units make one character width and eight vertical ones its height.
  EXPECT_EQ(MapDialogRect(small, Rect{0, 0, 4, 8}), (Rect{0, 0, 6, 13}));
  WaitCursor wait;  // no effect, only has to exist
  wait.Restore();
  BeginWaitCursor();
  EndWaitCursor();
}

TEST_F(UiTest, AWiderButtonTextWidensTheButtonAndKeepsItCentred) {
  // What the progress window does with its Cancel button.
  struct Progress : Dialog {
    Progress() : Dialog(10002) {}
    bool OnInitDialog() override {
      Control* b = GetDlgItem(IDCANCEL);
      Rect r = b->GetWindowRect();
      // Measured before SetWindowText below; afterwards both texts would be the same and the
      // difference 0.
      int grow = TextExtent(*b, "Stop Measuring").cx - TextExtent(*b, b->GetWindowText()).cx;
      int width = r.Width() + grow;
      // A control's GetWindowRect is relative to the dialog here, not to the screen, so it can be
      // combined with the client area's middle.
      int middle = GetClientRect().Width() / 2;
      b->MoveWindow(Rect{middle - width / 2, r.top, middle + width / 2, r.bottom});
      b->SetWindowText("Stop Measuring");
      after = b->GetWindowRect();
      before = r;
      return Dialog::OnInitDialog();
    }
    Rect before, after;
  } dlg;
  ui->Click(10002, IDCANCEL);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // The new text has 14 characters, 8 more than the old one, at 7 pixels each in this dialog's
  // font.
  EXPECT_EQ(dlg.after.Width() - dlg.before.Width(), 8 * 7);
  EXPECT_EQ(dlg.after.left + dlg.after.Width() / 2, dlg.GetClientRect().Width() / 2);
  EXPECT_TRUE(ui->LogContains("2 button \"Stop Measuring\""));
}

}  // namespace
