// CVSpectroIntercept through its IDispatch, created by ProgID from the
// manager library: names and dispatch ids, the model table, the profile
// status, counts and callback, and the virtual-port methods with the
// scripted operator.  The objects that need an instrument talk to the
// Kelbrook model on a pseudo-terminal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <plat/home.h>
#include <plat/registry.h>
#include <plat/serial.h>
#include <plat/vserial.h>

#include "InterceptObjectSupport.h"
#include "KelwynModel.h"
#include "LineTestSupport.h"
#include "ManagerResourceIds.h"
#include "ProfilerSetup.h"
#include "TestHome.h"

namespace icpt_test {
namespace {

using hubrix::sim::KelwynModel;
using plat::AutoObject;
using plat::LONG;
namespace reg = plat::reg;

// Given to the instrument model in WithInstrument::SetUp. The tests expect it back from
// GetSerialNumber, in the counters' INI file name and in the status text for a missing profile, so
// all of these must use this one constant.
constexpr const char* kSerial = "SB2468";

// The callback reaches the object as a bare number, so it can carry no context and has to record
// into globals. These outlive a test, which is why WithInstrument::SetUp clears both.
std::atomic<int> g_callbacks{0};
std::string g_callbackName;
// Copies the text, so the caller's pointer need not outlive the call. The name is stored before
// the atomic count goes up, so whoever sees the count at 1 also sees the name.
void OnCounters(const char* name) {
  g_callbackName = name;
  ++g_callbacks;
}

// The ids are spelled as literal numbers instead of Dispid enumerators, so renumbering the enum
// cannot hide a change in the object. The table also covers methods for which Dispid has no
// enumerator, such as EnableMonitor (5).
TEST_F(InterceptObjectTest, EveryMethodAnswersItsNameWithItsDispatchId) {
  const std::pair<const char*, plat::DISPID> ids[] = {
      {"Initialize", 1},
      {"ProcessMeasurement", 2},
      {"EnableCalvento", 3},
      {"DisableCalvento", 4},
      {"EnableMonitor", 5},
      {"DisableMonitor", 6},
      {"GetVirtualPortList", 7},
      {"Release", 8},
      {"GetVSPDLLVersion", 9},
      {"GetVSPDriverVersion", 10},
      {"ControlPanel", 11},
      {"Measure", 12},
      {"MeasureEx", 13},
      {"GetMeasurementStatus", 14},
      {"GetCalibrationStatus", 15},
      {"GetCurrentStatus", 16},
      {"Calibrate", 17},
      {"GetSerialNumber", 18},
      {"GetCalventoStatus", 19},
      {"SetPhysicalPort", 20},
      {"AddPort", 21},
      {"DeletePort", 22},
      {"AddPortEx", 23},
      {"DeletePortEx", 24},
      {"GetProfiledMeasurementCount", 25},
      {"GetUnprofiledMeasurementCount", 26},
      {"UnsolicitedCallback", 27},
      {"IsVirtualSerialPort", 28},
      {"ResetMeasurementCounters", 29},
  };
  AutoObject intercept = NewIntercept();
  ASSERT_TRUE(intercept);
  for (const auto& [name, id] : ids) {
    // Starts at 0 in each round. No method has that id, so a lookup that writes nothing cannot
    // pass with the previous round's answer.
    plat::DISPID got = 0;
    EXPECT_EQ(intercept.GetId(name, &got), plat::S_OK) << name;
    EXPECT_EQ(got, id) << name;
  }
  plat::DISPID got = 0;
  EXPECT_EQ(intercept.GetId("ReleaseInstrument", &got), plat::DISP_E_UNKNOWNNAME);
  // The dual interface is offered too.
  auto itf = Create<hubrix::ICVSpectroIntercept>("Hubrix.CVSpectroIntercept");
  ASSERT_TRUE(itf);
  LONG error = -7;
  // A null text is passed on purpose. Without an instrument object the call still returns S_OK and
  // the failure travels in the error parameter as 1000, the same answer as through IDispatch.
  EXPECT_EQ(itf->GetCalventoStatus(nullptr, &error), plat::S_OK);
  EXPECT_EQ(error, 1000);
}

// One intercept serves all the rounds, so a failed Initialize must leave it usable for the next.
// The 1000 from GetCalventoStatus after each failure shows that no instrument object was kept.
TEST_F(InterceptObjectTest, AnUnknownModelBuildsNothing) {
  AutoObject intercept = NewIntercept();
  for (const char* name : {"Kelvane", "", "Kelgard2"}) {
    SCOPED_TRACE(name);
    std::string upper = name;
    // The cast to unsigned char matters because toupper is undefined for negative values, which a
    // plain char may hold.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The answer is queued before the call because the box opens inside Initialize. The box shows
    // the name in capitals, so "Kelvane" is expected as "KELVANE".
    session_->AnswerMessageBox("Unable to communicate with the " + upper, IDOK);
    EXPECT_EQ(CallForError(intercept, kInitialize, {Variant(name)}), 1);
    EXPECT_TRUE(session_->LogContains("Unable to communicate with the " + upper));
    EXPECT_EQ(CallForError(intercept, kGetCalventoStatus, {Variant::Ref(InOutText("x").Ptr())}), 1000);
  }
}

TEST_F(InterceptObjectTest, WithoutAnInstrumentObject) {
  AutoObject intercept = NewIntercept();
  // Error 1000 where the method has an error parameter to tell it.
  for (plat::DISPID id : {kEnableCalvento, kDisableCalvento, kResetMeasurementCounters}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(CallForError(intercept, id), 1000);
  }
  for (plat::DISPID id : {kGetProfiledMeasurementCount, kGetUnprofiledMeasurementCount, kGetCalventoStatus}) {
    SCOPED_TRACE(id);
    InOutText text("untouched");
    LONG count = -5;
    // GetCalventoStatus takes a text first, the two counters a long. Whichever is passed must keep
    // its preset value next to error 1000; the other is simply not involved.
    Variant first = id == kGetCalventoStatus ? Variant::Ref(text.Ptr()) : Variant::Ref(&count);
    EXPECT_EQ(CallForError(intercept, id, {first}), 1000);
    EXPECT_EQ(text.Ansi(), "untouched");
    EXPECT_EQ(count, -5);
  }
  // Nothing to ask: outputs and errors stay.
  InOutText serial("untouched");
  // -7 is the value CallForError puts in beforehand, so getting it back means the object never
  // wrote the error.
  EXPECT_EQ(CallForError(intercept, kGetSerialNumber, {Variant::Ref(serial.Ptr())}), -7);
  EXPECT_EQ(serial.Ansi(), "untouched");
  // 1234 is no function's address. The call is accepted because there is no instrument object to
  // take it, and nothing later in this test raises a callback.
  EXPECT_EQ(intercept.Call(kUnsolicitedCallback, {Variant(1234.0)}), plat::S_OK);
  EXPECT_EQ(CallForError(intercept, kRelease), -7);
}

TEST_F(InterceptObjectTest, ProcessMeasurementEmptiesItsStringAndTheInertMethodsLeaveTheirs) {
  AutoObject intercept = NewIntercept();
  InOutText data("0.5,0.6,0.7");
  EXPECT_EQ(CallForError(intercept, kProcessMeasurement, {Variant::Ref(data.Ptr())}), -7);
  EXPECT_EQ(data.Ansi(), "");
  EXPECT_EQ(data.Length(), 0u);

  // Describes the argument list to build: MeasureEx with 2 gets a, b and the error, Calibrate with
  // 0 gets the error alone. These methods are called by name, as Dispid has no enumerators for
  // them.
  struct Case {
    const char* name;
    int texts;  // by-reference texts before the error
  } inert[] = {{"Measure", 1}, {"MeasureEx", 2}, {"GetMeasurementStatus", 1}, {"GetCalibrationStatus", 1},
               {"GetCurrentStatus", 1}, {"Calibrate", 0}};
  for (const Case& c : inert) {
    SCOPED_TRACE(c.name);
    InOutText a("a"), b("b");
    std::vector<Variant> args;
    if (c.texts > 0) args.push_back(Variant::Ref(a.Ptr()));
    if (c.texts > 1) args.push_back(Variant::Ref(b.Ptr()));
    LONG error = -7;
    args.push_back(Variant::Ref(&error));
    EXPECT_EQ(intercept.Call(c.name, args), plat::S_OK);
    EXPECT_EQ(error, -7);
    // Joining the two texts covers every case at once: a text that was not passed keeps its letter
    // anyway, and one that was passed and changed breaks "ab".
    EXPECT_EQ(a.Ansi() + b.Ansi(), "ab");
  }
  LONG error = -7;
  EXPECT_EQ(intercept.Call("SetPhysicalPort", {Variant("COM3"), Variant::Ref(&error)}), plat::S_OK);
  EXPECT_EQ(error, -7);
  EXPECT_EQ(intercept.Call("EnableMonitor"), plat::S_OK);
  EXPECT_EQ(intercept.Call("DisableMonitor"), plat::S_OK);
}

TEST_F(InterceptObjectTest, AModelNamedInLowerCaseIsTheTablesModel) {
  // The provisional Lumbrel needs no instrument; its relay runs between the
  // application's port and a line with nothing behind it.
  plat::VspApi library;
  // The fixture's settings name COM12 as the virtual and COM7 as the physical port, so both must
  // exist before Initialize. The pair on COM7 is held in a variable so that it lasts through the
  // test.
  ASSERT_EQ(library.AddSerialPort("COM12"), plat::kVspOk);
  const auto line = plat::vserial::PtyPair::Create("COM7");
  ASSERT_NE(line, nullptr);
  AutoObject intercept = NewIntercept();
  EXPECT_EQ(CallForError(intercept, kInitialize, {Variant("lumbrel")}), 0);
  InOutText serial("untouched");
  EXPECT_EQ(CallForError(intercept, kGetSerialNumber, {Variant::Ref(serial.Ptr())}), -7);
  // With an instrument object present the text is overwritten, though there is no serial number to
  // give. Without an object it would still read "untouched".
  EXPECT_EQ(serial.Ansi(), "");
  EXPECT_EQ(CallForError(intercept, kResetMeasurementCounters), 0);
  // Released: the object is gone.
  EXPECT_EQ(CallForError(intercept, kRelease), -7);
  EXPECT_EQ(CallForError(intercept, kResetMeasurementCounters), 1000);
  // Comes after Release because the library refuses to delete a port that is still open.
  library.DeleteSerialPort("COM12");
}

// The steps build on each other: COM5 is added, then COM6, then both are deleted in that order.
// Each operator action is queued before the call that opens its dialog. Cancel yields error 1, a
// completed dialog 0.
TEST_F(InterceptObjectTest, VirtualPortsAddedAndDeletedWithTheOperator) {
  // COM5 and COM6 lead nowhere yet, so the add dialog does not ask.
  std::filesystem::create_directories(hubrix::test::CurrentHome() + "/ports");
  // The links dangle, so the names exist while their target does not. The folder has to be created
  // first, or symlink fails.
  for (const char* port : {"COM5", "COM6"})
    ASSERT_EQ(symlink("/nonexistent/tty", (hubrix::test::CurrentHome() + "/ports/" + port).c_str()), 0);
  AutoObject intercept = NewIntercept();
  // The preset -1 is neither of the two expected answers, so a call that writes nothing shows up
  // as a mismatch.
  const auto isVirtual = [&](const char* port) {
    LONG answer = -1;
    EXPECT_EQ(intercept.Call(kIsVirtualSerialPort, {Variant(port), Variant::Ref(&answer)}), plat::S_OK);
    return answer;
  };
  // The error is dropped because GetVirtualPortList leaves it unwritten. Each name in the result
  // ends with a newline, the last one included.
  const auto portList = [&] {
    InOutText list("");
    CallForError(intercept, kGetVirtualPortList, {Variant::Ref(list.Ptr())});
    return list.Ansi();
  };

  session_->Cancel(IDD_ADD_VIRTUAL_PORT);
  EXPECT_EQ(CallForError(intercept, kAddPort), 1);
  session_->SelectText(IDD_ADD_VIRTUAL_PORT, IDC_ADD_PORT_LIST, "COM5");
  session_->Ok(IDD_ADD_VIRTUAL_PORT);
  EXPECT_EQ(CallForError(intercept, kAddPort), 0);
  EXPECT_EQ(isVirtual("COM5"), 1);
  EXPECT_EQ(portList(), "COM5\n");

  InOutText added("untouched");
  session_->SelectText(IDD_ADD_VIRTUAL_PORT, IDC_ADD_PORT_LIST, "COM6");
  session_->Ok(IDD_ADD_VIRTUAL_PORT);
  // Taken right before the call. The unsigned subtraction below stays correct even if the tick
  // counter wraps in between.
  const std::uint32_t before = plat::TickCount();
  EXPECT_EQ(CallForError(intercept, kAddPortEx, {Variant::Ref(added.Ptr())}), 0);
  EXPECT_GE(plat::TickCount() - before, 10000u) << "two waits of 5000 ms";
  EXPECT_EQ(added.Ansi(), "COM6");
  EXPECT_EQ(isVirtual("COM6"), 1);
  EXPECT_EQ(portList(), "COM5\nCOM6\n");

  session_->Cancel(IDD_DELETE_VIRTUAL_PORT);
  EXPECT_EQ(CallForError(intercept, kDeletePort), 1);
  session_->SelectText(IDD_DELETE_VIRTUAL_PORT, IDC_DELETE_PORT_LIST, "COM5");
  session_->Ok(IDD_DELETE_VIRTUAL_PORT);
  EXPECT_EQ(CallForError(intercept, kDeletePort), 0);
  EXPECT_EQ(isVirtual("COM5"), 0);

  // A port in use (its library side open) cannot go: the library's answer.
  InOutText deleted("untouched");
  {
    // Holds COM6 open for this block. The refused deletion must leave both the output text and the
    // port as they were; once the block ends, the same request succeeds.
    plat::VspApi user;
    ASSERT_EQ(user.Open("COM6"), plat::kVspOk);
    session_->SelectText(IDD_DELETE_VIRTUAL_PORT, IDC_DELETE_PORT_LIST, "COM6");
    session_->Ok(IDD_DELETE_VIRTUAL_PORT);
    EXPECT_EQ(CallForError(intercept, kDeletePortEx, {Variant::Ref(deleted.Ptr())}), plat::kVspErrBusy);
    EXPECT_EQ(deleted.Ansi(), "untouched");
    EXPECT_EQ(isVirtual("COM6"), 1);
  }
  session_->SelectText(IDD_DELETE_VIRTUAL_PORT, IDC_DELETE_PORT_LIST, "COM6");
  session_->Ok(IDD_DELETE_VIRTUAL_PORT);
  EXPECT_EQ(CallForError(intercept, kDeletePortEx, {Variant::Ref(deleted.Ptr())}), 0);
  EXPECT_EQ(deleted.Ansi(), "COM6");
  EXPECT_EQ(isVirtual("COM6"), 0);
  // Nothing left to delete: the dialog never shows, which counts as Cancel.
  session_->AnswerMessageBox("There are no virtual serial ports to delete.", IDOK);
  // Only the message box is scripted, no dialog. The result is 1, the same as for a cancelled
  // dialog.
  EXPECT_EQ(CallForError(intercept, kDeletePortEx, {Variant::Ref(deleted.Ptr())}), 1);
}

TEST_F(InterceptObjectTest, TheVirtualPortListLeavesOutTheReservedNames) {
  plat::VspApi library;
  for (const char* port : {"COM3", "COM99", "COM7", "COM995"}) ASSERT_EQ(library.AddSerialPort(port), plat::kVspOk);
  {
    reg::Key key;  // listed, but no virtual port
    ASSERT_EQ(key.Open(reg::Root::LocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM", reg::kAllAccess), reg::kOk);
    // These names go into the registry without being created in the library. Even COM1, which
    // looks like an ordinary port, must stay out of the list, since the list holds virtual ports.
    for (const char* name : {"COMA1", "COMB", "COMC2", "COM1"}) ASSERT_EQ(key.SetString(name, name), reg::kOk);
  }
  AutoObject intercept = NewIntercept();
  InOutText list("untouched");
  EXPECT_EQ(CallForError(intercept, kGetVirtualPortList, {Variant::Ref(list.Ptr())}), -7);
  // Of the four library ports, COM99 and COM995 are filtered out, leaving COM3 and COM7.
  EXPECT_EQ(list.Ansi(), "COM3\nCOM7\n");
  LONG answer = -1;
  // The filter applies to the list alone: COM99 is missing there, yet it still counts as a virtual
  // port here.
  EXPECT_EQ(intercept.Call(kIsVirtualSerialPort, {Variant("COM99"), Variant::Ref(&answer)}), plat::S_OK);
  EXPECT_EQ(answer, 1);
  // Versions of the library.
  LONG version = 0;
  EXPECT_EQ(intercept.Call(kGetVSPDLLVersion, {Variant::Ref(&version)}), plat::S_OK);
  EXPECT_EQ(static_cast<unsigned long>(version), plat::kVspDllVersion);
  // Cleared so that the driver version cannot pass on the number left by the previous call.
  version = 0;
  EXPECT_EQ(intercept.Call(kGetVSPDriverVersion, {Variant::Ref(&version)}), plat::S_OK);
  EXPECT_EQ(static_cast<unsigned long>(version), plat::kVspDriverVersion);
  for (const char* port : {"COM3", "COM99", "COM7", "COM995"}) library.DeleteSerialPort(port);
}

// ---- with the Kelbrook model on COM7 and the application's port COM12 ----

class WithInstrument : public InterceptObjectTest {
 protected:
  // The base class comes first, since it sets up the home and the settings that name COM7 and
  // COM12. A failed ASSERT here makes gtest skip the test body.
  void SetUp() override {
    InterceptObjectTest::SetUp();
    ASSERT_EQ(library_.AddSerialPort("COM12"), plat::kVspOk);
    ASSERT_TRUE(model_.Create("COM7"));
    model_.SetSerialNumber(kSerial);
    g_callbacks = 0;
    g_callbackName.clear();
  }
  // By now the test's local intercept is destroyed and its bridge with it, so COM12 is no longer
  // held. The port is removed before the base class takes the environment down.
  void TearDown() override {
    library_.DeleteSerialPort("COM12");
    InterceptObjectTest::TearDown();
  }
  // The physical port can be opened by someone else: no bridge holds it.
  static bool PhysicalPortFree() {
    plat::serial::Port probe;
    return probe.Open("COM7");
  }
  // Returns the status text and hands the code back through error. A result of "untouched" means
  // the object wrote no text.
  std::string CalventoStatus(AutoObject& intercept, long& error) {
    InOutText text("untouched");
    error = CallForError(intercept, kGetCalventoStatus, {Variant::Ref(text.Ptr())});
    return text.Ansi();
  }

  plat::VspApi library_;
  KelwynModel model_{KelwynModel::Form::Kelwyn};
};

TEST_F(WithInstrument, InitializeNamedInLowerCaseConnectsAndCounts) {
  AutoObject intercept = NewIntercept();
  ASSERT_EQ(CallForError(intercept, kInitialize, {Variant("kelbrook")}), 0);
  InOutText serial("untouched");
  CallForError(intercept, kGetSerialNumber, {Variant::Ref(serial.Ptr())});
  EXPECT_EQ(serial.Ansi(), kSerial);
  // The table's model name is the counters' folder.
  EXPECT_EQ(line_test::IniValue(std::string("C:\\Drivers\\Kelbrook\\") + kSerial + ".INI", "MAIN",
                                "CalventoCount"),
            "0");
  EXPECT_FALSE(PhysicalPortFree());

  // Counts, reset and the callback (a full-width function pointer).
  const double address = static_cast<double>(reinterpret_cast<std::intptr_t>(&OnCounters));
  // The address travels as a double, which holds integers exactly up to 2^53. Usual user-space
  // addresses fit in 47 bits, so the pointer arrives unchanged.
  EXPECT_EQ(intercept.Call(kUnsolicitedCallback, {Variant(address)}), plat::S_OK);
  // The refusal comes as a failed HRESULT, and the callback registered just before stays in force,
  // as the count of 1 further down shows.
  EXPECT_TRUE(plat::FAILED(intercept.Call(kUnsolicitedCallback, {Variant(-1.0)}))) << "no address";
  LONG count = -1;
  EXPECT_EQ(CallForError(intercept, kGetProfiledMeasurementCount, {Variant::Ref(&count)}), 0);
  EXPECT_EQ(count, 0);
  count = -1;
  EXPECT_EQ(CallForError(intercept, kGetUnprofiledMeasurementCount, {Variant::Ref(&count)}), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(CallForError(intercept, kResetMeasurementCounters), 0);
  // There is no wait, so the callback must have run by the time ResetMeasurementCounters returns.
  // Registering it and reading the counts must not add calls of their own.
  EXPECT_EQ(g_callbacks.load(), 1);
  EXPECT_EQ(g_callbackName, "UpdateCounters");

  // Release stops the bridge: the port is free at once.
  EXPECT_EQ(CallForError(intercept, kRelease), -7);
  EXPECT_TRUE(PhysicalPortFree());
  EXPECT_EQ(CallForError(intercept, kDisableCalvento), 1000);
}

TEST_F(WithInstrument, TheObjectNamesTheManagersLog) {
  {
    reg::Key key;
    // The log's name has to be in the registry, and its folder in place, before the object is
    // created and initialized.
    ASSERT_EQ(key.Create(reg::Root::LocalMachine, "Software\\Tavrell\\Hubrix"), reg::kOk);
    ASSERT_EQ(key.SetString("DiagnosticsFileName", "C:\\hubrix.log"), reg::kOk);
  }
  line_test::MakeFolders("C:\\hubrix.log");
  AutoObject intercept = NewIntercept();
  ASSERT_EQ(CallForError(intercept, kInitialize, {Variant("Kelbrook")}), 0);
  // MapPath turns the Windows-style name into the host's path. The intercept is still alive here,
  // so the line must already have reached the file without waiting for a release.
  std::ifstream in(plat::MapPath("C:\\hubrix.log"), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Virtual Serial Port: COM12"), std::string::npos) << text;
}

TEST_F(WithInstrument, InitializeTwiceStopsTheFirstBridgeFirst) {
  AutoObject intercept = NewIntercept();
  ASSERT_EQ(CallForError(intercept, kInitialize, {Variant("Kelbrook")}), 0);
  // The second bridge opens the same ports: only possible once the first
  // has let them go.
  EXPECT_EQ(CallForError(intercept, kInitialize, {Variant("Kelbrook")}), 0);
  EXPECT_FALSE(PhysicalPortFree());
  // The final release takes the object and its bridge along.
  intercept.Reset();
  EXPECT_TRUE(PhysicalPortFree());
}

TEST_F(WithInstrument, NoAnswerIsReportedWithTheModelsName) {
  // Silenced before Initialize, so the port opens but the instrument never replies. That gives 2,
  // while an unknown model gives 1 with the same wording in the box.
  model_.Line().SetSilent(true);
  AutoObject intercept = NewIntercept();
  session_->AnswerMessageBox("Unable to communicate with the KELBROOK", IDOK);
  EXPECT_EQ(CallForError(intercept, kInitialize, {Variant("Kelbrook")}), 2);
  EXPECT_EQ(CallForError(intercept, kResetMeasurementCounters), 1000);
  EXPECT_TRUE(PhysicalPortFree());
}

TEST_F(WithInstrument, AVirtualPortTheLibraryRefusesGives31) {
  // Replaces the COM12 set by the fixture. It works because the change is made before the object
  // is created.
  hubrix::test::SetInterceptSetting("VirtualSerialPort", "COM13");  // not a virtual port
  AutoObject intercept = NewIntercept();
  // Three failed probes each bring up a box, then the failed open and the general failure follow:
  // five answers, queued in the order the boxes appear. Initialize still returns 31, and COM7 must
  // be free again.
  for (int probe = 0; probe < 3; ++probe)
    session_->AnswerMessageBox("Failed to open virtual port COM13 as a physical port, code: 2", IDOK);
  session_->AnswerMessageBox("Open () failed on Virtual Serial Port:'COM13' VSP Open Error Code: 2", IDOK);
  session_->AnswerMessageBox("Unable to communicate with the KELBROOK", IDOK);
  EXPECT_EQ(CallForError(intercept, kInitialize, {Variant("Kelbrook")}), 31);
  EXPECT_TRUE(PhysicalPortFree());
}

// Takes one connected object through the profiling states without initializing it again, so each
// status call must look at the current registration, profile and switch. The order of the steps
// matters, as each starts from the state the previous one left.
TEST_F(WithInstrument, CalventoStatusAndProfiling) {
  AutoObject intercept = NewIntercept();
  ASSERT_EQ(CallForError(intercept, kInitialize, {Variant("Kelbrook")}), 0);
  long error = 0;
  // The profile object is not registered.
  EXPECT_EQ(CalventoStatus(intercept, error), "Calvento not installed");
  EXPECT_EQ(error, 2000);
  // The two methods report the same situation differently: the status is 2000 while enabling fails
  // with 2001.
  EXPECT_EQ(CallForError(intercept, kEnableCalvento), 2001);
  // Registered, the instrument's profile in place, profiling still off.
  line_test::InstallProfile(kSerial, 1.0);
  EXPECT_EQ(CalventoStatus(intercept, error), "Profiling not available or disabled by the user");
  EXPECT_EQ(error, 2002);
  EXPECT_EQ(CallForError(intercept, kEnableCalvento), 0);
  EXPECT_EQ(CalventoStatus(intercept, error), "Profiling");
  EXPECT_EQ(error, 0);
  // The profile gone while profiling is on.
  ASSERT_TRUE(hubrix::sim::SetProfileLocalFile(kSerial, "C:\\Profiles\\missing.prf"));
  // Profiling was enabled while the profile was still there, so this answer shows that the file is
  // looked up again at the status call.
  EXPECT_EQ(CalventoStatus(intercept, error), std::string("No profile for s/n ") + kSerial);
  EXPECT_EQ(error, 2001);
  EXPECT_EQ(CallForError(intercept, kEnableCalvento), 2001);
  // Disabling succeeds even with the profile missing. Afterwards the disabled state is what gets
  // reported, ahead of the missing profile.
  EXPECT_EQ(CallForError(intercept, kDisableCalvento), 0);
  EXPECT_EQ(CalventoStatus(intercept, error), "Profiling not available or disabled by the user");
}

}  // namespace
}  // namespace icpt_test
