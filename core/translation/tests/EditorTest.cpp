// The Language Editor with a scripted operator: closing with edits, new
// languages, search, the in-place edit and the reference file.
#include <gtest/gtest.h>

#include <plat/home.h>
#include <plat/module.h>
#include <plat/profile.h>
#include <plat/ui_script.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "TestHome.h"
#include "translation/res/TranslationEditorIds.h"
#include "translation/LangEditList.h"
#include "translation/LangEditSheet.h"
#include "translation/TranslationContext.h"

namespace {

namespace fs = std::filesystem;
namespace ui = plat::ui;

constexpr char kIni[] = "C:\\Drivers\\Kelrodd\\Kelrodd.INI";
constexpr char kModulePath[] = "C:\\Drivers\\Kelrodd\\Kelrodd.DLL";
constexpr unsigned kText = IDD_LANGEDIT_TEXT;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// While it lives the calling thread obeys file permissions even when it runs
// as root (the editor writes its file on this thread).
class ObeyPermissions {
 public:
  // A zero pid in the header means the calling thread, so threads already running keep their
  // rights. If capget fails, active_ stays false and neither the constructor nor the destructor
  // changes anything.
  ObeyPermissions() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    // Version 3 splits the capabilities over two 32-bit words: CAP_DAC_OVERRIDE is 1, so it is bit
    // 1 of element 0. Only the effective bits are cleared; the permitted ones stay, which is what
    // lets the destructor raise the effective set again.
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      lowered[cap / 32].effective &= ~(1u << (cap % 32));
    active_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~ObeyPermissions() {
    if (active_) syscall(SYS_capset, &header_, saved_);
  }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

// Polls up to 3000 times with 5 ms sleeps, so it gives up after about 15 seconds at the earliest.
// A false result is a timeout, which callers have to check. ready runs on the calling thread.
bool WaitFor(const std::function<bool()>& ready) {
  for (int i = 0; i < 3000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Each test starts with an INI that names English and with the test driver loaded as the module.
// Script steps are queued first and carried out while RunEditor blocks the test's thread, so
// whatever has to react in the middle of a run needs a thread of its own.
class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = plat::LoadModule(TEST_DRIVER_PATH);
    ASSERT_NE(module_, nullptr) << plat::LastModuleError();
    fs::create_directories(plat::MapPath("C:\\Drivers\\Kelrodd"));
    plat::profile::WriteString("Translation", "Language", "English", kIni);
  }
  // The context was initialised with module_, so it has to go before the module is freed.
  void TearDown() override {
    context_.reset();
    plat::FreeModule(module_);
  }
  // Replaces the context of an earlier pass, so a test can call it once per case. The returned
  // reference is valid until the next Start or reset of context_.
  CTranslationContext& Start() {
    context_ = std::make_unique<CTranslationContext>();
    context_->Init(module_, kIni, kModulePath, true);
    return *context_;
  }
  static std::string FileOf(const std::string& language) {
    return plat::MapPath("C:\\Drivers\\Kelrodd\\Language\\" + language + "_kelrodd.ltf");
  }
  static std::string StoredLanguage() {
    return plat::profile::GetString("Translation", "Language", "", kIni);
  }
  // The operator translates "Port" (third row of the Text page) in place.
  static void TranslatePort(ui::Script& s) {
    // These steps are only queued. Rows are counted from zero, and Return is what closes the edit
    // and stores its text in the list.
    s.DoubleClick(kText, IDC_LANGEDIT_TEXTLIST, 2);
    s.SetText(kText, kIdLangEditBox, "Anschluss");
    s.Key(kText, kIdLangEditBox, ui::kVkReturn);
  }

  plat::HMODULE module_ = nullptr;
  std::unique_ptr<CTranslationContext> context_;
};

// Declares a local named script, so one scope can hold one session; a test that runs the editor
// twice gives each run a block. A script failure is reported through ADD_FAILURE, which marks the
// test as failed but lets it run on.
#define SCRIPT() ui::ScriptedSession script([](const std::string& m) { ADD_FAILURE() << m; })

// In the third case the first Cancel brings the question, IDCANCEL leaves the sheet open, the
// second Cancel brings the question again and IDNO closes the sheet. Being asked twice shows that
// the edit was not lost. RunEditor returns IDOK if closing saved the edits and IDCANCEL if it
// dropped them.
TEST_F(Editor, ClosingWithEditsAsksToSave) {
  const struct {
    std::vector<int> answers;
    std::intptr_t result;
    bool saved;
  } cases[] = {
      {{IDYES}, IDOK, true},
      {{IDNO}, IDCANCEL, false},
      {{IDCANCEL, IDNO}, IDCANCEL, false},  // Cancel keeps the sheet open with the edits
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.answers.front());
    // The first case leaves a saved file behind. Without the removal the next case would find it,
    // and the check that nothing was saved would fail.
    fs::remove(FileOf("English"));
    CTranslationContext& c = Start();
    {
      SCRIPT();
      TranslatePort(script.script());
      for (int answer : k.answers) {
        script->Cancel(kText);
        script->AnswerMessageBox("Save changes made to the English translations?", answer);
      }
      EXPECT_EQ(c.RunEditor(), k.result);
    }
    EXPECT_EQ(fs::exists(FileOf("English")), k.saved);
    if (k.saved) {
      CTranslationFile file;
      file.SetPath(FileOf("English"));
      file.ReadIndex();
      EXPECT_EQ(file.LookupString("Port"), "Anschluss");
    }
    EXPECT_EQ(c.Strings(), nullptr);  // the tables go with the editor
  }
}

TEST_F(Editor, AFailedSaveShowsWhyAndKeepsTheEditorOpenWithTheEdits) {
  const fs::path folder = fs::path(FileOf("English")).parent_path();
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  CTranslationContext& c = Start();
  {
    // Declared before the script and therefore destroyed after it, so the thread keeps the lowered
    // rights for the whole run. Without it a run as root would write into the folder in spite of
    // its mode, and no message would appear.
    ObeyPermissions obey;
    SCRIPT();
    TranslatePort(script.script());
    script->Ok(kText);
    script->AnswerMessageBox("The English translations cannot be saved to "
                             "C:\\Drivers\\Kelrodd\\Language\\English_kelrodd.ltf: Permission denied.",
                             IDOK);
    // Once the operator has read why, the folder is made writable and OK
    // pressed again: the edit is still there and is saved.
    std::thread fixer([&] {
      // Pending reaches zero once the message has been answered. Making the folder writable any
      // earlier could let the first save succeed. The checks here are non-fatal so that the last
      // Ok is queued even after a timeout; nothing else in the script closes the sheet.
      EXPECT_TRUE(WaitFor([&] { return script->Pending() == 0; }));
      EXPECT_TRUE(script->LogContains("cannot be saved"));
      fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
      script->Ok(kText);
    });
    EXPECT_EQ(c.RunEditor(), IDOK);
    // The join has to come before the block ends, because the thread uses script by reference and
    // a thread that is still joinable must not be destroyed.
    fixer.join();
  }
  CTranslationFile file;
  file.SetPath(FileOf("English"));
  file.ReadIndex();
  EXPECT_EQ(file.LookupString("Port"), "Anschluss");
}

TEST_F(Editor, AFailedSaveBeforeALanguageChangeKeepsTheLanguageAndTheEdits) {
  const fs::path folder = fs::path(FileOf("German")).parent_path();
  fs::create_directories(folder);
  CTranslationFile german;
  german.SetPath(FileOf("German"));
  // The German file has to be written while the folder still accepts new files; the write bits are
  // removed afterwards.
  ASSERT_TRUE(german.Write({}, {}, {{"Baud rate", "Baudrate"}}));
  fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  CTranslationContext& c = Start();
  {
    ObeyPermissions obey;
    SCRIPT();
    TranslatePort(script.script());
    script->SelectText(kText, IDC_LANGEDIT_LANGUAGE, "German");
    script->AnswerMessageBox("Save changes made to the English translations?", IDYES);
    script->AnswerMessageBox("cannot be saved", IDOK);
    // Still English, and the edit still waits to be saved.
    script->Cancel(kText);
    script->AnswerMessageBox("Save changes made to the English translations?", IDNO);
    EXPECT_EQ(c.RunEditor(), IDCANCEL);
  }
  fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(c.Language(), "English");
  EXPECT_FALSE(fs::exists(FileOf("English")));
}

TEST_F(Editor, NewLanguage) {
  CTranslationContext& c = Start();
  {
    // A name that exists, one that cannot be a file, then a new one left unsaved.
    SCRIPT();
    script->Click(kText, IDC_LANGEDIT_NEWLANGUAGE);
    // Names are compared without regard to case, so "english" collides with English. After each
    // refusal the dialog stays open, which is why the next name is typed without another click on
    // the button that opened it.
    script->SetText(IDD_LANGEDIT_NEWLANG, IDC_LANGEDIT_NEWNAME, "english");
    script->Ok(IDD_LANGEDIT_NEWLANG);
    script->AnswerMessageBox("That language already exists", IDOK);
    script->SetText(IDD_LANGEDIT_NEWLANG, IDC_LANGEDIT_NEWNAME, "Fr:ench");
    script->Ok(IDD_LANGEDIT_NEWLANG);
    script->AnswerMessageBox("Invalid language name", IDOK);
    script->SetText(IDD_LANGEDIT_NEWLANG, IDC_LANGEDIT_NEWNAME, "French");
    script->Ok(IDD_LANGEDIT_NEWLANG);
    // Nothing was translated, yet closing asks: creating a language counts as a change by itself.
    script->Cancel(kText);
    script->AnswerMessageBox("Save changes made to the French translations?", IDNO);
    EXPECT_EQ(c.RunEditor(), IDCANCEL);
  }
  EXPECT_EQ(c.Language(), "English");
  EXPECT_FALSE(fs::exists(FileOf("French")));
  EXPECT_EQ(StoredLanguage(), "English");

  {
    // Saved: the new language gets its file and becomes the stored one.
    SCRIPT();
    // The same context runs its editor a second time. French is accepted again because the first
    // run left nothing of it behind.
    script->Click(kText, IDC_LANGEDIT_NEWLANGUAGE);
    script->SetText(IDD_LANGEDIT_NEWLANG, IDC_LANGEDIT_NEWNAME, "French");
    script->Ok(IDD_LANGEDIT_NEWLANG);
    TranslatePort(script.script());
    script->Close(kText);
    script->AnswerMessageBox("Save changes made to the French translations?", IDYES);
    EXPECT_EQ(c.RunEditor(), IDOK);
  }
  EXPECT_EQ(c.Language(), "French");
  EXPECT_EQ(c.LookupString("Port"), "Anschluss");
  EXPECT_EQ(StoredLanguage(), "French");
}

TEST_F(Editor, SwitchingLanguageWithEditsSavesThemToTheFormerLanguage) {
  CTranslationFile german;
  german.SetPath(FileOf("German"));
  fs::create_directories(fs::path(FileOf("German")).parent_path());
  ASSERT_TRUE(german.Write({}, {}, {{"Baud rate", "Baudrate"}}));
  CTranslationContext& c = Start();
  {
    SCRIPT();
    TranslatePort(script.script());
    script->SelectText(kText, IDC_LANGEDIT_LANGUAGE, "German");
    script->AnswerMessageBox("Save changes made to the English translations?", IDYES);
    script->Cancel(kText);  // nothing changed since: closes without asking
    // The English file was written on the way, but the result tells how the sheet was closed:
    // nothing was saved on closing, so it is IDCANCEL.
    EXPECT_EQ(c.RunEditor(), IDCANCEL);
  }
  EXPECT_EQ(c.Language(), "English");  // back to the language at start
  CTranslationFile english;
  english.SetPath(FileOf("English"));
  english.ReadIndex();
  EXPECT_EQ(english.LookupString("Port"), "Anschluss");
}

TEST_F(Editor, MenuAndDialogPagesStoreTheirEditsOnOk) {
  CTranslationContext& c = Start();
  {
    SCRIPT();
    // Pages are counted from zero: 0 is Text, 1 is Menus, 2 is Dialogs. After a page change the
    // steps have to name the id of the page now shown.
    script->SelectPage(kText, 1);
    script->DoubleClick(IDD_LANGEDIT_MENUS, IDC_LANGEDIT_MENULIST, 0);  // "&File"
    script->SetText(IDD_LANGEDIT_MENUS, kIdLangEditBox, "&Datei");
    script->Key(IDD_LANGEDIT_MENUS, kIdLangEditBox, ui::kVkReturn);
    script->SelectPage(IDD_LANGEDIT_MENUS, 2);
    script->DoubleClick(IDD_LANGEDIT_DIALOGS, IDC_LANGEDIT_DIALOGLIST, 3);  // "Port Settings"
    script->SetText(IDD_LANGEDIT_DIALOGS, kIdLangEditBox, "Anschlusseinstellungen");
    script->Ok(IDD_LANGEDIT_DIALOGS);  // the OK button takes the open edit's text first
    EXPECT_EQ(c.RunEditor(), IDOK);
  }
  EXPECT_EQ(c.LookupMenuText(200, u"&File"), u"&Datei");
  // The arguments are the dialog's id, its title and the text to look up. "Port Settings" is both
  // title and item here, while "Port", which has no translation, comes back unchanged.
  EXPECT_EQ(c.LookupDialogText(100, u"Port Settings", u"Port Settings"), u"Anschlusseinstellungen");
  EXPECT_EQ(c.LookupDialogText(100, u"Port Settings", u"Port"), u"Port");
}

// The "..." button stands beside the row the operator selects.
TEST_F(Editor, TheEditButtonFollowsTheSelectedRow) {
  CTranslationContext& c = Start();
  SCRIPT();
  script->Select(kText, IDC_LANGEDIT_TEXTLIST, 2);
  std::thread check([&] {
    EXPECT_TRUE(WaitFor([] {
      bool beside = false;
      for (const ui::TopLevelInfo& t : ui::TopLevelWindows()) {
        if (!t.visible || t.kind != ui::WindowKind::Sheet) continue;
        // Looked at on the sheet's own thread.
        ui::CallOnThread(t.queue, [&] {
          auto* sheet = dynamic_cast<ui::PropertySheet*>(ui::Window::FromHandle(t.handle));
          ui::PropertyPage* page = sheet != nullptr ? sheet->GetActivePage() : nullptr;
          ui::Control* list = page != nullptr ? page->GetDlgItem(IDC_LANGEDIT_TEXTLIST) : nullptr;
          ui::Control* button = page != nullptr ? page->GetDlgItem(IDC_LANGEDIT_EDITBUTTON) : nullptr;
          // The script may not have selected row 2 yet; beside then stays false and the next poll
          // looks again.
          if (list == nullptr || button == nullptr || list->GetCurSel() != 2) return;
          // GetItemRect counts from the top of the list and GetWindowRect gives the window's own
          // position, so the list's top is added: a row at 26 in a list at 40 needs the button at
          // 66.
          const ui::Rect row = list->GetItemRect(2), at = list->GetWindowRect(), b = button->GetWindowRect();
          beside = button->IsWindowVisible() && b.top == at.top + row.top && b.bottom == at.top + row.bottom;
        }, 1000);
      }
      return beside;
    }));
    // Queued only after the check has finished, since Ok closes the sheet that the check looks at.
    // OK with no edits still returns IDOK.
    script->Ok(kText);
  });
  EXPECT_EQ(c.RunEditor(), IDOK);
  check.join();
}

// A translation the ANSI code page cannot hold is shown as "?" in its row;
// only what the operator changed is written back, the rest byte for byte.
TEST_F(Editor, TranslationsTheCodePageCannotHoldSurviveOpeningAndOk) {
  const std::u16string port = u"Z\u0142\u0105cze";  // "Złącze"
  const std::u16string menu = u"&Pli\u0107";
  const struct {
    const char* edit;  // typed over "Port Settings" on the Dialogs page; null: nothing
  } cases[] = {{nullptr}, {"Einstellungen"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.edit != nullptr ? k.edit : "no edit");
    fs::create_directories(fs::path(FileOf("German")).parent_path());
    CTranslationFile german;
    german.SetPath(FileOf("German"));
    ASSERT_TRUE(german.Write({{200, {{u"&File", menu}}}}, {{100, u"Port Settings", {{u"Port", port}}}},
                             {{"Port", "Anschluss"}}));
    const std::string before = ReadFile(FileOf("German"));
    plat::profile::WriteString("Translation", "Language", "German", kIni);
    CTranslationContext& c = Start();
    {
      SCRIPT();
      // Visiting both pages fills their lists with the "?" forms, and leaving a page or pressing
      // OK stores its edits. A page that stored each row as shown would ruin the file here.
      script->SelectPage(kText, 1);
      script->SelectPage(IDD_LANGEDIT_MENUS, 2);
      if (k.edit != nullptr) {
        script->DoubleClick(IDD_LANGEDIT_DIALOGS, IDC_LANGEDIT_DIALOGLIST, 3);  // "Port Settings"
        script->SetText(IDD_LANGEDIT_DIALOGS, kIdLangEditBox, k.edit);
        script->Key(IDD_LANGEDIT_DIALOGS, kIdLangEditBox, ui::kVkReturn);
      }
      script->Ok(IDD_LANGEDIT_DIALOGS);
      EXPECT_EQ(c.RunEditor(), IDOK);
    }
    if (k.edit == nullptr) {
      EXPECT_EQ(ReadFile(FileOf("German")), before);
    } else {
      EXPECT_EQ(c.LookupDialogText(100, u"Port Settings", u"Port"), port);
      EXPECT_EQ(c.LookupDialogText(100, u"Port Settings", u"Port Settings"), u"Einstellungen");
      EXPECT_EQ(c.LookupMenuText(200, u"&File"), menu);
    }
    context_.reset();
    fs::remove(FileOf("German"));
  }
}

TEST_F(Editor, PreviewsShowTheTranslationsBeingEdited) {
  CTranslationContext& c = Start();
  SCRIPT();
  script->SelectPage(kText, 2);
  script->DoubleClick(IDD_LANGEDIT_DIALOGS, IDC_LANGEDIT_DIALOGLIST, 2);  // "Port"
  script->SetText(IDD_LANGEDIT_DIALOGS, kIdLangEditBox, "Schnittstelle");
  script->Key(IDD_LANGEDIT_DIALOGS, kIdLangEditBox, ui::kVkReturn);
  script->Click(IDD_LANGEDIT_DIALOGS, IDC_LANGEDIT_PREVIEW);
  script->Ok("Port Settings");  // the preview, a plain dialog on the edited copy
  // The menu bar 200 and the pop-up menu 201, each with a translated item.
  script->SelectPage(IDD_LANGEDIT_DIALOGS, 1);
  script->DoubleClick(IDD_LANGEDIT_MENUS, IDC_LANGEDIT_MENULIST, 0);  // "&File"
  script->SetText(IDD_LANGEDIT_MENUS, kIdLangEditBox, "&Datei");
  script->Key(IDD_LANGEDIT_MENUS, kIdLangEditBox, ui::kVkReturn);
  script->Click(IDD_LANGEDIT_MENUS, IDC_LANGEDIT_PREVIEW);
  script->Ok(IDD_LANGEDIT_MENUPREV);
  script->Select(IDD_LANGEDIT_MENUS, IDC_LANGEDIT_MENUS, 1);  // "ID = 201"
  script->DoubleClick(IDD_LANGEDIT_MENUS, IDC_LANGEDIT_MENULIST, 0);  // "&Copy"
  script->SetText(IDD_LANGEDIT_MENUS, kIdLangEditBox, "&Kopieren");
  script->Key(IDD_LANGEDIT_MENUS, kIdLangEditBox, ui::kVkReturn);
  script->Click(IDD_LANGEDIT_MENUS, IDC_LANGEDIT_PREVIEW);
  script->Cancel(201);  // the pop-up menu, dismissed
  // Leaving the Dialogs page stored its edit in the tables: closing still asks.
  script->Cancel(IDD_LANGEDIT_MENUS);
  script->AnswerMessageBox("Save changes", IDNO);
  EXPECT_EQ(c.RunEditor(), IDCANCEL);
  // The log describes the windows as they were shown, so it proves that the previews used edits
  // not yet saved. Texts without a translation, such as "&Open", appear in their original form.
  EXPECT_TRUE(script->LogContains("1000 static \"Schnittstelle\"")) << script->LogText();
  EXPECT_TRUE(script->LogContains("Menu Preview"));
  EXPECT_TRUE(script->LogContains("  menu bar\n    popup \"&Datei\"\n      100 \"&Open\"\n      101 \"E&xit\""))
      << script->LogText();
  EXPECT_TRUE(script->LogContains("show menu 201 \"\"\n  110 \"&Kopieren\"\n  111 \"Select &All\""))
      << script->LogText();
  EXPECT_FALSE(fs::exists(FileOf("English")));
}

TEST_F(Editor, SearchNeverWraps) {
  CTranslationContext& c = Start();
  SCRIPT();
  // Rows: "Baud rate", "COM Port settings", "Port".  Each queued answer must
  // be used, and no other "No match found" may show.
  script->SetText(kText, IDC_LANGEDIT_SEARCH, "port");
  // The text column is searched until the Translated box is checked further down. Row 1, "COM Port
  // settings", is a hit for "port" because case is ignored.
  script->Click(kText, IDC_LANGEDIT_FINDNEXT);  // row 1
  script->Click(kText, IDC_LANGEDIT_FINDNEXT);  // row 2
  script->Click(kText, IDC_LANGEDIT_FINDNEXT);  // nothing after the last row
  script->AnswerMessageBox("No match found", IDOK);
  // Landing on row 1 shows that the failed search left the selection on row 2.
  script->Click(kText, IDC_LANGEDIT_FINDPREV);  // row 1
  script->Check(kText, IDC_LANGEDIT_TRANSLATED);
  script->Click(kText, IDC_LANGEDIT_FINDPREV);  // no translations at all
  script->AnswerMessageBox("No match found", IDOK);
  script->Cancel(kText);
  EXPECT_EQ(c.RunEditor(), IDCANCEL);
}

TEST_F(Editor, ReferenceFile) {
  CTranslationFile english;
  fs::create_directories(fs::path(FileOf("English")).parent_path());
  english.SetPath(FileOf("English"));
  ASSERT_TRUE(english.Write({{200, {{u"&File", u"&Datei"}}}}, {}, {{"Port", "Anschluss"}}));
  CTranslationContext& c = Start();
  const std::string out = hubrix::test::CurrentHome() + "/reference.txt";
  {
    SCRIPT();
    // The command opens an in-place edit for the path, with the same control id as the edit in the
    // list. Cancel then closes without a question, since writing the reference file changes no
    // translation.
    script->SystemCommand(kText, kCmdReferenceFile);
    script->SetText(kText, kIdLangEditBox, out);
    script->Key(kText, kIdLangEditBox, ui::kVkReturn);
    script->Cancel(kText);
    EXPECT_EQ(c.RunEditor(), IDCANCEL);
  }
  // Numbers in the file start at one, so "3 - Port" is row 2 of the list. A dashed line follows
  // only the texts that have a translation, here "Port" and "&File".
  EXPECT_EQ(ReadFile(out),
            "--- TEXT ---\r\n"
            "\r\n"
            "  1 - Baud rate\r\n"
            "\r\n"
            "  2 - COM Port settings\r\n"
            "\r\n"
            "  3 - Port\r\n"
            "----- Anschluss\r\n"
            "\r\n"
            "\r\n"
            "\r\n"
            "--- MENU ---\r\n"
            "\r\n"
            "  1 - Id: 200\r\n"
            "      1 - &File\r\n"
            "    ----- &Datei\r\n"
            "      2 - &Open\r\n"
            "      3 - E&xit\r\n"
            "\r\n"
            "  2 - Id: 201\r\n"
            "      1 - &Copy\r\n"
            "      2 - Select &All\r\n"
            "\r\n"
            "\r\n"
            "--- DIALOG ---\r\n"
            "\r\n"
            "  1 - Title: Port Settings\r\n"
            "      1 - Cancel\r\n"
            "      2 - OK\r\n"
            "      3 - Port\r\n"
            "      4 - Port Settings\r\n"
            "\r\n");
}

// ---- The list on its own (a Text page created without a sheet) ----------------

class EditList : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(page_.Create()) << ui::LastUiError();
    list_.Attach(&page_, IDC_LANGEDIT_TEXTLIST);
    list_.AddRow("Baud rate", "");
    list_.AddRow("COM Port", "Anschluss COM");
    list_.AddRow("Port", "Anschluss");
    list_.AddRow("Parity", "");
  }
  // The top index is set as well because with no selection, row -1, the search starts from the
  // first visible row.
  void Select(int row) {
    list_.ListBox()->SetTopIndex(0);
    list_.ListBox()->SetCurSel(row);
  }
  int Selected() { return list_.ListBox()->GetCurSel(); }
  ui::Control* Edit() { return page_.GetDlgItem(kIdLangEditBox); }

  // list_ is attached to page_ and declared after it, so it is destroyed first.
  ui::Dialog page_{IDD_LANGEDIT_TEXT};
  CLangEditList list_;
};

