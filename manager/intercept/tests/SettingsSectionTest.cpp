// The manager's settings section: every value form loads with the current
// value as the default and writes the value in effect back; texts keep a
// non-empty current text over an empty value; pushing a profile file holds
// the manager's profile until the pop.
#include <gtest/gtest.h>
#include <plat/module.h>
#include <plat/profile.h>
#include <plat/resource.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "ManagerResourceIds.h"
#include "SettingsSection.h"
#include "TestHome.h"

namespace {

namespace prof = plat::profile;
using hubrix::intercept::CSettingsSection;

// The fixture makes counters.ini in the test home the module's profile, which is where
// CSettingsSection looks, so Write and Read work on the file under test. A test puts raw text
// there, runs exchanges whose last argument is 0 to load or 1 to store, and then checks both the
// variable and the text left behind. PushProfileFile changes the same module-wide name and holds
// up exchanges on other threads until the pop. TearDown therefore has to put the module's own name
// back.
class ManagerSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_ = hubrix::test::CurrentHome() + "/counters.ini";
    prof::SetModuleProfileName(&plat::ThisModule(), ini_);
  }
  void TearDown() override { prof::SetModuleProfileName(&plat::ThisModule(), plat::ThisModule().name); }
  // The default "<missing>" tells an absent key from an empty one. A file name is passed to look
  // into a pushed file after it has been popped.
  std::string Read(const char* key, const std::string& file = {}) {
    return prof::GetString("MAIN", key, "<missing>", file.empty() ? ini_ : file);
  }
  void Write(const char* key, const char* value) { ASSERT_TRUE(prof::WriteString("MAIN", key, value, ini_)); }
  std::string ini_;
};

TEST_F(ManagerSettings, MissingKeysAreCreatedWithTheCurrentValue) {
  CSettingsSection s("MAIN");
  char c = 'Q';
  unsigned short us = 65535;
  int i = -7;
  unsigned u = 4000000000u;
  std::string text = "abc";
  char buffer[8] = "buf";
  float f = 1.5f;
  double d = 2.25;
  EXPECT_EQ(s.ExchangeChar("Char", &c, 0), 1);
  EXPECT_EQ(s.ExchangeShort("Short", &us, 0), 1);
  // This form takes the current value and returns the one in effect, where the others change a
  // variable through a pointer and return 1.
  EXPECT_EQ(s.ExchangeShortValue("ShortValue", -3, 0), -3);
  EXPECT_EQ(s.ExchangeInt("Int", &i, 0), 1);
  EXPECT_EQ(s.ExchangeInt("Unsigned", &u, 0), 1);
  EXPECT_EQ(s.ExchangeString("String", &text, 0), 1);
  EXPECT_EQ(s.ExchangeString("Buffer", buffer, sizeof buffer, 0), 1);
  EXPECT_EQ(s.ExchangeFloat("Float", &f, 0), 1);
  EXPECT_EQ(s.ExchangeDouble("Double", &d, 0), 1);

  // The unsigned value is written as a signed number: 4000000000 - 4294967296 = -294967296. The
  // same bits come back on loading, so the variable still holds 4000000000. Fractions are written
  // with two decimals by default.
  struct Row {
    const char* key;
    const char* written;
  } rows[] = {{"Char", "Q"},     {"Short", "65535"},   {"ShortValue", "-3"},
              {"Int", "-7"},     {"Unsigned", "-294967296"}, {"String", "abc"},
              {"Buffer", "buf"}, {"Float", "1.50"},    {"Double", "2.25"}};
  for (const Row& r : rows) EXPECT_EQ(Read(r.key), r.written) << r.key;
  EXPECT_EQ(c, 'Q');
  EXPECT_EQ(us, 65535);
  EXPECT_EQ(u, 4000000000u);
  EXPECT_EQ(text, "abc");
}

TEST_F(ManagerSettings, LoadedValuesReplaceTheCurrentOnesAndAreRewritten) {
  // The texts are chosen to be cut or wrapped. 70000 leaves 70000 - 65536 = 4464 in an unsigned
  // short, and 40000 becomes 40000 - 65536 = -25536 in a signed one. "12abc" reads as 12 up to the
  // first letter, and "junk" reads as 0, which replaces the 9.0.
  Write("Char", "xyz");
  Write("Short", "70000");
  Write("ShortValue", "40000");
  Write("Int", "12abc");
  Write("Double", "1.23456");
  Write("Float", "junk");
  CSettingsSection s("MAIN");
  char c = 'Q';
  unsigned short us = 1;
  int i = 0;
  double d = 0;
  float f = 9.0f;
  s.ExchangeChar("Char", &c, 0);
  s.ExchangeShort("Short", &us, 0);
  EXPECT_EQ(s.ExchangeShortValue("ShortValue", 0, 0), static_cast<short>(40000));
  s.ExchangeInt("Int", &i, 0);
  s.ExchangeDouble("Double", &d, 0);
  s.ExchangeFloat("Float", &f, 0);
  EXPECT_EQ(c, 'x');
  EXPECT_EQ(Read("Char"), "xyz");  // the text in effect, not the character
  EXPECT_EQ(us, 70000 & 0xFFFF);
  EXPECT_EQ(Read("Short"), "4464");
  EXPECT_EQ(Read("ShortValue"), "-25536");
  EXPECT_EQ(i, 12);
  EXPECT_DOUBLE_EQ(d, 1.23456);  // used at full precision, stored in the format
  EXPECT_EQ(Read("Double"), "1.23");
  EXPECT_EQ(f, 0.0f);
  EXPECT_EQ(Read("Float"), "0.00");
}

