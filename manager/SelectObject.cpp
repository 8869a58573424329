// SpectroSelect: the driver setup dialog, shown as it is.
#include <plat/com_server.h>
#include <plat/ui.h>

#include <span>

#include "ComSupport.h"
#include "ManagerResourceIds.h"
#include "Objects.h"
#include "TypeLibrary.h"
#include "hubrix/HubrixLib.h"

namespace hubrix {
namespace {

using namespace plat;

// Dialog 1260 with its lists filled; nothing is read from or stored to any
// driver or setting.
class CDriverSetupDlg : public ui::Dialog {
 public:
  // Passes the dialog resource's id to the base; the combo boxes do not exist as controls yet, so
  // their lists have to wait for OnInitDialog.
  CDriverSetupDlg() : ui::Dialog(IDD_DRIVER_SETUP) {}

  // Fills the five lists before handing over to the base class, whose result decides what the
  // dialog does next. No entry is selected here and no choice is read back.
  bool OnInitDialog() override {
    Fill(IDC_SETUP_PORT, {"COM1:", "COM2:", "COM3:", "COM4:", "COM5:", "COM6:", "COM7:", "COM8"});
    Fill(IDC_SETUP_BAUD, {"110", "300", "600", "1200", "2400", "4800", "9600", "19200", "38400"});
    Fill(IDC_SETUP_DATA_BITS, {"4", "5", "6", "7", "8"});
    Fill(IDC_SETUP_PARITY, {"Even", "Odd", "None"});
    Fill(IDC_SETUP_STOP_BITS, {"1", "1.5", "2"});
    return ui::Dialog::OnInitDialog();
  }

 private:
  // A control id that the dialog resource lacks gives a null pointer, and that list is then
  // skipped without an error. Items are appended in the order given.
  void Fill(int id, std::initializer_list<const char*> items) {
    if (ui::Control* combo = GetDlgItem(id))
      for (const char* item : items) combo->AddString(item);
  }
};

// The automation object behind the setup dialog. It holds no state between calls; dispatch and
// type information both come from TypeTable through the TypedDispatchObject base.
class CSpectroSelect final : public TypedDispatchObject<CSpectroSelect, ISpectroSelect> {
 public:
  // Entries must stand in the order in which ISpectroSelect declares its methods: the type library
  // derives each slot offset from the position here, so LoadDefault at index 1 is described as
  // slot 8.
  static std::span<const TypedEntry<CSpectroSelect>> TypeTable() {
    using C = CSpectroSelect;
    static constexpr TypedEntry<C> kTable[] = {
        typed::Method<&C::SelectSpectrophotometer>("SelectSpectrophotometer", 1),
        typed::Method<&C::LoadDefault>("LoadDefault", 2),
    };
    return kTable;
  }

  // Blocks until the user closes the dialog. The result of DoModal is dropped, so confirming and
  // cancelling both report error 0.
  HRESULT SelectSpectrophotometer(LONG* error) override {
    return GuardedEntry([&]() -> HRESULT {
      CDriverSetupDlg dialog;
      dialog.DoModal();
      Put(error, 0);
      return S_OK;
    });
  }
  // The mode is unnamed because it has no effect, yet it must stay in the signature: the slot and
  // the described parameter list both depend on it.
  HRESULT LoadDefault(LONG, LONG* error) override {
    Put(error, 0);
    return S_OK;
  }
};

}  // namespace

HRESULT CreateSpectroSelect(const IID& iid, void** object) {
  return com::CreateInstance<CSpectroSelect>(iid, object);
}

// Gives the type library the same table that Invoke answers from.
std::vector<TypeMember> DescribeSpectroSelect() { return DescribeMembers<CSpectroSelect>(); }

}  // namespace hubrix
