// The triggered measurement: the trigger command, then a worker thread that
// waits for the operator's key press on the instrument and reads the
// measurement, while the caller's thread keeps its windows alive.
//
// The worker reads the port in bounded slices and checks its stop request
// between them; the caller blocks on its message queue (woken by the worker
// when it ends) and always joins the worker before it returns.  The port
// stays open from the trigger command until the worker has ended, whatever
// the hold-open setting says.
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include <plat/clock.h>
#include <plat/rc.h>
#include <plat/sync.h>
#include <plat/ui.h>

#include "Gen3Log.h"
#include "HalsetModule.h"
#include "HalsetResourceIds.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptorEx.h"
#include "panel/LaterMsgDlg.h"
#include "panel/MessageBox.h"
#include "serial/DriverPort.h"
#include "text/TextHelpers.h"

namespace halset {

namespace {

constexpr std::uint32_t kKeyWaitMs = 45000;       // for the operator's key press
constexpr std::uint32_t kMeasurementWaitMs = 15000;  // for the measurement after it
constexpr std::uint32_t kSliceMs = 1000;          // one read, between stop checks
constexpr std::uint32_t kPauseMs = 50;            // after each read of the key wait
constexpr int kTriggerTimeoutMs = 1000;

// What the worker hands back; written by the worker before it ends, read by
// the caller after the join.
struct WorkerOutcome {
  int result = RESULT_NO_RESPONSE;
  double values[kValueCount] = {};
  char status[kStatusTextSize] = {};
};

// One bounded read of at most `length` characters.  0 when they came; 2 when
// the slice passed (`text` holds what came); `failed` is set when the read
// ended early because the line failed.
int ReadSlice(CCommPort& port, std::string& text, int length, std::uint32_t sliceMs, bool& failed) {
  port.SetExpectedLength(length);
  port.SetTimeout(static_cast<int>(sliceMs));
  const std::uint32_t start = plat::TickCount();
  const int result = port.Read(text);
  failed = result != 0 && (!port.IsOpen() || plat::TickCount() - start <= sliceMs);
  return result;
}

void TriggerWorker(const std::atomic<bool>& stop, plat::Event& stopEvent, WorkerOutcome& out) {
  CCommPort& port = DriverCommPort();
  bool failed = false;
  // The key notice: Halwin's answer is four characters, Halsey's one 'k'.
  const int noticeLength = g_commandTable[kTrigger].length > 0 ? g_commandTable[kTrigger].length : 1;
  const std::uint32_t keyStart = plat::TickCount();
  for (;;) {
    if (stop.load()) {
      out.result = RESULT_CALIBRATION_CANCELLED;
      return;
    }
    std::string notice;
    ReadSlice(port, notice, noticeLength, kSliceMs, failed);
    // A notice that came as a slice ended is read whole: its rest must not
    // be taken for the start of the measurement.
    if (!failed && !notice.empty() && notice.size() < static_cast<std::size_t>(noticeLength)) {
      std::string rest;
      ReadSlice(port, rest, noticeLength - static_cast<int>(notice.size()), kSliceMs, failed);
      notice += rest;
    }
    if (failed) {
      out.result = RESULT_NO_RESPONSE;
      return;
    }
    if ((!notice.empty() && notice[0] == 'k') || (notice.size() > 1 && notice[1] == '4')) break;
    if (plat::TickCount() - keyStart > kKeyWaitMs) break;
    stopEvent.Wait(kPauseMs);
  }

  const auto expected = static_cast<std::size_t>(g_commandTable[kTriggeredReply].length);
  std::string text;
  const std::uint32_t readStart = plat::TickCount();
  while (text.size() < expected) {
    if (stop.load()) {
      out.result = RESULT_CALIBRATION_CANCELLED;
      return;
    }
    const std::uint32_t elapsed = plat::TickCount() - readStart;
    if (elapsed >= kMeasurementWaitMs) break;
    std::string part;
    ReadSlice(port, part, static_cast<int>(expected - text.size()), std::min(kSliceMs, kMeasurementWaitMs - elapsed),
              failed);
    text += part;
    if (failed) break;
  }
  if (text.empty()) {
    out.result = RESULT_NO_RESPONSE;
    return;
  }
  const bool parsed = text.size() == static_cast<std::size_t>(g_commandTable[kMeasure].length) &&
                      ParseSpectrum(out.values, text) == 0;
  CopyBoundedText(out.status, sizeof out.status, parsed ? g_szMeasurementStatus : g_szInstrumentStatus);
  const int status = ReadInstrumentStatus(out.status);
  out.result = !parsed ? RESULT_MEASUREMENT_HALTED : status;
}

}  // namespace

int TriggerMeasurement(const int* argument, double* data, char* status) {
  CDiagnosticsLog& log = hubrix::gen3::TheDiagnosticsLog();
  log.Write("Start of Trigger Measurement");
  // An emulated instrument has no key to press.
  if (stComm.bEmulationMode != 0) return RESULT_MEASUREMENT_HALTED;

  CCommPort& port = DriverCommPort();
  const bool holdOpen = port.GetHoldOpen();
  port.SetHoldOpen(true);
  port.SetTimeout(kTriggerTimeoutMs);
  port.SetExpectedLength(0);
  std::string reply;
  SendTableCommand(kTrigger, reply, kTriggerTimeoutMs);  // sent, whatever it brought
  log.Write("Trigger command sent to spectrophotometer");

  log.Write("Create CMsgDlg object.");
  auto dialog = std::make_unique<hubrix::later::CMsgDlg>(nullptr);
  bool shown = false;
  if (argument != nullptr && *argument != 0) {
    dialog->m_strCaption = kModelName;
    dialog->m_strMessage = LoadDriverText(IDS_HALSET_TRIGGER_PROMPT);
    dialog->m_strCancelText = LoadDriverText(IDS_HALSET_ABORT_MEASUREMENT);
    shown = dialog->Create(nullptr);
  }
  log.Write("Created CMsgDlg dialog and setting captions & text.");
  log.Write("About to create trigger thread.");

  WorkerOutcome outcome;
  std::atomic<bool> running{true};
  const plat::ui::QueueId caller = plat::ui::CurrentQueue();
  plat::Thread worker;
  const bool started = worker.Start([&](const std::atomic<bool>& stop) {
    TriggerWorker(stop, worker.StopEvent(), outcome);
    running = false;
    // Wakes the caller's wait with an empty message: no code of this module
    // stays queued behind it (the module may be unloaded before the caller
    // pumps again).
    plat::ui::PostThreadMessage(caller, plat::ui::kWmNull);
  });
  bool aborted = false;
  if (!started) {
    running = false;
    outcome.result = RESULT_CALIBRATION_CANCELLED;
    MessageBoxText("Error creating trigger thread.", MB_OK | MB_ICONINFORMATION);
  } else {
    log.Write("Trigger thread created.");
    // One message (or operator action) at a time; between them the thread
    // sleeps in the queue until the worker's wake-up or the next message.
    while (running.load()) {
      plat::ui::PumpOneMessage();
      if (shown && dialog->Aborted() != 0) {
        aborted = true;
        break;
      }
      if (running.load()) plat::ui::WaitMessage(kSliceMs);
    }
    if (aborted) worker.RequestStop();
    worker.Join();
  }

  int result = outcome.result;
  if (aborted || result != 0) {
    result = RESULT_CALIBRATION_CANCELLED;
  } else {
    if (data != nullptr) std::copy(std::begin(outcome.values), std::end(outcome.values), data);
    CopyBoundedText(g_szMeasurementStatus, kStatusTextSize, outcome.status);
    CopyBoundedText(g_szInstrumentStatus, kStatusTextSize, outcome.status);
    SetCallerStatus(status, outcome.status);
  }
  port.SetHoldOpen(holdOpen);
  if (!holdOpen) port.Close();
  if (shown) dialog->Close();
  return result;
}

}  // namespace halset