TEST_F(ManagerSettings, AnEmptyValueNeverReplacesACurrentText) {
  struct Case {
    const char* current;
    const char* expected;
  } cases[] = {{"kept", "kept"}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    Write("String", "");
    Write("Buffer", "");
    Write("Char", "");
    CSettingsSection s("MAIN");
    std::string text = c.current;
    char buffer[16];
    std::strcpy(buffer, c.current);
    // For the empty text this is the NUL character, which the character form writes back as an
    // empty value.
    char ch = c.current[0];
    s.ExchangeString("String", &text, 0);
    s.ExchangeString("Buffer", buffer, sizeof buffer, 0);
    s.ExchangeChar("Char", &ch, 0);
    EXPECT_EQ(text, c.expected);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(ch, c.current[0]);
    EXPECT_EQ(Read("String"), c.expected);
    EXPECT_EQ(Read("Buffer"), c.expected);
    // The character form has only one character to write back, so "kept" leaves "k" in the file.
    EXPECT_EQ(Read("Char"), std::string(c.expected).substr(0, 1));
  }
}

TEST_F(ManagerSettings, TheBufferFormNeverWritesPastItsSize) {
  Write("Buffer", "0123456789");
  CSettingsSection s("MAIN");
  char guarded[12];
  // The fill comes before the text, so the bytes after "old" and its NUL keep their '#', and a
  // write past the stated size of 8 would show at index 8.
  std::memset(guarded, '#', sizeof guarded);
  std::strcpy(guarded, "old");
  // Ten digits and the NUL need 11 bytes. A size of 8 is refused with 0 and changes neither the
  // field nor the file; the size of 11 further down is the smallest that fits.
  EXPECT_EQ(s.ExchangeString("Buffer", guarded, 8, 0), 0);
  EXPECT_STREQ(guarded, "old");
  EXPECT_EQ(guarded[8], '#');
  EXPECT_EQ(Read("Buffer"), "0123456789");  // the operator's text stays in the file
  EXPECT_EQ(s.ExchangeString("Buffer", guarded, 11, 0), 1);
  EXPECT_STREQ(guarded, "0123456789");
}

// A caller's field that is full (no NUL within its size) and a key whose value
// is empty: the field keeps its bytes, nothing lands past it (the field is
// heap-allocated at its exact size so the sanitizer sees any byte beyond).
TEST_F(ManagerSettings, AFullFieldAndAnEmptyValueStayWithinTheField) {
  Write("Buffer", "");
  CSettingsSection s("MAIN");
  const std::size_t size = 4;
  auto field = std::make_unique<char[]>(size);
  std::memcpy(field.get(), "full", size);
  EXPECT_EQ(s.ExchangeString("Buffer", field.get(), size, 0), 0);  // refused: no room for its end
  // The field has no NUL, so the string is built from its length and not read as a C string.
  EXPECT_EQ(std::string(field.get(), size), "full");
  EXPECT_EQ(Read("Buffer"), "");
}

TEST_F(ManagerSettings, NumberFormatAndStoring) {
  Write("Double", "2.5");
  CSettingsSection s("MAIN");
  // The format governs only the text written: 2.5 is stored as "2.500".
  s.SetNumberFormat("%3.3f");
  double d = 0;
  s.ExchangeDouble("Double", &d, 0);
  EXPECT_EQ(Read("Double"), "2.500");
  d = 7;
  int i = 5;
  std::string text;  // stored even when empty
  // With 1 as the last argument the file is not loaded first, so 7 replaces the "2.500" there and
  // is not overwritten by it.
  s.ExchangeDouble("Double", &d, 1);
  s.ExchangeInt("Int", &i, 1);
  s.ExchangeString("String", &text, 1);
  EXPECT_EQ(Read("Double"), "7.000");
  EXPECT_EQ(Read("Int"), "5");
  EXPECT_EQ(Read("String"), "");
}

