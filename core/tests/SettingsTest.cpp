// The settings store and the application object: the INI next to the
// driver module, loading and storing the `MAIN` keys, the registry values.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <plat/home.h>
#include <plat/module.h>
#include <plat/profile.h>
#include <plat/registry.h>

#include "TestHome.h"
#include "TestInstrument.h"
#include "exports/InstrumentDescriptor.h"
#include "settings/DriverApp.h"
#include "settings/SettingsSection.h"

namespace fs = std::filesystem;
namespace prof = plat::profile;
using hubrix::test::CurrentHome;

namespace {

TEST(ExtractDirectory, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Program Files\\Hubrix\\Kelrodd.dll", "C:\\Program Files\\Hubrix"},
      {"C:\\Kelrodd.dll", "C:\\"},
      {"C:Kelrodd.dll", "C:\\"},
      {"/opt/hubrix/drivers/Kelrodd/Kelrodd.so", "/opt/hubrix/drivers/Kelrodd"},
      {"/Kelrodd.so", "/"},
      {"Kelrodd.dll", "Kelrodd.dll"},
  };
  for (const auto& [path, dir] : cases) EXPECT_EQ(ExtractDirectory(path), dir) << path;
}

// CSettingsSection on an INI of the test's own.
class SettingsSection : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_ = CurrentHome() + "/Section.INI";
    prof::SetModuleProfileName(&plat::ThisModule(), ini_);
  }
  void TearDown() override { prof::SetModuleProfileName(&plat::ThisModule(), plat::ThisModule().name); }
  std::string Get(const char* key) { return prof::GetString("MAIN", key, "<missing>", ini_); }
  void Put(const char* key, const char* value) { prof::WriteString("MAIN", key, value, ini_); }
  std::string ini_;
};

TEST_F(SettingsSection, ShortKeepsTheLowSixteenBits) {
  struct Case {
    const char* text;  // null: key missing
    int before, after;
    const char* written;
  };
  const Case cases[] = {
      {nullptr, 9600, 9600, "9600"},   {"19200w", 9600, 19200, "19200"},
      {"70000", 9600, 4464, "4464"},   {"65535", 0, 65535, "65535"},
      {"abc", 4800, 0, "0"},  // there but no number: 0, as the system reads it
  };
  for (const Case& c : cases) {
    prof::DeleteKey("MAIN", "BAUDRATE", ini_);
    if (c.text != nullptr) Put("BAUDRATE", c.text);
    CSettingsSection main("MAIN");
    int value = c.before;
    main.ExchangeShort("BAUDRATE", value, false);
    EXPECT_EQ(value, c.after) << (c.text ? c.text : "missing");
    EXPECT_EQ(Get("BAUDRATE"), c.written);
  }
}

TEST_F(SettingsSection, DoublesAndTexts) {
  CSettingsSection main("MAIN");
  double d = 1.5;
  main.ExchangeDouble("D", d, false);
  EXPECT_EQ(Get("D"), "1.50");  // the default format "%3.2f"
  Put("D", "-1868.322xyz");
  main.SetNumberFormat("%.4f");
  main.ExchangeDouble("D", d, false);
  EXPECT_DOUBLE_EQ(d, -1868.322);
  EXPECT_EQ(Get("D"), "-1868.3220");
  Put("D", "none");
  main.ExchangeDouble("D", d, false);
  EXPECT_EQ(d, 0.0);

  // A text field refuses a text that does not fit, keeps its value and
  // leaves the file's text alone.
  char port[6] = "COM1:";
  Put("PORT", "COM10:");
  EXPECT_EQ(main.ExchangeString("PORT", port, false), 0);
  EXPECT_STREQ(port, "COM1:");
  EXPECT_EQ(Get("PORT"), "COM10:");
  Put("PORT", "COM7");
  main.ExchangeString("PORT", port, false);
  EXPECT_STREQ(port, "COM7");
}

