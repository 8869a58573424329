// The intercept's object for the Halset line (Halwin, Halsey): binary
// command frames, a 72-byte measurement frame of 31 fixed-point values
// (400-700 nm) that is decoded, profiled and built again with a new check
// byte.  The model name is also the model code (the serial prefix).
#pragma once
#include <memory>
#include <string>

#include "HalsetProtocol.h"
#include "InstrumentSeries.h"

namespace hubrix::intercept {

class CPortBridge;

class CHalsetSeries final : public CInstrumentSeries {
 public:
  explicit CHalsetSeries(const char* modelName);
  ~CHalsetSeries() override;

  int IsMeasurementReply(int length) override;
  int DetectMeasurement(const char* command, int length) override;
  int ProcessMeasurement(const char* reply, int length, char* out) override;
  // Reads the serial-number registers once: 0; the transaction's result
  // (2: no answer); 1 for a reply without two hexadecimal lines; 2 for a
  // number that is no plain name.
  int GetSerialNumber(std::string& serial) override;
  int IsMeasurementData(const char* reply, int length) override;
  // 10, 100, 50, 0, 500.
  int GetVirtualPortTimeouts(plat::VSP_TIMEOUTS* timeouts) override;
  int Initialize() override;

 private:
  std::unique_ptr<CPortBridge> m_bridge;
};

}  // namespace hubrix::intercept
