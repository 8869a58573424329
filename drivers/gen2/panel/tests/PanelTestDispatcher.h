// The test module's dispatcher: the operations the control panel runs,
// recorded; optics operations reach the instrument model through the
// protocol (the UV moves through the driver's own routines), the flash
// counts are a text the test sets.  The pages against the built module
// itself: tests/ModulePanelTest.cpp of the line.
#pragma once
#include <mutex>
#include <string>
#include <vector>

namespace paneltest {

struct Dispatcher {
  std::mutex lock;
  std::vector<int> operations;
  std::string flashCounts = "325";  // operation 106: measurement, white, black
  std::string written;              // operation 107
  int flashResult = 0;              // result of 106 and 107
  std::vector<std::string> calibrations;  // "white 0", "black 0"
};
Dispatcher& TheDispatcher();
void ResetDispatcher();
std::vector<int> Operations();

}  // namespace paneltest
