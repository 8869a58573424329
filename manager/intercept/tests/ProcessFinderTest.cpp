// The process finder over child processes with names of our choosing
// (copies of a program that waits), unique to this test process so that
// tests running side by side never see each other's children.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Child.h"
#include "DiagnosticsLog.h"
#include "ProcessFinder.h"
#include "TestHome.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class Finder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A stem of letters only, from this process's id: "ravlet"'s part.
    int n = getpid();
    for (int i = 0; i < 6; ++i, n /= 26) stem_ += static_cast<char>('a' + n % 26);
    stem_ = "rv" + stem_;
  }
  void TearDown() override {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Starts a waiting child whose executable is called `name`.
  pid_t Start(const std::string& name) {
    const std::string dir = hubrix::test::CurrentHome() + "/bin";
    fs::create_directories(dir);
    const std::string path = dir + "/" + name;
    if (!fs::exists(path)) fs::copy_file("/bin/sleep", path);
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("60"), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    children_.push_back(pid);
    // Running under its own name once its image is in place.
    EXPECT_TRUE(hubrix::test::WaitFor([&] {
      std::error_code ec;
      return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename() == name;
    }));
    return pid;
  }
  bool Running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
  }

  std::string stem_;
  std::vector<pid_t> children_;
};

TEST_F(Finder, WholeNamesOnly) {
  const std::string target = stem_ + ".exe";
  struct Case {
    const char* what;
    std::vector<std::string> children;
    int expected;  // index of the child found, -1: none
  } cases[] = {
      {"the name itself", {stem_}, 0},
      {"a prefix of it", {stem_.substr(0, 3)}, -1},
      {"a longer name", {stem_ + "x"}, -1},
      {"two matches: the last", {stem_, stem_ + "x", stem_}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<pid_t> pids;
    for (const std::string& name : c.children) pids.push_back(Start(name));
    DWORD pid = 0;
    const BOOL found = EnumerateProcesses(&IsProcessRunning, 0, target.c_str(), &pid);
    EXPECT_EQ(found, c.expected >= 0 ? 1 : 0);
    if (c.expected >= 0) {
      EXPECT_EQ(pid, static_cast<DWORD>(pids[static_cast<std::size_t>(c.expected)]));
    }
    TearDown();
    children_.clear();
  }
}

TEST_F(Finder, CaseFolderAndExtensionOfTheTargetDoNotMatter) {
  const pid_t child = Start(stem_);
  std::string upper = stem_;
  for (char& ch : upper) ch = static_cast<char>(ch - 'a' + 'A');
  for (const std::string& target : {stem_, upper + ".EXE", "C:\\Apps\\" + stem_ + ".exe"}) {
    SCOPED_TRACE(target);
    DWORD pid = 0;
    EXPECT_EQ(EnumerateProcesses(&IsProcessRunning, 0, target.c_str(), &pid), 1);
    EXPECT_EQ(pid, static_cast<DWORD>(child));
  }
}

TEST_F(Finder, TargetsThatFindNothing) {
  Start(stem_);
  const std::string tooLong = stem_ + std::string(80 - stem_.size(), 'x');
  for (const char* target : {static_cast<const char*>(nullptr), "", tooLong.c_str()}) {
    DWORD pid = 12345;
    EXPECT_EQ(EnumerateProcesses(&IsProcessRunning, 0, target, &pid), 0);
    EXPECT_EQ(pid, 12345u);
  }
}

TEST_F(Finder, FindsItsOwnProcessUnlessAskedToSkipIt) {
  std::error_code ec;
  const std::string own = fs::read_symlink("/proc/self/exe", ec).filename().string();
  ASSERT_FALSE(own.empty());
  // Other runs of this program may be about: the searching process is
  // among the matches (the last one found need not be it).
  std::vector<DWORD> matches;
  auto collect = [](DWORD pid, std::uint16_t, const char*, std::intptr_t value, const char*) -> BOOL {
    reinterpret_cast<std::vector<DWORD>*>(value)->push_back(pid);
    return 1;
  };
  DWORD pid = 0;
  EXPECT_EQ(EnumerateProcesses(collect, reinterpret_cast<std::intptr_t>(&matches), own.c_str(), &pid), 1);
  EXPECT_NE(std::find(matches.begin(), matches.end(), static_cast<DWORD>(getpid())), matches.end());
  // A search that skips its own process never answers with it.
  pid = 0;
  if (EnumerateProcesses(&IsProcessRunning, 0, own.c_str(), &pid, nullptr, OwnProcess::Skip)) {
    EXPECT_NE(pid, static_cast<DWORD>(getpid()));
  }
}

TEST_F(Finder, AProgramSearchingForItsOwnNameFindsItself) {
  // A child of this name searches for that name: with the default it finds
  // itself (the host of a library that looks for its host), asked to skip
  // itself it finds nothing.
  const std::string dir = hubrix::test::CurrentHome() + "/bin";
  fs::create_directories(dir);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string copy = dir + "/" + stem_;
  fs::copy_file(self, copy);
  for (const char* mode : {"include", "skip"}) {
    SCOPED_TRACE(mode);
    hubrix::test::Child child;
    ASSERT_TRUE(child.Start(copy, {stem_},
                            {std::string("FINDER_CHILD_SEARCH=") + stem_ + ".exe:" + mode}));
    std::string line;
    ASSERT_TRUE(child.ReadLine(line, 20000));
    while (line.rfind("found ", 0) != 0 && child.ReadLine(line, 20000)) {
    }
    EXPECT_EQ(line, std::string(mode) == "skip" ? "found 0 0" : "found 1 " + std::to_string(child.pid()));
    child.Wait(20000);
  }
}

// The child of the test above: with FINDER_CHILD_SEARCH ("<target>:include"
// or "<target>:skip") set, this program searches once, prints the answer
// and ends before any test runs.
const bool kFinderChild = [] {
  const char* request = std::getenv("FINDER_CHILD_SEARCH");
  if (request == nullptr) return false;
  const std::string text = request;
  const std::string target = text.substr(0, text.find(':'));
  const bool skip = text.substr(text.find(':') + 1) == "skip";
  DWORD pid = 0;
  const BOOL found = EnumerateProcesses(&IsProcessRunning, 0, target.c_str(), &pid, nullptr,
                                        skip ? OwnProcess::Skip : OwnProcess::Include);
  std::printf("found %d %u\n", found, static_cast<unsigned>(pid));
  std::fflush(stdout);
  std::_Exit(0);
}();

TEST_F(Finder, CallbackSeesEveryProcessAndCanStop) {
  Start(stem_);
  struct Seen {
    int calls = 0;
    bool sawChild = false;
    std::string stem;
  } seen;
  seen.stem = stem_;
  auto counting = [](DWORD, std::uint16_t task, const char* name, std::intptr_t value,
                     const char*) -> BOOL {
    auto& s = *reinterpret_cast<Seen*>(value);
    ++s.calls;
    if (name == s.stem) s.sawChild = true;
    return task == 0 ? 1 : 0;
  };
  EXPECT_EQ(EnumerateProcesses(counting, reinterpret_cast<std::intptr_t>(&seen), "x.exe", nullptr), 0);
  EXPECT_TRUE(seen.sawChild);
  const int all = seen.calls;
  EXPECT_GT(all, 1);
  seen.calls = 0;
  auto stopping = [](DWORD, std::uint16_t, const char*, std::intptr_t value, const char*) -> BOOL {
    ++reinterpret_cast<Seen*>(value)->calls;
    return 0;
  };
  EXPECT_EQ(EnumerateProcesses(stopping, reinterpret_cast<std::intptr_t>(&seen), (stem_ + ".exe").c_str(), nullptr), 0);
  EXPECT_EQ(seen.calls, 1);
}

TEST_F(Finder, TerminateByNameEndsTheFoundChildOnly) {
  const pid_t other = Start(stem_ + "x");
  const pid_t child = Start(stem_);
  int found = -1;
  EXPECT_EQ(TerminateProcessByName((stem_ + ".exe").c_str(), &found), 1);
  EXPECT_EQ(found, 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  std::erase(children_, child);
  EXPECT_TRUE(Running(other));
  // Nothing left of that name.
  EXPECT_EQ(TerminateProcessByName((stem_ + ".exe").c_str(), &found), 0);
  EXPECT_EQ(found, 0);
}

TEST_F(Finder, TerminateByIdRefusesWhatIsNoSingleProcess) {
  CDiagnosticsLog log;
  const std::string path = hubrix::test::CurrentHome() + "/finder.log";
  log.Open(path.c_str());
  for (DWORD pid : {0u, 0xFFFFFFFFu, 0x80000000u}) EXPECT_EQ(TerminateProcessById(pid, &log), 0) << pid;
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Unable to open process for termination: "), std::string::npos);
}

TEST(FinderNames, StripPathAndExtension) {
  struct Case {
    const char* in;
    const char* path;
    const char* extension;
  } cases[] = {
      {"C:\\Apps\\ravlet.exe", "ravlet.exe", "C:\\Apps\\ravlet"},
      {"/usr/bin/ravlet", "ravlet", "/usr/bin/ravlet"},
      {"a.b", "a.b", "a.b"},
      {"name", "name", "name"},
      {"abcd.x", "abcd.x", "abcd.x"},
      {"python3.11", "python3.11", "python3.11"},
      {"a.b.c", "a.b.c", "a.b.c"},
      {"x./cd", "cd", "x./cd"},
      {".exe", ".exe", ""},
      {"RAVLET.EXE", "RAVLET.EXE", "RAVLET"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    char buf[64];
    std::strcpy(buf, c.in);
    StripPath(buf);
    EXPECT_STREQ(buf, c.path) << c.in;
    std::strcpy(buf, c.in);
    StripExtension(buf);
    EXPECT_STREQ(buf, c.extension) << c.in;
  }
}

}  // namespace
