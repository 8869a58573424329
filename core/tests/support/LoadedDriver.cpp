/*
 * Runs a driver module inside a test and checks what it leaves in its settings file. The
 * constructor copies the module, writes the settings and loads it; after that calls go through
 * exports looked up by name, while the INI is read and written beside them through its path. The
 * calibration helpers build on both: they take the CALIBRATION section as text, run a calibration,
 * then compare the section and ask the driver for its state. Calls need a loaded module and an
 * export of exactly the signature cast to, as neither is checked at the call.
 */
#include "LoadedDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <plat/clock.h>

#include <plat/profile.h>
#include <plat/ui_script.h>

#include "TestHome.h"

namespace fs = std::filesystem;

namespace hubrix::test {

// For a module "out/ABC.dll" the model is "ABC", the copy is drivers/ABC/ABC.dll under the test's
// home and the settings file is drivers/ABC/ABC.INI. The module is overwritten but an INI already
// there is kept, so a second load in the same home starts from the settings the first one left.
LoadedDriver::LoadedDriver(const std::string& builtModule, const std::vector<Setting>& main) {
  model_ = fs::path(builtModule).stem().string();
  const fs::path dir = fs::path(CurrentHome()) / "drivers" / model_;
  fs::create_directories(dir);
  path_ = (dir / fs::path(builtModule).filename()).string();
  ini_ = (dir / (model_ + ".INI")).string();
  fs::copy_file(builtModule, path_, fs::copy_options::overwrite_existing);
  for (const auto& [key, value] : main) SetIni("Main", key.c_str(), value);
  module_ = plat::LoadModule(path_);
  // A failed load marks the test as failed but does not stop it: module_ stays null, Loaded() is
  // false and the destructor has nothing to free.
  EXPECT_NE(module_, nullptr) << plat::LastModuleError();
  if (module_ != nullptr) Get<int (*)(plat::HMODULE)>("StoreDriverInstance")(module_);
}

LoadedDriver::~LoadedDriver() {
  if (module_ != nullptr) plat::FreeModule(module_);
}

int LoadedDriver::Call(const char* name) const { return Get<int (*)()>(name)(); }
int LoadedDriver::Call(const char* name, int value) const { return Get<int (*)(int)>(name)(value); }
int LoadedDriver::CallText(const char* name, char* buffer) const {
  return Get<int (*)(char*)>(name)(buffer);
}

// The export is not told the buffer's size, so its text must fit in 255 characters and a NUL. The
// buffer starts zeroed, so an export that writes nothing yields "".
std::string LoadedDriver::Text(const char* name, int* result) const {
  char buffer[256] = {};
  const int r = CallText(name, buffer);
  if (result != nullptr) *result = r;
  return buffer;
}

int LoadedDriver::ReadHead(int operation, double* data, int* argument, char* text) const {
  return Get<int (*)(int, double*, int*, char*)>("ReadHead")(operation, data, argument, text);
}

std::string LoadedDriver::Ini(const char* section, const char* key) const {
  return plat::profile::GetString(section, key, "<missing>", ini_);
}

void LoadedDriver::SetIni(const char* section, const char* key, const std::string& value) const {
  EXPECT_TRUE(plat::profile::WriteString(section, key, value, ini_)) << plat::profile::LastProfileError();
}

// Works on the raw bytes, so line endings, key order and spacing all count in a comparison. The
// section name must match in case, and a file that cannot be opened reads as empty and gives "".
std::string LoadedDriver::IniSection(const char* section) const {
  std::ifstream in(ini_, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string header = std::string("[") + section + "]";
  std::size_t at = 0;
  for (;;) {
    at = text.find(header, at);
    if (at == std::string::npos) return "";
    // A header counts only at the start of a line; the same text inside a value is stepped over.
    if (at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r') break;
    at += header.size();
  }
  std::size_t end = at + header.size();
  for (;;) {
    end = text.find('[', end);
    // The section ends before the next '[' that starts a line. In "[A]\nk=[1]\n[B]\n" the bracket
    // after '=' is passed by and the ten characters up to "[B]" are returned. With no further
    // header the rest of the file belongs to the section.
    if (end == std::string::npos || text[end - 1] == '\n' || text[end - 1] == '\r') break;
    ++end;
  }
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

void LoadedDriver::SeedRunningCalibration() const {
  // The clock is read once, so DATE and EXPIRATION lie exactly four hours apart (3600 s back,
  // 10800 s ahead), in agreement with HOURS and MINUTES.
  const std::time_t now = plat::Now();
  SetIni("CALIBRATION", "HOURS", "4");
  SetIni("CALIBRATION", "MINUTES", "0");
  SetIni("CALIBRATION", "MEASUREMENTS", "50");
  SetIni("CALIBRATION", "bTIME", "1");
  SetIni("CALIBRATION", "bMEASUREMENTS", "1");
  SetIni("CALIBRATION", "DATE", plat::FormatTime(now - 3600));
  SetIni("CALIBRATION", "EXPIRATION", plat::FormatTime(now + 3 * 3600));
  SetIni("CALIBRATION", "MEASUREMENT_COUNT", "7");
}

int LoadedDriver::Calibrate(CalibrationRoad road) const {
  constexpr int kPreMeasureCheck = 86;
  switch (road) {
    case CalibrationRoad::kExport:
      return Call("PerformCalibration");
    case CalibrationRoad::kPreMeasure:
      return ReadHead(kPreMeasureCheck, nullptr, nullptr, nullptr);
    // Leaves the switch for the return at the end, which gives the function a result on every
    // path.
    case CalibrationRoad::kConnect:
      break;
  }
  return Call("InitializeDriver");
}

void LoadedDriver::ExpectCalibrationKept(const std::string& before, bool calibratedBefore) const {
  constexpr int kCalibrationCheck = 20;
  constexpr int kNotCalibrated = 101;
  // Compared before the driver is asked anything, so the text is what the calibration left, not
  // what the checks below might write.
  EXPECT_EQ(IniSection("CALIBRATION"), before);
  EXPECT_EQ(ReadHead(kCalibrationCheck, nullptr, nullptr, nullptr), calibratedBefore ? 0 : kNotCalibrated);
  if (!calibratedBefore) {
    EXPECT_EQ(Call("Calibrated"), 0);
  }
}

void LoadedDriver::ExpectFailedCalibration(const FailedCalibration& row, plat::ui::Script& ui,
                                           bool calibratedBefore) const {
  // Must be taken before the calibration runs, as it is the only record of the earlier state.
  const std::string before = IniSection("CALIBRATION");
  // Without a section to begin with, the later comparison would be "" against "" and prove
  // nothing; the test has to seed one first, for example with SeedRunningCalibration.
  EXPECT_NE(before, "");
  // The answers are queued first because Calibrate runs on this thread and leaves no chance to
  // answer until it has returned.
  for (const auto& [text, button] : row.answers) ui.AnswerMessageBox(text, button);
  EXPECT_EQ(Calibrate(row.road), row.result);
  EXPECT_TRUE(ui.WaitIdle());
  ExpectCalibrationKept(before, calibratedBefore);
}

// The call runs on the caller's thread while a second thread watches the time. A call that hangs
// cannot be broken off from outside, so the watchdog ends the whole process.
int LoadedDriver::CallUnattended(const char* name, std::vector<std::string>& unanswered, int deadlineSeconds) const {
  std::mutex m;
  std::condition_variable ended;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    // The predicate covers a call that ends before the watchdog starts waiting, as well as
    // spurious wake-ups; the result is false only if done is still unset at the deadline.
    if (!ended.wait_for(lock, std::chrono::seconds(deadlineSeconds), [&] { return done; })) {
      std::fprintf(stderr, "%s of %s, unattended, never returned\n", name, model_.c_str());
      std::abort();
    }
  });
  int result = 0;
  {
    // The inner scope closes the session before done is set, so waiting for idle and tearing the
    // session down count against the deadline too.
    plat::ui::ScriptedSession unattended([&](const std::string& text) { unanswered.push_back(text); });
    unattended->SetPatience(300);
    result = Call(name);
    EXPECT_TRUE(unattended->WaitIdle());
  }
  {
    // Set under the mutex, so the change cannot fall between the watchdog's test of done and its
    // going to sleep, where the notification would be lost.
    std::lock_guard lock(m);
    done = true;
  }
  ended.notify_one();
  // The watchdog uses this function's locals by reference, so it must have ended before they go.
  watchdog.join();
  return result;
}

}  // namespace hubrix::test
