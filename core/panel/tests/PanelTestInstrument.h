// A small instrument module for the panel and profile tests: the dispatcher
// answers the status request with a raw status the test sets, the serial
// number request with a serial number, and counts what it was asked.  Programs
// that link it add PanelTestSerial.cpp, the driver's `GetSerialNumber` export as the
// profile client and the status page find it.
#pragma once
#include <atomic>
#include <mutex>
#include <string>

#include <plat/export.h>

namespace paneltest {

constexpr const char kModel[] = "Kelrodd";

struct Instrument {
  std::mutex lock;               // guards the texts
  std::string rawStatus = "1000000000000000";
  std::string serial = "PLMX0001";
  std::atomic<int> statusResult{0};  // result of COMM_INSTRSTATUS and COMM_STATUS
  std::atomic<int> statusRequests{0};  // COMM_INSTRSTATUS: the status page's one attempt
  std::atomic<int> statusQueries{0};   // COMM_STATUS: the module's own status query
  std::atomic<int> serialRequests{0};
  std::atomic<int> calibrations{0};       // COMM_CALIBRATE: white and black
  std::atomic<int> whiteCalibrations{0};  // COMM_WHITECAL
};

Instrument& TheInstrument();
// The state block and the module globals as a driver of this family sets
// them, and a fresh instrument.
void ResetDriver();

}  // namespace paneltest

HUBRIX_EXPORT int GetSerialNumber(char* buffer);
