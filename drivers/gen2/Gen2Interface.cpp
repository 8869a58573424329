#include "Gen2Interface.h"

#include <cstring>

#include <plat/rc.h>

#include "Protocol.h"
#include "app/DriverApp.h"
#include "panel/MessageBox.h"
#include "serial/CommMutex.h"
#include "serial/SerialNumberEntry.h"

namespace gen2 {
namespace {

ConnectSteps g_steps;

bool FactoryTableValid() {
  const Hooks& h = CurrentHooks();
  return h.factoryTableValid != nullptr && h.factoryTableValid();
}

}  // namespace

void SetConnectSteps(const ConnectSteps& steps) { g_steps = steps; }

int CGen2Interface::Connect(char* /*status*/) {
  OpenCommMutex();
  g_bConnected = 0;
  InstrumentDescriptorEx& s = stComm;
  const bool emulated = s.bEmulationMode != 0;
  if (s.szSerialNumber[0] == '\0') RunSerialNumberEntry(s.szSerialNumber, s.szInstrumentName, s.szSerialPrefix);

  ShowProgress(s.szInstrumentName, "Attempting to communicate with the spectrophotometer...");
  int result = OpenInstrumentPort();
  if (result == 0) {
    UpdateProgress("Initializing driver...");
    result = ReadHeadCapabilities(HeadRecord);
  }
  // The factory table's dialog edits the serial number's calibration file:
  // not when that file could not be opened (nothing entered could be kept).
  // With no instrument on the line the dialog still comes, on the file the
  // serial number names (read, not written), so that its OK keeps the
  // values where the next connection reads them.
  bool calibrationFileFailed = false;
  if (result == 0 && g_steps.loadFactoryTable != nullptr) {
    result = g_steps.loadFactoryTable(s.szSerialNumber);
    calibrationFileFailed = result != 0;
  } else if (result != 0 && g_steps.readFactoryTable != nullptr) {
    calibrationFileFailed = g_steps.readFactoryTable(s.szSerialNumber) != 0;
  }
  if (!calibrationFileFailed && !FactoryTableValid() && g_steps.factoryTableDialog != nullptr) {
    g_steps.factoryTableDialog();
  }

  if (result == 0) {
    result = ReadCalibrationTable();
    if (result == 0) {
      if (g_steps.loadInstrumentTable != nullptr) g_steps.loadInstrumentTable();
      const bool tableValid = g_steps.instrumentTableValid != nullptr && g_steps.instrumentTableValid();
      if (!tableValid &&
          MessageBoxText("A calibration must be performed in order to obtain the internal white tile data from "
                         "the spectro.  Proceed?",
                         MB_YESNO | MB_ICONQUESTION) == IDYES &&
          g_steps.calibrate != nullptr) {
        g_steps.calibrate(g_szCalibrationStatus);
      }
      result = ReadStatus(StatusRecord);
      if (result == 0) {
        DecodeStatus(StatusRecord, g_szInstrumentStatus);
        std::strcpy(g_szCalibrationStatus, g_szInstrumentStatus);
        if (!emulated) g_bConnected = 1;
        s.bCommunications = 1;
      }
    }
  }

  // Unattended runs must not fall into emulation: the question defaults to
  // No, and a Yes holds for this load only.
  if (g_bConnected == 0 && !emulated &&
      MessageBoxText("Unable to communicate with spectrophotometer.  Do you want to enable emulation mode?",
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
    hubrix::later::EnableEmulationForThisLoad();
  }
  CloseProgress();
  return result;
}

}  // namespace gen2
