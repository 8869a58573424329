// The line-reply instruments: the reply taken apart and rebuilt, the
// recognisers, the profiled rebuild, and Initialize against the models.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/home.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/registry.h>
#include <plat/ui_script.h>
#include <plat/vserial.h>

#include "BridgeTestSupport.h"
#include "DiagnosticsLog.h"
#include "KelwynModel.h"
#include "LineReplySeries.h"
#include "ProfilerSetup.h"
#include "InterceptSettings.h"
#include "TestHome.h"

using hubrix::intercept::CKelbrookSeries;
using hubrix::intercept::CKelgardSeries;
using hubrix::intercept::CKelwynSeries;
using hubrix::intercept::CLineReplySeries;
using hubrix::intercept::CKelzonSeries;
using hubrix::intercept::CLumbrelSeries;
using hubrix::intercept::CPlaceholderSeries;
using hubrix::intercept::kKelgardLayout;
using hubrix::intercept::kKelwynLayout;
using hubrix::intercept::LineReply;
using hubrix::sim::KelwynModel;
namespace reg = plat::reg;
namespace ui = plat::ui;

namespace {

// With the CR LF that follows it, this 16-character status puts the first value of a reply at
// offset 18, which the substr calls and the byte offsets in the tests below count on.
constexpr const char* kStatus = "1100000000000000";

// Builds the expected result of a profile whose offset is `by`. It works on a copy, so the caller
// can still compare against the values it started from.
KelwynModel::Values Shifted(const KelwynModel::Values& values, double by) {
  KelwynModel::Values out = values;
  for (double& v : out) v += by;
  return out;
}

// Ties the form in which the model writes a reply to the layout with which the intercept rebuilds
// it. The two must describe the same instrument, or the length and byte comparisons below fail.
struct FormCase {
  const char* name;
  KelwynModel::Form form;
  const hubrix::intercept::LineReplyLayout* layout;
};
const FormCase kForms[] = {
    {"Kelwyn", KelwynModel::Form::Kelwyn, &kKelwynLayout},
    {"Kelgard", KelwynModel::Form::Kelgard, &kKelgardLayout},
};

TEST(LineReplyFormat, TheInstrumentsReplyReadsAndRebuildsByteForByte) {
  for (const FormCase& f : kForms) {
    SCOPED_TRACE(f.name);
    KelwynModel::Values values = KelwynModel::DefaultValues();
    // Three digits before the point fill the six characters of a Kelwyn field, where a smaller
    // value leaves room, so the round trip covers a field without padding.
    values[6] = 100.0;  // a line that starts with 100.00
    values[11] = 0.0;
    const std::string reply = KelwynModel::MeasurementReply(f.form, kStatus, values);
    // Checked first and fatally: with a length other than the layout's, the comparisons after it
    // would say nothing about the parser.
    ASSERT_EQ(reply.size(), f.layout->length);
    const LineReply parsed = hubrix::intercept::ParseLineReply(reply.data(), reply.size());
    EXPECT_EQ(parsed.status, kStatus);
    EXPECT_EQ(parsed.check.size(), 1u);
    // The text holds a fixed number of decimals, two in the Kelwyn form, so this equality holds
    // only while the model's default values need no more decimals than that.
    for (int i = 0; i < LineReply::kValues; ++i) EXPECT_DOUBLE_EQ(parsed.values[i], values[i]) << i;
    // The reply comes from the model and the rebuilt text from the intercept's encoder, so
    // padding, separators, line ends and the check must all agree between two separate pieces of
    // code.
    EXPECT_EQ(hubrix::intercept::EncodeLineReply(parsed, *f.layout), reply);
  }
}

// The parser reports no error for damaged input. What it can't read becomes an empty token or 0.0,
// and the encoder still makes a reply of full length from that. In the last row the explicit
// length 9 keeps the bytes behind the NUL in the string; the parser stops at the NUL, so the
// status is "11" and 55.00 is not read.
TEST(LineReplyFormat, ShortAndGarbledRepliesGiveEmptyTokensAndZeros) {
  struct Case {
    const char* name;
    std::string reply;
    std::string status;
    double first;
  } cases[] = {
      {"empty", "", "", 0.0},
      {"status only", "1100000000000000\r\n", "1100000000000000", 0.0},
      {"one value", "1100000000000000\r\n 12.50", "1100000000000000", 12.5},
      {"garbage", "\x01\x02\xff\xfe", "\x01\x02\xff\xfe", 0.0},
      {"NUL inside", std::string("11\0 55.00", 9), "11", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineReply parsed = hubrix::intercept::ParseLineReply(c.reply.data(), c.reply.size());
    EXPECT_EQ(parsed.status, c.status);
    EXPECT_EQ(parsed.values[0], c.first);
    for (int i = 1; i < LineReply::kValues; ++i) EXPECT_EQ(parsed.values[i], 0.0);
    for (const FormCase& f : kForms)
      EXPECT_EQ(hubrix::intercept::EncodeLineReply(parsed, *f.layout).size(), f.layout->length);
  }
  // A status of 200 characters is cut to 80.
  const std::string longStatus(200, '1');
  // The cut guards the length of the token only: 200 characters go in, the first token ends at 80,
  // and the parser still returns normally.
  EXPECT_EQ(hubrix::intercept::ParseLineReply(longStatus.data(), longStatus.size()).status.size(), 80u);
}

// The limits belong to the layout, not to the value. A Kelwyn field has six characters, so 1500
// becomes 999.99 and -250 becomes -99.99. The Kelgard field has eight characters and three
// decimals, and holds both values as they are.
TEST(LineReplyFormat, ValuesAreClampedToTheirFields) {
  LineReply reply;
  reply.status = kStatus;
  reply.check = "x";
  reply.values.fill(50.0);
  reply.values[0] = 1500.0;
  reply.values[1] = -250.0;
  const std::string kelwyn = hubrix::intercept::EncodeLineReply(reply, kKelwynLayout);
  EXPECT_EQ(kelwyn.substr(18, 14), "999.99,-99.99,");
  const std::string kelgard = hubrix::intercept::EncodeLineReply(reply, kKelgardLayout);
  EXPECT_EQ(kelgard.substr(18, 20), "1500.000, -250.000, ");
  EXPECT_EQ(kelgard.back(), '>');
}

// The fourth character of the status decides. Only a '1' there gives 0; another character, or a
// status too short to have a fourth one, gives 1.
TEST(LineReplyFormat, SpecularArgument) {
  struct Case {
    const char* status;
    int specular;
  } cases[] = {{"1100", 1}, {"1101", 0}, {"110x", 1}, {"11", 1}, {"", 1}};
  for (const Case& c : cases) EXPECT_EQ(hubrix::intercept::SpecularFromStatus(c.status), c.specular) << c.status;
}

TEST(LineReplySeries, Recognisers) {
  CKelwynSeries kelwyn;
  CKelbrookSeries kelbrook;
  CKelgardSeries kelgard;
  struct Case {
    const char* command;
    // Only the first byte counts, and it must be a capital M; the CR is optional. The order of the
    // rows matters too: "S" follows "M" and so shows that another command takes the pending flag
    // back.
    int pending;
  } commands[] = {{"M\r", 1}, {"M", 1}, {"S", 0}, {"xM", 0}, {"", 0}, {"m", 0}};
  for (const Case& c : commands) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(kelwyn.DetectMeasurement(c.command, static_cast<int>(std::strlen(c.command))), c.pending);
    EXPECT_EQ(kelwyn.IsMeasurementPending(), c.pending);
  }
  // Kelwyn accepts 308 bytes only while a measurement is pending. Kelbrook accepts the same length
  // without having seen a command, and Kelgard goes by its own length, 422.
  struct Lengths {
    int length;
    int kelwynPending, kelwynIdle, kelbrook, kelgard;
  } lengths[] = {{308, 1, 0, 1, 0}, {307, 0, 0, 0, 0}, {422, 0, 0, 0, 1}, {1, 0, 0, 0, 0}};
  for (const Lengths& l : lengths) {
    SCOPED_TRACE(l.length);
    // Set anew in each pass, so that a row depends neither on the commands above nor on what the
    // row before it left behind.
    kelwyn.SetMeasurementPending(1);
    EXPECT_EQ(kelwyn.IsMeasurementReply(l.length), l.kelwynPending);
    kelwyn.SetMeasurementPending(0);
    EXPECT_EQ(kelwyn.IsMeasurementReply(l.length), l.kelwynIdle);
    EXPECT_EQ(kelbrook.IsMeasurementReply(l.length), l.kelbrook);
    EXPECT_EQ(kelgard.IsMeasurementReply(l.length), l.kelgard);
  }
}

// The limit for logging lies somewhere between the two lengths tried: 300 is written on a line of
// its own, 150 is not. The file is read while the log still has it open, so an entry must have
// reached the file by the time IsMeasurementReply returns.
TEST(LineReplySeries, KelgardLogsLongReplies) {
  const std::string log = hubrix::test::CurrentHome() + "/trace.txt";
  hubrix::intercept::InterceptLog().Open(log.c_str());
  CKelgardSeries kelgard;
  kelgard.IsMeasurementReply(150);
  kelgard.IsMeasurementReply(300);
  std::FILE* file = std::fopen(log.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  char text[256] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  const std::string content(text, n);
  EXPECT_NE(content.find("\r\n300\r\n"), std::string::npos);
  EXPECT_EQ(content.find("150"), std::string::npos);
}

// A profile that lowers every value by 1 % for serial `serial`.
void InstallProfile(const char* serial) {
  // The offset is added to the value as it stands, not taken as a share of it: 100.00 becomes
  // 99.00 and 50.00 becomes 49.00. The file is registered under the serial number, so a series
  // with another number finds no profile. A failed ASSERT leaves only this function; the calling
  // test is marked failed but runs on.
  hubrix::sim::ProfileFileContents contents;
  contents.offset = -1;
  ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
  const std::string file = std::string("C:\\Calvento\\Profiles\\") + serial + ".ini";
  ASSERT_TRUE(hubrix::sim::WriteProfileFile(file, contents));
  ASSERT_TRUE(hubrix::sim::SetProfileLocalFile(serial, file));
}

// A series with a serial number, without an instrument.
template <class Series>
class Known : public Series {
 public:
  // The serial number selects the profile, and Initialize would need an instrument to obtain it.
  // The call needs `this->` because the base class depends on the template parameter.
  explicit Known(const char* serial) { this->StoreSerialNumber(serial); }
};

// Offers room for twice the reply's length, filled with 0x55 so that bytes the series did not
// write can't pass for terminators or zeros. The returned count alone decides how much is
// compared.
std::string Process(CLineReplySeries& series, const std::string& reply) {
  std::vector<char> out(reply.size() * 2, '\x55');
  const int n = series.ProcessMeasurement(reply.data(), static_cast<int>(reply.size()), out.data());
  return std::string(out.data(), static_cast<std::size_t>(n));
}

TEST(LineReplySeries, ProfiledRepliesKeepTheLayoutButTheValuesAndTheCheck) {
  InstallProfile("CB0417");
  Known<CKelwynSeries> kelwyn("CB0417");
  Known<CKelgardSeries> kelgard("CB0417");
  struct Case {
    const char* name;
    CLineReplySeries* series;
    KelwynModel::Form form;
  } cases[] = {{"Kelwyn", &kelwyn, KelwynModel::Form::Kelwyn}, {"Kelgard", &kelgard, KelwynModel::Form::Kelgard}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KelwynModel::Values values = KelwynModel::DefaultValues();
    // Lowered by 1 this value becomes 99.00, one digit shorter, so the rebuilt field must be
    // padded for the bytes behind it to stay in place.
    values[6] = 100.0;
    const std::string reply = KelwynModel::MeasurementReply(c.form, kStatus, values);
    // Profiling off: unchanged.
    EXPECT_EQ(Process(*c.series, reply), reply);
    // Profiling stays on from here, so the check for the unchanged reply has to come first.
    c.series->EnableCalvento();
    // The expected text is the model's own reply for the lowered values. It carries a check that
    // fits them, so a series that kept the old check would fail here.
    EXPECT_EQ(Process(*c.series, reply), KelwynModel::MeasurementReply(c.form, kStatus, Shifted(values, -1.0)));
    // Not a whole reply: unchanged.
    EXPECT_EQ(Process(*c.series, reply.substr(0, 100)), reply.substr(0, 100));
  }
}

TEST(LineReplySeries, WithoutAProfileKelwynPassesTheReplyAndKelgardRebuildsIt) {
  // The profiler is registered but no profile is set for CB0999, so the series are tested with
  // profiling enabled and nothing to apply.
  ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
  Known<CKelwynSeries> kelwyn("CB0999");
  Known<CKelgardSeries> kelgard("CB0999");
  kelwyn.EnableCalvento();
  kelgard.EnableCalvento();
  std::string reply = KelwynModel::MeasurementReply(KelwynModel::Form::Kelwyn, kStatus, KelwynModel::DefaultValues());
  // Offset 20 is the third character of the first value, whose field covers offsets 18 to 23.
  reply[20] = '9';  // a wrong check no longer matters: passed as it came
  EXPECT_EQ(Process(kelwyn, reply), reply);
  // Kelgard rebuilds the reply with its own values and a check computed anew.
  const KelwynModel::Values values = KelwynModel::DefaultValues();
  const std::string kelgardReply = KelwynModel::MeasurementReply(KelwynModel::Form::Kelgard, kStatus, values);
  std::string wrongCheck = kelgardReply;
  // Offset 418 holds the check of the 422-byte Kelgard reply. Adding 1 makes it differ from the
  // right one whatever that is.
  wrongCheck[418] = static_cast<char>(wrongCheck[418] + 1);
  EXPECT_EQ(Process(kelgard, wrongCheck), kelgardReply);
}

class LineInitialize : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock runs 100 times fast, so a wait of 5 s for a silent instrument takes 50 ms. Tests
    // that need an answer in time go back to 1.0.
    plat::SetTimeScale(0.01);
    hubrix::test::SetInterceptSetting("PhysicalSerialPort", "COM8");
    hubrix::test::SetInterceptSetting("VirtualSerialPort", "COM12");
    hubrix::test::SetInterceptSetting("DriverPath", "C:\\Drivers");
    // The port must exist before Initialize, which starts the relay between it and the physical
    // port named in the settings.
    ASSERT_EQ(vsp_.AddSerialPort("COM12"), plat::kVspOk);
  }
  void TearDown() override {
    vsp_.DeleteSerialPort("COM12");
    plat::SetTimeScale(0);
  }
  // The default "missing" tells a counter that was never created from one that was created with
  // the value 0.
  static std::string Counter(const std::string& file, const char* key) {
    return plat::profile::GetString("MAIN", key, "missing", file);
  }

