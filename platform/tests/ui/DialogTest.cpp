// Dialogs from templates: controls, scripted operators, data exchange,
// validation, modeless dialogs pumped one message at a time, bad templates.
#include <cstring>

#include "UiTestSupport.h"
#include "plat/resource.h"

using namespace plat::ui;
using uitest::UiRecordingTest;
using uitest::UiTest;

namespace {

// The serial-number dialog: its members exchanged with the controls, and an
// OnOK that refuses serial numbers with other than letters and digits.
class SerialDialog : public Dialog {
 public:
  explicit SerialDialog(Window* parent = nullptr) : Dialog(100, parent) {}
  std::string serial;
  int calvento = 0;
  int angle = 0;
  int combo = -1;
  // Within the range that DoDataExchange checks, so a test that leaves control 160 alone passes
  // that check.
  int count = 5;
  int okCalls = 0;
  int testClicks = 0;
  std::vector<std::string> events;
  bool ownerDisabledDuringInit = false;

  bool OnInitDialog() override {
    Control* combo = GetDlgItem(130);
    // The strings go in before the base class runs the data exchange, since DDX_CBIndex can only
    // select an entry that exists. The local combo hides the member of the same name, which holds
    // the index.
    for (const char* s : {"20", "45", "75", "110"}) combo->AddString(s);
    GetDlgItem(105)->SetLimitText(14);
    // DoModal has to disable the owner before it calls OnInitDialog; the flag records whether it
    // did.
    if (GetOwner() != nullptr) ownerDisabledDuringInit = !GetOwner()->IsWindowEnabled();
    return Dialog::OnInitDialog();
  }
  // Serves both directions: dx decides whether the members fill the controls, as at the start, or
  // the controls fill the members, as in UpdateData(true).
  void DoDataExchange(DataExchange& dx) override {
    DDX_Text(dx, 105, serial);
    DDX_Check(dx, 110, calvento);
    DDX_Radio(dx, 120, angle);
    DDX_CBIndex(dx, 130, combo);
    DDX_Text(dx, 160, count);
    // Must follow the DDX_Text for count, because it checks the value that call has just read.
    DDV_MinMaxInt(dx, count, 1, 10000);
  }
  void OnOK() override {
    ++okCalls;
    // A failed exchange or range check has already shown its own message box, so returning without
    // EndDialog is enough to keep the dialog open.
    if (!UpdateData(true)) return;
    for (char c : serial) {
      // The cast is needed because isalnum is undefined for negative values, which a signed char
      // gives for bytes from 0x80 up. An empty serial number passes, as the loop then has nothing
      // to refuse.
      if (!std::isalnum(static_cast<unsigned char>(c))) {
        MessageBox(this, "Please enter a valid serial number.", "Serial Number", MB_OK);
        GotoDlgCtrl(105);
        return;  // stays open
      }
    }
    EndDialog(IDOK);
  }
  bool OnCommand(int id, int code) override {
    if (id == 150 && code == kBnClicked) {
      ++testClicks;
      return true;
    }
    // Recording does not consume the command: these go on to the base class, unlike a click on
    // 150, which ends above.
    if (id == 105 && code == kEnChange) events.push_back("change 105");
    if (id == 105 && code == kEnKillFocus) events.push_back("killfocus 105");
    if (id == 110 && code == kBnClicked) events.push_back("click 110");
    if (id == 130 && code == kCbnSelChange) events.push_back("select 130");
    return Dialog::OnCommand(id, code);
  }
};

TEST_F(UiTest, ControlsHoldTheTemplatesTextsAndIds) {
  struct Probe : Dialog {
    Probe() : Dialog(100) {}
    // Shows that OnInitDialog ran; if it were not called, none of the checks inside it could fail.
    bool checked = false;
    bool OnInitDialog() override {
      EXPECT_EQ(GetWindowText(), "Serial Number");
      EXPECT_EQ(GetFont().pointSize, 8);
      EXPECT_EQ(GetFont().face, "MS Sans Serif");
      Control* ok = GetDlgItem(IDOK);
      EXPECT_NE(ok, nullptr);
      EXPECT_EQ(ok->GetWindowText(), "OK");
      EXPECT_EQ(ok->controlKind(), ControlKind::PushButton);
      EXPECT_TRUE(ok->IsDefaultButton());
      EXPECT_EQ(ok->DialogUnits(), (Rect{40, 120, 90, 134}));
      // Horizontal units count a quarter of 6 pixels and vertical ones an eighth of 13: 40 becomes
      // 60 and 120 becomes 195. Fractions are dropped, so 134 gives 217 from 217.75.
      EXPECT_EQ(ok->GetWindowRect(), (Rect{60, 195, 135, 217}));  // 6 x 13 pixel base units
      EXPECT_FALSE(GetDlgItem(IDCANCEL)->IsDefaultButton());
      EXPECT_EQ(GetDlgItem(105)->controlKind(), ControlKind::Edit);
      EXPECT_EQ(GetDlgItem(110)->controlKind(), ControlKind::CheckBox);
      EXPECT_EQ(GetDlgItem(110)->GetWindowText(), "Calvento");
      EXPECT_EQ(GetDlgItem(121)->controlKind(), ControlKind::RadioButton);
      EXPECT_EQ(GetDlgItem(130)->controlKind(), ControlKind::ComboBox);
      EXPECT_TRUE(GetDlgItem(140)->IsOwnerDrawVariable());
      EXPECT_TRUE(GetDlgItem(170)->IsReadOnly());
      EXPECT_FALSE(GetDlgItem(180)->IsWindowEnabled());
      // Several controls may share -1; the lookup returns the first in template order.
      EXPECT_EQ(GetDlgItem(-1), Children()[0]);  // the unnamed labels keep id -1
      EXPECT_EQ(Children()[0]->GetWindowText(), "Please enter a valid serial number for the spectrophotometer.");
      checked = true;
      return Dialog::OnInitDialog();
    }
  } probe;
  ui->Cancel(100);
  EXPECT_EQ(probe.DoModal(), IDCANCEL);
  EXPECT_TRUE(probe.checked);
  EXPECT_FALSE(probe.IsWindow());
  EXPECT_TRUE(ui->LogContains("show dialog 100 \"Serial Number\""));
  EXPECT_TRUE(ui->LogContains("1 button \"OK\""));
  EXPECT_TRUE(ui->LogContains("180 button \"Off\" (disabled)"));
}

TEST_F(UiTest, ScriptedEditsAndClicksReachOnOK) {
  SerialDialog dlg;
  ui->SetText(100, 105, "PLMX1234");
  ui->Click(100, 110);
  ui->Click(100, 121);
  ui->Select(100, 130, 2);
  ui->Click(100, 150);
  ui->SetText(100, 160, "250");
  ui->Ok(100);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.okCalls, 1);
  EXPECT_EQ(dlg.serial, "PLMX1234");
  EXPECT_EQ(dlg.calvento, 1);
  // DDX_Radio counts from the first button of the group, 120, so a click on 121 gives 1.
  EXPECT_EQ(dlg.angle, 1);
  EXPECT_EQ(dlg.combo, 2);
  EXPECT_EQ(dlg.count, 250);
  EXPECT_EQ(dlg.testClicks, 1);
  // The edit heard its change, then lost the focus to the check box.
  ASSERT_GE(dlg.events.size(), 4u);
  std::vector<std::string> expected{"change 105", "change 105", "killfocus 105", "click 110"};
  // The first change comes from the data exchange of OnInitDialog.
  EXPECT_EQ(std::vector<std::string>(dlg.events.begin(), dlg.events.begin() + 4), expected);
  // Only its presence is checked, not its place among the other events.
  EXPECT_NE(std::find(dlg.events.begin(), dlg.events.end(), "select 130"), dlg.events.end());
  EXPECT_TRUE(ui->LogContains("operator: type \"PLMX1234\" into 105 in dialog 100"));
}