TEST_F(EditList, FindIsCaseInsensitiveAndNeverWraps) {
  // Column 0 is the text and 1 the translation. The starting row is never a hit itself: row 1
  // holds "Anschluss COM", but a backward search from it sees only row 0, whose translation is
  // empty, and fails.
  const struct {
    int from, column;
    const char* text;
    bool forward;
    int hit;  // -1: "No match found", the selection stays
  } cases[] = {
      {0, 0, "port", true, 1},       {1, 0, "port", true, 2}, {2, 0, "port", true, -1},
      {2, 0, "PORT", false, 1},      {1, 1, "anschluss", false, -1},
      {3, 1, "ANSCHLUSS", false, 2}, {-1, 0, "baud", true, -1},  // the first visible row itself is no hit
  };
  SCRIPT();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    Select(k.from);
    // An answer is queued only where a miss is expected, so a message box on a hit would find
    // none. WaitIdle below makes sure that this case's answer is used up before the next case.
    if (k.hit < 0) script->AnswerMessageBox("No match found", IDOK);
    EXPECT_EQ(list_.Find(k.column, k.text, k.forward), k.hit >= 0);
    // A search that starts with no selection (-1) ends on row 0 even when it fails, hence the max.
    EXPECT_EQ(Selected(), k.hit >= 0 ? k.hit : std::max(k.from, 0));
    EXPECT_TRUE(script->WaitIdle(1000));
  }
}

