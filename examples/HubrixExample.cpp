// hubrix-example: what an application does with an instrument driver,
// through the manager's driver wrapper.
//
//   hubrix-example [--driver <library>] [--panel] [<port>]
//
// Chooses the driver as an application configured through the registry
// would: <DriverPath>/<Active>/<Active>.so when both values are set under
// Software\Tavrell\Spectrophotometers, else the Kelrodd driver of this build
// or installation (../drivers/Kelrodd/Kelrodd.so beside the program's
// folder).  It connects, calibrates, measures once and prints the spectrum
// as a table of wavelength and reflectance per angle.  Without a port the
// driver runs in emulation, so no instrument is needed and every prompt
// takes its default answer; with a port name ("COM1", at most 5 characters)
// it talks to the instrument there.  On a failure it prints the step, the
// result code and its text, and exits with 1.
//
// The driver keeps its settings in <Model>.INI beside the library and
// stores them when it unloads; this program leaves them as it found them:
// emulation, the port and whatever the run itself records (the calibration
// time) hold for that run only, also when the run is interrupted (Ctrl-C,
// Ctrl-\, SIGTERM, SIGHUP) or ends abnormally.  A run whose program is
// killed outright ends with it and leaves the port.
//
// --panel opens the driver's control panel after the measurement, shown by
// the backend HUBRIX_UI chooses (the graphical one when a display is set).
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <plat/home.h>
#include <plat/module.h>
#include <plat/number.h>
#include <plat/ui_backend.h>

#include "exports/DriverCodes.h"
#include "hubrix/InstrumentWrapper.h"
#include "hubrix/TVRegistry.h"

namespace {

bool Exists(const std::string& path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

// The driver the configuration names, else the one beside this program:
// the build tree's ../drivers/Kelrodd/Kelrodd.so, else the installation's
// ../<libdir>/hubrix/drivers/Kelrodd/Kelrodd.so.
std::string DefaultDriver() {
  char folder[513] = {};
  char active[513] = {};
  CTVRegistry registry;
  registry.GetRegistryInfo(0, 1, folder);  // DriverPath
  registry.GetRegistryInfo(0, 0, active);  // Active
  if (folder[0] != '\0' && active[0] != '\0') {
    const std::string configured =
        std::string(folder) + "/" + active + "/" + active + plat::ModuleSuffix();
    if (Exists(configured)) return configured;
  }
  const std::string program = plat::ModulePath(nullptr);
  const std::string up = program.substr(0, program.find_last_of('/')) + "/../";
  const std::string file = std::string("Kelrodd/Kelrodd") + plat::ModuleSuffix();
  const std::string built = up + "drivers/" + file;
  const std::string installed = up + HUBRIX_INSTALL_LIBDIR "/hubrix/drivers/" + file;
  return !Exists(built) && Exists(installed) ? installed : built;
}

// The driver's settings file as it was before the run, put back after it.
class SettingsKeeper {
 public:
  // <folder of the library>/<library name without suffix>.INI, found without case.
  explicit SettingsKeeper(const std::string& library) {
    const std::string::size_type slash = library.find_last_of('/');
    std::string name = library.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string suffix = plat::ModuleSuffix();
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      name.resize(name.size() - suffix.size());
    const std::string folder = slash == std::string::npos ? "." : library.substr(0, slash);
    path_ = plat::FindFileNoCase(folder + "/" + name + ".INI");
    std::error_code ec;
    existed_ = std::filesystem::is_regular_file(path_, ec);
    if (existed_) {
      readable_ = ReadFile(path_, bytes_);
      perms_ = std::filesystem::status(path_, ec).permissions();
    }
  }
  // Puts the file back (or removes the one the run created); false when that fails.
  bool Restore() const {
    std::error_code ec;
    if (!existed_) {
      std::filesystem::remove(path_, ec);
      return !ec;
    }
    if (!readable_) return true;  // nothing known to put back
    std::string now;
    if (ReadFile(path_, now) && now == bytes_) return true;
    const std::string tmp = path_ + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
      out.flush();
      if (!out) {
        std::filesystem::remove(tmp, ec);
        return false;
      }
    }
    std::filesystem::permissions(tmp, perms_, ec);
    std::filesystem::rename(tmp, path_, ec);
    if (ec) std::filesystem::remove(tmp, ec);
    return !ec;
  }
  const std::string& path() const { return path_; }

 private:
  static bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
  }
  std::string path_;
  bool existed_ = false;
  bool readable_ = false;
  std::string bytes_;
  std::filesystem::perms perms_ = std::filesystem::perms::unknown;
};