TEST_F(SettingsSection, PushAndPopTheProfileFile) {
  const std::string other = CurrentHome() + "/Other.INI";
  CSettingsSection main("MAIN");
  main.PushProfileFile(other.c_str());
  int v = 5;
  main.ExchangeInt("X", v, true);
  main.PopProfileFile();
  main.ExchangeInt("Y", v, true);
  EXPECT_EQ(prof::GetString("MAIN", "X", "", other), "5");
  EXPECT_EQ(Get("Y"), "5");
  EXPECT_EQ(Get("X"), "<missing>");
}

TEST_F(SettingsSection, CollectedWritesGoIntoTheFileTogether) {
  const std::string other = CurrentHome() + "/Other.INI";
  {
    CSettingsSection main("MAIN");
    main.CollectWrites();
    int a = 1, b = 2;
    main.ExchangeInt("A", a, true);
    main.ExchangeInt("B", b, true);
    EXPECT_EQ(Get("A"), "<missing>");  // not yet written
    // A collected key read again is written first.
    Put("C", "3");
    int readBack = 0;
    main.ExchangeInt("A", readBack, false);
    EXPECT_EQ(readBack, 1);
    EXPECT_EQ(Get("B"), "2");
    // Another file: what was collected for this one is written first.
    std::string text = "x";
    main.ExchangeString("T", text, true);
    main.PushProfileFile(other.c_str());
    main.ExchangeString("T", text, true);
    main.PopProfileFile();
    EXPECT_EQ(Get("T"), "x");
    EXPECT_EQ(prof::GetString("MAIN", "T", "<missing>", other), "<missing>");
    double d = 2.5;
    main.ExchangeDouble("D", d, true);
  }
  // The end of the section object writes the rest, each to its own file.
  EXPECT_EQ(prof::GetString("MAIN", "T", "<missing>", other), "x");
  EXPECT_EQ(Get("D"), "2.50");
  EXPECT_EQ(Get("A"), "1");
  EXPECT_EQ(Get("C"), "3");
}

// The Ganz-Griesser parameters live in the INI only for sphere geometry.
TEST_F(SettingsSection, GanzGriesserParameters) {
  CDriverApp app(kTestModel);
  GanzGriesserParameters gg{};
  CDriverApp::SetDefaultGanzGriesserParameters(gg);
  EXPECT_DOUBLE_EQ(gg.p, -1868.322);
  stComm.nGeometry = 2;
  EXPECT_EQ(app.ExchangeGanzGriesserParameters(true, gg), 0);
  EXPECT_EQ(Get("PHI"), "<missing>");
  stComm.nGeometry = 1;
  EXPECT_EQ(app.ExchangeGanzGriesserParameters(true, gg), 0);
  const std::pair<const char*, const char*> keys[] = {
      {"PHI", "15.0000"}, {"D", "0.0008"},     {"Bandwidth", "1.0000"},
      {"P", "-1868.3220"}, {"Q", "-3695.6900"}, {"C", "1809.4410"},
      {"m", "-1001.2230"}, {"n", "748.3660"},   {"k", "68.2610"},
  };
  for (const auto& [key, value] : keys) EXPECT_EQ(Get(key), value) << key;
  Put("PHI", "20.5");
  EXPECT_EQ(app.ExchangeGanzGriesserParameters(false, gg), 0);
  EXPECT_DOUBLE_EQ(gg.phi, 20.5);
  EXPECT_EQ(Get("PHI"), "20.5000");
  stComm.nGeometry = 0;
}

