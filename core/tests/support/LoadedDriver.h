// A driver library loaded as an application loads it: a copy of the built
// module in the test's own home (so its INI, which lives beside the module,
// is the test's), the handle handed over with StoreDriverInstance, exports
// found by plain name.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include <plat/module.h>

namespace plat::ui {
class Script;
}

namespace hubrix::test {

// The roads by which a calibration can be asked for.
enum class CalibrationRoad {
  kExport,      // PerformCalibration
  kPreMeasure,  // ReadHead with the pre-measure check (86)
  kConnect,     // InitializeDriver, which offers a calibration
};

// One row of a table of calibrations that do not succeed.
struct FailedCalibration {
  const char* name;
  CalibrationRoad road;
  std::vector<std::pair<const char*, int>> answers;  // message-box text and button, in turn
  int result;  // for the connection: the connection's own result
};

class LoadedDriver {
 public:
  using Setting = std::pair<std::string, std::string>;  // key, value
  // `main`: keys written to the INI section Main before the library starts.
  explicit LoadedDriver(const std::string& builtModule, const std::vector<Setting>& main = {});
  ~LoadedDriver();
  LoadedDriver(const LoadedDriver&) = delete;
  LoadedDriver& operator=(const LoadedDriver&) = delete;

  bool Loaded() const { return module_ != nullptr; }
  plat::HMODULE Handle() const { return module_; }
  const std::string& Model() const { return model_; }
  const std::string& IniPath() const { return ini_; }

  void* Find(const char* name) const { return plat::FindExport(module_, name); }
  template <class Fn>
  Fn Get(const char* name) const {
    return reinterpret_cast<Fn>(Find(name));
  }
  // The common shapes of the exports.
  int Call(const char* name) const;                      // int name()
  int Call(const char* name, int value) const;           // int name(int)
  int CallText(const char* name, char* buffer) const;    // int name(char*)
  std::string Text(const char* name, int* result = nullptr) const;
  int Measure(double* data) const { return Get<int (*)(double*)>("PerformMeasurement")(data); }
  int ReadHead(int operation, double* data, int* argument, char* text) const;

  // INI access (the driver's own settings file).
  std::string Ini(const char* section, const char* key) const;
  void SetIni(const char* section, const char* key, const std::string& value) const;
  // The lines of one INI section, header included, exactly as the file holds
  // them ("" when the file has no such section).
  std::string IniSection(const char* section) const;
  // A calibration period that is running: started an hour ago, ending in
  // three hours, seven measurements counted against a limit of 50, both
  // limits on; every key the expiry reads is there, as it writes them.
  void SeedRunningCalibration() const;
  // Asks for a calibration by `road`; the call's result.
  int Calibrate(CalibrationRoad road) const;
  // After a calibration that did not succeed: the INI section CALIBRATION
  // is `before` byte for byte, and the calibration check still says "not
  // calibrated" (or, for an instrument that kept an older calibration,
  // still "calibrated").
  void ExpectCalibrationKept(const std::string& before, bool calibratedBefore = false) const;
  // Runs the row: the operator's answers, the road, then the checks above
  // against the CALIBRATION section as it was before.
  void ExpectFailedCalibration(const FailedCalibration& row, plat::ui::Script& ui,
                               bool calibratedBefore = false) const;
  // Calls `name` (int name()) with nobody at the instrument: every prompt
  // takes its default button after a short wait, its text collected in
  // `unanswered`.  A call that has not returned within `deadlineSeconds`
  // stops the program with a message naming it: a call that would go on
  // for ever never passes for a slow one.
  int CallUnattended(const char* name, std::vector<std::string>& unanswered, int deadlineSeconds = 90) const;

 private:
  std::string model_, path_, ini_;
  plat::HMODULE module_ = nullptr;
};

}  // namespace hubrix::test