TEST_F(UiTest, ValidationFailureKeepsTheDialogOpen) {
  SerialDialog dlg;
  ui->SetText(100, 105, "PLMX-1");
  ui->Ok(100);
  // The box opens while OnOK is still running, so its answer is queued straight after the OK that
  // causes it.
  ui->AnswerMessageBox("valid serial number", IDOK);
  ui->SetText(100, 160, "10001");  // refused by the range check
  // The serial number is valid from here on, so the next two refusals come from count, inside
  // UpdateData and before the loop over the characters.
  ui->SetText(100, 105, "PLMX1");
  ui->Ok(100);
  ui->AnswerMessageBox("between 1 and 10000", IDOK);
  ui->SetText(100, 160, "abc");  // not a number
  ui->Ok(100);
  ui->AnswerMessageBox("Please enter an integer.", IDOK);
  ui->SetText(100, 160, "7");
  ui->Ok(100);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // One refusal for the hyphen, one for the range, one for the text that is no number, and then
  // the accepted OK.
  EXPECT_EQ(dlg.okCalls, 4);
  EXPECT_EQ(dlg.serial, "PLMX1");
  EXPECT_EQ(dlg.count, 7);
  // An empty queue shows that each expected message box appeared and took its answer.
  EXPECT_EQ(ui->Pending(), 0u);
}

