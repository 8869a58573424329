// The Ostile driver end to end: over a pseudo-terminal against the
// simulated instrument, and in emulation.
#include <chrono>
#include <cmath>
#include <cstring>

#include <plat/serial.h>

#include "AngleCalibrationRows.h"
#include "OstileFixture.h"

using hubrix::sim::AngleModel;
using hubrix::sim::OstileModel;
using hubrix::test::LoadedDriver;
using namespace ostiletest;

namespace {

constexpr char kCalibrated[] = "1101000000000000";

double Fraction(double percent) { return std::max(percent, 0.001) * 0.01; }

TEST_F(Ostile, ConnectCalibrateAndMeasure) {
  auto d = Load();
  // The operator's answers are scripted before the call, because the questions come up while
  // COMM_INIT is still running.
  ui_->AnswerMessageBox("not calibrated for the current position", IDYES);
  AnswerCalibration();
  Text t;
  ASSERT_EQ(d->ReadHead(COMM_INIT, nullptr, nullptr, t.text), RESULT_OK);
  ASSERT_TRUE(ui_->WaitIdle());
  EXPECT_EQ(t.str(), "OS0417");
  const auto commands = model_.Commands();
  ASSERT_GE(commands.size(), 4u);
  // The wake-up, the serial number, the firmware check and the status poll. Only the first four
  // are compared, since the calibration commands follow them.
  EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 4),
            (std::vector<std::string>{"v", "R", "v", "S"}));
  EXPECT_EQ(model_.WhiteCalibrations(), 1);
  EXPECT_EQ(model_.BlackCalibrations(), 1);
  EXPECT_EQ(d->Call("Calibrated"), 1);
  EXPECT_EQ(d->Call("WorklistSupported"), 1);

  model_.ClearLog();
  // No reading can be -1, so an element the driver did not write stays recognizable.
  std::vector<double> data(160, -1.0);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  // The first "v" is the wake-up from ReadHead; the second belongs to the measurement, for which
  // the module's form requires a version.
  EXPECT_EQ(model_.Commands(), (std::vector<std::string>{"v", "v", "S", "M"}));
  const auto sent = model_.LastMeasurement();
  ASSERT_EQ(sent.size(), 4u);
  // The values lie angle after angle, 40 to each: i = 85 is step 5 of the third angle.
  for (int i = 0; i < 160; ++i) EXPECT_DOUBLE_EQ(data[i], Fraction(sent[i / 40][i % 40])) << i;
  EXPECT_TRUE(ui_->Errors().empty());
}

TEST_F(Ostile, FirmwareVersionDecidesCommandAndWorklist) {
  struct Case {
    const char* version;
    const char* command;
    int worklist;
  };
  // The measuring command and the work list follow different rules. Version 0.0.32 still measures
  // with "M" but takes no work list, as 32 is not above 32; 1.0.05 takes a work list but measures
  // with "1\r".
  const Case cases[] = {
      {"M0.0.33-A", "M", 1},
      {"M0.0.31-A", "1\r", 0},
      {"M0.0.32-A", "M", 0},
      {"M1.0.05-B", "1\r", 1},
      {"M0.2", "1\r", 1},  // under three numbers: the missing one counts 0
      {"M", "1\r", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    OstileModel model;
    // A second port, since the fixture's own model already occupies COM3.
    ASSERT_TRUE(model.Create("COM7"));
    model.SetVersion(c.version);
    // A calibrated status keeps the connection from asking the operator, for whom no answer is
    // scripted here.
    model.SetStatusLine(kCalibrated);
    auto d = std::make_unique<LoadedDriver>(
        OSTILE_MODULE, std::vector<LoadedDriver::Setting>{{"PORT", "COM7"}, {"EMULATION_MODE", "0"}});
    Text t;
    ASSERT_EQ(d->ReadHead(COMM_INIT, nullptr, nullptr, t.text), RESULT_OK);
    EXPECT_EQ(d->Call("WorklistSupported"), c.worklist);
    std::vector<double> data(160, -1.0);
    EXPECT_EQ(d->Measure(data.data()), RESULT_OK);
    EXPECT_EQ(model.Count(c.command), 1);
  }
}

TEST_F(Ostile, FailedVersionQueryEndsTheMeasurement) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  model_.SetReply("v", "");  // the instrument does not answer it
  std::vector<double> data(160, -1.0);
  Text t;
  EXPECT_EQ(d->ReadHead(COMM_MEASURE, data.data(), nullptr, t.text), RESULT_REQUEST_FAILED);
  EXPECT_TRUE(Untouched(data));
  const auto commands = model_.Commands();
  // Neither a status poll nor a measuring command may follow the unanswered version query.
  EXPECT_TRUE(std::all_of(commands.begin(), commands.end(), [](const std::string& c) { return c == "v"; }));
}

