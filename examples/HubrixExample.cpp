// hubrix-example: what an application does with a driver library.
//
//   hubrix-example [--driver <library>] [<port>]
//
// Loads the driver by path (by default the Kelrodd driver of this build or
// installation: ../drivers/Kelrodd/Kelrodd.so beside the program's folder),
// connects, calibrates, measures once and prints the spectrum as a table of
// wavelength and reflectance per angle.  Without a port the driver runs in
// emulation, so no instrument is needed and every prompt takes its default
// answer; with a port name ("COM1", at most 5 characters) it talks to the
// instrument there.  On a failure it prints the step, the result code and
// its text, and exits with 1.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <plat/module.h>
#include <plat/ui_backend.h>

#include "exports/DriverCodes.h"

namespace {

// The driver's exports, found by their plain names.
class Driver {
 public:
  explicit Driver(plat::HMODULE module) : module_(module) {}
  template <class Fn>
  Fn Get(const char* name) const {
    Fn fn = plat::FindExportAs<Fn>(module_, name);
    if (fn == nullptr) std::fprintf(stderr, "hubrix-example: the driver has no export %s\n", name);
    return fn;
  }
  bool Has(std::initializer_list<const char*> names) const {
    bool all = true;
    for (const char* name : names) all = Get<void*>(name) != nullptr && all;
    return all;
  }
  int Call(const char* name) const { return Get<int (*)()>(name)(); }
  int Call(const char* name, int value) const { return Get<int (*)(int)>(name)(value); }
  std::string Text(const char* name) const {
    char buffer[256] = {};
    Get<int (*)(char*)>(name)(buffer);
    return buffer;
  }
  // The text of a result code: the driver's own, else the common table's.
  std::string ResultTextOf(int code) const {
    char buffer[256] = {};
    if (Get<int (*)(int, char*)>("GetErrorMessage")(code, buffer) == 0) return buffer;
    const char* text = ResultText(code);
    return text != nullptr ? text : "(no text for this code)";
  }

 private:
  plat::HMODULE module_;
};

// The default driver, found from the program's folder: the build tree's
// ../drivers/Kelrodd/Kelrodd.so, else the installation's
// ../<libdir>/hubrix/drivers/Kelrodd/Kelrodd.so.
std::string DefaultDriver() {
  const std::string program = plat::ModulePath(nullptr);
  const std::string up = program.substr(0, program.find_last_of('/')) + "/../";
  const std::string file = std::string("Kelrodd/Kelrodd") + plat::ModuleSuffix();
  const std::string built = up + "drivers/" + file;
  const std::string installed = up + HUBRIX_INSTALL_LIBDIR "/hubrix/drivers/" + file;
  return access(built.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0 ? installed : built;
}

int Usage() {
  std::fprintf(stderr, "usage: hubrix-example [--driver <library>] [<port>]\n");
  return 2;
}

bool Check(const Driver& d, const char* step, int result) {
  if (result == RESULT_OK) return true;
  std::fprintf(stderr, "hubrix-example: %s failed: result %d: %s\n", step, result, d.ResultTextOf(result).c_str());
  return false;
}

int Run(const Driver& d, const std::string& port) {
  const bool emulation = port.empty();
  if (!emulation) {
    if (d.Get<int (*)(const char*)>("SetPort")(port.c_str()) != RESULT_OK) {
      std::fprintf(stderr, "hubrix-example: the driver refuses the port name \"%s\" (5 characters at most)\n",
                   port.c_str());
      return 1;
    }
  }
  d.Call("SetEmulationMode", emulation ? 1 : 0);

  if (!Check(d, "connecting (InitializeDriver)", d.Call("InitializeDriver"))) return 1;
  std::printf("%s, serial number %s, firmware %s%s\n", d.Text("GetInstrumentName").c_str(),
              d.Text("GetSerialNumber").c_str(), d.Text("GetFirmwareVersion").c_str(),
              emulation ? " (emulated)" : "");
  if (!Check(d, "calibrating (PerformCalibration)", d.Call("PerformCalibration"))) return 1;

  const int angles = d.Call("GetAngleCount");
  const int count = d.Call("GetWavelengthCount");
  const int start = d.Call("GetStartingWavelength");
  const int step = d.Call("GetWavelengthInterval");
  if (angles <= 0 || count <= 0) {
    std::fprintf(stderr, "hubrix-example: the driver announces %d angles of %d values\n", angles, count);
    return 1;
  }
  std::vector<double> data(static_cast<std::size_t>(angles) * count);
  if (!Check(d, "measuring (PerformMeasurement)", d.Get<int (*)(double*)>("PerformMeasurement")(data.data()))) {
    return 1;
  }

  std::printf("\n%5s", "nm");  // then the angle labels (degrees)
  auto label = d.Get<int (*)(int, char*)>("GetAngleLabel");
  for (int a = 0; a < angles; ++a) {
    char text[32] = {};
    label(a, text);
    std::printf(" %9s", angles > 1 ? text : "R");
  }
  std::printf("\n");
  for (int i = 0; i < count; ++i) {
    std::printf("%5d", start + i * step);
    for (int a = 0; a < angles; ++a) std::printf(" %9.4f", data[static_cast<std::size_t>(a) * count + i]);
    std::printf("\n");
  }
  d.Get<int (*)(int, double*, int*, char*)>("ReadHead")(COMM_CLOSE, nullptr, nullptr, nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string library = DefaultDriver();
  std::string port;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--driver") == 0 && i + 1 < argc) {
      library = argv[++i];
    } else if (argv[i][0] == '-' || !port.empty()) {
      return Usage();
    } else {
      port = argv[i];
    }
  }
  // Emulation needs no operator: every prompt takes its default answer.
  if (port.empty()) plat::ui::SetBackend(plat::ui::MakeConsoleBackend(stdin, stderr, false));

  plat::HMODULE module = plat::LoadModule(library);
  if (module == nullptr) {
    std::fprintf(stderr, "hubrix-example: cannot load %s: %s\n", library.c_str(), plat::LastModuleError().c_str());
    return 1;
  }
  Driver d(module);
  int result = 1;
  if (d.Has({"StoreDriverInstance", "SetPort", "SetEmulationMode", "InitializeDriver", "GetInstrumentName",
             "GetSerialNumber", "GetFirmwareVersion", "PerformCalibration", "GetAngleCount",
             "GetWavelengthCount", "GetStartingWavelength", "GetWavelengthInterval", "PerformMeasurement",
             "GetAngleLabel", "GetErrorMessage", "ReadHead"})) {
    d.Get<int (*)(plat::HMODULE)>("StoreDriverInstance")(module);
    result = Run(d, port);
  }
  plat::FreeModule(module);
  return result;
}
