// The later-generation application object, in driver modules loaded and
// unloaded as the manager loads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <plat/module.h>
#include <plat/profile.h>
#include <plat/registry.h>
#include <plat/ui_backend.h>
#include <plat/ui_script.h>

#include "TestHome.h"
#include "exports/InstrumentDescriptorEx.h"
#include "serial/SerialNumberIds.h"

namespace fs = std::filesystem;
namespace prof = plat::profile;

namespace {

// Copies a built module into the given folder under the model's name and loads it from there,
// because a driver takes its INI from the folder its own library lies in. The tests keep it in an
// inner block: leaving the block unloads the module, which runs the driver's store and save, and
// the files are checked after that.
class LoadedLaterDriver {
 public:
  LoadedLaterDriver(const char* built, const std::string& folder, const std::string& model) {
    fs::create_directories(folder);
    path_ = folder + "/" + model + ".so";
    fs::copy_file(built, path_, fs::copy_options::overwrite_existing);
  }
  ~LoadedLaterDriver() { Unload(); }
  bool Load() {
    module_ = plat::LoadModule(path_);
    return module_ != nullptr;
  }
  void Unload() {
    if (module_ != nullptr) plat::FreeModule(module_);
    module_ = nullptr;
  }
  // The reference points into the module's own memory and is dead after Unload.
  InstrumentDescriptorEx& State() {
    return *plat::FindExportAs<InstrumentDescriptorEx* (*)()>(module_, "TestStateBlock")();
  }
  void Call(const char* name) { plat::FindExportAs<void (*)()>(module_, name)(); }
  int IsValidInstrument() { return plat::FindExportAs<int (*)()>(module_, "IsValidInstrument")(); }
  int GetSerialNumber(char* buffer) {
    return plat::FindExportAs<int (*)(char*)>(module_, "GetSerialNumber")(buffer);
  }

