// The serial-number rule and the entry dialog with a scripted operator.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <plat/ui.h>
#include <plat/ui_backend.h>
#include <plat/ui_script.h>

#include "serial/SerialNumberEntry.h"

namespace {

TEST(SerialNumberRule, ValidityTable) {
  // Two prefix characters and 29 digits make the longest valid number; the "8" appended further
  // down makes 32, which is refused.
  const std::string longest = "QV" + std::string(29, '7');  // 31 characters
  struct Case {
    const char* serial;
    const char* prefix;
    int valid;
  };
  // A valid number is the prefix, compared without case, followed by at least one ASCII letter or
  // digit and nothing else. An empty prefix is allowed, but the number itself may not be empty.
  // Bytes above 0x7F are refused even where char is signed and they turn negative.
  const Case cases[] = {
      {"QV12345", "QV", 1},
      {"qv12345", "QV", 1},          // the prefix compares without case
      {"Norvale1234", "Norvale", 1},
      {"NORVALE1234", "Norvale", 1},
      {"QVabc9", "QV", 1},           // letters after the prefix in any case
      {"12345", "", 1},
      {"QV", "QV", 0},               // nothing after the prefix
      {"", "QV", 0},
      {"", "", 0},
      {"QV12-45", "QV", 0},
      {"QV12 45", "QV", 0},
      {"XY12345", "QV", 0},
      {"Q", "QV", 0},
      {"QV12\xE9", "QV", 0},         // a letter outside ASCII
      {"QV\xB2", "QV", 0},           // a byte that is negative as a char
      {"QV..\\..\\x", "QV", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidSerialNumber(c.serial, c.prefix), c.valid) << c.serial << " / " << c.prefix;
  }
  EXPECT_EQ(IsValidSerialNumber(longest.c_str(), "QV"), 1);
  EXPECT_EQ(IsValidSerialNumber((longest + "8").c_str(), "QV"), 0);
  EXPECT_EQ(IsValidSerialNumber(nullptr, "QV"), 0);
  EXPECT_EQ(IsValidSerialNumber("QV1", nullptr), 0);
}

// The prefix is recognised in any case and written as the table spells it, or put in front when
// missing; the rest goes to upper case. So "1234ab" with "Norvale" becomes "Norvale1234AB", not
// "NORVALE1234AB".
TEST(SerialNumberRule, CanonicalFormKeepsTheTablesPrefix) {
  struct Case {
    const char* entry;
    const char* prefix;
    const char* expected;
  };
  const Case cases[] = {
      {"12345", "QV", "QV12345"},
      {"QV12345", "QV", "QV12345"},
      {"qv12345", "QV", "QV12345"},
      {"norvale1234", "Norvale", "Norvale1234"},
      {"NORVALE1234", "Norvale", "Norvale1234"},
      {"1234ab", "Norvale", "Norvale1234AB"},
      {"abc", "", "ABC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CanonicalSerialNumber(c.entry, c.prefix), c.expected) << c.entry;
  }
}

class SerialEntry : public ::testing::Test {
 protected:
  // Whatever the scripted session reports as unexpected fails the running test.
  plat::ui::ScriptedSession ui{[](const std::string& m) { ADD_FAILURE() << m; }};
  // The old text shows whether a call wrote to the buffer at all.
  char out[92] = "previous";
};

const char* const kLongest31 = "QV55555555555555555555555555555";  // 31 characters

TEST_F(SerialEntry, OperatorEntriesUntilOneIsValid) {
  struct Case {
    const char* name;
    const char* prefix;
    std::vector<std::string> entries;  // typed in turn, each confirmed with OK
    const char* expected;
  };
  const Case cases[] = {
      {"digits only", "QV", {"12345"}, "QV12345"},
      {"lower-case prefix", "QV", {"qv12345"}, "QV12345"},
      {"refused entries come back", "QV", {"QV", "QV12-45", "", std::string(32, '1'), "777"}, "QV777"},
      {"mixed-case prefix typed in lower case", "Norvale", {"norvale1234"}, "Norvale1234"},
      {"mixed-case prefix left out", "Norvale", {"1234"}, "Norvale1234"},
      {"mixed-case prefix in upper case", "Norvale", {"NORVALE1234"}, "Norvale1234"},
      {"the field takes no 32nd character", "QV", {"QV" + std::string(30, '5')}, kLongest31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole script is queued first, because RunSerialNumberEntry returns only after a valid
    // entry. In the refused case four entries bring the dialog back before "777" is accepted as
    // "QV777".
    for (const std::string& entry : c.entries) {
      ui->SetText(IDD_SERIAL_NUMBER, IDC_SERIAL_NUMBER, entry);
      ui->Ok(IDD_SERIAL_NUMBER);
    }
    ASSERT_EQ(RunSerialNumberEntry(out, "Norbury", c.prefix), 0);
    EXPECT_STREQ(out, c.expected);
    // An entry accepted too early would leave later ones in the queue.
    EXPECT_EQ(ui->Pending(), 0u);
  }
}

// Neither Cancel nor the close box ends the entry: the dialog comes up a third time and takes
// "4711", which gets its prefix.
TEST_F(SerialEntry, EscapeAndCloseBoxShowTheDialogAgain) {
  ui->Cancel(IDD_SERIAL_NUMBER);
  ui->Close(IDD_SERIAL_NUMBER);
  ui->SetText(IDD_SERIAL_NUMBER, IDC_SERIAL_NUMBER, "4711");
  ui->Ok(IDD_SERIAL_NUMBER);
  ASSERT_EQ(RunSerialNumberEntry(out, "Norbury", "QV"), 0);
  EXPECT_STREQ(out, "QV4711");
}

TEST_F(SerialEntry, CaptionAndBlueUpperCaseName) {
  struct Case {
    const char* name;
    const char* caption;
    const char* shown;
  };
  const Case cases[] = {
      {"Norbury", "Serial Number for Norbury", "NORBURY"},
      {"", "Serial Number for the connected instrument.", ""},
  };
  for (const Case& c : cases) {
    ui->SetText(IDD_SERIAL_NUMBER, IDC_SERIAL_NUMBER, "1");
    ui->Ok(IDD_SERIAL_NUMBER);
    // The dialog is run directly here, since its control colours are asked from the object after
    // it closes.
    CSerialNumberDlg dlg;
    dlg.SetInstrumentName(c.name);
    ASSERT_EQ(dlg.DoModal(), IDOK);
    const std::string log = ui->LogText();
    EXPECT_NE(log.find(c.caption), std::string::npos) << log;
    if (*c.shown != '\0') {
      // Drawn as the window asks: the name in blue, the entry in the default colour.
      EXPECT_NE(log.find(std::string("9006 static \"") + c.shown + "\" #0000FF"), std::string::npos) << log;
      EXPECT_EQ(log.find("9004 edit \"1\" #"), std::string::npos) << log;
    }
    // The colour value keeps blue in its high byte, so 0xFF0000 is the same blue that the log
    // writes as #0000FF. A value of -1 means the default colour.
    EXPECT_EQ(dlg.ControlTextColor(IDC_SERIAL_INSTRUMENT), 0xFF0000);
    EXPECT_EQ(dlg.ControlTextColor(IDC_SERIAL_NUMBER), -1);
    // Without this the next case would also search the text logged by this one.
    ui->ClearLog();
  }
}

// Any null argument gives 1 before a dialog is shown, and the buffer keeps its old text; the
// unattended cases below also give 1 but empty it.
TEST_F(SerialEntry, NullArgumentsShowNothing) {
  EXPECT_EQ(RunSerialNumberEntry(nullptr, "Norbury", "QV"), 1);
  EXPECT_EQ(RunSerialNumberEntry(out, nullptr, "QV"), 1);
  EXPECT_EQ(RunSerialNumberEntry(out, "Norbury", nullptr), 1);
  EXPECT_STREQ(out, "previous");
  EXPECT_FALSE(ui->LogContains("9003"));
  EXPECT_TRUE(ui->Log().empty()) << ui->LogText();
}

TEST(SerialEntryUnattended, ConsoleBackendReturnsAtOnceWithNothing) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> sink(std::tmpfile(), &std::fclose);
  ASSERT_TRUE(sink);
  auto previous = plat::ui::SetBackend(plat::ui::MakeConsoleBackend(nullptr, sink.get(), false));
  char out[92] = "previous";
  EXPECT_EQ(RunSerialNumberEntry(out, "Norbury", "QV"), 1);
  EXPECT_STREQ(out, "");
  // The console backend was given the sink's file, so the previous backend goes back in before the
  // file is closed at the end of the test.
  plat::ui::SetBackend(previous);
}

// An unanswered dialog must end the entry with 1, unlike a scripted Cancel, which shows it again;
// otherwise an unattended run would loop for ever.
TEST(SerialEntryUnattended, ScriptWithoutAnAnswerEndsTheEntry) {
  std::vector<std::string> failures;
  {
    plat::ui::ScriptedSession ui{[&](const std::string& m) { failures.push_back(m); }};
    // The short patience lets the missing answer be noticed quickly.
    ui->SetPatience(50);
    char out[92] = "previous";
    EXPECT_EQ(RunSerialNumberEntry(out, "Norbury", "QV"), 1);
    EXPECT_STREQ(out, "");
  }
  // The unanswered dialog is reported once, not again and again.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("Serial Number"), std::string::npos) << failures[0];
}

}  // namespace
