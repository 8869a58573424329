#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "FileText.h"
#include "TestHome.h"
#include "plat/profile.h"

namespace {

using namespace plat::profile;
using hubrix::test::CurrentHome;
using hubrix::test::ReadText;
using hubrix::test::WriteText;

std::string Ini() { return CurrentHome() + "/Kelrodd.INI"; }

TEST(Profile, ReadRules) {
  struct Case {
    const char* file;  // nullptr: no file at all
    const char* section;
    const char* key;
    std::string text;  // GetString with default "dflt"
    unsigned number;   // GetInt with default 7
  } cases[] = {
      {"[MAIN]\r\nBAUDRATE=9600w\r\n", "MAIN", "BAUDRATE", "9600w", 9600},
      {"[Main]\r\nbaudrate=9600\r\n", "MAIN", "BAUDRATE", "9600", 9600},
      {"[MAIN]\r\nBAUDRATE=9600\r\n", "main", "BaudRate", "9600", 9600},
      {"[MAIN]\r\nBAUDRATE=70000\r\n", "MAIN", "BAUDRATE", "70000", 70000},
      {"[MAIN]\r\nX=-12\r\n", "MAIN", "X", "-12", static_cast<unsigned>(-12)},
      {"[MAIN]\r\nX=+5x\r\n", "MAIN", "X", "+5x", 5},
      {"[MAIN]\r\nX=w9600\r\n", "MAIN", "X", "w9600", 7},
      {"[MAIN]\r\nX=\r\n", "MAIN", "X", "", 7},
      {"[MAIN]\r\nPORT=\"COM1:\"\r\n", "MAIN", "PORT", "COM1:", 7},
      {"[MAIN]\r\nPORT='COM1:'\r\n", "MAIN", "PORT", "COM1:", 7},
      {"[MAIN]\r\nPORT=\"\"COM1:\"\"\r\n", "MAIN", "PORT", "\"COM1:\"", 7},
      {"[MAIN]\r\nPORT=\"COM1:\r\n", "MAIN", "PORT", "\"COM1:", 7},
      {"[MAIN]\r\nPORT=\"12\"\r\n", "MAIN", "PORT", "12", 12},
      {"[MAIN]\nPORT=COM2:\nMODE=1\n", "MAIN", "MODE", "1", 1},
      {"[MAIN]\rX=1\n", "MAIN", "X", "dflt", 7},  // a lone CR ends no line
      {"[MAIN]\r\nMODE=3", "MAIN", "MODE", "3", 3},
      {"  [ MAIN ]  \r\n  MODE  =  4  \r\n", "MAIN", "MODE", "4", 4},
      {"MODE=5\r\n[MAIN]\r\n", "MAIN", "MODE", "dflt", 7},
      {"[MAIN]\r\n;MODE=6\r\n", "MAIN", "MODE", "dflt", 7},
      {"[MAIN]\r\nMODE\r\n", "MAIN", "MODE", "dflt", 7},
      {"[MAIN]\r\nMODE=1\r\n[OTHER]\r\nY=2\r\n", "OTHER", "MODE", "dflt", 7},
      {"[MAIN]\r\nMODE=1\r\n", "CALIBRATION", "MODE", "dflt", 7},
      {"", "MAIN", "MODE", "dflt", 7},
      {nullptr, "MAIN", "MODE", "dflt", 7},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(Ini());
    if (c.file != nullptr) WriteText(Ini(), c.file);
    const std::string label = c.file != nullptr ? c.file : "(no file)";
    EXPECT_EQ(GetString(c.section, c.key, "dflt", Ini()), c.text) << label;
    EXPECT_EQ(GetInt(c.section, c.key, 7, Ini()), c.number) << label;
  }
  // A 16-bit reader keeps the low 16 bits of what GetInt returns.
  WriteText(Ini(), "[MAIN]\r\nBAUDRATE=70000\r\n");
  EXPECT_EQ(static_cast<std::uint16_t>(GetInt("MAIN", "BAUDRATE", 9600, Ini())), 70000 - 65536);
}

TEST(Profile, StringIntoCallerBufferIsCut) {
  WriteText(Ini(), "[MAIN]\r\nPORT=COM12:\r\n");
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(GetString("MAIN", "PORT", "COM1:", buf, 4, Ini()), 3u);
  EXPECT_STREQ(buf, "COM");
  EXPECT_EQ(buf[4], 'x');
  EXPECT_EQ(GetString("MAIN", "PORT", "COM1:", buf, sizeof buf, Ini()), 6u);
  EXPECT_STREQ(buf, "COM12:");
  EXPECT_EQ(GetString("MAIN", "NONE", nullptr, buf, sizeof buf, Ini()), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(GetString("MAIN", "PORT", "x", buf, 0, Ini()), 0u);
}

TEST(Profile, WriteCreatesFileAndSectionWithCrLf) {
  ASSERT_TRUE(WriteString("MAIN", "PORT", "COM1:", Ini()));
  ASSERT_TRUE(WriteString("MAIN", "BAUDRATE", "9600w", Ini()));
  ASSERT_TRUE(WriteString("CALIBRATION", "HOURS", "8", Ini()));
  ASSERT_TRUE(WriteString("main", "port", "COM2:", Ini()));
  EXPECT_EQ(ReadText(Ini()),
            "[MAIN]\r\nPORT=COM2:\r\nBAUDRATE=9600w\r\n\r\n[CALIBRATION]\r\nHOURS=8\r\n");
  EXPECT_EQ(SectionNames(Ini()), (std::vector<std::string>{"MAIN", "CALIBRATION"}));
  EXPECT_EQ(KeyNames("Main", Ini()), (std::vector<std::string>{"PORT", "BAUDRATE"}));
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
  ASSERT_TRUE(WriteString("Main", "Port", "COM3:", Ini()));
  ASSERT_TRUE(WriteString("MAIN", "MODE", "0", Ini()));
  ASSERT_TRUE(WriteString("Translation", "Editor", "0", Ini()));
  EXPECT_EQ(ReadText(Ini()),
            "; settings of the Kelrodd driver\r\n"
            "[MAIN]\r\n"
            "PORT=COM3:\r\n"
            "; the rate\r\n"
            "BAUDRATE=9600w\r\n"
            "MODE=0\r\n"
            "\r\n"
            "[Translation]\r\n"
            "Language=English\r\n"
            "Editor=0\r\n");
  ASSERT_TRUE(DeleteKey("MAIN", "baudrate", Ini()));
  ASSERT_TRUE(DeleteSection("translation", Ini()));
  ASSERT_TRUE(DeleteKey("MAIN", "missing", Ini()));
  EXPECT_EQ(ReadText(Ini()), "; settings of the Kelrodd driver\r\n[MAIN]\r\nPORT=COM3:\r\n; the rate\r\nMODE=0\r\n\r\n");
}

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
    const std::size_t first = v.find_first_not_of(' ');
    const std::string value = first == std::string::npos ? "" : v.substr(first, v.find_last_not_of(' ') + 1 - first);
    EXPECT_EQ(GetString(c.section, c.key, "?", Ini()), value);
  }
}