int Usage() {
  std::fprintf(stderr, "usage: hubrix-example [--driver <library>] [--panel] [<port>]\n");
  return 2;
}

// The text of a result code: the driver's own, else the common table's.
std::string ResultTextOf(CInstrumentWrapper& d, int code) {
  char buffer[256] = {};
  if (d.GetErrorMessage(code, buffer) == 0) return buffer;
  const char* text = ResultText(code);
  return text != nullptr ? text : "(no text for this code)";
}

bool Check(CInstrumentWrapper& d, const char* step, int result) {
  if (result == RESULT_OK) return true;
  std::fprintf(stderr, "hubrix-example: %s failed: result %d: %s\n", step, result,
               ResultTextOf(d, result).c_str());
  return false;
}

int Run(CInstrumentWrapper& d, const std::string& port, bool panel) {
  const bool emulation = port.empty();
  if (!emulation && d.SetPort(port.c_str()) != RESULT_OK) {
    std::fprintf(stderr, "hubrix-example: the driver refuses the port name \"%s\" (5 characters at most)\n",
                 port.c_str());
    return 1;
  }
  d.SetEmulationMode(emulation ? 1 : 0);

  if (!Check(d, "connecting (InitializeDriver)", d.InitializeDriver())) return 1;
  char name[256] = {}, serial[256] = {}, firmware[256] = {};
  d.GetInstrumentName(name);
  d.GetSerialNumber(serial);
  d.GetFirmwareVersion(firmware);
  std::printf("%s, serial number %s, firmware %s%s\n", name, serial, firmware, emulation ? " (emulated)" : "");
  if (!Check(d, "calibrating (Calibrate)", d.Calibrate())) return 1;

  const int angles = d.GetAngleCount();
  const int count = d.GetWavelengthCount();
  const int start = d.GetStartingWavelength();
  const int step = d.GetWavelengthInterval();
  if (angles <= 0 || count <= 0) {
    std::fprintf(stderr, "hubrix-example: the driver announces %d angles of %d values\n", angles, count);
    return 1;
  }
  std::vector<double> data(static_cast<std::size_t>(angles) * count);
  if (!Check(d, "measuring (Measure)", d.Measure(data.data()))) return 1;

  std::printf("\n%5s", "nm");  // then the angle labels (degrees)
  for (int a = 0; a < angles; ++a) {
    char text[32] = {};
    d.GetAngleLabel(text, a);
    std::printf(" %9s", angles > 1 ? text : "R");
  }
  std::printf("\n");
  for (int i = 0; i < count; ++i) {
    std::printf("%5d", start + i * step);
    for (int a = 0; a < angles; ++a)
      std::fputs(plat::DecimalText(" %9.4f", data[static_cast<std::size_t>(a) * count + i]).c_str(), stdout);
    std::printf("\n");
  }
  if (panel) {
    // The driver's control panel, for the operator to look at and change.
    std::fflush(stdout);
    if (d.ControlPanel() != 0) {
      std::fprintf(stderr, "hubrix-example: the driver has no control panel\n");
      return 1;
    }
  }
  return 0;
}

