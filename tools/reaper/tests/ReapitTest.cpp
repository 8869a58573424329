// The built Reapit against real processes: copies of a small program under
// names of our choosing.  Every name is built on a stem unique to this test
// process ("%" below), so runs side by side never end each other's
// children; the names keep the relations of the cases ("%" is a prefix of
// "%let", "%letx" begins with it).
#include <gtest/gtest.h>
#include <plat/registry.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcesses.h"
#include "TestHome.h"

namespace {

namespace fs = std::filesystem;
using hubrix::reaper::ChildSet;
using hubrix::reaper::EnvironmentWithout;
using hubrix::test::CurrentHome;

constexpr int kNobody = 65534;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Reapit : public ::testing::Test {
 protected:
  void SetUp() override {
    int n = getpid();
    for (int i = 0; i < 6; ++i, n /= 26) stem_ += static_cast<char>('a' + n % 26);
    stem_ = "rv" + stem_;
  }
  // "%" stands for the stem, "#" for the stem in upper case.
  std::string Name(const std::string& pattern) const {
    std::string out;
    for (char c : pattern) {
      if (c == '%') {
        out += stem_;
      } else if (c == '#') {
        out += Upper(stem_);
      } else {
        out += c;
      }
    }
    return out;
  }
  pid_t StartChild(const std::string& name, int uid = -1) {
    const pid_t pid = children_.StartNamed(CurrentHome() + "/bin", name, uid);
    EXPECT_GT(pid, 0) << name;
    return pid;
  }
  // Runs `program` (the built Reapit unless given) to its end; its exit code,
  // -1 when it did not end normally within the deadline.
  int Run(const std::vector<std::string>& args, int uid = -1, const std::string& program = REAPIT_PROGRAM) {
    ChildSet run;
    const pid_t pid = run.Start(program, args,
                                EnvironmentWithout({"HUBRIX_HOME", "HUBRIX_UI", "HUBRIX_TIME_SCALE"},
                                                   {"HUBRIX_HOME=" + CurrentHome()}),
                                uid);
    int status = 0;
    if (pid < 0 || !run.WaitEnded(pid, 30000, &status)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void SetLogFile(const std::string& path) {
    plat::reg::Key key;
    ASSERT_EQ(key.Create(plat::reg::Root::LocalMachine, "Software\\Tavrell\\Reapit"), plat::reg::kOk);
    ASSERT_EQ(key.SetString("DiagnosticsFileName", path), plat::reg::kOk);
  }

  std::string stem_;
  ChildSet children_;
};

TEST_F(Reapit, EndsOnlyTheProcessOfTheWholeName) {
  constexpr int kLast = -2;  // the one enumerated last (highest id)
  struct Case {
    const char* what;
    std::vector<const char*> children;
    std::vector<const char*> args;
    int ended;  // index of the child that ends, -1: none
  } cases[] = {
      {"the name", {"%let", "%", "%letx"}, {"%let"}, 0},
      {"two of the name: the later", {"%let", "%let"}, {"%let"}, kLast},
      {"folder and extension", {"%let"}, {"C:\\Apps\\%let.exe"}, 0},
      {"upper case", {"%let"}, {"#LET"}, 0},
      {"forward slash", {"%let"}, {"apps/%let"}, 0},
      {"arguments joined by a space", {"%let"}, {"C:\\Program", "Files\\%let.exe"}, 0},
      {"a dotted name", {"%3.11"}, {"%3.11"}, 0},
      {"a dotted name, another version", {"%3.11"}, {"%3.12"}, -1},
      {"empty command line", {"%let"}, {}, -1},
      {"an empty argument", {"%let"}, {""}, -1},
      {"a prefix of the name", {"%let"}, {"%le"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<pid_t> pids;
    for (const char* name : c.children) pids.push_back(StartChild(Name(name)));
    std::vector<std::string> args;
    for (const char* a : c.args) args.push_back(Name(a));
    EXPECT_EQ(Run(args), 0);
    const int ended = c.ended == kLast ? static_cast<int>(std::max_element(pids.begin(), pids.end()) - pids.begin())
                                       : c.ended;
    if (ended >= 0) {
      EXPECT_TRUE(children_.WaitEnded(pids[static_cast<std::size_t>(ended)], 10000));
    }
    for (std::size_t i = 0; i < pids.size(); ++i) {
      if (static_cast<int>(i) != ended) {
        EXPECT_TRUE(children_.Running(pids[i])) << c.children[i];
      }
    }
    children_.EndAll();
  }
}

// A copy that has ended but is not reaped yet (a zombie) with a higher id
// than the running copy: the running copy is the one ended.
TEST_F(Reapit, ACopyThatHasEndedIsNeverPicked) {
  const std::string name = Name("%let");
  const pid_t running = StartChild(name);
  pid_t ended = StartChild(name);
  if (ended < running) GTEST_SKIP() << "process ids wrapped round";
  ASSERT_EQ(kill(ended, SIGKILL), 0);
  const auto zombie = [&] {
    std::ifstream in("/proc/" + std::to_string(ended) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
  };
  ASSERT_TRUE(hubrix::test::WaitFor(zombie, 10000));
  EXPECT_EQ(Run({name}), 0);
  EXPECT_TRUE(children_.WaitEnded(running, 10000));
}

TEST_F(Reapit, ATargetOverSeventyNineCharactersIsNeverCut) {
  // A program named by the target's first 79 characters keeps running.
  const std::string cut = Name("%") + std::string(79 - stem_.size(), 'q');
  const pid_t child = StartChild(cut);
  EXPECT_EQ(Run({cut + "qq"}), 0);
  EXPECT_TRUE(children_.Running(child));
  EXPECT_EQ(Run({cut}), 0);
  EXPECT_TRUE(children_.WaitEnded(child, 10000));
}

TEST_F(Reapit, ACopyOfItselfStartedEarlierIsEndedNotItself) {
  // This program under the name of a running copy (of another program, so
  // that no Reapit of another run is about under that name).
  const std::string name = Name("%rp");
  const pid_t earlier = StartChild(name);
  const std::string self = CurrentHome() + "/self/" + name;
  fs::create_directories(CurrentHome() + "/self");
  fs::copy_file(REAPIT_PROGRAM, self);
  EXPECT_EQ(Run({name}, -1, self), 0);
  EXPECT_TRUE(children_.WaitEnded(earlier, 10000));
}

TEST_F(Reapit, NoLogWithoutTheRegistryValue) {
  {
    plat::reg::Key key;  // the key without the value
    ASSERT_EQ(key.Create(plat::reg::Root::LocalMachine, "Software\\Tavrell\\Reapit"), plat::reg::kOk);
  }
  const pid_t child = StartChild(Name("%let"));
  auto files = [] {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(CurrentHome())) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> before = files();
  EXPECT_EQ(Run({Name("%let")}), 0);
  EXPECT_TRUE(children_.WaitEnded(child, 10000));
  EXPECT_EQ(files(), before);
}

TEST_F(Reapit, LogLines) {
  const std::string log = CurrentHome() + "/reapit.log";
  SetLogFile(log);
  const pid_t child = StartChild(Name("%let"));
  const std::string target = Name("C:\\Apps\\%let.exe");
  EXPECT_EQ(Run({target}), 0);
  EXPECT_TRUE(children_.WaitEnded(child, 10000));

  const std::string text = Slurp(log);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\r\r\n)"))) << text;
  std::vector<std::string> lines;
  std::istringstream in(text.substr(static_cast<std::size_t>(m.length())));
  for (std::string line; std::getline(in, line);) {
    ASSERT_FALSE(line.empty() || line.back() != '\r') << "not CR LF: " << line;
    lines.push_back(line.substr(0, line.size() - 1));
  }
  // Every line of a process is followed by an empty line.
  ASSERT_EQ(lines.size() % 2, 0u);
  int processes = 0, childLines = 0, found = 0;
  const std::string head = "App EXE Name: REAPIT     EXE Name: " + target + "     Process Name: ";
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    EXPECT_EQ(lines[i + 1], "") << lines[i];
    if (lines[i].rfind(head, 0) == 0) {
      ++processes;
      if (lines[i] == head + Upper(Name("%let"))) ++childLines;
    } else {
      EXPECT_EQ(lines[i], "Process FOUND! - Process Name: " + Upper(Name("%let")) +
                              "     Process ID: " + std::to_string(child));
      ++found;
    }
  }
  EXPECT_GT(processes, 2);  // this test, the child and Reapit at least
  EXPECT_EQ(childLines, 1);
  EXPECT_EQ(found, 1);
}

TEST_F(Reapit, AProcessItCannotEndIsLoggedAndLeft) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a process of another user: run as root";
  // Reapit runs as another user against a child of ours.
  chmod(CurrentHome().c_str(), 0755);
  const std::string logs = CurrentHome() + "/logs";
  fs::create_directories(logs);
  chmod(logs.c_str(), 0777);
  SetLogFile(logs + "/reapit.log");
  chmod((CurrentHome() + "/registry.reg").c_str(), 0644);
  if (Run({""}, kNobody) != 0 || !fs::exists(logs + "/reapit.log")) {
    GTEST_SKIP() << "Reapit cannot run as another user here";
  }
  const pid_t child = StartChild(Name("%let"));
  EXPECT_EQ(Run({Name("%let")}, kNobody), 0);
  EXPECT_TRUE(children_.Running(child));
  const std::string text = Slurp(logs + "/reapit.log");
  EXPECT_NE(text.find("Process FOUND! - Process Name: " + Upper(Name("%let")) + "     Process ID: " +
                      std::to_string(child) + "\r\n\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Unable to open process for termination: Operation not permitted\r\n\r\n"),
            std::string::npos)
      << text;
}

}  // namespace