TEST_F(ManagerSettings, KeysAndSectionsByStringTableId) {
  const std::string name = plat::res::LoadString(&plat::ThisModule(), IDS_COUNTDOWN_CAPTION);
  ASSERT_EQ(name, "Calvento Support");
  CSettingsSection byId(IDS_COUNTDOWN_CAPTION);
  EXPECT_EQ(byId.Section(), name);
  int i = 3;
  byId.ExchangeInt(IDS_COUNTDOWN_CAPTION, &i, 0);
  // The one text from the string table serves as both section and key, because both were given by
  // the same id.
  EXPECT_EQ(prof::GetString(name, name, "<missing>", ini_), "3");

  CSettingsSection none(0u);
  EXPECT_EQ(none.Section(), "");
  none.SetSection("");
  EXPECT_EQ(none.Section(), "");
  none.SetSection("MAIN");
  EXPECT_EQ(none.Section(), "MAIN");
}

TEST_F(ManagerSettings, PushesAndPopsRestoreTheProfileFile) {
  const std::string a = hubrix::test::CurrentHome() + "/a.ini";
  const std::string b = hubrix::test::CurrentHome() + "/b.ini";
  CSettingsSection s(0u);
  s.PopProfileFile();  // nothing pushed: nothing changes
  EXPECT_EQ(prof::ModuleProfileName(&plat::ThisModule()), ini_);
  // An empty name is not pushed, so it needs no pop.
  s.PushProfileFile("");
  EXPECT_EQ(s.PushedCount(), 0u);
  // The pushes stack up: the first pop goes back from b to a, and the second from a to the
  // fixture's file.
  s.PushProfileFile(a.c_str());
  s.PushProfileFile(b.c_str());
  EXPECT_EQ(prof::ModuleProfileName(&plat::ThisModule()), b);
  s.SetSection("MAIN");
  int i = 1;
  // The exchange goes to the file pushed last, so the key must turn up in b and not in the
  // fixture's file.
  s.ExchangeInt("InB", &i, 0);
  s.PopProfileFile();
  EXPECT_EQ(prof::ModuleProfileName(&plat::ThisModule()), a);
  s.PopProfileFile();
  EXPECT_EQ(prof::ModuleProfileName(&plat::ThisModule()), ini_);
  EXPECT_EQ(Read("InB", b), "1");
  EXPECT_EQ(Read("InB"), "<missing>");
}

TEST_F(ManagerSettings, AnObjectEndingWithFilesPushedGivesTheProfileBack) {
  {
    // The object ends with two files still pushed, so its destructor has to undo both and not just
    // the last.
    CSettingsSection s("MAIN");
    s.PushProfileFile((hubrix::test::CurrentHome() + "/x.ini").c_str());
    s.PushProfileFile((hubrix::test::CurrentHome() + "/y.ini").c_str());
  }
  EXPECT_EQ(prof::ModuleProfileName(&plat::ThisModule()), ini_);
  // The lock went with it: another thread exchanges at once.
  std::thread other([&] {
    CSettingsSection s("MAIN");
    int i = 4;
    s.ExchangeInt("After", &i, 0);
  });
  other.join();
  EXPECT_EQ(Read("After"), "4");
}

TEST_F(ManagerSettings, AnotherThreadsReadWaitsUntilThePop) {
  const std::string counters = hubrix::test::CurrentHome() + "/counters-other.ini";
  CSettingsSection pusher(0u);
  // From here until the pop this thread holds the profile, and the reader's exchange has to wait.
  pusher.PushProfileFile(counters.c_str());
  std::atomic<bool> done{false};
  std::thread reader([&] {
    CSettingsSection s("MAIN");
    int i = 11;
    s.ExchangeInt("FromReader", &i, 0);
    done = true;
  });
  // The reader must still be waiting after 50 ms. The pop has to come before the join, or both
  // threads would wait for each other.
  EXPECT_FALSE(hubrix::test::WaitFor([&] { return done.load(); }, 50));
  pusher.PopProfileFile();
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return done.load(); }));
  reader.join();
  // The key lands in the fixture's file because the exchange ran only after the pop had restored
  // it.
  EXPECT_EQ(Read("FromReader"), "11");
  EXPECT_EQ(Read("FromReader", counters), "<missing>");
}

TEST_F(ManagerSettings, AnUnwritableFileGivesTheDefaults) {
  // The folders do not exist, so the file can be neither read nor created. The exchanges still
  // return 1 and leave the variables at their current values.
  const std::string missingFolder = hubrix::test::CurrentHome() + "/no/such/folder/x.ini";
  CSettingsSection s("MAIN");
  s.PushProfileFile(missingFolder.c_str());
  int i = 42;
  std::string text = "default";
  double d = 1.5;
  EXPECT_EQ(s.ExchangeInt("Int", &i, 0), 1);
  EXPECT_EQ(s.ExchangeString("String", &text, 0), 1);
  EXPECT_EQ(s.ExchangeDouble("Double", &d, 0), 1);
  s.PopProfileFile();
  EXPECT_EQ(i, 42);
  EXPECT_EQ(text, "default");
  EXPECT_EQ(d, 1.5);
}

}  // namespace
