/*
 * Corrects measurement replies on their way to the application and prepares the instrument for
 * that. Initialize checks the link, loads the factory table and then the instrument table, and
 * starts the relay when these succeed. After that the relay's chunks are tested for measurement
 * and white calibration commands, and measurement frames are rebuilt from profiled values. A white
 * calibration sets a module-wide flag that lets replies pass unchanged until a countdown thread
 * clears it. The white-tile tables are shared under m_tablesLock, the common countdown window and
 * the object count under g_countdownLock.
 */
#include "NorburySeries.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include <plat/clock.h>
#include <plat/home.h>
#include <plat/number.h>
#include <plat/imports.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/ui.h>

#include "CountdownDlg.h"
#include "DiagnosticsLog.h"
#include "FactoryWhiteTileData.h"
#include "PortBridge.h"
#include "ProcessFinder.h"
#include "SerialNumber.h"
#include "serial/SerialNumberEntry.h"
#include "SeriesSupport.h"

namespace hubrix::intercept {
namespace {

// Set while a white calibration's countdown runs (one for the module).
std::atomic<int> g_whiteCalibration{0};

// The manager-wide countdown window (9x flavour) and the objects that may
// use it: it goes with the last of them.
std::mutex g_countdownLock;
std::unique_ptr<CCountdownDlg> g_countdownWindow;
// Changed only under g_countdownLock, together with the window whose lifetime it decides.
int g_objects = 0;

constexpr const char* kEpromSection = "EPROM_WhiteTileData";
constexpr const char* kFactorySection = "FACTORY_WhiteTileData";
constexpr int kDefaultDelay = 30;

void LogValues(const char* title, const NorburyValues& values) {
  CDiagnosticsLog& log = InterceptLog();
  log.Write(title);
  log.WriteValues(values.data(), kNorburySteps);
  log.Write("");
}

double ReadTableValue(const std::string& file, const char* section, const std::string& key) {
  const std::string text = plat::profile::GetString(section, key, "", file);
  // A missing entry becomes -1.0, which lies below the lower bound of both table checks, so a
  // table with a gap is found invalid. Text that is present but not a number becomes 0.0.
  return text.empty() ? -1.0 : plat::ReadDecimal(text).value_or(0.0);
}

void WriteTableValue(const std::string& file, const char* section, const std::string& key, const char* format,
                     double value) {
  char buf[64];
  plat::FormatDecimal(buf, sizeof buf, format, value);
  plat::profile::WriteString(section, key, buf, file);
}

// The calibration file's folders, so the first write can create it.
void MakeFolders(const std::string& file) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(plat::MapPath(file)).parent_path(), ec);
}

// Step 0 with "SCI_" gives "SCI_360" and step 39 gives "SCI_750".
std::string Key(const char* prefix, int step) { return prefix + std::to_string(360 + 10 * step); }

}  // namespace

CNorburySeries::CNorburySeries(const char* modelName, const char* modelCode)
    : CInstrumentSeries(modelName, modelCode), m_win9x(plat::CurrentOsFlavour() == plat::OsFlavour::Win9x) {
  // Until a table is loaded its -1.0 entries fail validation, and the white-tile correction skips
  // them because they are not above 0.
  for (auto& table : m_factory) table.fill(-1.0);
  m_instrument.fill(-1.0);
  std::lock_guard lock(g_countdownLock);
  ++g_objects;
}

CNorburySeries::~CNorburySeries() {
  // The relay first: its thread starts countdowns.
  m_bridge.reset();
  // With the bridge gone no new countdown can start, so the stop request and the join cover the
  // last one. The join must come before the object count drops, because the thread may still be
  // using the common window.
  m_countdown.RequestStop();
  m_countdown.Join();
  // The window is moved out under the lock but destroyed after it is released, so its destruction
  // does not run with g_countdownLock held.
  std::unique_ptr<CCountdownDlg> last;
  {
    std::lock_guard lock(g_countdownLock);
    if (--g_objects == 0) last = std::move(g_countdownWindow);
  }
  if (last != nullptr) last->DestroyWindow();
}

