// The framework pieces of the 6.8 drivers around their instrument modules:
// the 6.8 instrument interface, opening the instrument's port, the frame of
// every connection (guard, progress window, emulation offer), the
// connect-first rule of ReadHead, the application object's [MAIN] keys and
// the 6.8 forms of IsConfiguredToProfile and the profiling step.
#pragma once
#include <cstddef>

#include "Gen3Interface.h"
#include "Gen3App.h"

namespace hubrix::v68 {

// The size of the status texts the 6.8 exports hand to ReadHead; a 6.8
// dispatcher writes at most this many bytes (with the NUL) into its text.
constexpr std::size_t kStatusTextSize = 2048;

// The 6.8 instrument interface: the third generation's fixed results, and
// IsConfiguredToProfile in the 6.8 form.  Each 6.8 driver derives its
// CDriverInterface from it and fills ConfigurePort and Connect.
class CInstrumentInterface : public hubrix::gen3::CInstrumentInterface {
 public:
  // *out = 0; `message` (when given; `size` bytes, cut and terminated)
  // lists the expiry options that must be unchecked while profiling is
  // configured, one CR LF-ended line each:
  //   "UNCHECK calibration expiration measurements option"
  //   "UNCHECK calibration expiration duration option"
  // and is left alone when there is nothing to list.  1 when neither
  // option is on, else 0.  Nothing is changed: the options stay, and the
  // settings are saved at unload as usual.
  int IsConfiguredToProfile(int* out, char* message, std::size_t size);
};

// Gives the channel the port name and baud rate, runs ConfigurePort,
// opens the port and closes it again unless hold-open is set.  Nothing
// (0) in emulation.  0, or the channel's Open result (111).
int OpenInstrumentPort(CInstrumentInterface& instrument);

// The channel's DCB from the port's defaults (GetDefaultDcb) with the
// state block's baud rate, byte size, parity and stop bits.  0, or 1 when
// the port cannot be read.
int ConfigureDefaultDcb();

// One connection (the third generation's connection rules, Gen3Connect.h).
// `steps` talks to the instrument once the guard is open,
// the connected flag is clear and (outside emulation) the progress window
// shows `caption` and "Attempting to communicate with the
// spectrophotometer..."; it returns the first failing step's result (0 when
// connected) and sets g_bConnected (not in emulation) and bCommunications
// itself.  When nothing connected outside emulation, the port is closed
// and the operator is offered emulation (Yes/No, default No; Yes switches
// it on for this load).  The progress window closes.  Returns the steps' result.
int RunConnection(CInstrumentInterface& instrument, const char* caption,
                  int (*steps)(CInstrumentInterface& instrument, char* status), char* status);

// The operations every 6.8 dispatcher answers alike; `result` is the
// connection step's result.  True when `operation` is one of them, with its
// result in `result`:
//   0 COMM_INIT        connected: the status text = szSerialNumber, 0;
//                      else Connect
//   19 COMM_CLOSE      closes the channel, 0
//   20 COMM_CALCHECK   raw status position 0 not '1': 101
//   21 COMM_TRANSCHECK position 1 of the status text passed in '1': 1, else 0
bool CommonOperation(CInstrumentInterface& instrument, int operation, char* status, int& result);

// Copies `text` into a ReadHead status text (kStatusTextSize bytes); a null
// status is left alone.
void SetStatusText(char* status, const char* text);

// The 6.8 drivers' [MAIN] keys, the body of their ExchangeInstrumentSettings
// (the third-generation application object runs it at load and unload):
// VSAV (nVSAVMode), WARNINGS (nWarnings), MODE (nMode), HOLD_PORT_OPEN
// (bHoldPortOpen, also given to the channel on loading).  A value that is
// not a number keeps the default.  A driver without the view and warning
// options keeps MODE and HOLD_PORT_OPEN only (kModeAndPort): VSAV and
// WARNINGS are then neither read nor written.
enum class MainKeys { kAll, kModeAndPort };
void ExchangeInstrumentSettings(bool store, MainKeys keys = MainKeys::kAll);

// The state block of the line's one-angle instrument (the Kelwyn values;
// every field not named stays as the application object zeroed it):
// identity `model`, revision 12, 40 values 360-750 nm by 10 with 31
// visible from index 4, one angle, status length 17, "COM1:" 9600 8N1 on
// RS-232 held open, specular excluded, the capability flags, profile id 10
// with profiling on, prefix "CB"; raw status "9900000000000000", summary
// and measurement status "XREILL".  A driver's defaults routine calls it
// and then sets what differs.
void SetLineDefaults(const char* model);

// The IsConfiguredToProfile export of the 6.8 drivers (the export set's
// framework variant): the interface's 6.8 form with `text` as the message
// (at most 2048 bytes written); 1 when the interface object cannot be made.
int IsConfiguredToProfileExport(int* out, char* text);


}  // namespace hubrix::v68

// The application object of a 6.8 driver (no diagnostics log); the module
// also defines ::ExchangeInstrumentSettings as hubrix::v68's.
#define HUBRIX_V68_DRIVER_APP(modelName) HUBRIX_GEN3_DRIVER_APP(modelName, hubrix::gen3::AppLog::kNone)