TEST(Profile, FileThatCannotBeWrittenGivesFalse) {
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
  for (const Case& c : cases) {
    EXPECT_FALSE(WriteString(c.section, c.key, c.value, c.file)) << c.file << " " << c.key;
    EXPECT_FALSE(LastProfileError().empty());
  }
  EXPECT_FALSE(std::filesystem::exists(Ini()));
  EXPECT_EQ(GetInt("MAIN", "PORT", 3, CurrentHome() + "/no/such/folder/x.ini"), 3u);
}

TEST(Profile, BareNameLivesInSystemFolderAndIsFoundWithoutCase) {
  ASSERT_TRUE(WriteString("MAIN", "PORT", "COM4:", "Kelrodd.INI"));
  const std::string system = CurrentHome() + "/drive_c/WINDOWS/";
  EXPECT_EQ(ReadText(system + "Kelrodd.INI"), "[MAIN]\r\nPORT=COM4:\r\n");
  EXPECT_EQ(GetString("MAIN", "PORT", "", "KELRODD.ini"), "COM4:");
  EXPECT_EQ(ProfileFile("kelrodd.ini"), system + "Kelrodd.INI");
  // Drive paths map into the home folder.
  std::filesystem::create_directories(CurrentHome() + "/drive_c/Hubrix");
  ASSERT_TRUE(WriteString("MAIN", "MODE", "2", "C:\\Hubrix\\Kelrodd.INI"));
  EXPECT_EQ(GetInt("MAIN", "MODE", 0, CurrentHome() + "/drive_c/Hubrix/kelrodd.ini"), 2u);
}