// The test instrument module, loaded from a copy inside the test's home.
class DriverModule : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = CurrentHome() + "/drivers/" + kTestModel;
    fs::create_directories(dir_);
    path_ = dir_ + "/" + kTestModel + ".so";
    fs::copy_file(CORE_TEST_MODULE, path_);
    ini_ = dir_ + "/" + kTestModel + ".INI";
  }
  void TearDown() override { Unload(); }
  void Load() {
    module_ = plat::LoadModule(path_);
    ASSERT_NE(module_, nullptr) << plat::LastModuleError();
    auto descriptor = plat::FindExportAs<InstrumentDescriptor* (*)()>(module_, "CoreTest_Descriptor");
    ASSERT_NE(descriptor, nullptr);
    comm_ = descriptor();
  }
  void Unload() {
    if (module_ != nullptr) plat::FreeModule(module_);
    module_ = nullptr;
    comm_ = nullptr;
  }
  std::string Get(const char* key) { return prof::GetString("MAIN", key, "<missing>", ini_); }
  void Put(const char* key, const char* value) { prof::WriteString("MAIN", key, value, ini_); }

  std::string dir_, path_, ini_;
  plat::HMODULE module_ = nullptr;
  InstrumentDescriptor* comm_ = nullptr;
};

TEST_F(DriverModule, MissingIniIsCreatedWithEveryMainKey) {
  ASSERT_FALSE(fs::exists(ini_));
  Load();
  EXPECT_TRUE(fs::exists(ini_));
  const std::pair<const char*, const char*> keys[] = {
      {"PORT", "COM1:"}, {"BAUDRATE", "9600"}, {"PARITY", "N"},         {"BYTESIZE", "8"},
      {"STOPBITS", "1"}, {"EMULATION_MODE", "0"}, {"MODE", "0"}, {"HOLD_PORT_OPEN", "1"},
  };
  for (const auto& [key, value] : keys) EXPECT_EQ(Get(key), value) << key;
  EXPECT_STREQ(comm_->szEmulationName, kTestModel);
  EXPECT_EQ(comm_->nAngleCount, 4);
  EXPECT_EQ(comm_->bHoldPortOpen, 1);
}

TEST_F(DriverModule, IniValuesReplaceTheDefaults) {
  struct Case {
    const char* key;
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {"PORT", "COM3", "COM3"},       {"BAUDRATE", "19200w", "19200"},
      {"PARITY", "o", "O"},           {"BYTESIZE", "9", "8"},
      {"STOPBITS", "1.5", "1.5"},     {"EMULATION_MODE", "1", "1"},
      {"MODE", "2", "2"},             {"HOLD_PORT_OPEN", "0", "0"},
  };
  for (const Case& c : cases) Put(c.key, c.text);
  Load();
  EXPECT_STREQ(comm_->szPort, "COM3");
  EXPECT_EQ(comm_->nBaudRate, 19200);
  EXPECT_EQ(comm_->byParity, 1);
  EXPECT_EQ(comm_->byByteSize, 8);
  EXPECT_EQ(comm_->byStopBits, 1);
  EXPECT_EQ(comm_->bEmulationMode, 1);
  EXPECT_EQ(comm_->nMode, 2);
  EXPECT_EQ(comm_->bHoldPortOpen, 0);
  for (const Case& c : cases) EXPECT_EQ(Get(c.key), c.written) << c.key;
}

TEST_F(DriverModule, OutOfRangeTextsAtLoad) {
  Put("BAUDRATE", "70000");
  Put("PORT", "/dev/ttyUSB0");  // longer than the 5 characters szPort holds
  Put("PARITY", "E");
  Load();
  EXPECT_EQ(comm_->nBaudRate, 70000);  // the state block holds it whole
  // Refused without a default in its place: no port, and the file keeps the text.
  EXPECT_STREQ(comm_->szPort, "");
  EXPECT_EQ(Get("PORT"), "/dev/ttyUSB0");
  EXPECT_EQ(comm_->byParity, 2);
  Unload();
  EXPECT_EQ(Get("PORT"), "/dev/ttyUSB0");
}