 private:
  std::string path_;
  plat::HMODULE module_ = nullptr;
};

// The helpers work on drivers/Norbury under the test home; tests that cover several models point
// folder_ elsewhere before they use them.
class LaterApp : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = hubrix::test::CurrentHome() + "/drivers/Norbury"; }
  std::string Ini(const char* name = "Norbury.INI") const { return folder_ + "/" + name; }
  std::string Get(const char* key, const char* section = "MAIN", const char* file = "Norbury.INI") {
    // The fallback text tells an absent key from one that is present but empty.
    return prof::GetString(section, key, "<missing>", Ini(file));
  }
  void Put(const char* key, const std::string& value, const char* section = "MAIN",
           const char* file = "Norbury.INI") {
    // Put is called before a driver object has made the folder. A failed ASSERT below leaves only
    // this helper, not the calling test.
    fs::create_directories(folder_);
    ASSERT_TRUE(prof::WriteString(section, key, value, Ini(file)));
  }
  std::string FileText(const char* file = "Norbury.INI") {
    // Binary, so that line ends reach the byte comparisons untranslated.
    std::ifstream in(Ini(file), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string folder_;
};

TEST_F(LaterApp, EmptyIniGivesTheDefaultsAndEveryKeyInOrder) {
  LoadedLaterDriver driver(LATER_APP_NORBURY, folder_, "Norbury");
  ASSERT_TRUE(driver.Load());
  const InstrumentDescriptorEx& s = driver.State();
  // Agrees with the range below it: (750 - 360) / 10 + 1 = 40.
  EXPECT_EQ(s.nWavelengthCount, 40);
  EXPECT_EQ(s.nStartingWavelength, 360);
  EXPECT_EQ(s.nEndingWavelength, 750);
  EXPECT_EQ(s.nWavelengthInterval, 10);
  EXPECT_EQ(s.nStartingVisible, 4);
  EXPECT_EQ(s.nVisibleCount, 31);
  EXPECT_EQ(s.nAngleCount, 1);
  EXPECT_EQ(s.nStatusLength, 17);
  EXPECT_EQ(s.nBaudRate, 19200);
  EXPECT_EQ(s.byByteSize, 8);
  EXPECT_EQ(s.byParity, 0);
  EXPECT_EQ(s.byStopBits, 0);
  EXPECT_STREQ(s.szPort, "COM1:");
  EXPECT_STREQ(s.szSerialNumber, "");
  // Every key was written back at once, in the order of the exchanges.
  const std::string text = FileText();
  std::size_t at = 0;
  for (const char* key : {"PORT=COM1:", "BAUDRATE=19200", "PARITY=N", "BYTESIZE=8", "STOPBITS=1", "EMULATION_MODE=0",
                          "CALVENTO_STATE=1", "MODE=0", "HOLD_PORT_OPEN=1", "SERIALNUMBER="}) {
    // Each search starts at the previous match, which proves the order. It also matters for
    // MODE=0: searched from CALVENTO_STATE onwards, it cannot match the tail of the earlier
    // EMULATION_MODE=0.
    const std::size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " in\n" << text;
    at = found;
  }
}

// Checks which key texts reach szSerialNumber: qv1234 is taken as QV1234 and NORVALE1234 as
// Norvale1234, since the prefix follows the model's spelling, while a text without the prefix or
// with path characters leaves the field empty.
TEST_F(LaterApp, SerialNumberKeyIsTakenOnlyWhenValid) {
  struct Case {
    const char* built;
    const char* model;
    const char* key;
    const char* taken;
  };
  const Case cases[] = {
      {LATER_APP_NORBURY, "Norbury", "QV1234", "QV1234"},
      {LATER_APP_NORBURY, "Norbury", "qv1234", "QV1234"},
      {LATER_APP_NORBURY, "Norbury", "1234", ""},
      {LATER_APP_NORBURY, "Norbury", "QV..\\x", ""},
      {LATER_APP_NORBURY, "Norbury", "QV..\\..\\x", ""},
      {LATER_APP_NORBURY, "Norbury", "QV12345678901234567890123456789012", ""},  // over 31 characters
      {LATER_APP_NORVALE, "Norvale", "Norvale1234", "Norvale1234"},
      {LATER_APP_NORVALE, "Norvale", "NORVALE1234", "Norvale1234"},
      {LATER_APP_NORVALE, "Norvale", "QV1234", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.key);
    const std::string file = std::string(c.model) + ".INI";
    folder_ = hubrix::test::CurrentHome() + "/drivers/" + c.model;
    fs::remove_all(folder_);
    Put("SERIALNUMBER", c.key, "MAIN", file.c_str());
    {
      LoadedLaterDriver driver(c.built, folder_, c.model);
      ASSERT_TRUE(driver.Load());
      EXPECT_STREQ(driver.State().szSerialNumber, c.taken);
      // The operator enters a serial number later: it never reaches the key.
      SetBoundedText(driver.State().szSerialNumber, "QV777");
    }
    // Compared with the text as first put into the file: although qv1234 was taken as QV1234, the
    // file still has to read qv1234.
    EXPECT_EQ(Get("SERIALNUMBER", "MAIN", file.c_str()), c.key);
  }
}

TEST_F(LaterApp, PortTextsThatDoNotFitOrAreEmpty) {
  struct Case {
    const char* file;   // PORT in the file
    const char* field;  // szPort after the load
    const char* after;  // PORT after the unload
  };
  const Case cases[] = {
      {"COM7", "COM7", "COM7"},
      {"", "COM1:", "COM1:"},  // an empty text keeps the current one
      {"/dev/serial/by-id/usb-x", "COM1:", "/dev/serial/by-id/usb-x"},  // 23 characters: refused, kept in the file
      {"/dev/serial/by-id/u", "/dev/serial/by-id/u", "/dev/serial/by-id/u"},  // 19 characters fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(folder_);
    Put("PORT", c.file);
    {
      LoadedLaterDriver driver(LATER_APP_NORBURY, folder_, "Norbury");
      ASSERT_TRUE(driver.Load());
      EXPECT_STREQ(driver.State().szPort, c.field);
    }
    // In the refused case szPort still equals what the load noted, so the unload writes no PORT.
    // In the empty case the field holds COM1:, and that replaces the empty text.
    EXPECT_EQ(Get("PORT"), c.after);
  }
}

// Runs once plain and once configured to profile. Only the [MAIN] store depends on that flag; the
// expiration file is saved in both rounds.
TEST_F(LaterApp, UnloadStoresMainUnlessConfiguredToProfile) {
  for (const bool configured : {false, true}) {
    SCOPED_TRACE(configured ? "configured to profile" : "plain");
    fs::remove_all(folder_);
    Put("SERIALNUMBER", "QV1234");
    // Both flags start as 1 so that the checks below can tell the file's flags from the live ones,
    // which configuring to profile sets to 0.
    Put("bTIME", "1", "CALIBRATION", "QV1234.INI");
    Put("bMEASUREMENTS", "1", "CALIBRATION", "QV1234.INI");
    {
      LoadedLaterDriver driver(LATER_APP_NORBURY, folder_, "Norbury");
      ASSERT_TRUE(driver.Load());
      driver.Call("TestLoadExpiration");
      driver.Call("TestCountMeasurement");
      if (configured) driver.Call("TestConfigureToProfile");
      driver.State().nBaudRate = 9600;
    }
    // 19200 is the default that the load wrote for the missing key; 9600 gets there only through
    // the unload's store.
    EXPECT_EQ(Get("BAUDRATE"), configured ? "19200" : "9600");
    // The exit saved the expiration, with the flags the file had.
    EXPECT_EQ(Get("MEASUREMENT_COUNT", "CALIBRATION", "QV1234.INI"), "1");
    EXPECT_EQ(Get("bTIME", "CALIBRATION", "QV1234.INI"), "1");
    EXPECT_EQ(Get("bMEASUREMENTS", "CALIBRATION", "QV1234.INI"), "1");
  }
}

// A baud rate above 16 bits is kept whole; a text that is no usable rate is
// refused at load and left in the file, also by the unload's store.
TEST_F(LaterApp, BaudRatesAreKeptWholeOrRefused) {
  struct Case {
    const char* text;
    int loaded;
    const char* after;  // null: the file byte for byte as before
  };
  // 115200 does not fit 16 bits, and 230400w counts by its leading digits and is stored back
  // without the w. The other four leave the default 19200 in the field.
  const Case cases[] = {{"115200", 115200, "115200"}, {"230400w", 230400, "230400"},
                        {"99999999999", 19200, nullptr}, {"0", 19200, nullptr}, {"-9600", 19200, nullptr},
                        {"fast", 19200, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fs::remove_all(folder_);
    Put("BAUDRATE", c.text);
    Put("PARITY", "N");
    std::string before;
    {
      LoadedLaterDriver driver(LATER_APP_NORBURY, folder_, "Norbury");
      ASSERT_TRUE(driver.Load());
      EXPECT_EQ(driver.State().nBaudRate, c.loaded);
      // Taken after the load, which has already added the missing keys, so the comparison shows
      // only what the unload changes.
      before = FileText();
    }
    if (c.after != nullptr) {
      EXPECT_EQ(Get("BAUDRATE"), c.after);
    } else {
      EXPECT_EQ(Get("BAUDRATE"), c.text);
      EXPECT_EQ(FileText(), before);
    }
  }
}

TEST_F(LaterApp, CalventoIdOnlyUnderAnExistingKey) {
  const std::string key = "Software\\Tavrell\\Spectrophotometers\\Norbury";
  {
    LoadedLaterDriver driver(LATER_APP_NORBURY, folder_, "Norbury");
    ASSERT_TRUE(driver.Load());
  }
  plat::reg::Key probe;
  // The first load must not have made the key; the second finds it because the test creates it in
  // between.
  EXPECT_NE(probe.Open(plat::reg::Root::LocalMachine, key, plat::reg::kRead), plat::reg::kOk);
  ASSERT_EQ(probe.Create(plat::reg::Root::LocalMachine, key), plat::reg::kOk);
  probe.Close();
  {
    LoadedLaterDriver driver(LATER_APP_NORBURY, folder_, "Norbury");
    ASSERT_TRUE(driver.Load());
  }
  ASSERT_EQ(probe.Open(plat::reg::Root::LocalMachine, key, plat::reg::kRead), plat::reg::kOk);
  char value[16] = {};
  std::uint32_t size = sizeof value;
  std::uint32_t type = 0;
  ASSERT_EQ(probe.Query("CalventoID", &type, value, &size), plat::reg::kOk);
  // size now holds the length Query returned; strnlen gives 19 whether or not that length counts a
  // terminating zero.
  EXPECT_EQ(std::string(value, strnlen(value, size)), "19");
  size = sizeof value;
  // Profiled stays absent because this test driver does not call SetWritesProfiledValue.
  EXPECT_NE(probe.Query("Profiled", &type, value, &size), plat::reg::kOk);
}

// A serial number already valid in the file needs no dialog. Otherwise the scripted text is typed
// once, qv555 giving QV555, and the second check is answered without asking again.
TEST_F(LaterApp, InstrumentCheckAsksOnceAndChangesNoStoredText) {
  struct Case {
    const char* built;
    const char* model;
    const char* key;    // SERIALNUMBER in the file
    const char* typed;  // null: no dialog expected
    int valid;
    const char* serial;
  };
  const Case cases[] = {
      {LATER_APP_NORBURY, "Norbury", "", "qv555", 1, "QV555"},
      {LATER_APP_NORBURY, "Norbury", "QV1234", nullptr, 1, "QV1234"},
      {LATER_APP_NORVALE, "Norvale", "", "norvale77", 1, "Norvale77"},
      {LATER_APP_NORVALE, "Norvale", "norvale1234", nullptr, 1, "Norvale1234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.key);
    plat::ui::ScriptedSession ui{[](const std::string& m) { ADD_FAILURE() << m; }};
    const std::string file = std::string(c.model) + ".INI";
    folder_ = hubrix::test::CurrentHome() + "/drivers/" + c.model;
    fs::remove_all(folder_);
    Put("SERIALNUMBER", c.key, "MAIN", file.c_str());
    if (c.typed != nullptr) {
      ui->SetText(IDD_SERIAL_NUMBER, IDC_SERIAL_NUMBER, c.typed);
      ui->Ok(IDD_SERIAL_NUMBER);
    }
    {
      LoadedLaterDriver driver(c.built, folder_, c.model);
      ASSERT_TRUE(driver.Load());
      EXPECT_EQ(driver.IsValidInstrument(), c.valid);
      EXPECT_EQ(driver.IsValidInstrument(), c.valid);  // asks only once
      EXPECT_STREQ(driver.State().szSerialNumber, c.serial);
      EXPECT_STREQ(driver.State().szSerialPrefix, std::string(c.model) == "Norvale" ? "Norvale" : "QV");
      char buffer[32] = {};
      EXPECT_EQ(driver.GetSerialNumber(buffer), 0);
      EXPECT_STREQ(buffer, c.serial);
    }
    // Nothing of the script may be left over, so the dialog did come up where an answer was
    // prepared.
    EXPECT_EQ(ui->Pending(), 0u);
    // The typed number stays in memory: an empty key is still empty after the unload.
    EXPECT_EQ(Get("SERIALNUMBER", "MAIN", file.c_str()), c.key);
  }
}

// A console backend made with nullptr stands in for the absent operator; the check has to come
// back with 0 and an empty serial number.
TEST_F(LaterApp, InstrumentCheckWithoutAnOperatorAnswersAtOnce) {
  // Declared first and so closed last, after the backend that writes to it has been replaced;
  // closing a tmpfile also deletes it.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> sink(std::tmpfile(), &std::fclose);
  ASSERT_TRUE(sink);
  auto previous = plat::ui::SetBackend(plat::ui::MakeConsoleBackend(nullptr, sink.get(), false));
  {
    LoadedLaterDriver driver(LATER_APP_NORBURY, folder_, "Norbury");
    ASSERT_TRUE(driver.Load());
    EXPECT_EQ(driver.IsValidInstrument(), 0);
    EXPECT_STREQ(driver.State().szSerialNumber, "");
  }
  plat::ui::SetBackend(previous);
}

}  // namespace
