// The intercept's per-model instrument object: it connects to the
// instrument once (Initialize), then serves the port bridge, which asks it
// chunk by chunk whether a command starts a measurement, whether a reply
// completes it, and to rewrite the reply with profiled values.  It keeps
// two measurement counters in a file per instrument
// (<DriverPath>\<model>\<serial>.INI, section MAIN), the operator's choice
// whether profiling is on, and a small progress window.
//
// The flags and counts are read and written by the bridge's threads and by
// the application's calls at once: they are atomics.  The serial number is
// kept under a lock and handed out as a copy, so a relay thread never reads
// it while the application's thread stores it.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <plat/vserial.h>

#include "InstrumentComm.h"
#include "MsgDlg.h"

namespace hubrix::intercept {

class CInstrumentSeries : public CInstrumentComm {
 public:
  using CounterCallback = void (*)(const char* name);

  CInstrumentSeries(const char* modelName, const char* modelCode);
  // Stores both counts in the counters file and closes the direct port.
  ~CInstrumentSeries() override;

  // The model's operations, in this order.
  virtual int IsMeasurementReply(int length);
  // Sets and returns the pending flag for a command chunk.
  virtual int DetectMeasurement(const char* command, int length) = 0;
  // Rewrites a measurement reply of `length` bytes into `out` (room for
  // twice the length); returns the length written.
  virtual int ProcessMeasurement(const char* reply, int length, char* out) = 0;
  // 0 with the serial number.
  virtual int GetSerialNumber(std::string& serial) = 0;
  // Tells the operator there is none; 0.
  virtual int ControlPanel();
  virtual int SetModelType(int type);
  virtual int Reserved();
  virtual void SetModelName(const char* name);
  virtual const char* GetModelName() const;
  virtual void SetModelCode(const char* code);
  virtual const char* GetModelCode() const;
  virtual int GetStatus() const;
  virtual int IsMeasurementPending() const;
  virtual int IsMeasurementData(const char* reply, int length);
  // Returns the white-calibration flag (a model sets it from the command).
  virtual int DetectWhiteCalibration(const char* command, int length);
  virtual int GetWhiteCalibration() const;
  virtual int SetWhiteCalibration(int on);
  // 10, 100, 0, 0, 0; 0.
  virtual int GetVirtualPortTimeouts(plat::VSP_TIMEOUTS* timeouts);
  virtual int GetDefaultVirtualPortTimeouts(plat::VSP_TIMEOUTS* timeouts);
  virtual int CountProfiledMeasurement();
  virtual int CountUnprofiledMeasurement();
  // Load (store 0: the file's value, the current count as default, written
  // back) or store (1) one count in the counters file; returns the count.
  virtual int ExchangeMeasurementCount(int* count, int store);
  virtual int ExchangeCalventoCount(int* count, int store);
  virtual int GetProfiledCount() const;
  virtual int GetUnprofiledCount() const;
  virtual int ResetCounters();
  // Base: loads both counts from the counters file; 0.  A model connects
  // first, then calls this; the result is the status.
  virtual int Initialize();

  int EnableCalvento();
  int DisableCalvento();
  int IsCalventoEnabled() const { return m_profiling.load(); }
  int SetMeasurementPending(int pending);
  int SetCounterCallback(CounterCallback callback);
  int NotifyCounterCallback(const char* name);
  int ShowProgress(const char* caption, const char* text);
  int UpdateProgress(const char* text);
  int CloseProgress();
  CMsgDlg* ProgressWindow() const { return m_progress.get(); }

  std::string SerialNumber() const;
  // Keeps `serial` as the instrument's serial number when it is a plain
  // name (ASCII letters, digits, '-', '_'; not empty): it names a file and
  // a registry key.  0, or 2 (the number kept is unchanged).
  int StoreSerialNumber(const std::string& serial);
  // The counters file of the current serial number.
  std::string CountersFile() const;

  static bool IsPlainSerialNumber(const std::string& serial);

 protected:
  void SetStatus(int status) { m_status = status; }
  CCommPort& DirectPort() { return m_directPort; }
  void SetPending(bool pending) { m_pending = pending ? 1 : 0; }

 private:
  int ExchangeCount(const char* key, int* count, int store);

  std::atomic<int> m_profiling{0};
  std::atomic<int> m_modelType{0};
  std::string m_modelName;
  std::string m_modelCode;
  std::atomic<int> m_status{0};
  mutable std::mutex m_serialLock;
  std::string m_serialNumber;  // under m_serialLock
  std::atomic<int> m_pending{0};
  std::atomic<int> m_whiteCalibration{0};
  std::atomic<int> m_unprofiledCount{0};
  std::atomic<int> m_profiledCount{0};
  CCommPort m_directPort;
  std::atomic<CounterCallback> m_callback{nullptr};
  std::unique_ptr<CMsgDlg> m_progress;
};

}  // namespace hubrix::intercept