TEST_F(UiTest, CancelLeavesTheMembersAlone) {
  SerialDialog dlg;
  dlg.serial = "KEEP";
  ui->SetText(100, 105, "CHANGED");
  // Cancel does not go through OnOK, so UpdateData(true) is not called and the typed text stays in
  // the control.
  ui->Cancel(100);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.serial, "KEEP");
  EXPECT_EQ(dlg.okCalls, 0);
}

TEST_F(UiTest, TypedTextIsCutToTheEditLimit) {
  SerialDialog dlg;
  ui->SetText(100, 105, "ABCDEFGHIJKLMNOPQRST");
  ui->Ok(100);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // The first 14 of the 20 letters typed, by the limit set in OnInitDialog.
  EXPECT_EQ(dlg.serial, "ABCDEFGHIJKLMN");
  EXPECT_TRUE(ui->LogContains("cut to 14 characters"));
}

TEST_F(UiTest, ModalDialogDisablesItsOwnerWhileItRuns) {
  SerialDialog owner;
  ASSERT_TRUE(owner.Create());  // modeless owner, not visible (no WS_VISIBLE)
  EXPECT_TRUE(owner.IsWindowEnabled());
  SerialDialog child(&owner);
  // Owner and child use the same template number. The owner is not visible and the child is the
  // one being run, and the OK ends the child.
  ui->Ok(100);
  EXPECT_EQ(child.DoModal(), IDOK);
  EXPECT_TRUE(child.ownerDisabledDuringInit);
  // The owner must be usable again as soon as DoModal returns, or it would stay locked for good.
  EXPECT_TRUE(owner.IsWindowEnabled());
  owner.DestroyWindow();
}

TEST_F(UiTest, DialogFromATemplateInMemory) {
  plat::res::DialogTemplate tpl;
  ASSERT_TRUE(plat::res::LoadDialog(&plat::ThisModule(), plat::res::Id(10002), tpl));
  tpl.caption = u"Umgeschrieben";
  // A title can be a text or a number, so the new text is wrapped in an Id like the one it
  // replaces.
  tpl.items[1].title = plat::res::Id(std::u16string(u"Abbrechen"));
  Dialog dlg(tpl);
  // The dialog was built from a template object and given no resource number, so the script names
  // it by its caption.
  ui->Click("Umgeschrieben", IDCANCEL);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(ui->LogContains("2 button \"Abbrechen\""));
}

TEST_F(UiTest, AModulesTemplateHookRewritesItsDialogs) {
  // The hook gets the template after it is loaded and before the dialog is built from it, so the
  // change shows in the caption. The id check leaves the module's other dialogs as they are.
  SetTemplateHook(&plat::ThisModule(), [](plat::HMODULE, unsigned id, plat::res::DialogTemplate& tpl) {
    if (id == 10002) tpl.caption = u"Übersetzt";
  });
  Dialog dlg(10002);
  ui->Cancel(10002);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // The hook belongs to the module and not to a dialog, so without this it would go on rewriting
  // the dialogs of later tests. The one below has its original caption back.
  SetTemplateHook(&plat::ThisModule(), nullptr);
  Dialog plain(10002);
  ui->Cancel("Instrument Model");
  EXPECT_EQ(plain.DoModal(), IDCANCEL);
  EXPECT_TRUE(ui->LogContains("show dialog 10002 \"Übersetzt\""));
}

