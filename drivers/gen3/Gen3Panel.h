// Pieces the third-generation drivers' control panels and dispatchers share:
// the one-sheet-at-a-time rule of the ControlPanel export and the wavelength
// layouts of operation 38.
#pragma once
#include <memory>
#include <new>

#include <plat/ui.h>

#include "panel/MessageBox.h"
#include "panel/PanelSlot.h"

namespace hubrix::gen3 {

// Operation 38: 10 -> 40 values, 360 to 750 nm, 31 visible from index 4;
// 20 -> 20 values, 360 to 740 nm, 16 visible from index 2; other values
// change nothing.
void SetWavelengthInterval(int interval);

// The ControlPanel export's body for a sheet of type `Sheet`: while a sheet
// is open (the library's one slot, panel/PanelSlot.h) it gets the focus and
// the result is -1; else `prepare(sheet)`, the
// sheet runs modally, text `loadFailedId` is shown when it cannot run (-1),
// and `finish(sheet, result)` runs for any other result.  The result of the
// run is returned.
template <typename Sheet, typename Prepare, typename Finish>
int RunControlPanel(unsigned loadFailedId, Prepare prepare, Finish finish) {
  std::unique_ptr<Sheet> sheet;
  const bool claimed = ControlPanelSlot().Claim([&]() -> plat::ui::Window* {
    sheet.reset(new (std::nothrow) Sheet);
    if (sheet) prepare(*sheet);
    return sheet.get();
  });
  if (!claimed) return -1;
  if (!sheet) {
    MessageBoxById(loadFailedId, MB_OK | MB_ICONINFORMATION);
    return -1;
  }
  const auto result = static_cast<int>(sheet->DoModal());
  if (result == -1)
    MessageBoxById(loadFailedId, MB_OK | MB_ICONINFORMATION);
  else
    finish(*sheet, result);
  ControlPanelSlot().Release();
  return result;
}

}  // namespace hubrix::gen3
