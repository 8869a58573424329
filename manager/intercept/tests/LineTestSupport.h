// Shared set-up of the Norbury and Halset objects' tests: the intercept's
// registry values, a scripted operator, a model on the physical port.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/home.h>
#include <plat/profile.h>
#include <plat/registry.h>
#include <plat/ui_script.h>
#include <plat/vserial.h>

#include "DiagnosticsLog.h"
#include "InstrumentSeries.h"
#include "InterceptSettings.h"
#include "PortBridge.h"
#include "ProfilerSetup.h"

namespace line_test {

constexpr const char* kInterceptKey = "Software\\Tavrell\\Spectrophotometers";
// Start of the relay on the fixture's virtual port: it runs.
constexpr int kRelayStart = 0;

inline void SetSetting(const char* name, const std::string& value) { hubrix::test::SetInterceptSetting(name, value); }

inline std::string Setting(const char* name) {
  plat::reg::Key key;
  std::string text = "missing";
  if (key.Open(plat::reg::Root::LocalMachine, kInterceptKey) == plat::reg::kOk) key.QueryString(name, text);
  return text;
}

inline std::string IniValue(const std::string& file, const char* section, const std::string& key) {
  return plat::profile::GetString(section, key, "missing", file);
}

inline void MakeFolders(const std::string& file) {
  std::filesystem::create_directories(std::filesystem::path(plat::MapPath(file)).parent_path());
}

// A profile for `serial` that halves every value and adds `offset`.
inline void InstallProfile(const std::string& serial, double offset) {
  ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
  hubrix::sim::ProfileFileContents contents;
  contents.serial = serial;
  contents.gain = 50;
  contents.offset = offset;
  const std::string file = "C:\\Profiles\\" + serial + ".prf";
  MakeFolders(file);
  ASSERT_TRUE(hubrix::sim::WriteProfileFile(file, contents));
  ASSERT_TRUE(hubrix::sim::SetProfileLocalFile(serial, file));
}

// The commands the model saw, a run of one command counted once: a wake-up
// the port repeats because a loaded machine answered late reads the same.
inline std::vector<std::string> Runs(const std::vector<std::string>& commands) {
  std::vector<std::string> out;
  for (const auto& c : commands)
    if (out.empty() || out.back() != c) out.push_back(c);
  return out;
}

// What the object makes of a reply (room for twice its length).
inline std::string Process(hubrix::intercept::CInstrumentSeries& series, const std::string& reply) {
  std::string out(2 * reply.size(), '\0');
  const int n = series.ProcessMeasurement(reply.data(), static_cast<int>(reply.size()), out.data());
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The intercept's log on a file of the test's home; Text() reads it back.
class LogFile {
 public:
  LogFile() {
    MakeFolders(kPath);
    hubrix::intercept::InterceptLog().Open(kPath);
  }
  ~LogFile() { hubrix::intercept::InterceptLog().Open(""); }
  std::string Text() const {
    std::ifstream in(plat::MapPath(kPath), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  static constexpr const char* kPath = "C:\\intercept.log";
};

class LineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(0.1);
    SetSetting("PhysicalSerialPort", "COM7");
    SetSetting("VirtualSerialPort", "COM12");
    SetSetting("DriverPath", "C:\\Drivers");
    ASSERT_EQ(vsp.AddSerialPort("COM12"), plat::kVspOk);
  }
  void TearDown() override {
    vsp.DeleteSerialPort("COM12");
    plat::SetTimeScale(0);
  }

  // The application's side of the relay.
  plat::VspApi vsp;
  plat::ui::ScriptedSession session{[](const std::string& m) { ADD_FAILURE() << m; }};
};

}  // namespace line_test
