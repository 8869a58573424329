// What the framework's test driver module does when its exports are called,
// and what it saw: the tests reach the module's one script through its
// export TestScript and set it up before each call.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct InstrumentDescriptorEx;

namespace hubrix::test {

// The framework differences the module takes (its ExportVariant).
enum class LaterForm {
  Plain,        // every hook empty
  Selecting,    // lens and aperture chosen through ReadHead 119 and 117
  Logging,      // the profiling step's log lines recorded in `log`
  WithoutKind,  // profiling without a kind; own IsConfiguredToProfile
};

struct LaterTestScript {
  // ---- the dispatcher ----
  // One entry per ReadHead call: the operation, *argument (or -1 without
  // one), whether data and text were given.
  struct Call {
    int operation;
    int argument;
    bool data;
    bool text;
  };
  std::vector<Call> calls;
  int result = 0;                 // every operation's result ...
  std::map<int, int> results;     // ... unless named here
  std::vector<int> fillingOps{8};  // operations that write `values` into data
  std::vector<double> values;     // what they write
  std::string statusText;         // what operations 2 and 127 leave in text
  std::string versionText;        // what operation 3 leaves in text
  std::string serialText;         // what operation 1 leaves in text

  // ---- the interface object ----
  bool noInterface = false;  // CreateDriverInterface gives null
  int interfacesMade = 0;
  int interfacesAlive = 0;

  // ---- the optional exports ----
  int adjustCalls = 0;
  int adjustResult = 0;  // AdjustUVChannels sets values 0..3 to 0.001 and gives this
  std::intptr_t unsolicitedValue = 0;
  int unsolicitedCalls = 0;

  // ---- the variant ----
  LaterForm form = LaterForm::Plain;
  std::vector<std::string> log;  // Logging: texts as they are, values "values:<count>"
  std::vector<std::vector<double>> loggedValues;
  int ownConfigureCalls = 0;

  std::vector<int> Operations() const {
    std::vector<int> ops;
    for (const Call& c : calls) ops.push_back(c.operation);
    return ops;
  }
};

using TestScriptFn = LaterTestScript* (*)();
using TestStateBlockFn = InstrumentDescriptorEx* (*)();

}  // namespace hubrix::test
