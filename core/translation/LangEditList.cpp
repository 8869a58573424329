/*
 * Shows source texts and their translations in a two-column list and lets the operator edit a
 * translation in one box laid over the right half of a row. List index and rows_ index must agree,
 * so both are filled and emptied together. Attach finds the controls and wires the handlers, so it
 * comes first; F2 then leads to BeginEdit, and keys typed in the box return through OnEditKey,
 * where EndEdit stores the text in the selected row. Drawing a row also places the edit button.
 */
#include "translation/LangEditList.h"

#include <plat/imports.h>
#include <plat/text.h>

#include <algorithm>

#include "translation/res/TranslationEditorIds.h"

namespace ui = plat::ui;

std::string EditorText(unsigned id) {
  char buf[256];
  const int n = plat::LoadStringA(&plat::ThisModule(), id, buf, sizeof buf);
  // A result of zero or less gives an empty string, so the buffer is not read when nothing was
  // loaded.
  return std::string(buf, static_cast<std::size_t>(std::max(n, 0)));
}

namespace {

// The list's rows are drawn afresh; the drawing also moves the edit button.
void DrawAfresh(ui::Control* list) {
  if (list == nullptr) return;
  ui::Canvas canvas;
  list->Paint(canvas);
}

}  // namespace

// ---- CLangEditBox ------------------------------------------------------------

void CLangEditBox::Open(ui::Window* parent, const ui::Rect& rect, const ui::Font& font,
                        const std::string& text, ui::Control::KeyFn keys) {
  // The box is kept while the parent stays the same. For another parent an existing control with
  // this id is looked up first, so reopening does not create a second one.
  if (edit_ == nullptr || edit_->GetParent() != parent) {
    edit_ = static_cast<ui::Control*>(parent->GetDlgItem(kIdLangEditBox));
    if (edit_ == nullptr) {
      edit_ = parent->CreateControl("Edit", kIdLangEditBox, "",
                                    WS_CHILD | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL, rect);
    }
  }
  if (edit_ == nullptr) return;
  edit_->MoveWindow(rect);
  edit_->SetFont(font);
  edit_->SetWindowText(text);
  edit_->SetKeyHandler(std::move(keys));
  edit_->ShowWindow(true);
  edit_->SetFocus();
  // The whole text selected: what the operator types replaces it.
  edit_->SetSel(0, -1);
  open_ = true;
}

void CLangEditBox::Close() {
  if (!open_) return;
  // Cleared before hiding, so a nested Close, such as one from OnEditKillFocus, returns at once.
  open_ = false;
  if (edit_ != nullptr) edit_->ShowWindow(false);
}

bool CLangEditBox::IsOpen() const { return open_; }

std::string CLangEditBox::Text() const { return edit_ != nullptr ? edit_->GetWindowText() : ""; }

// ---- CLangEditList ------------------------------------------------------------

void CLangEditList::Attach(ui::Dialog* page, int listId) {
  page_ = page;
  list_ = page->GetDlgItem(listId);
  button_ = page->GetDlgItem(IDC_LANGEDIT_EDITBUTTON);
  if (button_ != nullptr) {
    const ui::Rect r = button_->GetWindowRect();
    // Only the horizontal extent is kept; DrawRow takes the vertical one from the row it draws.
    buttonLeft_ = r.left;
    buttonRight_ = r.right;
  }
  if (list_ != nullptr) {
    list_->SetKeyHandler([this](int key) {
      if (key != ui::kVkF2) return false;
      BeginEdit();
      return true;
    });
    list_->SetOwnerDraw([this](int index, std::uintptr_t) { return MeasureRow(index); },
                        [this](const ui::DrawItemInfo& d) { DrawRow(d); });
  }
}

void CLangEditList::AddRow(const std::string& text, const std::string& translation) {
  if (list_ == nullptr) return;
  // Each Row is allocated separately because the list item keeps its address, which must survive
  // growth of the vector.
  rows_.push_back(std::make_unique<Row>(Row{text, translation}));
  const int index = list_->AddString("");
  list_->SetItemData(index, reinterpret_cast<std::uintptr_t>(rows_.back().get()));
  list_->SetItemHeight(index, MeasureRow(index));
}

