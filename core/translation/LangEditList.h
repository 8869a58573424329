// The Language Editor's two-column list: untranslated texts on the left,
// translations on the right, each row as tall as its longer text needs when
// wrapped into its half; a translation is edited in place in an edit box
// over the row's right half.
//
// The list is attached to an owner-drawn list box of a page; its items carry
// no strings, each item's data is its row.  The edit box (id 998) is a
// control of the page, opened on demand and hidden when it closes.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <plat/ui.h>

// A text of the editor's string table, loaded through the module's import
// table as the module loads its texts (so it shows translated).
std::string EditorText(unsigned id);

// The edit box's id and the command it sends when its text is taken.
enum : int { kIdLangEditBox = 998, kCmdEndEdit = 997 };
// Colours of the drawing.
constexpr std::uint32_t kGridLineColour = 0xC0C0C0;
constexpr std::uint32_t kSelectedBackground = 0x000000;
constexpr std::uint32_t kBackground = 0xFFFFFF;
constexpr std::uint32_t kHighlightText = 0xFFFFFF;
constexpr std::uint32_t kText = 0x000000;

// An edit control whose keys (Enter, Escape, the arrows) go to its owner
// before normal processing.
class CLangEditBox {
 public:
  // Opens the box on `parent` (created the first time, shown again later)
  // with its rectangle, font and text; gives it the focus.
  void Open(plat::ui::Window* parent, const plat::ui::Rect& rect, const plat::ui::Font& font,
            const std::string& text, plat::ui::Control::KeyFn keys);
  void Close();
  bool IsOpen() const;
  std::string Text() const;
  plat::ui::Control* Control() const { return edit_; }

 private:
  plat::ui::Control* edit_ = nullptr;
  bool open_ = false;
};

class CLangEditList {
 public:
  struct Row {
    std::string text;         // untranslated (escaped)
    std::string translation;  // empty: none
  };

  // Attaches to the page's list box and finds the page's edit button (1003).
  void Attach(plat::ui::Dialog* page, int listId);
  plat::ui::Control* ListBox() const { return list_; }

  void AddRow(const std::string& text, const std::string& translation);
  void ResetContent();
  int RowCount() const { return static_cast<int>(rows_.size()); }
  const Row* GetRow(int row) const;
  std::string GetTranslation(int row) const;

  bool IsModified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }

  // Opens the in-place edit on the selected row (the first visible row when
  // the selection is out of view).
  void BeginEdit();
  // Takes the edit's text for the selected row (kCmdEndEdit).
  void EndEdit();
  void CloseEdit() { edit_.Close(); }
  bool IsEditing() const { return edit_.IsOpen(); }
  // The edit box's keys: Enter takes the text, Escape drops it, the arrows
  // take it and move the selection; the edit closes.  True when handled.
  bool OnEditKey(int key);
  // The edit lost the focus to `to` (null: outside the page): dropped.
  void OnEditKillFocus();

  // Looks for a row whose text in `column` (0 untranslated, 1 translation)
  // contains `text` without case, after (forward) or before the selected
  // row, never wrapping.  A hit becomes the first visible row and the
  // selection; no hit shows "No match found".  True on a hit.
  bool Find(int column, const std::string& text, bool forward);

  // Owner drawing; Redraw draws the rows shown afresh (the edit button
  // follows the selection).
  int MeasureRow(int row) const;
  void Redraw();
  void DrawRow(const plat::ui::DrawItemInfo& item);
  // Where the edit button stands (hidden: empty) after the last drawing.
  plat::ui::Rect EditButtonRect() const;

 private:
  int SelectedOrFirstVisible();
  plat::ui::Rect RowRectOnPage(int row) const;

  plat::ui::Dialog* page_ = nullptr;
  plat::ui::Control* list_ = nullptr;
  plat::ui::Control* button_ = nullptr;
  int buttonLeft_ = 0, buttonRight_ = 0;
  std::vector<std::unique_ptr<Row>> rows_;
  bool modified_ = false;
  CLangEditBox edit_;
  std::string editStart_;
};