  // Anything the session reports counts as a test failure. A test therefore queues its answer
  // before the call that brings up the message box.
  ui::ScriptedSession session_{[](const std::string& m) { ADD_FAILURE() << m; }};
  plat::VspApi vsp_;  // the relay's virtual port
};

TEST_F(LineInitialize, EachModelReadsTheSerialNumberAndCreatesItsCounters) {
  // The instrument answers every command: its 5 s are real, so a loaded
  // machine never reaches them (the relay's commands have one try each).
  plat::SetTimeScale(1.0);
  struct Case {
    const char* name;
    KelwynModel::Form form;
    // A factory rather than an object, so that each series is built only after its model is
    // present on COM8.
    std::function<std::unique_ptr<CLineReplySeries>()> make;
    const char* model;
    std::vector<std::string> commands;
  };
  const Case cases[] = {
      {"Kelwyn", KelwynModel::Form::Kelwyn, [] { return std::make_unique<CKelwynSeries>(); }, "Kelwyn",
       {"S", "1", "R", "S"}},
      {"Kelbrook", KelwynModel::Form::Kelwyn, [] { return std::make_unique<CKelbrookSeries>(); }, "Kelbrook",
       {"S", "1", "R", "S"}},
      {"Kelgard", KelwynModel::Form::Kelgard, [] { return std::make_unique<CKelgardSeries>(); }, "Kelgard",
       {"R", "S"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the series, so the series with its relay is destroyed first, even when a
    // failed ASSERT leaves the test early.
    KelwynModel model(c.form);
    ASSERT_TRUE(model.Create("COM8"));
    model.SetSerialNumber("QV1234");
    std::unique_ptr<CLineReplySeries> series = c.make();
    // The relay runs: the status is the bridge's 0.
    EXPECT_EQ(series->Initialize(), 0);
    EXPECT_EQ(series->GetStatus(), 0);
    std::string serial;
    EXPECT_EQ(series->GetSerialNumber(serial), 0);
    EXPECT_EQ(serial, "QV1234");
    EXPECT_EQ(series->Status(), kStatus);
    EXPECT_EQ(model.Line().Commands(), c.commands);
    // The path is made of the DriverPath setting, the model name and the serial number just read,
    // so a wrong value in one of them shows up as "missing" below.
    const std::string file = std::string("C:\\Drivers\\") + c.model + "\\QV1234.INI";
    EXPECT_EQ(Counter(file, "MeasurementCount"), "0");
    EXPECT_EQ(Counter(file, "CalventoCount"), "0");
    // The relay holds the physical port until the object goes.
    plat::serial::Port probe;
    EXPECT_FALSE(probe.Open("COM8"));
    series.reset();
    // The model is still present at this point, so it was the series that held the port, and
    // destroying the series is enough to free it.
    EXPECT_TRUE(probe.Open("COM8"));
  }
}

// In all three rows Initialize gives 2 and no serial number is kept. The number becomes part of
// the counter file's name, so one such as "..\ab" would name a file outside the model's folder.
TEST_F(LineInitialize, SilenceAndBadSerialNumbersGive2) {
  struct Case {
    const char* name;
    bool silent;
    std::optional<std::string> serialReply;
  } cases[] = {
      {"silent", true, std::nullopt},
      {"short serial reply", false, std::string("QV1\r\n")},
      {"serial with a path in it", false, std::string("..\\ab\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KelwynModel model(KelwynModel::Form::Kelwyn);
    ASSERT_TRUE(model.Create("COM8"));
    model.Line().SetSilent(c.silent);
    model.Line().SetReply("R", c.serialReply);
    CKelwynSeries series;
    EXPECT_EQ(series.Initialize(), 2);
    EXPECT_EQ(series.SerialNumber(), "");
  }
}

TEST_F(LineInitialize, LumbrelNeedsNoInstrumentAndPassesRepliesAfterItsNotice) {
  CLumbrelSeries series;
  session_->AnswerMessageBox("OpenFile() COM8 failure", IDOK);  // no instrument: no relay, status 0 all the same
  EXPECT_EQ(series.Initialize(), 0);
  // Starts as "x" so that the empty result proves that GetSerialNumber wrote to it, though it
  // returns 0 without a number to give.
  std::string serial = "x";
  EXPECT_EQ(series.GetSerialNumber(serial), 0);
  EXPECT_EQ(serial, "");
  // One answer serves one box. The notice appears for the recogniser and again for
  // ProcessMeasurement, so it is queued twice.
  session_->AnswerMessageBox("The class to support the Lumbrel is provisional.", IDOK);
  EXPECT_EQ(series.IsMeasurementReply(308), 0);
  session_->AnswerMessageBox("The class to support the Lumbrel is provisional.", IDOK);
  const std::string reply = "abc";
  // Zero-filled and longer than the reply: the three bytes passed on stay terminated and can be
  // read as a string.
  char out[8] = {};
  EXPECT_EQ(series.ProcessMeasurement(reply.data(), 3, out), 3);
  EXPECT_EQ(std::string(out), reply);
}

TEST_F(LineInitialize, KelzonAsksItsInstrumentAndAnswersNoMeasurementReply) {
  plat::SetTimeScale(1.0);  // answered at once: 5 s no loaded machine reaches
  KelwynModel model(KelwynModel::Form::Kelgard);
  ASSERT_TRUE(model.Create("COM8"));
  CKelzonSeries series;
  EXPECT_EQ(series.Initialize(), 0);  // whatever the relay says
  // The instrument is asked for its number with "R", yet the series keeps none, as the empty
  // SerialNumber below shows.
  EXPECT_EQ(model.Line().Commands(), (std::vector<std::string>{"R", "S"}));
  EXPECT_EQ(series.SerialNumber(), "");
  session_->AnswerMessageBox("The class to support the Kelzon Series is provisional.", IDOK);
  EXPECT_EQ(series.IsMeasurementReply(308), 0);
}

TEST_F(LineInitialize, PlaceholderTakesItsFixedSerialNumber) {
  // Neither argument has an effect that shows: the model name stays empty, so the counter file
  // lies directly in the driver folder. It is created even though the relay could not start and
  // Initialize gives 1.
  CPlaceholderSeries series("Ignored", "IG");
  session_->AnswerMessageBox("OpenFile() COM8 failure", IDOK);
  EXPECT_EQ(series.Initialize(), 1);  // no instrument on the physical port
  EXPECT_EQ(series.SerialNumber(), "SN12345");
  EXPECT_STREQ(series.GetModelName(), "");
  EXPECT_EQ(Counter("C:\\Drivers\\SN12345.INI", "MeasurementCount"), "0");
  EXPECT_EQ(series.DetectMeasurement("M\r", 2), 0);
  EXPECT_EQ(series.IsMeasurementReply(308), 0);
}

TEST_F(LineInitialize, PlaceholderRelaysAt19200Baud) {
  KelwynModel model(KelwynModel::Form::Kelwyn);
  ASSERT_TRUE(model.Create("COM8"));
  CPlaceholderSeries series;
  // Fatal, like the check of Bridge() after it, because the next lines use the bridge through that
  // pointer.
  ASSERT_EQ(series.Initialize(), 0);
  ASSERT_NE(series.Bridge(), nullptr);
  EXPECT_EQ(series.Bridge()->GetBaudRate(), 19200);
  EXPECT_EQ(model.Line().LineSettings(), "19200 8N1");
  // What the application sends reaches the instrument on that line.
  bridge_test::Application application("COM12");
  ASSERT_TRUE(application.Ok());
  application.Write("S");
  // The command passes through the relay's threads, so its arrival has to be waited for. The list
  // must not be empty before front() is called on it.
  EXPECT_TRUE(model.Line().WaitCommands([](const std::vector<std::string>& c) { return !c.empty(); }, 20000));
  ASSERT_FALSE(model.Line().CommandLineSettings().empty());
  EXPECT_EQ(model.Line().CommandLineSettings().front(), "19200 8N1");
}

// The object goes while the application measures and the instrument
// answers: the relay's threads end before any part of the object does.
TEST_F(LineInitialize, ReleasedWhileRepliesFlow) {
  struct Case {
    const char* name;
    KelwynModel::Form form;
    std::function<std::unique_ptr<CLineReplySeries>()> make;
    const char* command;
  };
  const Case cases[] = {
      {"Kelwyn", KelwynModel::Form::Kelwyn, [] { return std::make_unique<CKelwynSeries>(); }, "M"},
      {"Kelbrook", KelwynModel::Form::Kelwyn, [] { return std::make_unique<CKelbrookSeries>(); }, "M"},
      {"Kelgard", KelwynModel::Form::Kelgard, [] { return std::make_unique<CKelgardSeries>(); }, "M\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KelwynModel model(c.form);
    ASSERT_TRUE(model.Create("COM8"));
    model.Line().SetBaud(0);
    model.SetSerialNumber("CB0417");
    // Installed before the traffic starts, under the serial number the model reports, so the
    // replies take the longer way through the profiled rebuild while the object is being
    // destroyed.
    InstallProfile("CB0417");
    std::unique_ptr<CLineReplySeries> series = c.make();
    ASSERT_EQ(series->Initialize(), 0);
    series->EnableCalvento();
    bridge_test::Application application("COM12");
    ASSERT_TRUE(application.Ok());
    std::atomic<bool> stop{false};
    std::atomic<int> replies{0};
    std::thread flow([&] {
      while (!stop.load()) {
        application.Write(c.command);
        // Only whole replies count. The time limit on the read matters as well: once the relay is
        // gone no reply comes, and the thread must still get back to look at `stop`.
        if (application.ReadAll(KelwynModel::ReplyLength(c.form), 2000).size() == KelwynModel::ReplyLength(c.form))
          ++replies;
      }
    });
    // Three replies show that traffic is flowing before the object goes. This is an EXPECT because
    // leaving the test here would destroy a thread not yet joined, which ends the program.
    EXPECT_TRUE(hubrix::test::WaitFor([&] { return replies.load() >= 3; }, 60000));
    // Comes before `stop` on purpose, so the application is still sending while the relay shuts
    // down. The join has to follow before the scope ends, since the thread uses the application,
    // the counter and the flag by reference.
    series.reset();
    stop = true;
    flow.join();
  }
}

}  // namespace