// The port setter's side refuses a name longer than szPort holds, in the
// state block and in the INI alike.
TEST_F(DriverModule, PortSetterRefusesLongNames) {
  Load();
  auto setPort = plat::FindExportAs<int (*)(const char*)>(module_, "CoreTest_SetPort");
  ASSERT_NE(setPort, nullptr);
  struct Case {
    const char* name;
    int result;
    const char* port;
  };
  const Case cases[] = {{"COM2", 0, "COM2"}, {"COM10:", 1, "COM2"}, {"/dev/ttyUSB0", 1, "COM2"},
                        {"COM3:", 0, "COM3:"}};
  for (const Case& c : cases) {
    EXPECT_EQ(setPort(c.name), c.result) << c.name;
    EXPECT_STREQ(comm_->szPort, c.port) << c.name;
    EXPECT_EQ(Get("PORT"), c.port) << c.name;
  }
}

TEST_F(DriverModule, UnloadWritesTheCurrentSettings) {
  Load();
  std::strcpy(comm_->szPort, "COM4");
  comm_->nBaudRate = 4800;
  comm_->byParity = 2;
  comm_->byStopBits = 2;
  comm_->byByteSize = 7;
  comm_->bEmulationMode = 1;
  comm_->nMode = 1;
  comm_->bHoldPortOpen = 0;
  Unload();
  const std::pair<const char*, const char*> keys[] = {
      {"PORT", "COM4"}, {"BAUDRATE", "4800"}, {"PARITY", "E"}, {"BYTESIZE", "7"},
      {"STOPBITS", "2"}, {"EMULATION_MODE", "1"}, {"MODE", "1"}, {"HOLD_PORT_OPEN", "0"},
  };
  for (const auto& [key, value] : keys) EXPECT_EQ(Get(key), value) << key;
}

// The start runs once every global of the module is built, whatever file
// or line defines it, and keeps what it sets in them; the end runs before
// any of them is destroyed.  A second load of the loaded module starts
// nothing again.
TEST_F(DriverModule, StartAndEndSeeEveryGlobalOfTheModuleAlive) {
  unsetenv("HUBRIX_TEST_END_NOTE");
  Load();
  auto note = plat::FindExportAs<const char* (*)()>(module_, "CoreTest_StartNote");
  ASSERT_NE(note, nullptr);
  const std::string expected = std::string(kTestModel) + " built, started";
  EXPECT_EQ(note(), expected);
  plat::HMODULE again = plat::LoadModule(path_);
  ASSERT_EQ(again, module_);
  EXPECT_EQ(note(), expected);
  plat::FreeModule(again);
  EXPECT_EQ(getenv("HUBRIX_TEST_END_NOTE"), nullptr);  // still loaded once
  Unload();
  const char* ended = getenv("HUBRIX_TEST_END_NOTE");
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(std::string(ended), expected + ", ended");
  unsetenv("HUBRIX_TEST_END_NOTE");
}

TEST_F(DriverModule, RegistryValuesOnlyIntoAnExistingKey) {
  const std::string key = std::string("Software\\Tavrell\\Spectrophotometers\\") + kTestModel;
  Load();
  Unload();
  EXPECT_FALSE(plat::reg::KeyExists(plat::reg::Root::LocalMachine, key));

  plat::reg::Key k;
  ASSERT_EQ(k.Create(plat::reg::Root::LocalMachine, key), plat::reg::kOk);
  Load();
  std::string id, profiled;
  EXPECT_EQ(k.QueryString("CalventoID", id), plat::reg::kOk);
  EXPECT_EQ(k.QueryString("Profiled", profiled), plat::reg::kOk);
  EXPECT_EQ(id, "0");
  EXPECT_EQ(profiled, "0");
  plat::reg::Value v;
  ASSERT_EQ(k.Query("Profiled", v), plat::reg::kOk);
  EXPECT_EQ(v.type, plat::reg::kSz);
  EXPECT_EQ(v.data.size(), 1u);  // the text without a terminating NUL
}

}  // namespace