void CLangEditList::ResetContent() {
  edit_.Close();
  // The items hold Row addresses, so they go before the rows are freed.
  if (list_ != nullptr) list_->ResetContent();
  rows_.clear();
}

const CLangEditList::Row* CLangEditList::GetRow(int row) const {
  return row >= 0 && row < RowCount() ? rows_[static_cast<std::size_t>(row)].get() : nullptr;
}

std::string CLangEditList::GetTranslation(int row) const {
  const Row* r = GetRow(row);
  return r != nullptr ? r->translation : std::string();
}

// The wider of the two texts sets the line count for the whole row. With a client width of 216 a
// column has 216 / 2 - 8 = 100 pixels; a text 250 wide needs (250 + 99) / 100 = 3 lines, and at
// height 13 the row becomes 13 * 3 + 2 = 41. The "X" gives rows with empty texts a height.
int CLangEditList::MeasureRow(int row) const {
  const Row* r = GetRow(row);
  if (r == nullptr || list_ == nullptr) return 1;
  const ui::Font& font = list_->GetFont();
  const ui::Size a = ui::TextExtent(font, r->text);
  const ui::Size b = ui::TextExtent(font, r->translation);
  const int width = std::max(a.cx, b.cx);
  const int height = std::max({a.cy, b.cy, ui::TextExtent(font, "X").cy});
  const int column = list_->GetClientRect().Width() / 2 - 8;
  int lines = column > 0 ? (width + column - 1) / column : 1;
  lines = std::max(lines, 1);
  return height * lines + 2;
}

void CLangEditList::DrawRow(const ui::DrawItemInfo& item) {
  const Row* r = GetRow(item.index);
  if (r == nullptr || item.canvas == nullptr) return;
  ui::Canvas& canvas = *item.canvas;
  const ui::Rect& rc = item.rect;
  const int mid = (rc.left + rc.right) / 2;
  canvas.FillRect(rc, item.selected ? kSelectedBackground : kBackground);
  canvas.Line({rc.left, rc.bottom - 1, rc.right, rc.bottom - 1}, kGridLineColour);
  canvas.Line({mid, rc.top, mid, rc.bottom}, kGridLineColour);
  if (item.focused) canvas.FocusRect(rc);
  if ((item.selected || item.focused) && button_ != nullptr) {
    const ui::Rect client = list_->GetClientRect();
    // A row scrolled off the top or cut off at the bottom hides the button, which would otherwise
    // lie outside the list.
    if (item.index < list_->GetTopIndex() || rc.bottom > client.bottom) {
      button_->ShowWindow(false);
    } else {
      const ui::Rect lr = list_->GetWindowRect();
      button_->MoveWindow({buttonLeft_, lr.top + rc.top, buttonRight_, lr.top + rc.bottom});
      button_->ShowWindow(true);
    }
  }
  canvas.TextColor(item.selected ? kHighlightText : kText);
  canvas.DrawText({rc.left + 3, rc.top + 1, mid - 3, rc.bottom - 1}, r->text);
  canvas.DrawText({mid + 5, rc.top + 1, rc.right - 3, rc.bottom - 1}, r->translation);
  canvas.TextColor(kText);
}

void CLangEditList::Redraw() { DrawAfresh(list_); }

ui::Rect CLangEditList::EditButtonRect() const {
  if (button_ == nullptr || !button_->IsWindowVisible()) return {};
  return button_->GetWindowRect();
}

// Changes the selection when the selected row is not fully visible: with row 2 selected and row 5
// on top, row 5 becomes selected. No selection (-1) also ends at the top row. Callers check for a
// list and for rows first.
int CLangEditList::SelectedOrFirstVisible() {
  int sel = list_->GetCurSel();
  const int top = list_->GetTopIndex();
  const ui::Rect rc = sel >= top ? list_->GetItemRect(sel) : ui::Rect{};
  if (sel < top || rc.bottom > list_->GetClientRect().bottom) {
    sel = top;
    list_->SetCurSel(sel);
  }
  return sel;
}

ui::Rect CLangEditList::RowRectOnPage(int row) const {
  const ui::Rect rc = list_->GetItemRect(row);
  const ui::Rect lr = list_->GetWindowRect();
  return {lr.left + rc.left, lr.top + rc.top, lr.left + rc.right, lr.top + rc.bottom};
}