TEST(UiBackendChoice, HubrixUiSelectsTheBackend) {
  // With no backend set, CurrentBackend chooses one by the environment variable. The old one is
  // kept so that it can be put back at the end.
  auto keep = SetBackend(nullptr);
  setenv("HUBRIX_UI", "scripted", 1);
  EXPECT_STREQ(CurrentBackend()->Name(), "scripted");
  // Cleared again so that the next call makes a fresh choice instead of returning the scripted
  // backend.
  SetBackend(nullptr);
  unsetenv("HUBRIX_UI");
  EXPECT_STREQ(CurrentBackend()->Name(), "console");
  SetBackend(keep);
}

// ---- modeless dialogs and PumpOneMessage ---------------------------------------

class ConnectDialog : public Dialog {
 public:
  ConnectDialog() : Dialog(10002) {}
  // The flag that a polling loop watches, since a modeless dialog has no DoModal result to return.
  int cancelled = 0;
  std::vector<std::uint32_t> userMessages;
  void DoDataExchange(DataExchange& dx) override { DDX_Text(dx, 10001, message); }
  void OnCancel() override {
    cancelled = 1;
    Dialog::OnCancel();
  }
  std::intptr_t WindowProc(std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) override {
    // Messages are noted before the base class handles them, so the list shows what reached the
    // window, in order.
    if (m >= kWmUser || m == kWmLButtonDblClk || m == kWmLButtonDown) userMessages.push_back(m);
    return Dialog::WindowProc(m, wp, lp);
  }
  std::string message = "Attempting To Connect To Instrument...";
};

TEST_F(UiTest, ModelessDialogServicedOnlyByPumpOneMessage) {
  ConnectDialog dlg;
  ASSERT_TRUE(dlg.Create());
  dlg.SetWindowText("Kelrodd");
  EXPECT_TRUE(dlg.IsWindowVisible());
  EXPECT_EQ(dlg.GetDlgItemText(10001), "Attempting To Connect To Instrument...");
  EXPECT_FALSE(PumpOneMessage());  // nothing waits yet

  ui->Cancel("Kelrodd");
  // The serial routines' loop: one message per pass, until the flag shows.
  int passes = 0;
  // The limit of 100 passes keeps the test from hanging if the Cancel never arrives.
  while (!dlg.cancelled && passes < 100) {
    PumpOneMessage();
    ++passes;
  }
  EXPECT_EQ(dlg.cancelled, 1);
  EXPECT_EQ(passes, 1);
  EXPECT_FALSE(dlg.IsWindowVisible());  // EndDialog hides a modeless dialog
  EXPECT_TRUE(dlg.IsWindow());
  // Ending a modeless dialog only hides it; the window exists until the program destroys it.
  dlg.DestroyWindow();
  EXPECT_FALSE(dlg.IsWindow());
  // Create shows the dialog before SetWindowText runs, so the log has the template's caption first
  // and the new one as a later change.
  EXPECT_TRUE(ui->LogContains("show dialog 10002 \"Instrument Model\""));
  EXPECT_TRUE(ui->LogContains("caption \"Kelrodd\""));
}

TEST_F(UiTest, PumpOneMessageDropsLeftButtonDoubleClicks) {
  ConnectDialog dlg;
  ASSERT_TRUE(dlg.Create());
  ASSERT_TRUE(dlg.PostMessage(kWmLButtonDblClk));
  ASSERT_TRUE(dlg.PostMessage(kWmLButtonDown));
  ASSERT_TRUE(dlg.PostMessage(kWmUser + 7));
  // The call returns true although the window gets nothing: a dropped message still counts as one
  // taken from the queue.
  EXPECT_TRUE(PumpOneMessage());  // takes the double click and drops it
  EXPECT_TRUE(dlg.userMessages.empty());
  EXPECT_TRUE(PumpOneMessage());
  EXPECT_TRUE(PumpOneMessage());
  // Three messages were posted and each call took one, so the queue is now empty.
  EXPECT_FALSE(PumpOneMessage());
  EXPECT_EQ(dlg.userMessages, (std::vector<std::uint32_t>{kWmLButtonDown, kWmUser + 7}));
  dlg.DestroyWindow();
  EXPECT_FALSE(dlg.PostMessage(kWmUser));  // gone
}

