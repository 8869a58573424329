// The intercept's line-reply instruments: a measurement command starts with
// 'M'; its reply (LineReplyFormat.h) is held until complete and, with
// profiling on and the instrument's profile loaded, rebuilt with profiled
// values and a new check character.
//
//   CKelwynSeries    Kelwyn: direct commands over its own transport
//   CKelbrookSeries  Kelbrook, KelbrookUV: direct commands over the bridge's port
//   CKelgardSeries   Kelgard, KelgardA: commands end CR, replies end '>'
//   CLumbrelSeries, CKelzonSeries: provisional; they relay unchanged
//   CPlaceholderSeries: a skeleton for a further model
//
// Initialize connects (status, interval, serial number), makes the bridge
// and starts it, and loads the counters.
#pragma once
#include <memory>
#include <string>

#include "InstrumentSeries.h"
#include "LineReplyFormat.h"
#include "PortBridge.h"

namespace hubrix::intercept {

class CLineReplySeries : public CInstrumentSeries {
 public:
  // Direct commands wait this long for their reply (ms).
  static constexpr int kCommandTimeoutMs = 5000;
  static constexpr int kReadyAttempts = 15;

  // Closes the log file.  The bridge is stopped by the most-derived class's
  // destructor (StopBridge): its threads call this object's virtual
  // operations, which must still be the model's while they run.
  ~CLineReplySeries() override;

  int DetectMeasurement(const char* command, int length) override;
  int ProcessMeasurement(const char* reply, int length, char* out) override;
  // The stored serial number, or the instrument's (its first 6 characters,
  // kept only from a successful command and when plain).  0, or the
  // command's result (2 for a reply that is no plain serial number).
  int GetSerialNumber(std::string& serial) override;

  // The status command; the first 16 bytes of the reply are kept.
  int ReadStatus();
  const std::string& Status() const { return m_status; }
  // "1" for 10 nm, "2" for any other interval.
  int SetInterval(int nm);
  // ReadStatus until it succeeds, at most kReadyAttempts times.
  int WaitReady();
  CPortBridge* Bridge() const { return m_bridge.get(); }

 protected:
  CLineReplySeries(const char* modelName, const char* modelCode, const LineReplyLayout& layout,
                   const char* logFile);
  // One direct command, its reply complete at `expectedLength` bytes (or at
  // the '>' of a prompting instrument).  0, or 2 (no or no complete reply).
  virtual int DirectCommand(const char* command, int expectedLength, std::string& reply);
  // Commands over the bridge's physical port, opened for the command when
  // it is not open.
  int BridgeCommand(const char* command, int expectedLength, std::string& reply);
  // The bridge, the connection, the relay, the log, the counters.
  int InitializeWith(bool waitReady);
  // Stops the relay (its threads joined) and releases the bridge; every
  // model's destructor calls it first.
  void StopBridge();
  // With profiling on, whether a reply whose profile does not load is
  // still rebuilt (with its own values).
  virtual bool RebuildWithoutProfile() const { return false; }
  virtual bool Prompts() const { return false; }

  const LineReplyLayout& m_layout;
  std::unique_ptr<CPortBridge> m_bridge;

 private:
  std::string m_logFile;
  std::string m_status;
};

class CKelwynSeries : public CLineReplySeries {
 public:
  ~CKelwynSeries() override { StopBridge(); }
  CKelwynSeries(const char* modelName = "Kelwyn", const char* modelCode = "CB");
  int IsMeasurementReply(int length) override;
  int Initialize() override;

 protected:
  int DirectCommand(const char* command, int expectedLength, std::string& reply) override;
};

class CKelbrookSeries : public CLineReplySeries {
 public:
  ~CKelbrookSeries() override { StopBridge(); }
  CKelbrookSeries(const char* modelName = "Kelbrook", const char* modelCode = "SB");
  int IsMeasurementReply(int length) override;
  int Initialize() override;
};

class CKelgardSeries : public CLineReplySeries {
 public:
  ~CKelgardSeries() override { StopBridge(); }
  CKelgardSeries(const char* modelName = "Kelgard", const char* modelCode = "XL");
  // Logs a length over 200; 1 at 422.
  int IsMeasurementReply(int length) override;
  int Initialize() override;

 protected:
  bool RebuildWithoutProfile() const override { return true; }
  bool Prompts() const override { return true; }
};

// Provisional: no direct commands, an empty serial number, the relay
// started whatever happens; replies pass unchanged after a notice.
class CLumbrelSeries : public CLineReplySeries {
 public:
  ~CLumbrelSeries() override { StopBridge(); }
  CLumbrelSeries(const char* modelName = "Lumbrel", const char* modelCode = "LW");
  int IsMeasurementReply(int length) override;
  int ProcessMeasurement(const char* reply, int length, char* out) override;
  int GetSerialNumber(std::string& serial) override;
  int Initialize() override;
};

// Provisional: asks the serial number (result not used), starts the relay,
// and answers no measurement reply after a notice.
class CKelzonSeries : public CLineReplySeries {
 public:
  ~CKelzonSeries() override { StopBridge(); }
  CKelzonSeries(const char* modelName = "Kelzon", const char* modelCode = "Kelzon");
  int IsMeasurementReply(int length) override;
  int Initialize() override;

 protected:
  bool Prompts() const override { return true; }
};

// A skeleton for a further model: a fixed serial number, no measurement
// recognised, the relay at 19200 baud.
class CPlaceholderSeries : public CLineReplySeries {
 public:
  ~CPlaceholderSeries() override { StopBridge(); }
  static constexpr int kBaudRate = 19200;
  // The model name and code given are not used.
  CPlaceholderSeries(const char* modelName = nullptr, const char* modelCode = nullptr);
  int DetectMeasurement(const char* command, int length) override;
  int IsMeasurementReply(int length) override;
  // "SN12345"; 0.
  int GetSerialNumber(std::string& serial) override;
  // Replaces an earlier bridge, sets the direct port up on the bridge's
  // physical port, starts the relay; the relay's result.
  int Initialize() override;
};

}  // namespace hubrix::intercept
