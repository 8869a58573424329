/*
 * Supplies the ReadHead export that the panel tests run against, logging each operation number
 * before acting on it. The flash count operations are answered from the shared Dispatcher while
 * its lock is held. Optics operations go on to the protocol once the lock is released, and an
 * operation not listed returns 0. ResetDispatcher restores the shared state and installs the
 * calibration and UV actions, so a test calls it before using the panel.
 */
#include "PanelTestDispatcher.h"

#include <cstdio>
#include <cstring>

#include <plat/export.h>

#include "Gen2.h"
#include "panel/ControlPanel.h"

void SetDriverDefaults() {}

namespace paneltest {
namespace {

int Send(const char* command, char* text) {
  std::string reply;
  const int result = gen2::Transact(command, reply, gen2::kOpticsTimeoutMs);
  if (text != nullptr) std::snprintf(text, 64, "%.6s", g_szInstrumentStatus);
  return result;
}

int CalibrateWhite(int record, char*) {
  std::lock_guard<std::mutex> lock(TheDispatcher().lock);
  TheDispatcher().calibrations.push_back("white " + std::to_string(record));
  return 0;
}

int CalibrateBlack(int record, char*) {
  std::lock_guard<std::mutex> lock(TheDispatcher().lock);
  TheDispatcher().calibrations.push_back("black " + std::to_string(record));
  return 0;
}

}  // namespace

Dispatcher& TheDispatcher() {
  static Dispatcher dispatcher;
  return dispatcher;
}

// The fields are reset one by one because a struct holding a mutex cannot be assigned; a field
// added to Dispatcher needs its line here too.
void ResetDispatcher() {
  Dispatcher& d = TheDispatcher();
  std::lock_guard<std::mutex> lock(d.lock);
  d.operations.clear();
  d.flashCounts = "325";
  d.written.clear();
  d.flashResult = 0;
  d.calibrations.clear();
  gen2::PanelActions actions;
  actions.calibrateWhite = CalibrateWhite;
  actions.calibrateBlack = CalibrateBlack;
  // The UV moves are the driver's own.
  actions.setUVCalibratorPosition = gen2::SetUVCalibratorPosition;
  actions.selectUVFilter = gen2::SelectUVFilter;
  gen2::SetPanelActions(actions);
}

std::vector<int> Operations() {
  std::lock_guard<std::mutex> lock(TheDispatcher().lock);
  return TheDispatcher().operations;
}

}  // namespace paneltest

using paneltest::TheDispatcher;

HUBRIX_EXPORT int ReadHead(int operation, double*, int*, char* text) {
  {
    // The inner braces end this lock before the protocol calls below, so Operations() need not
    // wait for an instrument exchange.
    std::lock_guard<std::mutex> lock(TheDispatcher().lock);
    TheDispatcher().operations.push_back(operation);
    if (operation == 106) {
      if (text != nullptr) std::snprintf(text, 16, "%s", TheDispatcher().flashCounts.c_str());
      return TheDispatcher().flashResult;
    }
    if (operation == 107) {
      // At most three characters are kept: "3215" is stored as "321", and a null text as an empty
      // string.
      TheDispatcher().written = text != nullptr ? std::string(text, strnlen(text, 3)) : "";
      return TheDispatcher().flashResult;
    }
  }
  constexpr int kApertureOps[] = {108, 109, 120, 110, 111, 124};
  // The two arrays are paired by index: operation 120 is element 2 and sends kApertureCommands[2].
  // Reordering one means reordering the other.
  for (int i = 0; i < 6; ++i)
    if (operation == kApertureOps[i]) return paneltest::Send(gen2::kApertureCommands[i], text);
  constexpr int kUVOps[] = {67, 68, 72, 73, 71};
  for (int i = 0; i < 5; ++i) {
    if (operation != kUVOps[i]) continue;
    // The index is itself the filter number, so operation 68 selects filter 1.
    const int result = gen2::SelectUVFilter(i);
    if (text != nullptr) std::snprintf(text, 64, "%.6s", g_szInstrumentStatus);
    return result;
  }
  switch (operation) {
    case 49: return paneltest::Send("GI", text);
    case 50: return paneltest::Send("GE", text);
    case 89: return gen2::ReadStatus(StatusRecord);
    default: return 0;
  }
}