CCountdownDlg* CNorburySeries::ManagerCountdownWindow() {
  std::lock_guard lock(g_countdownLock);
  return g_countdownWindow.get();
}

NorburyValues CNorburySeries::FactoryTable(int specular) const {
  std::lock_guard lock(m_tablesLock);
  return m_factory[specular ? 1 : 0];
}

NorburyValues CNorburySeries::InstrumentTable() const {
  std::lock_guard lock(m_tablesLock);
  return m_instrument;
}

bool CNorburySeries::WhiteCalibrationInProgress() { return g_whiteCalibration.load() != 0; }

int CNorburySeries::IsMeasurementReply(int length) {
  // The length alone is not enough here: a measurement command must be pending as well.
  // ProcessMeasurement tests the length alone, through IsMeasurementData.
  return (length == 365 || length == 366) && IsMeasurementPending() ? 1 : 0;
}

int CNorburySeries::IsMeasurementData(const char*, int length) { return length == 365 || length == 366 ? 1 : 0; }

int CNorburySeries::DetectMeasurement(const char* command, int length) {
  // The flag is set anew from each chunk tested, so a chunk that is no measurement command passes
  // false.
  SetPending(IsNorburyMeasurementCommand(command, length));
  return IsMeasurementPending();
}

int CNorburySeries::DetectWhiteCalibration(const char* command, int length) {
  // Looking for the process costs more than a byte's time: only for a 'W'.
  if (IsNorburyWhiteCommand(command, length) && g_whiteCalibration.load() == 0) {
    DWORD pid = 0;
    if (EnumerateProcesses(IsProcessRunning, 0, "ravlet.exe", &pid)) {
      m_countdown.Join();  // an earlier countdown has cleared the flag: it is ending
      // Set before the thread starts: replies are passed unchanged from this moment, and the
      // thread's own clearing at its end cannot be overwritten by a late set. When the thread does
      // not start, nobody else would clear the flag, so it is cleared here.
      g_whiteCalibration = 1;
      if (!m_countdown.Start([this](const std::atomic<bool>& stop) { RunCountdown(stop); })) g_whiteCalibration = 0;
    }
  }
  // Also nonzero for a chunk that is no white command, as long as an earlier countdown is still
  // running.
  return g_whiteCalibration.load();
}

int CNorburySeries::WhiteCalibrationDelay() {
  return ReadInterceptNumberInRange("WhiteCalibrationDelay", 1, 60, kDefaultDelay);
}

void CNorburySeries::RunCountdown(const std::atomic<bool>& stop) {
  const int seconds = WhiteCalibrationDelay();
  {
    // NT: a window of the countdown's own.  9x: the manager-wide one, which
    // stays while this object lives (its destructor joins this thread).
    std::unique_ptr<CCountdownDlg> own;
    // May stay null when no window can be had. The countdown then runs its full time unseen,
    // because the flag it holds matters more than the display.
    CCountdownDlg* window = nullptr;
    if (m_win9x) {
      window = ManagerCountdownWindow();
    } else {
      own = std::make_unique<CCountdownDlg>();
      if (own->Create(nullptr)) window = own.get();
    }
    if (window != nullptr) {
      window->SetRange(0, kDefaultDelay);
      window->SetPos(0);
      window->SetStep(1);
      window->DisableOwner();
      // The range now equals the number of passes of the loop below, which steps once per pass: a
      // delay of 20 makes 20 steps.
      window->SetRange(0, seconds);
      window->SetPos(0);
      window->SetStep(1);
      window->ShowWindow(true);
    }
    for (int n = seconds; n >= 1 && !stop.load(); --n) {
      if (window != nullptr) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Calvento has been suspended due to instrument calibration.  Please do not take any "
                      "measurements until this message disappears.\n%d Seconds%s",
                      n, m_win9x ? "\nWindows 98/Me" : "");
        window->SetText(text);
        window->Step();
      }
      // Waits for the stop event for up to a second instead of sleeping, so the destructor's join
      // is not held up by the rest of the second.
      m_countdown.StopEvent().Wait(1000);
    }
    // Reached after a stop request as well as after a full countdown, so the owner disabled above
    // is enabled again in both cases.
    if (window != nullptr) {
      window->ShowWindow(false);
      window->ReEnableOwner();
      if (own != nullptr) own->DestroyWindow();
    }
  }
  // Cleared last, once the window is hidden and an own window destroyed. From here on replies are
  // profiled again and another white command may start a countdown.
  g_whiteCalibration = 0;
}