TEST_F(UiTest, MessagesForADestroyedWindowAreDropped) {
  auto* dlg = new ConnectDialog;
  ASSERT_TRUE(dlg->Create());
  ASSERT_TRUE(dlg->PostMessage(kWmUser + 1));
  ASSERT_NE(dlg->SetTimer(5, 1), 0u);
  // A posted message and a running timer are still tied to the window. If either outlived it, the
  // pump would call into a freed object.
  delete dlg;  // the window goes with the object
  EXPECT_FALSE(PumpOneMessage());
}

// ---- refused operator actions ------------------------------------------------

TEST_F(UiRecordingTest, ActionsADisabledOrReadOnlyControlCannotTakeAreReported) {
  SerialDialog dlg;
  ui->Click(100, 180);             // disabled
  ui->SetText(100, 170, "typed");  // read-only
  ui->SetText(100, 110, "x");      // a check box takes no text
  ui->Click(100, 999);             // no such control
  // The list holds four strings, so 3 is its last index.
  ui->Select(100, 130, 9);         // no such item
  ui->Cancel(100);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // A refused action is recorded and the script goes on with the next one, so five failures are
  // collected and the final Cancel still closes the dialog.
  EXPECT_EQ(failures.size(), 5u);
  EXPECT_TRUE(Failed("control 180 is disabled"));
  EXPECT_TRUE(Failed("control 170 is read-only"));
  EXPECT_TRUE(Failed("cannot type into a check"));
  EXPECT_TRUE(Failed("no control 999"));
  EXPECT_TRUE(Failed("has no item 9"));
}

TEST_F(UiRecordingTest, AnUnexpectedDialogFailsWithItsTextAndEndsWithCancel) {
  // Nothing is scripted for this dialog, so the session waits until its patience runs out; a small
  // value keeps the test short.
  ui->SetPatience(50);
  SerialDialog dlg;
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // One failure carries both the caption and the label's text, which the two checks below look
  // for.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(Failed("unexpected dialog 100 \"Serial Number\""));
  EXPECT_TRUE(Failed("Please enter a valid serial number for the spectrophotometer."));
}

TEST_F(UiRecordingTest, UnusedActionsAreReportedWhenTheSessionEnds) {
  {
    // The inner session has a block of its own because leftover actions are reported when it is
    // destroyed, which must happen before the check.
    ScriptedSession inner([this](const std::string& m) { failures.push_back(m); });
    inner->Ok(4242);
  }
  EXPECT_TRUE(Failed("never used: dialog 4242: press OK"));
}

// ---- bad templates -------------------------------------------------------------

// A compiled resource image holding one dialog resource with the given bytes.
std::vector<unsigned char> ResImageWithDialog(std::uint16_t id, const std::vector<unsigned char>& data) {
  std::vector<unsigned char> out(32, 0);  // the empty first entry
  out[4] = 0x20;
  out[8] = 0xFF;
  out[9] = 0xFF;
  out[12] = 0xFF;
  out[13] = 0xFF;
  auto put32 = [&](std::uint32_t v) {
    // Writes the low byte first whatever the processor's own order: 32 goes out as 20 00 00 00 in
    // hex.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  auto put16 = [&](std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
  };
  // The fields from here to the last put32 make up a header of 32 bytes, the size its second field
  // gives: 4 + 4, four times 2, 4, twice 2 and twice 4. A field added or dropped would have to
  // change that number.
  put32(static_cast<std::uint32_t>(data.size()));
  put32(32);
  // In this format 0xFFFF says that a number follows where a name could stand, here for the type
  // and below for the id.
  put16(0xFFFF);
  put16(plat::res::kDialog);
  put16(0xFFFF);
  put16(id);
  put32(0);
  put16(0x1030);
  put16(0x0409);
  put32(0);
  put32(0);
  // The size field above holds the length without padding. The zeros added after the data only
  // bring the image to a multiple of four: with 17 bytes, 32 + 32 + 17 is 81 and grows to 84.
  out.insert(out.end(), data.begin(), data.end());
  while (out.size() % 4) out.push_back(0);
  return out;
}

