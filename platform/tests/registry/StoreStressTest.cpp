// The registry file and profile files under several writers at once and
// under writers killed in the middle of a write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <random>

#include "ChildProcess.h"
#include "TestHome.h"
#include "plat/profile.h"
#include "plat/registry.h"

namespace {

using namespace plat::reg;
using hubrix::test::CurrentHome;
using hubrix::test::StartChild;
using hubrix::test::WaitChild;

const char kKey[] = "Software\\Tavrell\\Stress";

std::string IniPath() { return CurrentHome() + "/stress.ini"; }

TEST(StoreStress, TwoProcessesWritingAtOnceLoseNoChange) {
  constexpr int kProcesses = 2, kEach = 150;
  pid_t pids[kProcesses];
  for (int p = 0; p < kProcesses; ++p) {
    pids[p] = StartChild([p] {
      Key key;
      if (key.Create(Root::LocalMachine, kKey) != kOk) return 1;
      for (int i = 0; i < kEach; ++i) {
        const std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
        if (key.SetDword(name, static_cast<std::uint32_t>(i)) != kOk) return 2;
        if (!plat::profile::WriteString("Stress", name, std::to_string(i), IniPath())) return 3;
      }
      return 0;
    });
    ASSERT_GT(pids[p], 0);
  }
  for (pid_t pid : pids) EXPECT_EQ(WaitChild(pid), 0);

  Key key;
  ASSERT_EQ(key.Open(Root::LocalMachine, kKey), kOk) << LastRegistryError();
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kEach; ++i) {
      const std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
      std::uint32_t v = 0;
      EXPECT_EQ(key.QueryDword(name, v), kOk) << name;
      EXPECT_EQ(v, static_cast<std::uint32_t>(i)) << name;
      EXPECT_EQ(plat::profile::GetInt("Stress", name, -1, IniPath()), static_cast<unsigned>(i)) << name;
    }
  }
}

std::string ReadFd(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  for (off_t at = 0; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n) text.append(buf, static_cast<std::size_t>(n));
  return text;
}

// A change never writes into the file a reader may have open: it puts a
// whole new file in its place.
TEST(StoreStress, ChangeReplacesTheFileAndNeverRewritesIt) {
  Key key;
  ASSERT_EQ(key.Create(Root::LocalMachine, kKey), kOk);
  ASSERT_EQ(key.SetString("Value", "old"), kOk);
  ASSERT_TRUE(plat::profile::WriteString("MAIN", "Value", "old", IniPath()));
  struct Case {
    std::string path;
    std::function<bool()> change;
  } cases[] = {
      {CurrentHome() + "/registry.reg", [&] { return key.SetString("Value", "new") == kOk; }},
      {IniPath(), [] { return plat::profile::WriteString("MAIN", "Value", "new", IniPath()); }},
  };
  for (const Case& c : cases) {
    int fd = open(c.path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0) << c.path;
    const std::string before = ReadFd(fd);
    struct stat held, now;
    ASSERT_EQ(fstat(fd, &held), 0);
    ASSERT_TRUE(c.change()) << c.path;
    ASSERT_EQ(stat(c.path.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, held.st_ino) << c.path;
    EXPECT_EQ(ReadFd(fd), before) << c.path;
    EXPECT_NE(before.find("old"), std::string::npos);
    close(fd);
  }
}

// Whether `data` is `size` copies of one of the two fill bytes.
template <class Bytes>
bool OneWholeFill(const Bytes& data, std::size_t size, int a, int b) {
  if (data.size() != size) return false;
  const int first = static_cast<unsigned char>(data[0]);
  if (first != a && first != b) return false;
  for (auto c : data) {
    if (static_cast<unsigned char>(c) != first) return false;
  }
  return true;
}

TEST(StoreStress, KillDuringWriteLeavesOldOrNewFile) {
  constexpr std::size_t kBig = 128 * 1024;
  constexpr int kRounds = 30;
  std::mt19937 random(12345);
  for (int round = 0; round < kRounds; ++round) {
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    pid_t pid = StartChild([&] {
      close(progress[0]);
      Key key;
      if (key.Create(Root::LocalMachine, kKey) != kOk) return 1;
      for (int k = 0;; ++k) {
        const std::vector<std::uint8_t> data(kBig, k % 2 ? 0xAA : 0x55);
        if (key.Set("Big", kBinary, data.data(), data.size()) != kOk) return 2;
        if (!plat::profile::WriteString("Big", "Value", std::string(kBig, k % 2 ? 'b' : 'a'), IniPath()))
          return 3;
        if (write(progress[1], "x", 1) != 1) return 4;
      }
    });
    ASSERT_GT(pid, 0);
    close(progress[1]);
    // Let the child finish two rounds of writes, which tells how long one
    // round takes, then kill it at a random moment of the next round: half
    // the time at a random time, half the time right at a random one of the
    // file changes the child makes in the home folder.
    std::chrono::steady_clock::time_point done[2];
    int seen = 0;
    char byte;
    pollfd pfd{progress[0], POLLIN, 0};
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, CurrentHome().c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO), 0);
    while (seen < 2 && poll(&pfd, 1, 20000) == 1 && read(progress[0], &byte, 1) == 1)
      done[seen++] = std::chrono::steady_clock::now();
    if (round % 2 == 0) {
      const auto period = std::chrono::duration_cast<std::chrono::microseconds>(done[1] - done[0]);
      if (seen == 2) usleep(static_cast<useconds_t>(random() % (period.count() + 1)));
    } else {
      char events[4096];
      while (read(watch, events, sizeof events) > 0) {}  // forget the changes made so far
      pollfd wfd{watch, POLLIN, 0};
      for (int left = 1 + static_cast<int>(random() % 12); left > 0 && poll(&wfd, 1, 20000) == 1;) {
        ssize_t n = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(sizeof(inotify_event)) +
                                              reinterpret_cast<inotify_event*>(events + at)->len)
          --left;
      }
    }
    close(watch);
    kill(pid, SIGKILL);
    EXPECT_EQ(WaitChild(pid), -1);
    close(progress[0]);
    ASSERT_EQ(seen, 2) << "the child stopped writing";

    Key key;
    ASSERT_EQ(key.Open(Root::LocalMachine, kKey), kOk) << LastRegistryError();
    Value v;
    ASSERT_EQ(key.Query("Big", v), kOk);
    EXPECT_TRUE(OneWholeFill(v.data, kBig, 0x55, 0xAA)) << "round " << round;
    EXPECT_TRUE(OneWholeFill(plat::profile::GetString("Big", "Value", "", IniPath()), kBig, 'a', 'b'))
        << "round " << round;
  }
  // What a killed writer leaves behind (its temporary file, the lock file)
  // does not stand in the way of the next writer.
  Key key;
  ASSERT_EQ(key.Create(Root::LocalMachine, kKey), kOk);
  EXPECT_EQ(key.SetDword("After", 1), kOk);
  EXPECT_TRUE(plat::profile::WriteString("Big", "After", "1", IniPath()));
}

}  // namespace
