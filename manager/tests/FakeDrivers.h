// The stand-in drivers of the manager's tests and the events they report.
#pragma once
#include <gtest/gtest.h>
#include <plat/module.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "hubrix/InstrumentWrapper.h"

namespace mgrtest {

// Two full stand-ins, one without GetReferenceCount, one that misbehaves
// (in use before it was loaded, text exports that throw).
inline const char* const kFakeA = FAKE_A_PATH;
inline const char* const kFakeB = FAKE_B_PATH;
inline const char* const kFakeLean = FAKE_LEAN_PATH;
inline const char* const kFakeOdd = FAKE_ODD_PATH;

// What the stand-ins reported, in order ("FakeA ReadHead 19 null", "FakeA unloaded").
class Events {
 public:
  static Events& Get() {
    static Events events;
    return events;
  }
  static void Record(const char* event) {
    std::lock_guard lock(Get().mutex_);
    Get().events_.push_back(event);
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }
  bool Saw(const std::string& event) {
    std::lock_guard lock(mutex_);
    return std::find(events_.begin(), events_.end(), event) != events_.end();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Makes the driver the wrapper has bound report to Events.
inline void Observe(CInstrumentWrapper& wrapper) {
  using Observer = void (*)(const char*);
  auto set = plat::FindExportAs<void (*)(Observer)>(wrapper.GetDriverInstance(), "FakeSetObserver");
  ASSERT_NE(set, nullptr);
  set(&Events::Record);
}

// Unloads whatever the process's wrappers still hold of a counting driver.
inline void UnloadAll() {
  CInstrumentWrapper w;
  while (w.GetDriverInstance() && w.GetReferenceCount() > 0) w.Unload();
}

}  // namespace mgrtest