TEST_F(UiTest, TruncatedTemplatesAreRefused) {
  const plat::res::Resource* r = plat::res::Find(&plat::ThisModule(), plat::res::kDialog, plat::res::Id(100));
  ASSERT_NE(r, nullptr);
  std::vector<unsigned char> whole(r->data, r->data + r->size);
  // The cuts fall from the empty template, through its first bytes and its middle, to one byte
  // short of the end.
  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{17}, std::size_t{40}, whole.size() / 2,
                          whole.size() - 1}) {
    // The image itself is well formed and gives the shortened size, so the refusal has to come
    // from reading the dialog template.
    auto image = ResImageWithDialog(100, std::vector<unsigned char>(whole.begin(), whole.begin() + cut));
    // The record points into image without owning it, so image must be declared before the dialog
    // that uses it and live longer.
    plat::ModuleRecord fake{"fake", image.data(), image.size(), nullptr};
    Dialog dlg(100, nullptr, &fake);
    // -1 is the result of a dialog that could not be created, which keeps it apart from IDOK and
    // IDCANCEL.
    EXPECT_EQ(dlg.DoModal(), -1) << "cut at " << cut;
    EXPECT_NE(LastUiError().find("malformed"), std::string::npos) << LastUiError();
    EXPECT_FALSE(dlg.Create());
  }
  EXPECT_FALSE(ui->LogContains("show"));
}

TEST_F(UiTest, TemplatesWithUnknownControlClassesOrMissingResourcesAreRefused) {
  plat::res::DialogTemplate tpl;
  ASSERT_TRUE(plat::res::LoadDialog(&plat::ThisModule(), plat::res::Id(10002), tpl));
  tpl.items[0].windowClass = plat::res::Id(std::u16string(u"NoSuchClass"));
  Dialog bad(tpl);
  EXPECT_EQ(bad.DoModal(), -1);
  EXPECT_NE(LastUiError().find("unknown class NoSuchClass"), std::string::npos) << LastUiError();

  // A control class can be given by name or by number; this is the same test for the number.
  tpl.items[0].windowClass = plat::res::Id(0x99);
  Dialog badAtom(tpl);
  EXPECT_EQ(badAtom.DoModal(), -1);

  Dialog missing(4711);
  EXPECT_EQ(missing.DoModal(), -1);
  EXPECT_NE(LastUiError().find("no dialog resource 4711"), std::string::npos) << LastUiError();
  EXPECT_FALSE(ui->LogContains("show"));
}

}  // namespace

namespace {

TEST_F(UiTest, KeysReachTheControlsHandlerOrPressTheDefaultButtons) {
  struct Keys : SerialDialog {
    std::vector<int> keys;
    bool OnInitDialog() override {
      // The handler sees a key first. Returning true keeps it from the dialog, and returning false
      // lets the dialog act on it, so Escape, which would cancel, stops here.
      GetDlgItem(160)->SetKeyHandler([this](int key) {
        keys.push_back(key);
        return key != kVkReturn;  // Enter goes on to the dialog
      });
      return SerialDialog::OnInitDialog();
    }
  } dlg;
  ui->Key(100, 160, kVkDown);
  ui->Key(100, 160, kVkEscape);  // handled by the control: the dialog stays
  ui->Key(100, 160, kVkReturn);  // the default button: OK
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.keys, (std::vector<int>{kVkDown, kVkEscape, kVkReturn}));
  EXPECT_EQ(dlg.okCalls, 1);

  // Without a handler on the control, Escape goes straight to the dialog and cancels it.
  SerialDialog plain;
  ui->Key(100, 105, kVkEscape);
  EXPECT_EQ(plain.DoModal(), IDCANCEL);
  EXPECT_TRUE(ui->LogContains("press key 0x1B in 105"));
}

}  // namespace