TEST(Profile, ThreadsOfOneProcessLoseNoChange) {
  constexpr int kThreads = 4, kEach = 30;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i)
        WriteString("MAIN", "t" + std::to_string(t) + "_" + std::to_string(i), std::to_string(i), Ini());
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(KeyNames("MAIN", Ini()).size(), static_cast<std::size_t>(kThreads * kEach));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i)
      EXPECT_EQ(GetInt("MAIN", "t" + std::to_string(t) + "_" + std::to_string(i), -1, Ini()), static_cast<unsigned>(i));
  }
}

TEST(Profile, ModuleProfileNameDefaultsSetPushAndPop) {
  plat::HMODULE self = &plat::ThisModule();
  const std::string own = plat::ThisModule().name;
  const std::string system = CurrentHome() + "/drive_c/WINDOWS/";
  EXPECT_EQ(ModuleProfileName(self), own);
  EXPECT_EQ(ModuleProfileFile(self), system + own);
  EXPECT_FALSE(PopModuleProfileName(self));

  std::filesystem::create_directories(CurrentHome() + "/drive_c/Drivers");
  PushModuleProfileName(self, "C:\\Drivers\\Kelrodd.INI");
  EXPECT_EQ(ModuleProfileFile(self), CurrentHome() + "/drive_c/Drivers/Kelrodd.INI");
  ASSERT_TRUE(WriteAppInt("MAIN", "MODE", 2));
  ASSERT_TRUE(WriteAppString("MAIN", "PORT", "COM2:"));
  EXPECT_EQ(GetAppInt("main", "mode", 0), 2u);
  EXPECT_EQ(GetAppString("MAIN", "PORT", ""), "COM2:");
  EXPECT_EQ(GetInt("MAIN", "MODE", 0, "C:\\Drivers\\Kelrodd.INI"), 2u);

  PushModuleProfileName(self, "Other.INI");
  EXPECT_EQ(ModuleProfileFile(self), system + "Other.INI");
  EXPECT_EQ(GetAppInt("MAIN", "MODE", 9), 9u);
  EXPECT_TRUE(PopModuleProfileName(self));
  EXPECT_EQ(ModuleProfileName(self), "C:\\Drivers\\Kelrodd.INI");
  EXPECT_TRUE(PopModuleProfileName(self));
  EXPECT_EQ(ModuleProfileName(self), own);
  EXPECT_FALSE(PopModuleProfileName(self));

  SetModuleProfileName(self, "Set.INI");
  EXPECT_EQ(ModuleProfileName(self), "Set.INI");
  SetModuleProfileName(self, own);
}

TEST(Profile, AppWriteToABareModuleNameCreatesTheSystemFolder) {
  // A fresh home has no system folder yet: the module's bare profile name
  // resolves to a path in it, and the first write makes it.
  ASSERT_FALSE(std::filesystem::exists(CurrentHome() + "/drive_c/WINDOWS"));
  ASSERT_TRUE(WriteAppInt("MAIN", "MODE", 3));
  EXPECT_EQ(GetAppInt("MAIN", "MODE", 0), 3u);
  EXPECT_TRUE(std::filesystem::exists(ModuleProfileFile(&plat::ThisModule())));
}

}  // namespace