void CLangEditList::BeginEdit() {
  if (list_ == nullptr || page_ == nullptr || rows_.empty()) return;
  const int sel = SelectedOrFirstVisible();
  const Row* r = GetRow(sel);
  if (r == nullptr) return;
  const ui::Rect row = RowRectOnPage(sel);
  // The right half of the row, one pixel short so that the grid line below stays visible.
  const ui::Rect rect{(row.left + row.right) / 2, row.top, row.right, row.bottom - 1};
  // An untranslated row starts from its source text; EndEdit compares against this same value to
  // detect a change.
  editStart_ = r->translation.empty() ? r->text : r->translation;
  edit_.Open(page_, rect, list_->GetFont(), editStart_, [this](int key) { return OnEditKey(key); });
}

// Stores the text but leaves the box open; the caller closes it. The target is the row selected
// now, so this must run before the selection moves.
void CLangEditList::EndEdit() {
  if (list_ == nullptr || !edit_.IsOpen()) return;
  Row* r = rows_.empty() ? nullptr : const_cast<Row*>(GetRow(list_->GetCurSel()));
  if (r == nullptr) return;
  const std::string text = edit_.Text();
  if (text != editStart_) modified_ = true;
  // Empty text or a copy of the source means untranslated and is stored as empty. Confirming an
  // untouched "Open" therefore stores nothing and leaves modified_ alone.
  r->translation = !text.empty() && text != r->text ? text : std::string();
  // The new text may wrap to a different number of lines.
  list_->Remeasure();
  Redraw();
}

bool CLangEditList::OnEditKey(int key) {
  if (!edit_.IsOpen()) return false;
  const int sel = list_->GetCurSel();
  switch (key) {
    case ui::kVkReturn:
      EndEdit();
      break;
    // Leaves without EndEdit, so the typed text is dropped.
    case ui::kVkEscape:
      break;
    case ui::kVkUp:
      EndEdit();
      // On the first row the text is still stored and the box closed, but the selection stays;
      // Down does the same on the last row.
      if (sel > 0) list_->SetCurSel(sel - 1);
      break;
    case ui::kVkDown:
      EndEdit();
      if (sel + 1 < RowCount()) list_->SetCurSel(sel + 1);
      break;
    default:
      return false;
  }
  edit_.Close();
  // The keys go back to the list (F2 opens the edit on the new row).
  list_->SetFocus();
  Redraw();
  return true;
}

// Closes without storing; text not yet passed through EndEdit is lost.
void CLangEditList::OnEditKillFocus() { edit_.Close(); }

// Searches without regard to case, from the row next to the current one and without wrapping: with
// 5 rows and row 2 current, forward tries 3 and 4, backward 1 and 0. Column 0 is the source text,
// any other value the translation. Even a failed search may move the selection, through
// SelectedOrFirstVisible.
bool CLangEditList::Find(int column, const std::string& text, bool forward) {
  if (list_ == nullptr) return false;
  const std::string wanted = plat::ToUpper(text);
  int hit = -1;
  if (!rows_.empty()) {
    const int start = SelectedOrFirstVisible();
    const auto matches = [&](int i) {
      const Row* r = GetRow(i);
      return plat::ToUpper(column == 0 ? r->text : r->translation).find(wanted) != std::string::npos;
    };
    if (forward) {
      for (int i = start + 1; i < RowCount() && hit < 0; ++i) {
        if (matches(i)) hit = i;
      }
    } else {
      for (int i = start - 1; i >= 0 && hit < 0; --i) {
        if (matches(i)) hit = i;
      }
    }
  }
  if (hit < 0) {
    ui::Window* top = page_ != nullptr ? page_->TopLevel() : nullptr;
    ui::MessageBox(page_, EditorText(IDS_LANGEDIT_NOMATCH), top != nullptr ? top->GetWindowText() : "",
                   MB_OK | MB_ICONINFORMATION);
    return false;
  }
  list_->SetTopIndex(hit);
  list_->SetCurSel(hit);
  // Closed unsaved, since the box still lies over the row that was edited before the jump.
  edit_.Close();
  Redraw();
  return true;
}
