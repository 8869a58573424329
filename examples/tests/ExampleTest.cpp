// The main job as a user runs it: the program and the Kelrodd driver laid
// out as in a build or installation inside a fresh home, run as a process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <plat/clock.h>
#include <plat/registry.h>

#include "KelroddModel.h"
#include "TestHome.h"

namespace fs = std::filesystem;
using hubrix::sim::KelroddModel;
using hubrix::test::CurrentHome;

namespace {

struct ProgramRun {
  int status;
  std::string out;
};

class Example : public ::testing::Test {
 protected:
  void SetUp() override {
    // <home>/bin/hubrix-example and <home>/drivers/Kelrodd/Kelrodd.so
    const fs::path home = CurrentHome();
    fs::create_directories(home / "bin");
    fs::create_directories(home / "drivers" / "Kelrodd");
    program_ = (home / "bin" / "hubrix-example").string();
    fs::copy_file(HUBRIX_EXAMPLE, program_);
    fs::copy_file(KELRODD_MODULE, home / "drivers" / "Kelrodd" / "Kelrodd.so");
  }
  // Runs the program with the given arguments, no terminal, a fresh home.
  ProgramRun Start(const std::string& args) const {
    const std::string command = "env -u HUBRIX_UI -u HUBRIX_TIME_SCALE HUBRIX_HOME='" + CurrentHome() + "' '" +
                                program_ + "' " + args + " </dev/null 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
    EXPECT_NE(p, nullptr);
    ProgramRun run{-1, ""};
    if (p == nullptr) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) run.out.append(buffer, n);
    run.status = pclose(p);
    return run;
  }
  // Starts the program as Start does, without waiting for it; its output
  // goes to a pipe that Reap reads.  The process id, or -1.
  pid_t Spawn(const std::string& args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    // No core file when a case ends the program by a signal that dumps one.
    const std::string command = "ulimit -c 0; exec env -u HUBRIX_UI -u HUBRIX_TIME_SCALE HUBRIX_HOME='" +
                                CurrentHome() + "' '" + program_ + "' " + args + " </dev/null 2>&1";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    output_ = fds[0];
    return pid;
  }
  // Reads the spawned program's output until it ends (at most a minute),
  // then its wait status (-1 when it did not end).
  int Reap(pid_t pid, std::string* out) {
    const std::uint64_t start = plat::TickCount64();
    char buffer[4096];
    bool ended = false;  // the output closed: the program is ending
    while (!ended) {
      const std::uint64_t elapsed = plat::TickCount64() - start;
      if (elapsed >= 60000) break;
      pollfd p{output_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(60000 - elapsed)) <= 0) continue;
      const ssize_t n = read(output_, buffer, sizeof buffer);
      if (n > 0) out->append(buffer, static_cast<std::size_t>(n));
      ended = n <= 0;
    }
    close(output_);
    output_ = -1;
    if (!ended) kill(pid, SIGKILL);
    int status = -1;
    waitpid(pid, &status, 0);
    return ended ? status : -1;
  }

  // The rows of the printed table: wavelength, then one value per angle.
  static std::vector<std::vector<double>> Table(const std::string& out) {
    std::vector<std::vector<double>> rows;
    std::istringstream lines(out);
    std::string line;
    bool inTable = false;
    while (std::getline(lines, line)) {
      if (line.rfind("   nm", 0) == 0) {
        inTable = true;
        continue;
      }
      if (!inTable) continue;
      std::istringstream fields(line);
      std::vector<double> row;
      double v;
      while (fields >> v) row.push_back(v);
      if (!row.empty()) rows.push_back(row);
    }
    return rows;
  }
  std::string program_;
  int output_ = -1;
};

TEST_F(Example, PrintsAnEmulatedSpectrumOnAFreshMachine) {
  const ProgramRun run = Start("");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Kelrodd, serial number G12345, firmware M0.0.33-A (emulated)"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("   nm        20        45        75       110"), std::string::npos) << run.out;
  const auto rows = Table(run.out);
  ASSERT_EQ(rows.size(), 40u) << run.out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 5u) << run.out;
    EXPECT_EQ(rows[i][0], 360 + 10 * static_cast<int>(i));
    for (std::size_t a = 1; a < 5; ++a) {
      EXPECT_GE(rows[i][a], 0.0431);
      EXPECT_LE(rows[i][a], 0.8791);
    }
  }
}

TEST_F(Example, MeasuresARealInstrumentOnAPort) {
  plat::SetTimeScale(0.01);
  KelroddModel model;
  ASSERT_TRUE(model.Create("COM3"));
  const ProgramRun run = Start("COM3");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Kelrodd, serial number KD0417"), std::string::npos) << run.out;
  const auto rows = Table(run.out);
  ASSERT_EQ(rows.size(), 40u) << run.out;
  const KelroddModel::Values sent = model.LastMeasurement();
  for (int i = 0; i < 40; ++i) {
    for (int a = 0; a < 4; ++a) {
      EXPECT_NEAR(rows[i][1 + a], std::max(sent[a * 40 + i], 0.001) * 0.01, 0.00006) << i << "/" << a;
    }
  }
  plat::SetTimeScale(0);
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> FolderContents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // In one read: the driver library is megabytes, too many to take a
    // character at a time.
    std::string bytes(static_cast<std::size_t>(entry.file_size()), '\0');
    std::ifstream in(entry.path(), std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(static_cast<std::size_t>(in.gcount()), bytes.size()) << entry.path();
    files[entry.path().filename()] = std::move(bytes);
  }
  return files;
}