TEST_F(Ostile, MeasurementReplyFaults) {
  struct Case {
    const char* name;
    std::string status;
    int result;
  };
  const Case cases[] = {
      {"not black calibrated", "1001000000000000", RESULT_NOT_BLACK_CALIBRATED},
      {"not calibrated", "0101000000000000", RESULT_NOT_CALIBRATED},
      {"flash voltage", std::string("110100000000") + "\t000", RESULT_FLASH_VOLTAGE_LOW},
  };
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The poll before the measurement sees a good status line.
    model_.SetStatusLine(kCalibrated);
    std::string reply;
    // All four blocks carry the faulty status but have complete values, so the status alone
    // decides the result.
    for (int a = 0; a < 4; ++a) reply += AngleModel::BlockText(c.status, AngleModel::DefaultBlock(0, a));
    model_.SetReply("M", reply);
    std::vector<double> data(160, -1.0);
    Text t;
    EXPECT_EQ(d->ReadHead(COMM_MEASURE, data.data(), nullptr, t.text), c.result);
    EXPECT_TRUE(Untouched(data));
  }
  // Three blocks where four belong: short of values.
  std::string reply;
  for (int a = 0; a < 3; ++a) reply += AngleModel::BlockText(kCalibrated, AngleModel::DefaultBlock(0, a));
  // Bare "#" lines fill up the reply in place of the fourth block. Nine is the length of a block
  // as the emulation writes it: a status line, seven lines of values and "#".
  for (int i = 0; i < 9; ++i) reply += "#\n";
  model_.SetReply("M", reply);
  std::vector<double> data(160, -1.0);
  EXPECT_EQ(d->Measure(data.data()), RESULT_REQUEST_FAILED);
  EXPECT_TRUE(Untouched(data));
}

TEST_F(Ostile, StoredSamples) {
  std::array<double, 160> values{};
  // Values from 10.0 to 89.5, all different, so one stored in the wrong place shows up.
  for (int i = 0; i < 160; ++i) values[i] = 10.0 + 0.5 * i;
  struct Case {
    const char* name;
    std::string sampleName, date, time;
    const char* text;
  };
  // The text holds 31 characters. "S" and its CR make 2, the blank separator 12, the date 8, a CR
  // 1 and the time 8: exactly 31. With "TRIAL-9" the first part is 8, which leaves room for only
  // two characters of the time. A slash at position 0 or 1 has no two characters before it, so it
  // starts no date. The long name fills the text before its CR.
  const Case cases[] = {
      {"no date", "TRIAL-9", "", "", "TRIAL-9\r"},
      {"date and time", "S", "12/17/26", "14:03:11", "S\r\r          \r12/17/26\r14:03:11"},
      {"longer: cut", "TRIAL-9", "12/17/26", "14:03:11", "TRIAL-9\r\r          \r12/17/26\r14"},
      {"slash at 0", "/A", "", "", "/A\r"},
      {"slash at 1", "A/B", "", "", "A/B\r"},
      {"long name", std::string(40, 'N'), "", "", "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"},
  };
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.SetStoredSample({c.sampleName, values, c.date, c.time});
    std::vector<double> data(160, -1.0);
    Text t;
    ASSERT_EQ(d->ReadHead(42, data.data(), nullptr, t.text), RESULT_OK);
    EXPECT_EQ(t.str(), c.text);
    EXPECT_LE(std::strlen(t.text), 31u);
    for (int i = 0; i < 160; ++i) EXPECT_DOUBLE_EQ(data[i], Fraction(values[i])) << i;
  }
  // One read for each of the six cases.
  EXPECT_EQ(model_.Count("n"), 6);
  // No values array: the text alone.
  Text t;
  EXPECT_EQ(d->ReadHead(43, nullptr, nullptr, t.text), RESULT_OK);
  // The summary of the fixed status that ParseStoredSample stores, since a stored sample brings no
  // status line of its own.
  EXPECT_EQ(d->Text("GetMeasurementStatus"), "DREILL");
  // A reply short of values keeps the caller's array and text.
  std::string shortReply = "SHORT\r\n";
  for (int i = 0; i < 150; ++i) shortReply += "50.00\r\n";
  // The blank lines bring the reply to the 161 lines the driver asks for. The parser skips them as
  // separators and stops at 150 values, so the fault lies in the values and not in the line count.
  for (int i = 0; i < 10; ++i) shortReply += "\r\n";
  model_.SetReply("U", shortReply);
  std::vector<double> data(160, -1.0);
  // A marker that shows whether the failed read wrote to the caller's text.
  std::strcpy(t.text, "keep");
  EXPECT_EQ(d->ReadHead(44, data.data(), nullptr, t.text), RESULT_REQUEST_FAILED);
  EXPECT_TRUE(Untouched(data));
  EXPECT_EQ(t.str(), "keep");
}

