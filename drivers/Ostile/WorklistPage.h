// The Worklist page of the Ostile control panel: a work-list name and up to
// 50 items typed by the operator and sent to the instrument.
#pragma once
#include <string>
#include <vector>

#include <plat/ui.h>

class CWorklistPage : public plat::ui::PropertyPage {
 public:
  static constexpr int kRows = 50;
  static constexpr std::size_t kCellChars = 39;  // a cell's text is read into 40 bytes

  CWorklistPage();

  void DoDataExchange(plat::ui::DataExchange& dx) override;
  bool OnInitDialog() override;
  bool OnCommand(int id, int code) override;
  bool OnNotify(const plat::ui::Notification& n) override;

  // Entry 0 is the work-list name, entries 1 to 50 the items (grid rows).
  std::vector<std::string> m_items;
  int m_bEnabled = 0;  // check box "Enable Work List"

 private:
  void Upload();
};
