// A scripted operator for every test of the window services.
#pragma once
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "plat/clock.h"
#include "plat/ui.h"
#include "plat/ui_script.h"

namespace uitest {

// Each test runs with a scripted operator; prompts it does not expect fail the test.
class UiTest : public ::testing::Test {
 protected:
  plat::ui::ScriptedSession ui{[](const std::string& m) { ADD_FAILURE() << m; }};
  void TearDown() override { plat::SetTimeScale(0); }
};

// The same, but failures are only recorded, for tests that provoke them.
class UiRecordingTest : public ::testing::Test {
 protected:
  std::vector<std::string> failures;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { failures.push_back(m); }};
  bool Failed(const std::string& part) const {
    for (auto& f : failures)
      if (f.find(part) != std::string::npos) return true;
    return false;
  }
};

// CPU time of the calling thread so far, in milliseconds.
inline double ThreadCpuMs() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_utime.tv_sec * 1e3 + u.ru_utime.tv_usec / 1e3 + u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec / 1e3;
}

}  // namespace uitest