TEST_F(Ostile, StoredSampleOfASingleAngleDriver) {
  // The angle setting counts from 0, so "3" is the last of the four.
  auto d = Load({{"OperationMode", "1"}, {"SelectedAngle", "3"}});
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  std::array<double, 160> values{};
  for (int i = 0; i < 160; ++i) values[i] = 10.0 + 0.5 * i;
  model_.SetStoredSample({"ONE", values, "", ""});
  std::vector<double> data(160, -1.0);
  Text t;
  ASSERT_EQ(d->ReadHead(44, data.data(), nullptr, t.text), RESULT_OK);
  // The chosen angle's values, 120 to 159 of the stored sample, land at the front of the caller's
  // array; the other 120 elements stay as they were.
  for (int i = 0; i < 40; ++i) EXPECT_DOUBLE_EQ(data[i], Fraction(values[120 + i])) << i;
  EXPECT_TRUE(Untouched(data, 40));
}

TEST_F(Ostile, TextExchanges) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  struct Case {
    int operation;
    const char* command;
    const char* text;
  };
  const Case cases[] = {{39, "X", "OSX406"}, {41, "Y", "1"}, {46, "K", "43"}, {80, "E", "1"}, {82, "J\r", "OK"},
                        {81, "H\r", "OK"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    Text t;
    EXPECT_EQ(d->ReadHead(c.operation, nullptr, nullptr, t.text), RESULT_OK);
    EXPECT_EQ(t.str(), c.text);
    // Counted before the second call below, which sends the same command again.
    EXPECT_EQ(model_.Count(c.command), 1);
    EXPECT_EQ(d->ReadHead(c.operation, nullptr, nullptr, nullptr), RESULT_OK);  // no text: nothing written
  }
  // An unanswered exchange must fail without writing the text, unlike the status operations, which
  // write it either way.
  model_.SetReply("K", "");  // no answer
  Text t;
  std::strcpy(t.text, "keep");
  EXPECT_EQ(d->ReadHead(46, nullptr, nullptr, t.text), RESULT_REQUEST_FAILED);
  EXPECT_EQ(t.str(), "keep");
}

TEST_F(Ostile, SendTextBytesAndSpacing) {
  // Real time, because the fixture's scale of 0.05 would shrink the 4 ms pauses measured here.
  plat::SetTimeScale(1.0);
  model_.SetStatusLine(kCalibrated);
  auto d = Load();
  // An array and not a literal, as ReadHead takes a text it may write to.
  char text[] = "AB12\r";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(d->ReadHead(47, nullptr, nullptr, text), RESULT_OK);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The call can return before the model has handled the last character, so the test waits for the
  // complete text.
  EXPECT_TRUE(model_.WaitCommands([](const auto& c) { return !c.empty() && c.back() == "OAB12\r"; }));
  EXPECT_EQ(model_.Texts(), std::vector<std::string>{"OAB12\r"});
  EXPECT_GE(elapsed, std::chrono::milliseconds(6 * 4));  // the letter and five characters, 4 ms after each
  // Every character went out on its own write.
  const auto log = model_.Peer().Log();
  int received = 0;
  // The wake-up's "v" is left out of the count; the text sent has no such letter, so what remains
  // is "O" and the five characters.
  for (const auto& e : log) received += e.received && e.byte != 'v' ? 1 : 0;
  EXPECT_EQ(received, 6);

  model_.ClearLog();
  EXPECT_EQ(d->ReadHead(48, nullptr, nullptr, nullptr), RESULT_REQUEST_FAILED);  // no text: nothing sent
  // The text from the first half is still listed after ClearLog, so a size of 1 means that none
  // was added.
  EXPECT_TRUE(model_.Texts().size() == 1);
  const std::string bytes = model_.Peer().Received();
  // Only the letter is looked for, because the wake-up is sent for this operation even when the
  // text is null.
  EXPECT_EQ(bytes.find('Q'), std::string::npos);
}