TEST_F(Example, LeavesTheDriversSettingsAsItFoundThem) {
  // Emulation, a port named on the command line and the calibration the run
  // makes hold for that run only; no lock file is left beside the INI.
  plat::SetTimeScale(0.01);
  KelroddModel model;
  ASSERT_TRUE(model.Create("COM5"));
  const fs::path folder = fs::path(CurrentHome()) / "drivers" / "Kelrodd";
  const std::optional<std::string> installed[] = {
      "; the user's settings\n[Main]\nPORT = COM2:\nEMULATION_MODE=0\nMODE=0\n\n"
      "[CALIBRATION]\nDATE=01/02/2026 10:00:00\r\n",
      std::nullopt,  // the driver has not run yet
  };
  for (const auto& ini : installed) {
    SCOPED_TRACE(ini ? *ini : "(no INI)");
    fs::remove(folder / "Kelrodd.INI");
    if (ini) std::ofstream(folder / "Kelrodd.INI", std::ios::binary) << *ini;
    const auto before = FolderContents(folder);
    const ProgramRun emulated = Start("");
    EXPECT_EQ(emulated.status, 0) << emulated.out;
    const ProgramRun onPort = Start("COM5");
    EXPECT_EQ(onPort.status, 0) << onPort.out;
    EXPECT_NE(onPort.out.find("serial number KD0417"), std::string::npos) << onPort.out;
    EXPECT_EQ(FolderContents(folder), before);
  }
  plat::SetTimeScale(0);
}

// Interrupted while it waits on a silent port (after it set the port in the
// driver's INI), the program still leaves the driver's folder as it found
// it, byte for byte, and ends as the signal ends a program.
TEST_F(Example, LeavesTheDriversSettingsWhenInterrupted) {
  const fs::path folder = fs::path(CurrentHome()) / "drivers" / "Kelrodd";
  std::ofstream(folder / "Kelrodd.INI", std::ios::binary)
      << "; the user's settings\r\n[Main]\nPORT = COM2:\nBAUDRATE=4800\nPARITY=2\nEMULATION_MODE=0\n";
  const auto before = FolderContents(folder);
  KelroddModel model;
  ASSERT_TRUE(model.Create("COM9"));
  model.SetSilent(true);
  for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    model.Peer().ClearLog();
    std::string out;
    const pid_t pid = Spawn("COM9");
    ASSERT_GT(pid, 0);
    // The driver asks the silent instrument and waits for its answer.
    ASSERT_TRUE(model.Peer().WaitReceivedCount(1, 20000));
    ASSERT_EQ(kill(pid, sig), 0);
    const int status = Reap(pid, &out);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status << "\n" << out;
    EXPECT_EQ(FolderContents(folder), before) << out;
  }
}

// Killed outright while the run waits on a silent port, the program takes
// the run with it: nothing goes on using the port.
TEST_F(Example, TheRunEndsWithTheProgram) {
  KelroddModel model;
  ASSERT_TRUE(model.Create("COM9"));
  model.SetSilent(true);
  const pid_t pid = Spawn("COM9");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(model.Peer().WaitReceivedCount(1, 20000));
  const auto firstLine = [](const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
  };
  const std::string children = firstLine("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  const pid_t run = std::atoi(children.c_str());
  ASSERT_GT(run, 0) << "the run's process";
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  std::string out;
  const int status = Reap(pid, &out);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << "\n" << out;
  // Gone, or ended and waiting to be reaped by whoever took it over.
  const auto ended = [&] {
    const std::string stat = firstLine("/proc/" + std::to_string(run) + "/stat");
    const std::size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() &&
                            (stat[close + 2] == 'Z' || stat[close + 2] == 'X'));
  };
  EXPECT_TRUE(hubrix::test::WaitFor(ended, 20000));
}

TEST_F(Example, LoadsTheDriverTheConfigurationNames) {
  // DriverPath and Active under Software\Tavrell\Spectrophotometers name
  // <DriverPath>/<Active>/<Active>.so.
  const fs::path folder = fs::path(CurrentHome()) / "configured";
  fs::create_directories(folder / "Kelruna");
  fs::copy_file(KELRUNA_MODULE, folder / "Kelruna" / "Kelruna.so");
  plat::reg::Key key;
  ASSERT_EQ(key.Create(plat::reg::Root::LocalMachine, "Software\\Tavrell\\Spectrophotometers"), plat::reg::kOk);
  ASSERT_EQ(key.SetString("DriverPath", folder.string()), plat::reg::kOk);
  ASSERT_EQ(key.SetString("Active", "Kelruna"), plat::reg::kOk);
  const ProgramRun run = Start("");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Kelruna, serial number G12345"), std::string::npos) << run.out;
  EXPECT_EQ(Table(run.out).size(), 40u) << run.out;
}

TEST_F(Example, ReportsTheResultAndItsText) {
  // A port with nothing behind it: the driver cannot open it.
  const ProgramRun run = Start("COM8");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.out.find("connecting (InitializeDriver) failed: result 111: "
                         "The spectrophotometer failed to execute the request."),
            std::string::npos)
      << run.out;
  const ProgramRun tooLong = Start("/dev/ttyS0");
  EXPECT_NE(tooLong.status, 0);
  EXPECT_NE(tooLong.out.find("refuses the port name"), std::string::npos) << tooLong.out;
}

}  // namespace