namespace {

TEST_F(UiTest, AnInPlaceEditCanBeDestroyedAndMadeAgain) {
  // The translation editor's pattern: an edit opened over a list row by code,
  // closed by Enter, opened again with the same id.
  struct Editor : SerialDialog {
    std::vector<std::string> taken;
    int opened = 0;
    void Open() {
      // The counter gives each edit a text of its own, so "row 2" in the result can only come from
      // the second one.
      Control* e = CreateControl("Edit", 998, "row " + std::to_string(++opened),
                                 WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL, Rect{0, 0, 60, 20});
      e->SetKeyHandler([this, e](int key) {
        if (key != kVkReturn) return false;
        // The text has to be read before DestroyWindow, after which e must not be used. The
        // handler runs on behalf of the very control it destroys.
        taken.push_back(e->GetWindowText());
        e->DestroyWindow();
        return true;
      });
      e->SetFocus();
    }
    // Returning false tells the dialog that the focus has already been set, here by Open. The base
    // class is not called, so its data exchange does not run.
    bool OnInitDialog() override {
      Open();
      return false;
    }
    bool OnCommand(int id, int code) override {
      // Caught before SerialDialog sees it, which would count the click and return.
      if (id == 150 && code == kBnClicked) {
        Open();
        return true;
      }
      return SerialDialog::OnCommand(id, code);
    }
  } dlg;
  ui->SetText(100, 998, "first");
  ui->Key(100, 998, kVkReturn);
  ui->Click(100, 150);  // opens it again
  ui->Key(100, 998, kVkReturn);
  ui->Cancel(100);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.taken, (std::vector<std::string>{"first", "row 2"}));
  EXPECT_EQ(dlg.GetDlgItem(998), nullptr);
}

TEST_F(UiTest, AQuitRequestEndsAModalLoopAndStaysForTheThreadsLoop) {
  UiThread t;
  // Written on the other thread and read only after Join, so it needs no lock.
  std::intptr_t result = 0;
  ASSERT_TRUE(t.Start(nullptr));
  // Post only hands the work over; the dialog is made and run on the thread of t, while this one
  // goes on.
  ASSERT_TRUE(t.Post([&] {
    SerialDialog dlg;
    result = dlg.DoModal();
  }));
  // Without this wait the quit could arrive before the dialog runs, and its modal loop would not
  // be tested.
  ASSERT_TRUE(ui->WaitForDialog(100));
  t.Quit();
  // Two loops must end on one request: the dialog's and then the thread's own. If the modal loop
  // swallowed the quit, the thread would stay and Join would fail.
  EXPECT_TRUE(t.Join(5000));
  EXPECT_EQ(result, IDCANCEL);
}

}  // namespace

namespace {

// A dialog that records the commands it gets from its menus.
class MenuDialog : public Dialog {
 public:
  MenuDialog() : Dialog(310) {}
  std::vector<std::string> got;
  bool OnInitDialog() override {
    WindowMenu* system = GetSystemMenu();
    // Inserted by position at the front, so the system's own entries move down: the menu reads
    // command 10, separator, Close.
    system->InsertMenu(0, MF_BYPOSITION | MF_STRING, 10, "C&reate reference file");
    system->InsertMenu(1, MF_BYPOSITION | MF_SEPARATOR);
    return Dialog::OnInitDialog();
  }
  bool OnCommand(int id, int code) override {
    if (id == 57604) {
      got.push_back("command " + std::to_string(id));
      return true;
    }
    return Dialog::OnCommand(id, code);
  }
  void OnSysCommand(int id) override {
    // Recorded before the base class acts, so a Close that ends the dialog is in the list too.
    got.push_back("system " + std::to_string(id));
    Dialog::OnSysCommand(id);
  }
};

}  // namespace