TEST_F(Ostile, SendTextOnAPortThatDoesNotOpen) {
  plat::serial::Port holder;  // another program holds the port
  // Taken before the driver is loaded, so that the driver's own attempt to open the port fails.
  ASSERT_TRUE(holder.Open(kPort));
  auto d = Load();
  char text[] = "NAME\r";
  // The wake-up fails as well, but ReadHead ignores its result; the one seen here comes from
  // SendText.
  EXPECT_EQ(d->ReadHead(78, nullptr, nullptr, text), RESULT_REQUEST_FAILED);
}

// A calibration that does not succeed (the instrument silent at "C", or the
// operator declining) is reported as failed and keeps the period, on every
// road into it.
TEST_F(Ostile, FailedCalibrationKeepsThePeriod) {
  // The loader is passed as a function, so the shared checks can load the driver afresh, and the
  // last argument is the uncalibrated status line.
  hubrix::test::ExpectAngleCalibrationFailures(model_, [this] { return Load(); }, ui_.script(), "0001000000000000");
}

TEST_F(Ostile, OperationsLeaveReflectance) {
  auto d = Load({}, true);
  Text t;
  // The dispatcher has no case for this operation: it succeeds, and ReadHead then sets the mode
  // back to 0.
  EXPECT_EQ(d->ReadHead(COMM_TRANSMIT, nullptr, nullptr, t.text), RESULT_OK);
  EXPECT_EQ(d->Call("GetMode"), 0);
  int index = 0;
  EXPECT_EQ(d->ReadHead(COMM_ANGLELABEL, nullptr, &index, t.text), RESULT_OK);
  EXPECT_EQ(t.str(), "20");
  index = -1;
  EXPECT_EQ(d->ReadHead(COMM_ANGLELABEL, nullptr, &index, t.text), RESULT_UNSUPPORTED);
  // A null index is refused in the same way as one out of range.
  EXPECT_EQ(d->ReadHead(COMM_ANGLELABEL, nullptr, nullptr, t.text), RESULT_UNSUPPORTED);
}

TEST_F(Ostile, Emulation) {
  auto d = Load({}, true);
  Text t;
  ASSERT_EQ(d->ReadHead(COMM_INIT, nullptr, nullptr, t.text), RESULT_OK);
  EXPECT_EQ(t.str(), "G12345");
  EXPECT_EQ(d->Text("GetSerialNumber"), "G12345");
  EXPECT_EQ(d->Text("GetInstrumentName"), "");
  // The four operations that send texts; SendText refuses them in emulation before it touches the
  // port.
  for (int op : {47, 48, 78, 79}) {
    char text[] = "X\r";
    EXPECT_EQ(d->ReadHead(op, nullptr, nullptr, text), RESULT_REQUEST_FAILED) << op;
  }
  std::vector<std::vector<double>> m;
  // One more than the eight canned measurements, so the ninth must equal the first.
  for (int i = 0; i < 9; ++i) {
    std::vector<double> data(160, -1.0);
    ASSERT_EQ(d->Measure(data.data()), RESULT_OK) << i;
    m.push_back(data);
  }
  EXPECT_DOUBLE_EQ(m[0][0], 0.0201);
  EXPECT_DOUBLE_EQ(m[0][5], 0.374);
  EXPECT_NE(m[0], m[1]);
  EXPECT_NE(m[1], m[2]);
  EXPECT_EQ(m[8], m[0]);
  std::vector<double> stored(160, -1.0);
  ASSERT_EQ(d->ReadHead(44, stored.data(), nullptr, t.text), RESULT_OK);
  // The name keeps its CR because the text runs up to the LF of the first line.
  EXPECT_EQ(t.str(), "STAND-1\r");
  EXPECT_DOUBLE_EQ(stored[0], 0.598);
  EXPECT_DOUBLE_EQ(stored[3], 0.7485);
  // The model sits on the configured port throughout, so an empty log shows that emulation sent
  // nothing.
  EXPECT_TRUE(model_.Commands().empty());
}

TEST_F(Ostile, CloseReleasesThePort) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  Text t;
  EXPECT_EQ(d->ReadHead(COMM_CLOSE, nullptr, nullptr, t.text), RESULT_OK);
  EXPECT_EQ(d->Call("GetCommunications"), 0);
  plat::serial::Port port;
  // Succeeds only when the driver has let go of the port, although it is still loaded.
  EXPECT_TRUE(port.Open(kPort));
}

}  // namespace