int CNorburySeries::ProcessMeasurement(const char* reply, int length, char* out) {
  if (length <= 0) return 0;
  // Read once, so that the decision and the log text agree even if the countdown ends in between.
  const bool suspended = WhiteCalibrationInProgress();
  // The reply is copied unchanged when profiling is off, when a white calibration is running, or
  // when the length is not that of a measurement frame.
  if (!IsCalventoEnabled() || suspended || !IsMeasurementData(reply, length)) {
    std::memcpy(out, reply, static_cast<std::size_t>(length));
    CDiagnosticsLog& log = InterceptLog();
    log.Write(IsCalventoEnabled() ? "Calvento is ENABLED" : "Calvento is DISABLED");
    log.Write(" ");
    log.Write(suspended ? "White Calibration has been detected.  Data will NOT be profiled."
                        : "No White Calibration has been detected.");
    log.Write(" ");
    return length;
  }
  NorburyFrame frame = ParseNorburyFrame(std::string_view(reply, static_cast<std::size_t>(length)));
  // The same 0 or 1 picks the factory table and is handed to the profile step, so both refer to
  // the same specular mode.
  const int specular = NorburySpecularTable(frame.status);
  NorburyValues& values = frame.values;
  // One whole pair of tables for the whole correction.
  NorburyValues instrument, factory;
  {
    std::lock_guard lock(m_tablesLock);
    instrument = m_instrument;
    factory = m_factory[specular];
  }
  LogValues("RAW MEASUREMENT DATA", values);
  // The profile works on values referred to the factory tile, and the result is then taken back to
  // the instrument's own scale. With instrument 80 and factory 84, a reading of 50 becomes 52.5;
  // if the profile makes that 53.0, the frame carries 53.0 / 84 * 80, written "050.476".
  ApplyNorburyWhiteTile(values, instrument, factory);
  LogValues("WHITE TILE DATA APPLIED", values);
  if (ProfilePercentValues(SerialNumber(), values.data(), specular)) LogValues("CALVENTOED DATA", values);
  // Runs whether or not the profile step succeeded; without it an unprofiled reply would leave
  // here still scaled to the factory tile.
  UndoNorburyWhiteTile(values, instrument, factory);
  LogValues("WHITE TILE DATA UNAPPLIED", values);
  // At most 366 bytes: within the room of a 365- or 366-byte reply's twice.
  const std::string built = BuildNorburyFrame(frame.status, values);
  std::memcpy(out, built.data(), built.size());
  return static_cast<int>(built.size());
}

int CNorburySeries::GetSerialNumber(std::string& serial) {
  // A stored number is returned at once, so the entry is asked for only while none is stored.
  if (!SerialNumber().empty()) {
    serial = SerialNumber();
    return 0;
  }
  char entry[kMaxEnteredSerialNumberLength + 1] = {};
  int result = EnterSerialNumber(entry, GetModelName(), GetModelCode());
  if (result == 0) result = StoreSerialNumber(entry);
  // Set from the stored number even when entry or storing failed, so the caller must go by the
  // result and not by the text.
  serial = SerialNumber();
  return result;
}