// The interrupts that end a run early, each unless it was ignored when the
// program started (as for a job started in the background).
std::vector<int> InterruptSignals() {
  std::vector<int> signals;
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) signals.push_back(sig);
  }
  return signals;
}

// Waits for the run in process `child` to end; an interrupt first ends the
// run (it may be waiting on a silent port).  `signals` are blocked in this
// process and SIGCHLD among them.  Returns the run's wait status and, in
// *interrupt, the interrupt that came (0: none).
int AwaitRun(pid_t child, const sigset_t& signals, int* interrupt) {
  *interrupt = 0;
  int status = 0;
  for (;;) {
    int sig = 0;
    if (sigwait(&signals, &sig) != 0) continue;
    if (sig == SIGCHLD) {
      if (waitpid(child, &status, WNOHANG) == child) return status;
      continue;
    }
    *interrupt = sig;
    kill(child, SIGKILL);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }
}

// Ends this process as `sig` would have ended it.
int EndBy(int sig) {
  std::fflush(nullptr);
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  return 128 + sig;  // not reached
}

}  // namespace

int main(int argc, char** argv) {
  std::string library;
  std::string port;
  bool panel = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--driver") == 0 && i + 1 < argc) {
      library = argv[++i];
    } else if (std::strcmp(argv[i], "--panel") == 0) {
      panel = true;
    } else if (argv[i][0] == '-' || !port.empty()) {
      return Usage();
    } else {
      port = argv[i];
    }
  }
  if (library.empty()) library = DefaultDriver();

  // The driver's INI comes back as it was however the run ends: the run
  // goes on in a child process, and this one puts the file back once the
  // child has ended (normally, by a crash, or killed here on an interrupt),
  // so nothing writes the file after it is restored.  The signals are
  // blocked before the child exists, so none is lost; the child unblocks
  // them again.
  const SettingsKeeper settings(library);
  const std::vector<int> interrupts = InterruptSignals();
  sigset_t waited, before;
  sigemptyset(&waited);
  for (int sig : interrupts) sigaddset(&waited, sig);
  sigaddset(&waited, SIGCHLD);
  signal(SIGCHLD, SIG_DFL);  // an inherited "ignore" would reap the child unseen
  sigprocmask(SIG_BLOCK, &waited, &before);
  std::fflush(nullptr);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "hubrix-example: cannot start the run: %s\n", std::strerror(errno));
    return 1;
  }
  if (child == 0) {
    // The run ends with this program, however that ends (killed outright,
    // nothing is left to stop it): it never goes on using the port alone.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    // Emulation needs no operator: every prompt takes its default answer,
    // unless the control panel is wanted (then HUBRIX_UI's choice stands).
    if (port.empty() && !panel) plat::ui::SetBackend(plat::ui::MakeConsoleBackend(stdin, stderr, false));
    CInstrumentWrapper driver;
    int result = 1;
    if (driver.Load(library.c_str()) == 0) {
      std::fprintf(stderr, "hubrix-example: cannot load %s: %s\n", library.c_str(),
                   plat::LastModuleError().c_str());
    } else {
      result = Run(driver, port, panel);
      driver.Unload();  // closes the port, stores the driver's settings and frees the library
    }
    return result;
  }

  int interrupt = 0;
  const int status = AwaitRun(child, waited, &interrupt);
  const bool restored = settings.Restore();
  if (!restored)
    std::fprintf(stderr, "hubrix-example: cannot put back the driver's settings in %s\n", settings.path().c_str());
  if (interrupt == 0 && WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    // The run was interrupted itself (an interrupt sent to the whole group).
    if (std::find(interrupts.begin(), interrupts.end(), sig) != interrupts.end()) interrupt = sig;
    else std::fprintf(stderr, "hubrix-example: the run ended by signal %d (%s)\n", sig, strsignal(sig));
  }
  if (interrupt != 0) return EndBy(interrupt);
  if (!WIFEXITED(status) || !restored) return 1;
  return WEXITSTATUS(status);
}
