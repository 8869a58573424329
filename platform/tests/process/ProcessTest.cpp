#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "Child.h"
#include "TestHome.h"
#include "plat/process.h"

namespace fs = std::filesystem;
using hubrix::test::Child;
using hubrix::test::CurrentHome;
using hubrix::test::HelperProgram;

namespace {

std::optional<plat::ProcessInfo> Find(int pid) {
  for (const plat::ProcessInfo& p : plat::EnumerateProcesses()) {
    if (p.pid == pid) return p;
  }
  return std::nullopt;
}

// A copy of the sleep program under a name of our choosing.
std::string CopyOfSleep(const std::string& name) {
  fs::path dir = fs::path(CurrentHome()) / "bin";
  fs::create_directories(dir);
  fs::path target = dir / name;
  fs::copy_file("/bin/sleep", target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return target.string();
}

TEST(ProcessFinder, ListsChildrenByTheirChosenNamesSortedByPid) {
  std::string app1 = CopyOfSleep("fakeapp1");
  std::string app2 = CopyOfSleep("fakeapp2");
  Child c1, c2;
  ASSERT_TRUE(c1.Start(app1, {app1, "60"}));
  ASSERT_TRUE(c2.Start(app2, {app2, "60"}));

  std::vector<plat::ProcessInfo> all = plat::EnumerateProcesses();
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].pid, all[i].pid);
  auto self = Find(plat::CurrentProcessId());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->name, "plat_process_tests");

  auto p1 = Find(c1.pid());
  auto p2 = Find(c2.pid());
  ASSERT_TRUE(p1 && p2);
  EXPECT_EQ(p1->name, "fakeapp1");
  EXPECT_EQ(p1->path, app1);
  EXPECT_EQ(p2->name, "fakeapp2");
}

// Where the name comes from: the executable when it can be read, else the
// first word of the command line, else the kernel's short name.
TEST(ProcessFinder, NameSources) {
  // The executable wins over what the program calls itself.
  std::string app = CopyOfSleep("fakeapp1");
  Child renamed;
  ASSERT_TRUE(renamed.Start(app, {"/elsewhere/othername", "60"}));

  // An executable removed while it runs keeps its name.
  std::string gone = CopyOfSleep("fakeapp3");
  Child deleted;
  ASSERT_TRUE(deleted.Start(gone, {gone, "60"}));
  fs::remove(gone);

  struct Case {
    const char* what;
    int pid;
    std::string name;
    std::string path;
  } cases[] = {
      {"exe over argv[0]", renamed.pid(), "fakeapp1", app},
      {"deleted exe", deleted.pid(), "fakeapp3", gone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = Find(c.pid);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, c.name);
    EXPECT_EQ(p->path, c.path);
  }
}

// A process that has ended is never listed, even while its parent has not
// reaped it (a zombie), so nothing picks it in place of a running copy.
TEST(ProcessFinder, AProcessThatHasEndedIsNotListed) {
  std::string app = CopyOfSleep("fakeapp4");
  Child running, zombie;
  ASSERT_TRUE(running.Start(app, {app, "60"}));
  ASSERT_TRUE(zombie.Start(app, {app, "0"}));
  ASSERT_TRUE(zombie.Ended(5000));
  ASSERT_TRUE(fs::exists("/proc/" + std::to_string(zombie.pid()))) << "not reaped yet";
  EXPECT_FALSE(Find(zombie.pid()));
  auto p = Find(running.pid());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "fakeapp4");
}

TEST(ProcessFinder, UnreadableExecutableFallsBackToCommandLine) {
  const std::string helper = HelperProgram();
  Child hidden;
  ASSERT_TRUE(hidden.Start(helper, {"/nowhere/fakeapp5", "hide-exe"}));
  std::string line;
  ASSERT_TRUE(hidden.ReadLine(line));
  ASSERT_EQ(line, "ready");

  // The reader runs without the rights to read the other's executable link.
  Child reader;
  ASSERT_TRUE(reader.Start(helper, {helper, "name-of", std::to_string(hidden.pid())}));
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "name fakeapp5 path ");
  EXPECT_EQ(reader.Wait(), 0);
}

TEST(ProcessFinder, TerminatedProcessIsGone) {
  std::string app = CopyOfSleep("fakeapp1");
  Child child;
  ASSERT_TRUE(child.Start(app, {app, "60"}));
  const int pid = child.pid();
  ASSERT_TRUE(Find(pid));

  std::string error = "stale";
  EXPECT_TRUE(plat::TerminateProcess(pid, &error));
  EXPECT_EQ(error, "");
  int status = child.Wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_FALSE(Find(pid));

  // The same id again: nothing there any more.
  EXPECT_FALSE(plat::TerminateProcess(pid, &error));
  EXPECT_EQ(error, strerror(ESRCH));
}

TEST(ProcessFinder, TerminateRefusesIdsThatNameGroups) {
  // kill() would read these as "my process group" and "every process".
  for (int pid : {0, -1, -12345}) {
    std::string error;
    EXPECT_FALSE(plat::TerminateProcess(pid, &error)) << pid;
    EXPECT_EQ(error, "No such process") << pid;
  }
  EXPECT_FALSE(plat::TerminateProcess(0));  // no error text wanted
}

TEST(ProcessFinder, ErrorTextsAndOwnId) {
  EXPECT_EQ(plat::ErrorText(ESRCH), "No such process");
  EXPECT_EQ(plat::ErrorText(EPERM), "Operation not permitted");
  EXPECT_EQ(plat::ErrorText(ENOENT), "No such file or directory");
  EXPECT_FALSE(plat::ErrorText(99999).empty());
  EXPECT_EQ(plat::CurrentProcessId(), static_cast<int>(getpid()));
}

}  // namespace
