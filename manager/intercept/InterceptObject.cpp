// CVSpectroIntercept: the automation object through which an application or
// a set-up tool drives the measurement intercept.  Initialize names the
// instrument model, which builds its instrument object and starts its port
// bridge; the other methods switch profiling, report the profile status and
// the counts, and manage the virtual serial ports.  Every method answers
// S_OK; outcomes travel in the error parameters.
#include "InterceptObject.h"

#include <plat/clock.h>
#include <plat/com_server.h>
#include <plat/registry.h>
#include <plat/ui.h>
#include <plat/vserial.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "ComSupport.h"
#include "DiagnosticsLog.h"
#include "HalsetSeries.h"
#include "LineReplySeries.h"
#include "ManagerResourceIds.h"
#include "NorburySeries.h"
#include "Objects.h"
#include "TypeLibrary.h"
#include "PortBridge.h"
#include "ProfileClient.h"
#include "VirtualPortDlg.h"
#include "hubrix/HubrixLib.h"

namespace hubrix {
namespace intercept {
namespace {

// Picks the concrete class that MakeInstrument constructs. Several rows may share a kind: Norbury,
// NORBURYPLUS and NORBURYPLUSCT all build a CNorburySeries and differ in model name and type. A
// new enumerator needs its own case in that switch, because the object pointer there starts out
// null.
enum class Kind { Kelwyn, Kelbrook, Kelgard, Norbury, Halset, Lumbrel };

struct ModelRow {
  const char* name;       // as the application names it
  Kind kind;
  const char* modelName;  // the counters' folder
  const char* modelCode;  // the serial-number prefix
  int modelType;          // SetModelType; 0: not called
  bool server;            // SpectroServer knows it too
};

// No two names are equal when case is ignored, so the order of the rows does not affect a lookup.
// Kelgard and KelgardA share the folder Kelgard, so under the Intercept table only the serial
// number keeps their counter files apart.
constexpr ModelRow kModels[] = {
    {"Kelgard", Kind::Kelgard, "Kelgard", "XL", 2, true},
    {"KelgardA", Kind::Kelgard, "Kelgard", "XA", 1, true},
    {"Kelbrook", Kind::Kelbrook, "Kelbrook", "SB", 4, true},
    {"KelbrookUV", Kind::Kelbrook, "KelbrookUV", "SU", 1, true},
    {"Norbury", Kind::Norbury, "Norbury", "QV", 5, true},
    {"NORBURYPLUS", Kind::Norbury, "NORBURYPLUS", "QV", 6, true},
    {"NORBURYPLUSCT", Kind::Norbury, "NORBURYPLUSCT", "QV", 7, true},
    {"Halwin", Kind::Halset, "Halwin", "Halwin", 0, true},
    {"Halsey", Kind::Halset, "Halsey", "Halsey", 0, true},
    {"Kelwyn", Kind::Kelwyn, "Kelwyn", "CB", 0, false},
    {"LUMBREL", Kind::Lumbrel, "Lumbrel", "LW", 0, false},
};

// Comparing the lengths first lets the loop index both texts with one counter, and keeps "Kelgard"
// from matching the row KelgardA. The casts to unsigned char are needed because toupper is
// undefined for negative values, which a plain char above 127 may have.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The first row whose name matches decides the result. For "kelgarda" both tables build a
// CKelgardSeries with code XA and type 1, but the Intercept table names it Kelgard and the Server
// table KelgardA.
std::unique_ptr<CInstrumentSeries> MakeInstrument(std::string_view name, ModelTable table) {
  for (const ModelRow& row : kModels) {
    if (!SameName(name, row.name)) continue;
    // A row the server does not know ends the search with null, so its caller sees no difference
    // from a name missing in the table.
    if (table == ModelTable::Server && !row.server) return nullptr;
    // SpectroServer keeps the name KelgardA for its counters.
    const char* modelName =
        table == ModelTable::Server && row.kind == Kind::Kelgard ? row.name : row.modelName;
    std::unique_ptr<CInstrumentSeries> object;
    switch (row.kind) {
      case Kind::Kelwyn: object = std::make_unique<CKelwynSeries>(modelName, row.modelCode); break;
      case Kind::Kelbrook: object = std::make_unique<CKelbrookSeries>(modelName, row.modelCode); break;
      case Kind::Kelgard: object = std::make_unique<CKelgardSeries>(modelName, row.modelCode); break;
      case Kind::Norbury: object = std::make_unique<CNorburySeries>(modelName, row.modelCode); break;
      // This class takes no model code, so the code in the Halwin and Halsey rows is not passed
      // on.
      case Kind::Halset: object = std::make_unique<CHalsetSeries>(modelName); break;
      case Kind::Lumbrel: object = std::make_unique<CLumbrelSeries>(modelName, row.modelCode); break;
    }
    // SetModelType is virtual and runs on the finished object, so a model's own override takes
    // effect. A 0 in the row leaves the type the constructor set.
    if (row.modelType != 0) object->SetModelType(row.modelType);
    return object;
  }
  return nullptr;
}

}  // namespace intercept

namespace {

using namespace plat;
using intercept::CInstrumentSeries;

constexpr const char* kSerialCommKey = "Hardware\\DeviceMap\\SerialComm\\";
// Blocks the calling thread each time it is used: AddPortEx waits twice, at least ten seconds in
// all, and DeletePortEx once.
constexpr std::uint32_t kPortSettleMs = 5000;

// Error values of the interface.
enum : LONG {
  // Stands for two cases: Initialize with a name the model table does not hold, and a port dialog
  // that gave no port.
  kUnknownOrCancelled = 1,
  kNoInstrument = 1000,
  kProfilerMissing = 2000,
  // EnableCalvento answers this for any failed load, whatever the cause; GetCalventoStatus
  // separates a missing profiler (2000) from a missing profile.
  kNoProfile = 2001,
  kProfilingOff = 2002,
};

// The port chosen in one of the virtual-port dialogs; empty when cancelled.
std::string ChoosePort(unsigned templateId) {
  intercept::CVirtualPortDlg dialog(templateId);
  // Callers test only for an empty string, so a dialog confirmed with no port counts as cancelled
  // too.
  if (dialog.DoModal() != IDOK) return {};
  return dialog.m_strPort;
}

// Lists a port under HARDWARE\DEVICEMAP\SERIALCOMM when that key exists.
void ListSerialPort(const std::string& port) {
  // Port name and value name are the same text: COM7 is stored as value COM7 with data COM7. If
  // the key does not open for writing, nothing is stored and the caller's error value is
  // unaffected.
  reg::Key key;
  if (key.Open(reg::Root::LocalMachine, kSerialCommKey, reg::kWrite) == reg::kOk)
    key.SetString(port, port);
}

// The format must consume a string and then an int, in that order. Text beyond 255 characters is
// cut off.
void LogVspFailure(const char* format, const std::string& port, int code) {
  char line[256];
  std::snprintf(line, sizeof line, format, port.c_str(), code);
  intercept::InterceptLog().WriteRaw(line);
}

// Holds at most one instrument object, and most of the working methods depend on it: without one
// they answer 1000 or do nothing. The port and version methods need no instrument and can be
// called before Initialize.
class CCVSpectroIntercept final
    : public TypedDispatchObject<CCVSpectroIntercept, ICVSpectroIntercept> {
 public:
  static std::span<const TypedEntry<CCVSpectroIntercept>> TypeTable();

  CCVSpectroIntercept() { intercept::InterceptLog().Init("Hubrix"); }
  // Final release: the instrument object goes, and with it its bridge.
  ~CCVSpectroIntercept() { instrument_.reset(); }

  // Leaves an instrument held only when the result is 0. Otherwise the object is dropped, later
  // calls that need an instrument answer 1000, and the method returns once the operator has closed
  // the message box.
  HRESULT Initialize(BSTR model, LONG* error) override {
    return GuardedEntry([&]() -> HRESULT {
      Put(error, 0);
      modelName_ = intercept::UpperCase(BstrToAnsi(model));
      // The earlier object's bridge stops before the new one opens its ports.
      instrument_.reset();
      instrument_ = intercept::MakeInstrument(BstrToAnsi(model), intercept::ModelTable::Intercept);
      // Stays 1 when no object is built, so an unknown model goes through the same failure branch
      // as an instrument that does not answer.
      int result = kUnknownOrCancelled;
      if (instrument_) {
        instrument_->ShowProgress(modelName_.c_str(),
                                  "Attempting to communicate with the spectrophotometer...");
        result = instrument_->Initialize();
        instrument_->CloseProgress();
      }
      Put(error, result);
      // The object goes before the message box opens, so its ports are not held while the operator
      // reads the text.
      if (result != 0) {
        instrument_.reset();
        ui::MessageBox("Unable to communicate with the " + modelName_, MB_OK);
      }
      return S_OK;
    });
  }

  HRESULT ProcessMeasurement(BSTR* data, LONG*) override {
    return GuardedEntry([&]() -> HRESULT {
      SetText(data, "");
      return S_OK;
    });
  }

  // Switches profiling on only after a profile for the instrument's serial number has loaded. On
  // failure the flag keeps its earlier value; it is not switched off.
  HRESULT EnableCalvento(LONG* error) override {
    return GuardedEntry([&]() -> HRESULT {
      if (!instrument_) return Result(error, kNoInstrument);
      std::string serial;
      instrument_->GetSerialNumber(serial);
      intercept::CProfileClient profile;
      const bool loaded = profile.Load(serial.c_str()) == 0 && profile.IsLoaded();
      // Released before the result is tested, so both exits pass through here. The profile was
      // loaded only as a probe.
      profile.Release();
      if (!loaded) return Result(error, kNoProfile);
      instrument_->EnableCalvento();
      return Result(error, 0);
    });
  }

  HRESULT DisableCalvento(LONG* error) override {
    if (!instrument_) return Result(error, kNoInstrument);
    instrument_->DisableCalvento();
    return Result(error, 0);
  }

  // The monitor window follows the registry value VSPMonitor.
  HRESULT EnableMonitor() override { return S_OK; }
  HRESULT DisableMonitor() override { return S_OK; }

  // Puts a line feed after each port, the last one included: COM5 and COM6 give "COM5\nCOM6\n".
  // With the key present but no virtual port the list is an empty string; without the key the
  // caller's string is not touched.
  HRESULT GetVirtualPortList(BSTR* list, LONG*) override {
    return GuardedEntry([&]() -> HRESULT {
      reg::Key key;
      if (key.Open(reg::Root::LocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM") != reg::kOk) return S_OK;
      std::string text;
      for (const std::string& port : intercept::CVirtualPortDlg::VirtualPortList()) text += port + "\n";
      SetText(list, text);
      return S_OK;
    });
  }

  // Published to automation clients as "Release"; the C++ name differs so that it does not hide
  // IUnknown::Release. Calling it with no instrument held has no effect.
  HRESULT ReleaseInstrument(LONG*) override {
    instrument_.reset();
    return S_OK;
  }

  // Writes the version only when the library answers kVspOk; on failure the caller's value stays
  // and the result is still S_OK.
  HRESULT GetVSPDLLVersion(LONG* version) override {
    unsigned long v = 0;
    VspApi library;
    if (library.DllVersion(&v) == kVspOk) Put(version, v);
    return S_OK;
  }
  HRESULT GetVSPDriverVersion(LONG* version) override {
    unsigned long v = 0;
    VspApi library;
    if (library.DriverVersion(&v) == kVspOk) Put(version, v);
    return S_OK;
  }

  HRESULT ControlPanel(LONG*) override {
    return GuardedEntry([&]() -> HRESULT {
      if (instrument_) instrument_->ControlPanel();
      return S_OK;
    });
  }

  // Kept for the interface's clients; they change nothing.
  HRESULT Measure(BSTR*, LONG*) override { return S_OK; }
  HRESULT MeasureEx(BSTR*, BSTR*, LONG*) override { return S_OK; }
  HRESULT GetMeasurementStatus(BSTR*, LONG*) override { return S_OK; }
  HRESULT GetCalibrationStatus(BSTR*, LONG*) override { return S_OK; }
  HRESULT GetCurrentStatus(BSTR*, LONG*) override { return S_OK; }
  HRESULT Calibrate(LONG*) override { return S_OK; }
  HRESULT SetPhysicalPort(BSTR, LONG*) override { return S_OK; }

  HRESULT GetSerialNumber(BSTR* serial, LONG*) override {
    return GuardedEntry([&]() -> HRESULT {
      if (!instrument_) return S_OK;
      std::string text;
      instrument_->GetSerialNumber(text);
      SetText(serial, text);
      return S_OK;
    });
  }

  // The cases are tested in a fixed order, and the first that holds is reported. With profiling
  // switched off and no profile for the serial number, the answer is 2002, not 2001.
  HRESULT GetCalventoStatus(BSTR* status, LONG* error) override {
    return GuardedEntry([&]() -> HRESULT {
      if (!instrument_) return Result(error, kNoInstrument);
      std::string serial;
      instrument_->GetSerialNumber(serial);
      intercept::CProfileClient profile;
      profile.Load(serial.c_str());
      if (!profile.IsAvailable()) {
        SetText(status, "Calvento not installed");
        Put(error, kProfilerMissing);
      } else if (!instrument_->IsCalventoEnabled()) {
        SetText(status, "Profiling not available or disabled by the user");
        Put(error, kProfilingOff);
      } else if (profile.IsLoaded()) {
        char text[intercept::CProfileClient::kStatusTextSize] = {};
        profile.GetStatusText(text);
        SetText(status, text);
        Put(error, 0);
      } else {
        SetText(status, "No profile for s/n " + serial);
        Put(error, kNoProfile);
      }
      profile.Release();
      return S_OK;
    });
  }

  HRESULT AddPort(LONG* error) override {
    return GuardedEntry([&]() -> HRESULT {
      const std::string port = ChoosePort(IDD_ADD_VIRTUAL_PORT);
      if (port.empty()) return Result(error, kUnknownOrCancelled);
      Put(error, library_.AddSerialPort(port.c_str()));
      ListSerialPort(port);
      return S_OK;
    });
  }

  HRESULT DeletePort(LONG* error) override {
    return GuardedEntry([&]() -> HRESULT {
      const std::string port = ChoosePort(IDD_DELETE_VIRTUAL_PORT);
      if (port.empty()) return Result(error, kUnknownOrCancelled);
      // The SERIALCOMM value stays.
      Put(error, library_.DeleteSerialPort(port.c_str()));
      return S_OK;
    });
  }

  // Writes portOut only when the port was added. A failing Open or Close afterwards goes to the
  // log alone, and error keeps the 0 of the successful add.
  HRESULT AddPortEx(BSTR* portOut, LONG* error) override {
    return GuardedEntry([&]() -> HRESULT {
      const std::string port = ChoosePort(IDD_ADD_VIRTUAL_PORT);
      if (port.empty()) return Result(error, kUnknownOrCancelled);
      // Must be a named variable: it lives until the lambda returns and so covers both waits,
      // where an unnamed temporary would end at once.
      [[maybe_unused]] ui::WaitCursor wait;
      VspApi library;
      // A port the library could not add is reported, not passed as made.
      const int added = library.AddSerialPort(port.c_str());
      Put(error, added);
      if (added != kVspOk) return S_OK;
      ListSerialPort(port);
      // The new port is opened and closed once it has settled.
      plat::Sleep(kPortSettleMs);
      const int opened = library.Open(port.c_str());
      if (opened != kVspOk)
        LogVspFailure("\nError: Open() failed on Virtual Serial Port:'%s' VSP Open Error Code: %d\n", port, opened);
      plat::Sleep(kPortSettleMs);
      const int closed = library.Close();
      if (closed != kVspOk)
        LogVspFailure("\nError: Close() failed on Virtual Serial Port:'%s' VSP Open Error Code: %d\n", port, closed);
      SetText(portOut, port);
      return S_OK;
    });
  }

  HRESULT DeletePortEx(BSTR* portOut, LONG* error) override {
    return GuardedEntry([&]() -> HRESULT {
      const std::string port = ChoosePort(IDD_DELETE_VIRTUAL_PORT);
      if (port.empty()) return Result(error, kUnknownOrCancelled);
      [[maybe_unused]] ui::WaitCursor wait;
      VspApi library;
      // A port still in use stays: the library's refusal is reported.
      const int deleted = library.DeleteSerialPort(port.c_str());
      Put(error, deleted);
      if (deleted != kVspOk) return S_OK;
      plat::Sleep(kPortSettleMs);
      // The results of this Open and Close are not used; error already holds the library's answer
      // to the delete.
      library.Open(port.c_str());
      library.Close();
      SetText(portOut, port);
      return S_OK;
    });
  }

  HRESULT GetProfiledMeasurementCount(LONG* count, LONG* error) override {
    if (!instrument_) return Result(error, kNoInstrument);
    Put(count, instrument_->GetProfiledCount());
    return Result(error, 0);
  }
  HRESULT GetUnprofiledMeasurementCount(LONG* count, LONG* error) override {
    if (!instrument_) return Result(error, kNoInstrument);
    Put(count, instrument_->GetUnprofiledCount());
    return Result(error, 0);
  }

  // The callback is kept by the instrument object, not here, so a client must register again after
  // each successful Initialize. Zero is ignored and does not clear a callback set earlier. The
  // function must take one const char* and stay loaded while the instrument exists.
  HRESULT UnsolicitedCallback(std::intptr_t function) override {
    if (function != 0 && instrument_)
      instrument_->SetCounterCallback(reinterpret_cast<CInstrumentSeries::CounterCallback>(function));
    return S_OK;
  }

  HRESULT IsVirtualSerialPort(BSTR port, LONG* isVirtual) override {
    return GuardedEntry([&]() -> HRESULT {
      // The library takes 8-bit text.
      const std::string name = BstrToAnsi(port);
      // The caller's own value is the starting answer, so it comes back unchanged if the library
      // writes none.
      int answer = isVirtual ? static_cast<int>(*isVirtual) : 0;
      VspApi library;
      library.IsVirtualPort(name.c_str(), &answer);
      Put(isVirtual, answer);
      return S_OK;
    });
  }

  HRESULT ResetMeasurementCounters(LONG* error) override {
    if (!instrument_) return Result(error, kNoInstrument);
    instrument_->ResetCounters();
    Put(error, 0);
    // Comes after the reset, so a callback that reads the counts sees the new values.
    instrument_->NotifyCounterCallback("UpdateCounters");
    return S_OK;
  }

  // Through IDispatch the callback travels as a number or a reference.
  HRESULT DispUnsolicitedCallback(VARIANT value) {
    std::intptr_t pointer = 0;
    const HRESULT hr = PointerFromVariant(value, pointer);
    return FAILED(hr) ? hr : UnsolicitedCallback(pointer);
  }

 private:
  static HRESULT Result(LONG* out, LONG value) {
    Put(out, value);
    return S_OK;
  }

  std::string modelName_;  // upper-cased
  // Null until an Initialize succeeds, and again after a failed one or ReleaseInstrument; methods
  // test it before each use.
  std::unique_ptr<CInstrumentSeries> instrument_;
  VspApi library_;  // AddPort and DeletePort
};

using C = CCVSpectroIntercept;

// Clients may have the numbers 1 to 29 compiled in, so an existing entry must keep its number and
// a new method takes the next free one. Entry 27 goes to DispUnsolicitedCallback, which unpacks
// the VARIANT first.
std::span<const TypedEntry<C>> C::TypeTable() {
  static constexpr TypedEntry<C> kTable[] = {
      typed::Method<&C::Initialize>("Initialize", 1),
      typed::Method<&C::ProcessMeasurement>("ProcessMeasurement", 2),
      typed::Method<&C::EnableCalvento>("EnableCalvento", 3),
      typed::Method<&C::DisableCalvento>("DisableCalvento", 4),
      typed::Method<&C::EnableMonitor>("EnableMonitor", 5),
      typed::Method<&C::DisableMonitor>("DisableMonitor", 6),
      typed::Method<&C::GetVirtualPortList>("GetVirtualPortList", 7),
      typed::Method<&C::ReleaseInstrument>("Release", 8),
      typed::Method<&C::GetVSPDLLVersion>("GetVSPDLLVersion", 9),
      typed::Method<&C::GetVSPDriverVersion>("GetVSPDriverVersion", 10),
      typed::Method<&C::ControlPanel>("ControlPanel", 11),
      typed::Method<&C::Measure>("Measure", 12),
      typed::Method<&C::MeasureEx>("MeasureEx", 13),
      typed::Method<&C::GetMeasurementStatus>("GetMeasurementStatus", 14),
      typed::Method<&C::GetCalibrationStatus>("GetCalibrationStatus", 15),
      typed::Method<&C::GetCurrentStatus>("GetCurrentStatus", 16),
      typed::Method<&C::Calibrate>("Calibrate", 17),
      typed::Method<&C::GetSerialNumber>("GetSerialNumber", 18),
      typed::Method<&C::GetCalventoStatus>("GetCalventoStatus", 19),
      typed::Method<&C::SetPhysicalPort>("SetPhysicalPort", 20),
      typed::Method<&C::AddPort>("AddPort", 21),
      typed::Method<&C::DeletePort>("DeletePort", 22),
      typed::Method<&C::AddPortEx>("AddPortEx", 23),
      typed::Method<&C::DeletePortEx>("DeletePortEx", 24),
      typed::Method<&C::GetProfiledMeasurementCount>("GetProfiledMeasurementCount", 25),
      typed::Method<&C::GetUnprofiledMeasurementCount>("GetUnprofiledMeasurementCount", 26),
      typed::Method<&C::DispUnsolicitedCallback>("UnsolicitedCallback", 27),
      typed::Method<&C::IsVirtualSerialPort>("IsVirtualSerialPort", 28),
      typed::Method<&C::ResetMeasurementCounters>("ResetMeasurementCounters", 29),
  };
  return kTable;
}

}  // namespace

HRESULT CreateCVSpectroIntercept(const IID& iid, void** object) {
  return com::CreateInstance<CCVSpectroIntercept>(iid, object);
}

std::vector<TypeMember> DescribeCVSpectroIntercept() { return DescribeMembers<CCVSpectroIntercept>(); }

}  // namespace hubrix
