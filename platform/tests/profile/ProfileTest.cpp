/*
 * Checks how plat::profile reads and changes INI files, down to the exact bytes. A typical test
 * puts known text in a file under the current test home, calls the readers or writers, and
 * compares the results, the whole file text or the inode number. The tables set up the file again
 * for each case, so cases do not build on each other. Several tests instead start without writing
 * a file and count on a home where neither the INI file nor the system folder exists yet. The
 * module tests also use a profile name held per module, which must be put back afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

#include "FileText.h"
#include "TestHome.h"
#include "plat/profile.h"

namespace {

using namespace plat::profile;
using namespace std::string_literals;
using namespace std::string_view_literals;
using hubrix::test::CurrentHome;
using hubrix::test::ReadText;
using hubrix::test::WriteText;

// The path has folders in it, so it is used as it stands; a bare "Kelrodd.INI" would resolve into
// the system folder instead, as a later test shows.
std::string Ini() { return CurrentHome() + "/Kelrodd.INI"; }

// Both readers run on each file. GetString gives the value without outer spaces and without one
// matching pair of quotes, while GetInt takes an optional sign and the digits up to the first
// other character: "9600w" gives 9600, "+5x" gives 5 and "w9600" gives 0.
TEST(Profile, ReadRules) {
  struct Case {
    // A view rather than a C string, because some texts hold NUL bytes: with the sv suffix the
    // literal keeps its full length, where a plain pointer would stop at the first NUL.
    std::optional<std::string_view> file;  // none: no file at all
    const char* section;
    const char* key;
    std::string text;  // GetString with default `textDefault`
    // Negative numbers come back wrapped to unsigned: -12 is expected as 4294967284, and a default
    // of -1 as 0xFFFFFFFF.
    unsigned number;   // GetInt with default `numberDefault`
    // Not 0, so that the two outcomes can be told apart: 0 means the key has a value that is no
    // number, 7 means the default was used because the key is missing or its value is empty.
    int numberDefault = 7;
    const char* textDefault = "dflt";
  } cases[] = {
      {"[MAIN]\r\nBAUDRATE=9600w\r\n", "MAIN", "BAUDRATE", "9600w", 9600},
      {"[Main]\r\nbaudrate=9600\r\n", "MAIN", "BAUDRATE", "9600", 9600},
      {"[MAIN]\r\nBAUDRATE=9600\r\n", "main", "BaudRate", "9600", 9600},
      {"[MAIN]\r\nBAUDRATE=70000\r\n", "MAIN", "BAUDRATE", "70000", 70000},
      {"[MAIN]\r\nX=-12\r\n", "MAIN", "X", "-12", static_cast<unsigned>(-12)},
      {"[MAIN]\r\nX=+5x\r\n", "MAIN", "X", "+5x", 5},
      // A value that is there but no number reads 0; an empty one the default.
      {"[MAIN]\r\nX=w9600\r\n", "MAIN", "X", "w9600", 0},
      {"[s]\r\nX=B4294967297\r\n", "s", "X", "B4294967297", 0, -1},
      {"[s]\r\nX=B4294967297\r\n", "s", "X", "B4294967297", 0, 1},
      {"[MAIN]\r\nX=-\r\n", "MAIN", "X", "-", 0},
      {"[MAIN]\r\nX=\r\n", "MAIN", "X", "", 7},
      {"[MAIN]\r\nX=  \r\n", "MAIN", "X", "", 7},
      {"[MAIN]\r\nPORT=\"COM1:\"\r\n", "MAIN", "PORT", "COM1:", 0},
      {"[MAIN]\r\nPORT='COM1:'\r\n", "MAIN", "PORT", "COM1:", 0},
      {"[MAIN]\r\nPORT=\"\"COM1:\"\"\r\n", "MAIN", "PORT", "\"COM1:\"", 0},
      {"[MAIN]\r\nPORT=\"COM1:\r\n", "MAIN", "PORT", "\"COM1:", 0},
      {"[MAIN]\r\nPORT=\"12\"\r\n", "MAIN", "PORT", "12", 12},
      {"[MAIN]\r\nPORT=\"\"\r\n", "MAIN", "PORT", "", 7},
      {"[MAIN]\nPORT=COM2:\nMODE=1\n", "MAIN", "MODE", "1", 1},
      // CR alone ends a line, in a file of its own or mixed with the others.
      {"[MAIN]\rX=1\n", "MAIN", "X", "1", 1},
      {"[s1]\rname1=val1\rname2=22\r[s2]\rname3=val3\r", "s1", "name2", "22", 22},
      {"[s1]\rname1=val1\rname2=22\r[s2]\rname3=val3\r", "s2", "name3", "val3", 0},
      {"[s1]\rname1=val1\rname2=22\r[s2]\rname3=val3\r", "s2", "name1", "dflt", 7},
      {"[A]\rk1=1\nk2=2\r\nk3=3\n\r[B]\r\nk4=4", "A", "k1", "1", 1},
      {"[A]\rk1=1\nk2=2\r\nk3=3\n\r[B]\r\nk4=4", "A", "k2", "2", 2},
      {"[A]\rk1=1\nk2=2\r\nk3=3\n\r[B]\r\nk4=4", "A", "k3", "3", 3},
      {"[A]\rk1=1\nk2=2\r\nk3=3\n\r[B]\r\nk4=4", "B", "k4", "4", 4},
      {"[A]\r\r\nk1=1\r\r\n", "A", "k1", "1", 1},
      // NUL bytes end neither a line nor the file.
      {"\0\0\r\n[MAIN]\r\nMODE=2\r\n"sv, "MAIN", "MODE", "2", 2},
      {"[MAIN]\r\nNA\0ME=x\r\nMODE=3\r\n"sv, "MAIN", "MODE", "3", 3},
      {"[MAIN]\r\nMODE=3\0x\r\n"sv, "MAIN", "MODE", "3\0x"s, 3},
      {"[MAIN]\r\nMODE=3", "MAIN", "MODE", "3", 3},
      {"  [ MAIN ]  \r\n  MODE  =  4  \r\n", "MAIN", "MODE", "4", 4},
      {"MODE=5\r\n[MAIN]\r\n", "MAIN", "MODE", "dflt", 7},
      {"[MAIN]\r\n;MODE=6\r\n", "MAIN", "MODE", "dflt", 7},
      {"[MAIN]\r\nMODE\r\n", "MAIN", "MODE", "dflt", 7},
      {"[MAIN]\r\nMODE=1\r\n[OTHER]\r\nY=2\r\n", "OTHER", "MODE", "dflt", 7},
      {"[MAIN]\r\nMODE=1\r\n", "CALIBRATION", "MODE", "dflt", 7},
      {"", "MAIN", "MODE", "dflt", 7},
      {std::nullopt, "MAIN", "MODE", "dflt", 7},
      {std::nullopt, "MAIN", "MODE", "dflt", 0xFFFFFFFFu, -1},
      // A default loses its trailing spaces, not its leading ones.
      {"[MAIN]\r\n", "MAIN", "MODE", "default", 7, 7, "default  "},
      {std::nullopt, "MAIN", "MODE", "  default", 7, 7, "  default "},
      {std::nullopt, "MAIN", "MODE", "", 7, 7, "   "},
      {"[MAIN]\r\nMODE= x  \r\n", "MAIN", "MODE", "x", 0, 7, "default  "},
  };
  for (const Case& c : cases) {
    // Without this a case with no file would read the text left by the case before it.
    std::filesystem::remove(Ini());
    if (c.file) WriteText(Ini(), std::string(*c.file));
    SCOPED_TRACE(testing::Message() << (c.file ? testing::PrintToString(std::string(*c.file)) : "(no file)")
                                    << " " << c.section << "/" << c.key);
    EXPECT_EQ(GetString(c.section, c.key, c.textDefault, Ini()), c.text);
    EXPECT_EQ(GetInt(c.section, c.key, c.numberDefault, Ini()), c.number);
  }
  // A 16-bit reader keeps the low 16 bits of what GetInt returns.
  WriteText(Ini(), "[MAIN]\r\nBAUDRATE=70000\r\n");
  // 70000 - 65536 is 4464. The cut happens in the cast, not in GetInt, and the default 9600 plays
  // no part because the key has a value.
  EXPECT_EQ(static_cast<std::uint16_t>(GetInt("MAIN", "BAUDRATE", 9600, Ini())), 70000 - 65536);
}

// The size passed in includes the closing NUL and the returned count does not: "COM12:" into 4
// bytes gives "COM" and 3. A default is cut the same way after losing its trailing spaces, so
// "default  " gives 7 characters in 16 bytes and "defa" in 5. A null default reads as empty text.
TEST(Profile, StringIntoCallerBufferIsCut) {
  struct Case {
    const char* file;
    const char* key;
    const char* def;
    std::size_t size;  // of the caller's buffer
    std::size_t count;
    const char* text;
  } cases[] = {
      {"[MAIN]\r\nPORT=COM12:\r\n", "PORT", "COM1:", 4, 3, "COM"},
      {"[MAIN]\r\nPORT=COM12:\r\n", "PORT", "COM1:", 8, 6, "COM12:"},
      {"[MAIN]\r\nPORT=COM12:\r\n", "NONE", nullptr, 8, 0, ""},
      {"[MAIN]\rPORT=val1\rMODE=2\r", "PORT", "x", 4, 3, "val"},
      {"[MAIN]\rPORT=val1\rMODE=2\r", "PORT", "x", 5, 4, "val1"},
      {"[MAIN]\r\n", "PORT", "default  ", 16, 7, "default"},
      {"[MAIN]\r\n", "PORT", "default  ", 5, 4, "defa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " " << c.key << " size " << c.size);
    WriteText(Ini(), c.file);
    // Must stay larger than the biggest size in the table, 16, since buf[c.size] is read below.
    char buf[24];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(GetString("MAIN", c.key, c.def, buf, c.size, Ini()), c.count);
    EXPECT_STREQ(buf, c.text);
    // The first byte past the size given must keep its filler, which shows that neither the text
    // nor its NUL ran over. For size 4 the call may use buf[0] to buf[3], and buf[4] is checked.
    EXPECT_EQ(buf[c.size], 'x');
  }
  char buf[4] = {'x', 'x', 'x', 'x'};
  // With size 0 there is no room even for the NUL, so the buffer must stay untouched and the count
  // is 0.
  EXPECT_EQ(GetString("MAIN", "PORT", "x", buf, 0, Ini()), 0u);
  EXPECT_EQ(buf[0], 'x');
}

// Names come back in file order and in the file's spelling, though the section asked for may
// differ in case. A key with an empty value is listed (name2=), but a line without "=" (name3), a
// line of NUL bytes and a key ahead of the first section are not.
TEST(Profile, NameLists) {
  struct Case {
    std::string_view file;
    const char* section;
    std::vector<std::string> sections, keys;
  } cases[] = {
      {"[s]\r\nname1=val1\r\nname2=\r\nname3\r\nname4=val4\r\n\0\r\n"sv, "s", {"s"}, {"name1", "name2", "name4"}},
      {"[s]\r\n\0\r\nname1=val1\r\n"sv, "S", {"s"}, {"name1"}},
      {"[s1]\rname1=val1\rname2=val2\r[s2]\rname3=val3\r", "s1", {"s1", "s2"}, {"name1", "name2"}},
      {"[s1]\rname1=val1\rname2=val2\r[s2]\rname3=val3\r", "s2", {"s1", "s2"}, {"name3"}},
      {"[A]\rk1=1\nk2=2\r\n[B]\nk3=3\r\nk1=x\rk3=y", "b", {"A", "B"}, {"k3", "k1"}},
      {"\0x\r\n[A]\r\n"sv, "A", {"A"}, {}},
      {"k=1\r\n[A]\r\n", "A", {"A"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.file)));
    WriteText(Ini(), std::string(c.file));
    EXPECT_EQ(SectionNames(Ini()), c.sections);
    EXPECT_EQ(KeyNames(c.section, Ini()), c.keys);
  }
}

TEST(Profile, WritesChangeOnlyTheirLine) {
  // Every other line keeps its bytes and its own line end; the written line
  // ends CR LF; a new section follows the last line with no blank line.
  struct Write {
    const char *section, *key, *value;
  };
  // The cases on the mixed file show where a new key goes: after the last line of its section that
  // is not blank. So k0 lands behind k3=3 and ahead of the lone CR that separates [A] from [B].
  // Where the last line has no line end, as with k4=4, it first gets a CR LF so that the new text
  // does not run into it.
  struct Case {
    std::optional<std::string_view> before;  // none: no file yet
    std::vector<Write> writes;
    std::string_view after;
  } cases[] = {
      {std::nullopt,
       {{"App1", "key1", "val1"}, {"App1", "key2", "val2"}, {"App2", "key1", "val1"}, {"App2", "key2", "val2"}},
       "[App1]\r\nkey1=val1\r\nkey2=val2\r\n[App2]\r\nkey1=val1\r\nkey2=val2\r\n"},
      {"[A]\rk1=1\nk2=2\r\nk3=3\n\r[B]\r\nk4=4", {{"A", "k2", "two"}},
       "[A]\rk1=1\nk2=two\r\nk3=3\n\r[B]\r\nk4=4"},
      {"[A]\rk1=1\nk2=2\r\nk3=3\n\r[B]\r\nk4=4", {{"B", "k5", "5"}}, "[A]\rk1=1\nk2=2\r\nk3=3\n\r[B]\r\nk4=4\r\nk5=5\r\n"},
      {"[A]\rk1=1\nk2=2\r\nk3=3\n\r[B]\r\nk4=4", {{"A", "k0", "0"}}, "[A]\rk1=1\nk2=2\r\nk3=3\nk0=0\r\n\r[B]\r\nk4=4"},
      {"[A]\rk1=1\nk2=2\r\nk3=3\n\r[B]\r\nk4=4", {{"C", "k", "c"}}, "[A]\rk1=1\nk2=2\r\nk3=3\n\r[B]\r\nk4=4\r\n[C]\r\nk=c\r\n"},
      {"[A]\rk1=1\rk2=2\r", {{"A", "k1", "one"}}, "[A]\rk1=one\r\nk2=2\r"},
      {"[A]\nk1=1\n\n", {{"B", "k", "b"}}, "[A]\nk1=1\n\n[B]\r\nk=b\r\n"},
      {"\0\0\r\n[MAIN]\r\nNA\0ME=x\r\nMODE=3\0\r\n"sv, {{"MAIN", "MODE", "4"}},
       "\0\0\r\n[MAIN]\r\nNA\0ME=x\r\nMODE=4\r\n"sv},
      {"\0\0\r\n[MAIN]\r\nNA\0ME=x\r\n"sv, {{"MAIN", "MODE", "4"}}, "\0\0\r\n[MAIN]\r\nNA\0ME=x\r\nMODE=4\r\n"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before ? testing::PrintToString(std::string(*c.before)) : "(no file)");
    std::filesystem::remove(Ini());
    if (c.before) WriteText(Ini(), std::string(*c.before));
    // The writes of a case build on each other: the first case starts without a file and grows two
    // sections of two keys from four calls.
    for (const Write& w : c.writes) ASSERT_TRUE(WriteString(w.section, w.key, w.value, Ini()));
    // Both sides are compared in printed form, so that a failure shows CR, LF and NUL bytes as
    // escapes.
    EXPECT_EQ(testing::PrintToString(ReadText(Ini())), testing::PrintToString(std::string(c.after)));
  }
  // Reads the file the last case left behind: its opening line of NUL bytes must not count as a
  // section.
  EXPECT_EQ(SectionNames(Ini()), (std::vector<std::string>{"MAIN"}));
}

// The fourth write names the section and key in lower case. It must find the existing PORT line
// and change its value, keeping the spelling in the file, rather than add a second section or key.
TEST(Profile, WriteCreatesFileAndSectionWithCrLf) {
  ASSERT_TRUE(WriteString("MAIN", "PORT", "COM1:", Ini()));
  ASSERT_TRUE(WriteString("MAIN", "BAUDRATE", "9600w", Ini()));
  ASSERT_TRUE(WriteString("CALIBRATION", "HOURS", "8", Ini()));
  ASSERT_TRUE(WriteString("main", "port", "COM2:", Ini()));
  EXPECT_EQ(ReadText(Ini()),
            "[MAIN]\r\nPORT=COM2:\r\nBAUDRATE=9600w\r\n[CALIBRATION]\r\nHOURS=8\r\n");
  EXPECT_EQ(SectionNames(Ini()), (std::vector<std::string>{"MAIN", "CALIBRATION"}));
  EXPECT_EQ(KeyNames("Main", Ini()), (std::vector<std::string>{"PORT", "BAUDRATE"}));
}

// Two writes and a delete on one file must leave nothing but the INI file in its folder, and must
// share a single lock file under locks/profiles in the home.
TEST(Profile, LockLivesInTheHomeNotBesideTheFile) {
  const std::string folder = CurrentHome() + "/drivers/Kelrodd";
  std::filesystem::create_directories(folder);
  const std::string ini = folder + "/Kelrodd.INI";
  ASSERT_TRUE(WriteString("MAIN", "PORT", "COM1:", ini));
  ASSERT_TRUE(WriteString("MAIN", "MODE", "1", ini));
  ASSERT_TRUE(DeleteKey("MAIN", "MODE", ini));
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) beside.push_back(entry.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"Kelrodd.INI"});
  std::vector<std::string> locks;
  for (const auto& entry : std::filesystem::directory_iterator(CurrentHome() + "/locks/profiles"))
    locks.push_back(entry.path().filename());
  ASSERT_EQ(locks.size(), 1u);
  // rfind from position 0 can match only at the start, so this asks whether the lock's name begins
  // with the INI file's name and a hyphen; what follows is left open.
  EXPECT_EQ(locks[0].rfind("Kelrodd.INI-", 0), 0u) << locks[0];
}

TEST(Profile, RewriteKeepsOtherLinesAndOrder) {
  WriteText(Ini(),
            "; settings of the Kelrodd driver\n"
            "[MAIN]\n"
            "PORT = COM1:\n"
            "; the rate\n"
            "BAUDRATE=9600w\n"
            "\n"
            "[Translation]\n"
            "Language=English\n");
  // The line "PORT = COM1:" is written anew as a whole: the key keeps the file's spelling, not the
  // "Port" of the call, the spaces around "=" go, and the line now ends CR LF.
  ASSERT_TRUE(WriteString("Main", "Port", "COM3:", Ini()));
  // MODE joins [MAIN] directly below BAUDRATE, so the blank line still stands between the two
  // sections.
  ASSERT_TRUE(WriteString("MAIN", "MODE", "0", Ini()));
  ASSERT_TRUE(WriteString("Translation", "Editor", "0", Ini()));
  EXPECT_EQ(ReadText(Ini()),
            "; settings of the Kelrodd driver\n"
            "[MAIN]\n"
            "PORT=COM3:\r\n"
            "; the rate\n"
            "BAUDRATE=9600w\n"
            "MODE=0\r\n"
            "\n"
            "[Translation]\n"
            "Language=English\n"
            "Editor=0\r\n");
  ASSERT_TRUE(DeleteKey("MAIN", "baudrate", Ini()));
  // Deleting a section takes its header and its keys, including the Editor line just added. The
  // blank line above the header belongs to [MAIN] and stays.
  ASSERT_TRUE(DeleteSection("translation", Ini()));
  // Deleting a key that is not there counts as success and changes nothing.
  ASSERT_TRUE(DeleteKey("MAIN", "missing", Ini()));
  EXPECT_EQ(ReadText(Ini()), "; settings of the Kelrodd driver\n[MAIN]\nPORT=COM3:\r\n; the rate\nMODE=0\r\n\n");
}

// The inode number tells whether the file was replaced. Values are compared as a reader would see
// them, without outer spaces and with names matched in any case, so writing " 7" over "MODE= 7" or
// "7 " over "MODE=7" must leave the file alone.
TEST(Profile, UnchangedValueLeavesTheFileAlone) {
  // A write of the value the file already gives back does not replace the
  // file; any other value does.
  struct Case {
    const char* stored;  // the key's line in the file
    const char* section;
    const char* key;
    const char* value;
    bool replaced;
  } cases[] = {
      {"MODE=0", "MAIN", "MODE", "0", false},
      {"MODE=0", "main", "mode", "0", false},
      {"MODE = 0 ", "MAIN", "MODE", "0", false},
      {"MODE= 7", "MAIN", "MODE", " 7", false},
      {"MODE=7", "MAIN", "MODE", "7 ", false},
      {"MODE=0", "MAIN", "MODE", "1", true},
      {"MODE=0", "MAIN", "OTHER", "0", true},
      {"MODE=", "MAIN", "MODE", "", false},
      {"MODE", "MAIN", "MODE", "", true},  // a key without "=" has no value yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored << " <- " << c.key << "=" << c.value);
    WriteText(Ini(), std::string("[MAIN]\r\n") + c.stored + "\r\n");
    struct stat before, after;
    ASSERT_EQ(stat(Ini().c_str(), &before), 0);
    ASSERT_TRUE(WriteString(c.section, c.key, c.value, Ini()));
    ASSERT_EQ(stat(Ini().c_str(), &after), 0);
    EXPECT_EQ(before.st_ino != after.st_ino, c.replaced);
    // Read back without the spaces around it.
    const std::string v = c.value;
    // Trims spaces by hand to get the expected value: for " 7" first and last are both 1, which
    // gives one character, "7". A text without any other character has no first position and
    // becomes empty.
    const std::size_t first = v.find_first_not_of(' ');
    const std::string value = first == std::string::npos ? "" : v.substr(first, v.find_last_not_of(' ') + 1 - first);
    // The default "?" tells a missing key from an empty one: after "" is written over the bare
    // line MODE, the answer must be "" and not "?".
    EXPECT_EQ(GetString(c.section, c.key, "?", Ini()), value);
  }
}

// WriteStrings must give the same bytes as one WriteString per pair, in the same order. The list
// names one key twice, as t_370 and T_370; since case does not count, the later 53.00 replaces
// 51.00.
TEST(Profile, SeveralKeysInOneChange) {
  const std::string start = "; kept\r\n[TILES]\nT_360=1.0\r\n\r\n[OTHER]\r\nX=1\r\n";
  const std::vector<std::pair<std::string, std::string>> values = {
      {"T_360", "50.00"}, {"t_370", "51.00"}, {"T_380", "52.00"}, {"T_370", "53.00"}};
  // The same bytes as one write per key.
  const std::string perKey = CurrentHome() + "/PerKey.INI";
  WriteText(perKey, start);
  for (const auto& [key, value] : values) ASSERT_TRUE(WriteString("tiles", key, value, perKey));
  WriteText(Ini(), start);
  struct stat before, after;
  ASSERT_EQ(stat(Ini().c_str(), &before), 0);
  ASSERT_TRUE(WriteStrings("tiles", values, Ini()));
  EXPECT_EQ(ReadText(Ini()), ReadText(perKey));
  EXPECT_EQ(GetString("TILES", "T_370", "?", Ini()), "53.00");
  // Written again unchanged: the file stays as it is.
  ASSERT_EQ(stat(Ini().c_str(), &before), 0);
  // The list still carries 51.00 for t_370 while the file holds 53.00, yet the file must not be
  // replaced. What counts is the result after all pairs, not whether a single pair differs on the
  // way.
  ASSERT_TRUE(WriteStrings("TILES", values, Ini()));
  ASSERT_EQ(stat(Ini().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  // A new file and section; nothing to write leaves no file.
  const std::string fresh = CurrentHome() + "/Fresh.INI";
  ASSERT_TRUE(WriteStrings("NEW", {{"A", "1"}, {"B", "2"}}, fresh));
  EXPECT_EQ(ReadText(fresh), "[NEW]\r\nA=1\r\nB=2\r\n");
  const std::string none = CurrentHome() + "/None.INI";
  // An empty list is a success that creates neither a file nor a section.
  EXPECT_TRUE(WriteStrings("NEW", {}, none));
  EXPECT_FALSE(std::filesystem::exists(none));
}

// Each refused list opens with a valid pair, so a writer that stored pairs as it went would leave
// A=1 behind; the file must still say A=0. The second pair breaks a rule: a line break in the
// value, "=" in the key, or an empty key.
TEST(Profile, SeveralKeysAreWrittenAllOrNone) {
  const std::vector<std::vector<std::pair<std::string, std::string>>> refused = {
      {{"A", "1"}, {"B", "2\r\n[EVIL]"}},
      {{"A", "1"}, {"B=C", "2"}},
      {{"A", "1"}, {"", "2"}},
  };
  WriteText(Ini(), "[MAIN]\r\nA=0\r\n");
  for (const auto& values : refused) {
    EXPECT_FALSE(WriteStrings("MAIN", values, Ini()));
    EXPECT_FALSE(LastProfileError().empty());
    EXPECT_EQ(ReadText(Ini()), "[MAIN]\r\nA=0\r\n");
  }
  // A "]" inside the section name would end the header early, so the name is refused although the
  // pair is valid.
  EXPECT_FALSE(WriteStrings("MA]IN", {{"A", "1"}}, Ini()));
  EXPECT_FALSE(WriteStrings("MAIN", {{"A", "1"}}, CurrentHome()));  // a folder
  EXPECT_EQ(ReadText(Ini()), "[MAIN]\r\nA=0\r\n");
}

TEST(Profile, FileThatCannotBeWrittenGivesFalse) {
  // A plain file that one case below uses as if it were a folder, so that the path cannot be
  // opened.
  WriteText(CurrentHome() + "/plain", "x");
  struct Case {
    std::string file, section, key, value;
  } cases[] = {
      {CurrentHome() + "/no/such/folder/x.ini", "MAIN", "PORT", "COM1:"},
      {CurrentHome() + "/plain/x.ini", "MAIN", "PORT", "COM1:"},
      {CurrentHome(), "MAIN", "PORT", "COM1:"},  // a folder
      {"", "MAIN", "PORT", "COM1:"},
      {Ini(), "MAIN", "PORT", "COM1:\r\n[EVIL]"},
      {Ini(), "MAIN", "A=B", "1"},
      {Ini(), "MA]IN", "PORT", "1"},
      {Ini(), "", "PORT", "1"},
      {Ini(), "MAIN", "", "1"},
  };
  // The cases fail for two kinds of reason: the path cannot take a file (missing folder, a file in
  // place of a folder, a folder itself, an empty name), or the section, key or value would break
  // the file's line structure. Either way the call gives false and an error text is there to read.
  for (const Case& c : cases) {
    EXPECT_FALSE(WriteString(c.section, c.key, c.value, c.file)) << c.file << " " << c.key;
    EXPECT_FALSE(LastProfileError().empty());
  }
  // The five cases with a refused section, key or value name this file, and none of them may
  // create it.
  EXPECT_FALSE(std::filesystem::exists(Ini()));
  // Reading is more lenient than writing: a path whose folders do not exist just gives the
  // default.
  EXPECT_EQ(GetInt("MAIN", "PORT", 3, CurrentHome() + "/no/such/folder/x.ini"), 3u);
}

// A name without a folder resolves to drive_c/WINDOWS in the home. Lookup ignores case but returns
// the spelling on disk, so "kelrodd.ini" resolves to the Kelrodd.INI written first and no second
// file appears.
TEST(Profile, BareNameLivesInSystemFolderAndIsFoundWithoutCase) {
  ASSERT_TRUE(WriteString("MAIN", "PORT", "COM4:", "Kelrodd.INI"));
  const std::string system = CurrentHome() + "/drive_c/WINDOWS/";
  EXPECT_EQ(ReadText(system + "Kelrodd.INI"), "[MAIN]\r\nPORT=COM4:\r\n");
  EXPECT_EQ(GetString("MAIN", "PORT", "", "KELRODD.ini"), "COM4:");
  EXPECT_EQ(ProfileFile("kelrodd.ini"), system + "Kelrodd.INI");
  // Drive paths map into the home folder.
  std::filesystem::create_directories(CurrentHome() + "/drive_c/Hubrix");
  // Written through the drive path and read through the host path in another case, which shows
  // that both reach the same file. The folder is made beforehand, since a write into a missing
  // folder fails.
  ASSERT_TRUE(WriteString("MAIN", "MODE", "2", "C:\\Hubrix\\Kelrodd.INI"));
  EXPECT_EQ(GetInt("MAIN", "MODE", 0, CurrentHome() + "/drive_c/Hubrix/kelrodd.ini"), 2u);
}

// Four threads add 30 keys each to one file. A write that worked from an old copy of the file
// would drop another thread's key, so all 120 different keys must be there at the end.
TEST(Profile, ThreadsOfOneProcessLoseNoChange) {
  constexpr int kThreads = 4, kEach = 30;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i)
        WriteString("MAIN", "t" + std::to_string(t) + "_" + std::to_string(i), std::to_string(i), Ini());
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(KeyNames("MAIN", Ini()).size(), static_cast<std::size_t>(kThreads * kEach));
  for (int t = 0; t < kThreads; ++t) {
    // A missing key would read as the default -1, 4294967295 as unsigned, which equals no i; with
    // 0 as default a lost first key would go unnoticed.
    for (int i = 0; i < kEach; ++i)
      EXPECT_EQ(GetInt("MAIN", "t" + std::to_string(t) + "_" + std::to_string(i), -1, Ini()), static_cast<unsigned>(i));
  }
}

// A module's profile name starts as the module's own name, and pushed names stack on top of it.
// The App functions use whichever name is current, so each push or pop changes the file they work
// on.
TEST(Profile, ModuleProfileNameDefaultsSetPushAndPop) {
  plat::HMODULE self = &plat::ThisModule();
  const std::string own = plat::ThisModule().name;
  const std::string system = CurrentHome() + "/drive_c/WINDOWS/";
  EXPECT_EQ(ModuleProfileName(self), own);
  EXPECT_EQ(ModuleProfileFile(self), system + own);
  // With nothing pushed there is nothing to take off: pop gives false and the default name stays.
  EXPECT_FALSE(PopModuleProfileName(self));

  std::filesystem::create_directories(CurrentHome() + "/drive_c/Drivers");
  PushModuleProfileName(self, "C:\\Drivers\\Kelrodd.INI");
  EXPECT_EQ(ModuleProfileFile(self), CurrentHome() + "/drive_c/Drivers/Kelrodd.INI");
  ASSERT_TRUE(WriteAppInt("MAIN", "MODE", 2));
  ASSERT_TRUE(WriteAppString("MAIN", "PORT", "COM2:"));
  EXPECT_EQ(GetAppInt("main", "mode", 0), 2u);
  EXPECT_EQ(GetAppString("MAIN", "PORT", ""), "COM2:");
  // Reading by explicit path shows that the App writes really went to the pushed file.
  EXPECT_EQ(GetInt("MAIN", "MODE", 0, "C:\\Drivers\\Kelrodd.INI"), 2u);

  PushModuleProfileName(self, "Other.INI");
  EXPECT_EQ(ModuleProfileFile(self), system + "Other.INI");
  // Other.INI has no MODE, so the default 9 shows that the 2 stored under the first pushed name is
  // out of view while the second is on top.
  EXPECT_EQ(GetAppInt("MAIN", "MODE", 9), 9u);
  EXPECT_TRUE(PopModuleProfileName(self));
  EXPECT_EQ(ModuleProfileName(self), "C:\\Drivers\\Kelrodd.INI");
  EXPECT_TRUE(PopModuleProfileName(self));
  EXPECT_EQ(ModuleProfileName(self), own);
  EXPECT_FALSE(PopModuleProfileName(self));

  SetModuleProfileName(self, "Set.INI");
  EXPECT_EQ(ModuleProfileName(self), "Set.INI");
  // The name belongs to the module and would outlast this test. It is put back so that a later
  // test in the same process, such as the next one, finds the bare default again.
  SetModuleProfileName(self, own);
}

TEST(Profile, AppWriteToABareModuleNameCreatesTheSystemFolder) {
  // A fresh home has no system folder yet: the module's bare profile name
  // resolves to a path in it, and the first write makes it.
  ASSERT_FALSE(std::filesystem::exists(CurrentHome() + "/drive_c/WINDOWS"));
  ASSERT_TRUE(WriteAppInt("MAIN", "MODE", 3));
  EXPECT_EQ(GetAppInt("MAIN", "MODE", 0), 3u);
  // Asks for the resolved path rather than a fixed one, so the check follows the module's name
  // whatever the test program is called.
  EXPECT_TRUE(std::filesystem::exists(ModuleProfileFile(&plat::ThisModule())));
}

}  // namespace