TEST_F(EditList, InPlaceEdit) {
  // The cases build on each other, so their order matters: the third empties row 1, and the fifth
  // therefore opens on "COM Port" and not on "Anschluss COM".
  const struct {
    int row;
    const char* typed;  // null: as opened
    int key;
    const char* translation;
    bool modified;
    int selected;
  } cases[] = {
      {0, nullptr, ui::kVkReturn, "", false, 0},            // opened on the untranslated text
      {2, "", ui::kVkReturn, "", true, 2},                  // emptied: no translation
      {1, "COM Port", ui::kVkReturn, "", true, 1},          // the untranslated text typed back
      {0, "Baudrate", ui::kVkDown, "Baudrate", true, 1},    // stored, next row
      {1, "COM", ui::kVkUp, "COM", true, 0},                // stored, row above
      {3, "Paritaet", ui::kVkEscape, "", false, 3},         // dropped
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.row);
    // Cleared for each case, or the change made by the second would show as modified in all that
    // follow.
    list_.SetModified(false);
    Select(k.row);
    const std::string before = list_.GetRow(k.row)->translation;
    list_.BeginEdit();
    ASSERT_TRUE(list_.IsEditing());
    ASSERT_NE(Edit(), nullptr);
    EXPECT_EQ(Edit()->GetWindowText(), before.empty() ? list_.GetRow(k.row)->text : before);
    if (k.typed != nullptr) Edit()->SetWindowText(k.typed);
    EXPECT_TRUE(list_.OnEditKey(k.key));
    EXPECT_FALSE(list_.IsEditing());
    EXPECT_FALSE(Edit()->IsWindowVisible());
    EXPECT_EQ(list_.GetTranslation(k.row), k.key == ui::kVkEscape ? before : k.translation);
    EXPECT_EQ(list_.IsModified(), k.modified);
    EXPECT_EQ(Selected(), k.selected);
  }
}

