/*
 * Answers the driver's instrument commands from memory, so the panel can run with no device
 * attached. Tests set the raw status, serial number and result code in a single Instrument;
 * ReadHead hands them out and counts requests by kind. It also updates the raw status and summary
 * globals that the core keeps. ResetDriver restores both sides and must not run while a panel
 * thread still uses the old instrument.
 */
#include "PanelTestInstrument.h"

#include <cstring>
#include <memory>

#include "exports/DriverCodes.h"
#include "exports/DriverExports.h"
#include "exports/InstrumentDescriptor.h"

namespace paneltest {

namespace {
std::unique_ptr<Instrument> g_instrument = std::make_unique<Instrument>();  // replaced by ResetDriver
}

Instrument& TheInstrument() { return *g_instrument; }

// The instrument is replaced whole because its mutex and atomics cannot be assigned. The state
// block is blanked first, since SetInstrumentDefaults fills only some of its fields.
void ResetDriver() {
  g_instrument = std::make_unique<Instrument>();
  stComm = InstrumentDescriptor{};
  SetInstrumentDefaults();
  g_nSelectedAngle = 0;
  g_nOperationMode = 0;
  g_chLastSummary = 0;
}

}  // namespace paneltest

using paneltest::TheInstrument;

void SetInstrumentDefaults() {
  const char* labels[4] = {"20", "45", "75", "110"};
  for (int i = 0; i < 4; ++i) std::strcpy(g_szAngleLabels[i], labels[i]);
  std::strcpy(stComm.szEmulationName, paneltest::kModel);
  std::strcpy(stComm.szInstrumentName, paneltest::kModel);
  std::strcpy(g_szRawStatus, "1000000000000000");
  std::strcpy(g_szStatusSummary, "DREILL");
  stComm.nAngleCount = 4;
  stComm.nGeometry = 2;
  stComm.nWavelengthCount = 40;
  stComm.bShowEmulationStatus = 1;
  stComm.bCommunications = 1;
}

int ReadHead(int operation, double*, int*, char* text) {
  auto& instrument = TheInstrument();
  std::lock_guard<std::mutex> lock(instrument.lock);
  switch (operation) {
    case COMM_INSTRSTATUS: {
      ++instrument.statusRequests;
      const int result = instrument.statusResult;
      if (result == RESULT_OK && text != nullptr) std::strcpy(text, instrument.rawStatus.c_str());
      return result;
    }
    // A failed query returns before the globals are touched, so the previous raw status and
    // summary stay.
    case COMM_STATUS: {  // the module's status query keeps the raw status
      ++instrument.statusQueries;
      const int result = instrument.statusResult;
      if (result != RESULT_OK) return result;
      SetBoundedText(g_szRawStatus, instrument.rawStatus.c_str());
      SummarizeStatus(g_szRawStatus, g_szStatusSummary);
      CopyBoundedText(text, kExportTextSize, g_szStatusSummary);
      return RESULT_OK;
    }
    case COMM_RESET:
      ++instrument.serialRequests;
      if (text != nullptr) std::strcpy(text, instrument.serial.c_str());
      return RESULT_OK;
    case COMM_CALIBRATE:
      ++instrument.calibrations;
      std::strcpy(g_szRawStatus, "1100000000000000");
      SummarizeStatus(g_szRawStatus, g_szStatusSummary);
      return RESULT_OK;
    // Only the global copy becomes calibrated; the next status query brings back the test's
    // rawStatus.
    case COMM_WHITECAL:
      ++instrument.whiteCalibrations;
      std::strcpy(g_szRawStatus, "1100000000000000");
      SummarizeStatus(g_szRawStatus, g_szStatusSummary);
      return RESULT_OK;
    default:
      return RESULT_OK;
  }
}
