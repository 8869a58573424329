// The second generation's interface object: the connection sequence.  The
// white-tile tables and the calibration are supplied by the pieces that own
// them (ConnectSteps); each step may be absent.
#pragma once
#include "instrument/InstrumentInterface.h"

namespace gen2 {

struct ConnectSteps {
  // Points the factory and instrument white-tile tables at the serial
  // number's file and loads the factory table; 0 or an error.
  int (*loadFactoryTable)(const char* serial) = nullptr;
  // Without an instrument: points the factory table at the serial number's
  // file and reads it without writing; 0 or an error.
  int (*readFactoryTable)(const char* serial) = nullptr;
  // The factory white-tile dialog, shown when the factory table is not valid.
  void (*factoryTableDialog)() = nullptr;
  // Loads the instrument's own white-tile table.
  void (*loadInstrumentTable)() = nullptr;
  bool (*instrumentTableValid)() = nullptr;
  // The black and white calibration; its result.
  int (*calibrate)(char* status) = nullptr;
};
void SetConnectSteps(const ConnectSteps& steps);

class CGen2Interface : public CInstrumentInterface {
 public:
  // Opens the port, reads the capabilities, tables and status; offers
  // emulation when no instrument answered.  0 or the result of the step
  // that failed.
  int Connect(char* status) override;
};

}  // namespace gen2