int CNorburySeries::ControlPanel() {
  CFactoryWhiteTileData dialog;
  double table[2 * kNorburySteps];
  {
    std::lock_guard lock(m_tablesLock);
    std::copy(m_factory[0].begin(), m_factory[0].end(), table);
    std::copy(m_factory[1].begin(), m_factory[1].end(), table + kNorburySteps);
  }
  // The dialog's table is one run of 80 values: 0 to 39 are written under the SCI keys, 40 to 79
  // under the SCE keys.
  dialog.SetTable(table);
  if (dialog.DoModal() != IDOK) return 0;
  dialog.GetTable(table);
  NorburyValues edited[2];
  std::copy(table, table + kNorburySteps, edited[0].begin());
  std::copy(table + kNorburySteps, table + 2 * kNorburySteps, edited[1].begin());
  // Checked on the local copy, so a rejected entry leaves the tables in use and the file as they
  // were. Cancelling returns 0, a rejected entry 1.
  if (!IsNorburyTableValid(edited[0], 0.0, 100.0) || !IsNorburyTableValid(edited[1], 0.0, 100.0)) return 1;
  {
    std::lock_guard lock(m_tablesLock);
    m_factory[0] = edited[0];
    m_factory[1] = edited[1];
  }
  // Called after the block above has released m_tablesLock, because writing takes that lock again
  // through FactoryTable.
  WriteFactoryTable();
  return 0;
}

int CNorburySeries::CheckCommunications() {
  CCommPort& port = DirectPort();
  port.SetExpectedLength(0);
  port.SetSeparatorCount(0);
  // The expected answer "?\r\n" has no colon, so the terminator differs from the one DirectCommand
  // uses. Both methods share one port and therefore set all of its reply conditions before each
  // exchange.
  port.SetTerminator("\r\n");
  port.SetTimeout(1000);
  std::string reply;
  port.Transact("*:\r\n", reply);
  // Here "?\r\n" is the good answer, although UnframeNorburyReply treats it as a failure of a real
  // command. The exchange's own result is not needed: an empty or partial reply does not match and
  // gives 1.
  return reply.compare(0, 3, "?\r\n") == 0 ? 0 : 1;
}

int CNorburySeries::DirectCommand(const char* command, std::string& out) {
  CCommPort& port = DirectPort();
  port.SetExpectedLength(0);
  port.SetSeparatorCount(0);
  port.SetTerminator(":\r\n");
  port.SetTimeout(15000);
  std::string reply;
  // Emptied before the exchange, so a failed command does not leave an earlier reply in out.
  out.clear();
  const int result = port.Transact(FormatNorburyCommand(command), reply);
  if (result != 0) return result;
  return UnframeNorburyReply(reply, out);
}

int CNorburySeries::CalibrateBlack(std::string& status) {
  plat::ui::MessageBox(
      "Perform one of the following before proceeding with BLACK calibration:\n\n1) Place the BLACK glass tile in "
      "the viewport or\n2) Open the viewport if the BLACK glass tile is not available.",
      MB_OKCANCEL, "Norbury: Black Calibration");
  CheckCommunications();
  std::string unframed;
  int result = DirectCommand("B1R0", unframed);
  status.clear();
  // The record is read only from a command that succeeded; otherwise status stays empty. All
  // failure codes become 1 on return.
  if (result == 0) result = ReadNorburyBlackReply(unframed, status);
  CheckCommunications();
  return result == 0 ? 0 : 1;
}

int CNorburySeries::CalibrateWhite(std::string& status) {
  plat::ui::MessageBox("Place the WHITE Calibration Tile in the viewport before proceeding with WHITE calibration.",
                       MB_OKCANCEL, "Norbury: White Calibration");
  CheckCommunications();
  std::string unframed;
  int result = DirectCommand("W1E0", unframed);
  status.clear();
  if (result != 0) return 1;
  NorburyValues values{};
  int count = 0;
  result = ReadNorburyWhiteReply(unframed, status, values, count);
  // The constants take the place of the table only from a successful
  // calibration that brought all of them, each a possible white.
  if (result != 0 || count != kNorburySteps || !IsNorburyTableValid(values, 10.0, 120.0)) return 1;
  std::lock_guard lock(m_tablesLock);
  m_instrument = values;
  return 0;
}

