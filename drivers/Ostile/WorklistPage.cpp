/*
 * Lets the operator type a work list and sends it through ReadHead, the driver's dispatcher,
 * rather than to the port. Opening the page switches the instrument to work-list use if it does
 * not report that already. Edits of the name and the grid go straight into m_items, and nothing
 * typed is sent before the upload button is pressed. The upload then sends the name, the items
 * that are not empty and finally the state of the check box.
 */
#include "WorklistPage.h"

#include <algorithm>
#include <string>

#include <plat/rc.h>

#include "Ostile.h"
#include "OstileIds.h"
#include "exports/InstrumentDescriptor.h"
#include "panel/MessageBox.h"

namespace {

constexpr int kQueryWorklist = 80;
constexpr int kWorklistOff = 81;
constexpr int kWorklistOn = 82;
constexpr int kSendName = 78;
constexpr int kSendItem = 79;

// One work-list operation of the dispatcher; its result is not shown.
void Send(int operation, std::string text = {}) {
  // The dispatcher may write a reply into the same buffer, so it has at least 64 bytes; a longer
  // text gets one more for its terminator.
  text.resize(std::max<std::size_t>(text.size() + 1, 64), '\0');
  ReadHead(operation, nullptr, nullptr, text.data());
}

}  // namespace

plat::ui::PropertyPage* MakeWorklistPage() { return new CWorklistPage(); }

CWorklistPage::CWorklistPage() : plat::ui::PropertyPage(IDD_WORKLIST_PAGE) {}

void CWorklistPage::DoDataExchange(plat::ui::DataExchange& dx) {
  plat::ui::DDX_Check(dx, IDC_WORKLIST_ENABLED, m_bEnabled);
}

bool CWorklistPage::OnInitDialog() {
  plat::ui::PropertyPage::OnInitDialog();
  // The instrument is asked whether it takes a work list, and switched to
  // it when it says no: the page always opens.
  char reply[64] = {};
  ReadHead(kQueryWorklist, nullptr, nullptr, reply);
  // A failed query leaves `reply` empty, so it too leads to switching on.
  if (std::string(reply) != "1") Send(kWorklistOn);
  m_bEnabled = 1;
  if (auto* grid = Item<plat::ui::Grid>(IDC_WORKLIST_GRID)) {
    grid->SetMaxCols(1);
    grid->SetMaxRows(kRows);
    grid->SetColHeader(1, LoadDriverText(IDS_WORKLIST_COLUMN));
    grid->SetColWidth(1, grid->GetClientRect().Width() - grid->GetColWidth(0));
  }
  // One entry more than there are rows, because entry 0 holds the name; grid row numbers then
  // index the vector directly.
  m_items.assign(kRows + 1, std::string());
  UpdateData(false);
  return true;
}

bool CWorklistPage::OnCommand(int id, int code) {
  if (id == IDC_WORKLIST_NAME && code == plat::ui::kEnChange) {
    // The name as typed: an erased name is no name.
    m_items[0] = GetDlgItemText(IDC_WORKLIST_NAME);
    return true;
  }
  if (id == IDC_WORKLIST_UPLOAD && code == plat::ui::kBnClicked) {
    Upload();
    return true;
  }
  return plat::ui::PropertyPage::OnCommand(id, code);
}

bool CWorklistPage::OnNotify(const plat::ui::Notification& n) {
  if (n.id != IDC_WORKLIST_GRID || n.code != plat::ui::kGridCellChanged) return false;
  // Only the item rows: row 0 would be the name.
  if (n.row < 1 || n.row > kRows) return true;
  auto* grid = Item<plat::ui::Grid>(IDC_WORKLIST_GRID);
  if (grid == nullptr) return true;
  m_items[static_cast<std::size_t>(n.row)] = grid->GetCellText(n.col, n.row).substr(0, kCellChars);
  return true;
}

void CWorklistPage::Upload() {
  bool anyItem = false;
  for (int i = 1; i <= kRows; ++i) anyItem = anyItem || !m_items[static_cast<std::size_t>(i)].empty();
  // Items without a name are refused before anything is sent, the check box state included.
  if (m_items[0].empty() && anyItem) {
    MessageBoxById(IDS_WORKLIST_NAME_REQUIRED, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // With neither name nor items, only the switch at the end is sent.
  if (!m_items[0].empty()) {
    Send(kQueryWorklist);
    Send(kWorklistOn);
    // The name goes before the items, and each text ends with a CR. Empty rows are skipped, so the
    // items arrive in row order without gaps.
    Send(kSendName, m_items[0] + "\r");
    for (int i = 1; i <= kRows; ++i) {
      const std::string& item = m_items[static_cast<std::size_t>(i)];
      if (!item.empty()) Send(kSendItem, item + "\r");
    }
  }
  // The check box is read only now: the list was sent with work-list use on, and an unticked box
  // turns it off afterwards.
  UpdateData(true);
  Send(m_bEnabled != 0 ? kWorklistOn : kWorklistOff);
}