TEST_F(EditList, RowsAreAsTallAsTheirWrappedText) {
  ui::Control* box = list_.ListBox();
  // Each text gets half the width less 8 pixels. With 416 pixels and characters 7 wide that is
  // 200: 28 characters take 196 and fit, 29 take 203 and wrap.
  const int column = box->GetClientRect().Width() / 2 - 8;
  const int charWidth = ui::TextExtent(box->GetFont(), "x").cx;
  const int line = ui::TextExtent(box->GetFont(), "x").cy;
  const std::string oneLine(static_cast<std::size_t>(column / charWidth), 'x');
  const std::string twoLines(static_cast<std::size_t>(column / charWidth + 1), 'x');
  list_.AddRow(oneLine, "");
  list_.AddRow("short", twoLines);
  EXPECT_EQ(box->GetItemHeight(0), line + 2);
  EXPECT_EQ(box->GetItemHeight(4), line + 2);
  // The taller column sets the height: the text is one line, its translation two.
  EXPECT_EQ(box->GetItemHeight(5), 2 * line + 2);
}

TEST_F(EditList, DrawingMovesTheEditButtonWithTheSelection) {
  Select(1);
  ui::Canvas canvas;
  // Painting is what places the edit button, so its position is read only afterwards.
  list_.ListBox()->Paint(canvas);
  const ui::Rect row = list_.ListBox()->GetItemRect(1);
  const ui::Rect button = list_.EditButtonRect();
  const ui::Rect lr = list_.ListBox()->GetWindowRect();
  EXPECT_EQ(button.top, lr.top + row.top);
  EXPECT_EQ(button.bottom, lr.top + row.bottom);
  // The selected row is filled black, grid lines light grey, texts in their halves.
  bool black = false, grey = false, translation = false;
  for (const auto& op : canvas.ops) {
    black = black || (op.what == "fill" && op.rect == row && op.color == kSelectedBackground);
    grey = grey || (op.what == "line" && op.color == kGridLineColour);
    translation = translation || (op.what == "text" && op.text == "Anschluss COM" &&
                                  op.rect.left == (row.left + row.right) / 2 + 5);
  }
  EXPECT_TRUE(black);
  EXPECT_TRUE(grey);
  EXPECT_TRUE(translation);
}

}  // namespace