TEST_F(UiTest, TheTemplatesMenuIsTheMenuBarAndAddedSystemCommandsReachTheDialog) {
  MenuDialog dlg;
  ui->Command(310, 57604);
  // The base class gets this command as well but leaves the dialog open, so the Close that follows
  // still finds it.
  ui->SystemCommand(310, 10);
  ui->SystemCommand(310, kScClose);  // the system's own Close closes it
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.got, (std::vector<std::string>{"command 57604", "system 10", "system 61536"}));
  const std::string log = ui->LogText();
  EXPECT_NE(log.find("  menu bar\n    popup \"&File\"\n      57604 \"Save &As...\""), std::string::npos) << log;
  EXPECT_NE(log.find("  system menu\n    10 \"C&reate reference file\"\n    separator\n    61536 \"&Close\""),
            std::string::npos)
      << log;
}

TEST_F(UiRecordingTest, OnlyCommandsTheSystemMenuHoldsCanBeChosen) {
  MenuDialog dlg;
  // The menu holds 10, a separator and Close. 11 is refused by the session and does not reach
  // OnSysCommand, so the list stays empty.
  ui->SystemCommand(310, 11);
  ui->Cancel(310);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(dlg.got.empty());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("the system menu has no command 11"), std::string::npos) << failures[0];
}

TEST_F(UiTest, MenuSetAtRunTimeAndAPopUpMenuResource) {
  plat::res::MenuTemplate popup;
  ASSERT_TRUE(plat::res::LoadMenu(&plat::ThisModule(), plat::res::Id(311), popup));
  // The resource has a single top-level popup; the entries to choose from are its children, which
  // are passed on below.
  ASSERT_EQ(popup.items.size(), 1u);
  // Chosen: the command comes back; dismissed: none.
  ui->Command(311, 201);
  // TrackPopupMenu returns only when a choice is made, so the action must be queued first. The
  // last argument is the number by which the script finds the menu.
  EXPECT_EQ(TrackPopupMenu(popup.items[0].children, kTpmCenterAlign | kTpmReturnCmd, {100, 80}, nullptr, 311), 201);
  ui->Cancel(311);
  EXPECT_EQ(TrackPopupMenu(popup.items[0].children, kTpmCenterAlign | kTpmReturnCmd, {100, 80}, nullptr, 311), 0);
  EXPECT_NE(ui->LogText().find("show menu 311 \"\"\n  200 \"&Copy\"\n  separator\n  201 \"Select &All\""),
            std::string::npos)
      << ui->LogText();

  Dialog plain(100);
  plat::res::MenuTemplate bar;
  ASSERT_TRUE(plat::res::LoadMenu(&plat::ThisModule(), plat::res::Id(206), bar));
  ASSERT_TRUE(plain.Create());
  // Template 100 brings no menu, so the bar seen afterwards can only come from SetMenu.
  EXPECT_TRUE(plain.GetMenu().items.empty());
  plain.SetMenu(bar);
  EXPECT_EQ(plain.GetMenu().items.size(), 1u);
  EXPECT_EQ(DescribeControls(&plain).front(), "menu bar");
  plain.DestroyWindow();
}

TEST(ConsoleOperator, ChoosesACommandOfTheSystemMenuByItsNumber) {
  char input[] = "10\n\n";
  // strlen leaves out the closing zero, so the operator's input ends after the empty line.
  std::FILE* in = fmemopen(input, std::strlen(input), "r");
  std::FILE* out = std::tmpfile();
  auto previous = SetBackend(MakeConsoleBackend(in, out, true));
  MenuDialog dlg;
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);  // then nothing more: Cancel
  // Put back before the two files are closed, so that the current backend does not hold closed
  // streams.
  SetBackend(previous);
  EXPECT_EQ(dlg.got, (std::vector<std::string>{"system 10"}));
  // Moves to the start and also lets the stream change from writing to reading, which C allows
  // only after such a step.
  std::rewind(out);
  char buf[512] = {};
  // One byte less than the buffer is read, so the zero at its end stays and buf is a proper
  // string.
  std::fread(buf, 1, sizeof buf - 1, out);
  EXPECT_NE(std::string(buf).find("dialog \"Traffic\"; commands: 57604 Save &As...; system menu: 10 C&reate reference file"),
            std::string::npos)
      << buf;
  std::fclose(in);
  std::fclose(out);
}