int CNorburySeries::ReadTables(bool eprom) {
  const std::string file = CountersFile();
  // Held for the whole read, so another thread never copies a half-loaded table. The result is 0
  // whatever was found; the callers validate the table afterwards.
  std::lock_guard lock(m_tablesLock);
  for (int i = 0; i < kNorburySteps; ++i) {
    const auto s = static_cast<std::size_t>(i);
    if (eprom) {
      m_instrument[s] = ReadTableValue(file, kEpromSection, Key("EPROM_", i));
    } else {
      m_factory[0][s] = ReadTableValue(file, kFactorySection, Key("SCI_", i));
      m_factory[1][s] = ReadTableValue(file, kFactorySection, Key("SCE_", i));
    }
  }
  return 0;
}

void CNorburySeries::WriteFactoryTable() {
  const std::string file = CountersFile();
  MakeFolders(file);
  // Works on copies, so m_tablesLock is not held during the file writes. The format keeps two
  // decimals: 84.126 is stored as 84.13 and comes back as that at the next load.
  const NorburyValues sci = FactoryTable(0), sce = FactoryTable(1);
  for (int i = 0; i < kNorburySteps; ++i) {
    const auto s = static_cast<std::size_t>(i);
    WriteTableValue(file, kFactorySection, Key("SCI_", i), "%3.2f", sci[s]);
    WriteTableValue(file, kFactorySection, Key("SCE_", i), "%3.2f", sce[s]);
  }
}

void CNorburySeries::WriteInstrumentTable() {
  const std::string file = CountersFile();
  MakeFolders(file);
  // A copy again, for the same reason, but written with three decimals.
  const NorburyValues instrument = InstrumentTable();
  for (int i = 0; i < kNorburySteps; ++i)
    WriteTableValue(file, kEpromSection, Key("EPROM_", i), "%3.3f", instrument[static_cast<std::size_t>(i)]);
}

int CNorburySeries::LoadEpromWhiteTileData() {
  ReadTables(true);
  // A complete table in the file makes a calibration unnecessary; a single missing or out-of-range
  // entry leads to the question below.
  if (IsNorburyTableValid(InstrumentTable(), 10.0, 120.0)) return 0;
  if (plat::ui::MessageBox("The internal EPROM calibration constants are missing or corrupt. Calibration must be "
                           "performed in order to obtain the constants\n\nProceed with calibration?",
                           MB_YESNO) != IDYES)
    return 1;
  std::string status;
  // Black must succeed before white is tried. Declining a retry here leaves the method with
  // nothing calibrated or written.
  while (CalibrateBlack(status) != 0) {
    if (plat::ui::MessageBox("Black Calibration Failed!\n\nWould you like to retry black calibration?", MB_YESNO) !=
        IDYES)
      return 1;
  }
  int result;
  while ((result = CalibrateWhite(status)) != 0) {
    if (plat::ui::MessageBox("White Calibration Failed!\n\nWould you like to retry white calibration?", MB_YESNO) !=
        IDYES)
      break;
  }
  // The table was invalid on entry and CalibrateWhite replaces it only with a valid one, so this
  // writes the file after a success and leaves it alone when the user gave up.
  if (IsNorburyTableValid(InstrumentTable(), 10.0, 120.0)) WriteInstrumentTable();
  return result;
}

