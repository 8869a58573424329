/*
 * A gtest listener makes a new folder before each test and puts its path both in g_home, which
 * CurrentHome returns, and in HUBRIX_HOME, which child processes inherit by default. It must be
 * installed before RUN_ALL_TESTS, or CurrentHome stays empty. The other helpers poll a condition,
 * find the build through /proc and run a call on a dialog's thread.
 */
#include "TestHome.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "plat/ui.h"
#include "plat/ui_backend.h"

namespace hubrix::test {
namespace {

std::string g_home;

class HomePerTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    // mkdtemp overwrites the six X's in place, so the template has to be a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "hubrix-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      perror("mkdtemp");
      abort();
    }
    g_home = tmpl;
    setenv("HUBRIX_HOME", g_home.c_str(), 1);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (getenv("HUBRIX_KEEP_TEST_HOME") == nullptr && !g_home.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(g_home, ec);
    }
  }
};

}  // namespace

void InstallHomePerTest() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new HomePerTest);
}

const std::string& CurrentHome() { return g_home; }

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    // One last check, so a condition that came true during the final sleep still counts.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string ProgramDir() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero; one byte is kept back for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  return std::filesystem::path(buf).parent_path().string();
}

std::string BuildDir() {
  // Test programs live in <build>/bin.
  return std::filesystem::path(ProgramDir()).parent_path().string();
}

bool OnThreadOfDialog(unsigned templateId, const std::function<void()>& call) {
  for (const auto& top : plat::ui::TopLevelWindows()) {
    const auto& pages = top.pageTemplates;
    if (top.templateId == templateId || std::find(pages.begin(), pages.end(), templateId) != pages.end())
      return plat::ui::CallOnThread(top.queue, call);
  }
  return false;
}

}  // namespace hubrix::test