int CNorburySeries::LoadFactoryWhiteTileData() {
  ReadTables(false);
  int result = 0;
  // Takes m_tablesLock through FactoryTable, so it must be called outside the locked blocks below.
  const auto valid = [&] {
    return IsNorburyTableValid(FactoryTable(0), 0.0, 100.0) && IsNorburyTableValid(FactoryTable(1), 0.0, 100.0);
  };
  if (!valid()) {
    plat::ui::MessageBox("Your white tile calibration data file is corrupt or missing data.", MB_OK);
    CFactoryWhiteTileData dialog;
    double table[2 * kNorburySteps];
    {
      std::lock_guard lock(m_tablesLock);
      std::copy(m_factory[0].begin(), m_factory[0].end(), table);
      std::copy(m_factory[1].begin(), m_factory[1].end(), table + kNorburySteps);
    }
    dialog.SetTable(table);
    // Unlike in ControlPanel, the entered values go into the tables first and are checked there.
    // Values that fail are not written to the file, and the result 1 keeps Initialize from
    // starting the relay.
    if (dialog.DoModal() == IDOK) {
      dialog.GetTable(table);
      {
        std::lock_guard lock(m_tablesLock);
        std::copy(table, table + kNorburySteps, m_factory[0].begin());
        std::copy(table + kNorburySteps, table + 2 * kNorburySteps, m_factory[1].begin());
      }
      if (valid())
        WriteFactoryTable();
      else
        result = 1;
    } else if (!valid()) {
      // Cancelling leaves the tables that failed the check above, so this counts as a failure too.
      result = 1;
    }
  }
  CDiagnosticsLog& log = InterceptLog();
  log.Write("SCI       SCE");
  const NorburyValues sci = FactoryTable(0), sce = FactoryTable(1);
  for (int i = 0; i < kNorburySteps; ++i) {
    char line[64];
    const auto s = static_cast<std::size_t>(i);
    plat::FormatDecimal(line, sizeof line, "%3.2f     %3.2f", sci[s], sce[s]);
    log.Write(line);
  }
  log.Write("");
  return result;
}

int CNorburySeries::Initialize() {
  // Made before the direct port is configured, because the bridge supplies the name of the
  // physical port.
  m_bridge = std::make_unique<CPortBridge>(this);
  m_bridge->SetBaudRate(19200);
  ConfigureDirectPort(DirectPort(), m_bridge->PhysicalPortName(), 19200, plat::serial::kTwoStopBits);

  int status = CheckCommunications();
  DirectPort().Close();
  if (status != 0) {
    plat::ui::MessageBox("Unable to establish communications with the spectrophotometer.", MB_OK);
  } else {
    std::string serial;
    // The result is not looked at: a missing serial number does not stop the start-up.
    GetSerialNumber(serial);
    CDiagnosticsLog& log = InterceptLog();
    log.WriteRaw("Serial Number: ");
    log.Write(serial.c_str());
    log.Write("");
    // The factory table comes first; a calibration, which needs the user and the instrument, is
    // not begun unless that table is valid.
    status = LoadFactoryWhiteTileData();
    if (status != 0) {
      plat::ui::MessageBox(
          "Valid white tile was not entered.  You cannot use your spectrophotometer until you enter valid white "
          "tile data.",
          MB_OK);
    } else {
      status = LoadEpromWhiteTileData();
      // The direct port uses the bridge's physical port, so it is closed before the bridge starts
      // on it.
      DirectPort().Close();
      if (status != 0)
        m_bridge.reset();
      else
        status = m_bridge->Start();
    }
  }
  // The manager-wide countdown window, made once, hidden until a countdown
  // on the 9x flavour shows it.
  {
    // Done whatever the status is. Several objects share the window, so the check and the creation
    // stay under one lock and a second object finds the window already made.
    std::lock_guard lock(g_countdownLock);
    if (g_countdownWindow == nullptr) {
      auto window = std::make_unique<CCountdownDlg>();
      if (window->Create(nullptr)) {
        window->SetRange(0, kDefaultDelay);
        window->SetPos(0);
        window->SetStep(1);
        window->ShowWindow(false);
        window->ReEnableOwner();
        g_countdownWindow = std::move(window);
      }
    }
  }
  CInstrumentSeries::Initialize();
  // Set after the base class's Initialize, so that the status left behind is the one returned
  // here.
  SetStatus(status);
  return status;
}

}  // namespace hubrix::intercept
