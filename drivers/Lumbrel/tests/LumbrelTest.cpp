// The Lumbrel module, loaded as an application loads it, against the
// decimal-message instrument model over a pseudo-terminal, with a scripted
// operator.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "Gen3ExportNames.h"
#include "LoadedDriver.h"
#include "LumbrelStatus.h"
#include "SorviModel.h"
#include "curve/ReflectanceCurve.h"

void SetDriverDefaults() {}
void ExchangeInstrumentSettings(bool) {}

namespace {

using hubrix::sim::SorviModel;
using hubrix::test::LoadedDriver;

// Operation codes that Op passes to the driver's ReadHead.
constexpr int kInit = 0, kReset = 1, kStatus = 2, kCalibrate = 6, kMeasure = 8, kTrigger = 37;

// Starts each test with a fresh instrument model and scripted operator. Tests hold their driver in
// a local, so it is unloaded before TearDown restores the time scale and before the model and the
// session go away.
class Lumbrel : public ::testing::Test {
 protected:
  // The scale of 0.01 shortens the driver's waits a hundredfold, so a 45 s wait takes about 0.45
  // s. The port created here must carry the name that Load puts into PORT. A failed ASSERT here
  // keeps the test body from running.
  void SetUp() override {
    plat::SetTimeScale(0.01);
    model.SetExtraAnswer(177, std::string(": 31 0\r\n"));
    model.SetSerialNumber(4711);
    ASSERT_TRUE(model.Create("COM3"));
    ui->SetPatience(300);
  }
  void TearDown() override { plat::SetTimeScale(0); }
  // Puts PORT ahead of the caller's settings. A failed load is recorded with the module error, but
  // the driver object is still returned.
  std::unique_ptr<LoadedDriver> Load(std::vector<LoadedDriver::Setting> main = {}) {
    main.insert(main.begin(), {"PORT", "COM3"});
    auto driver = std::make_unique<LoadedDriver>(LUMBREL_MODULE, main);
    EXPECT_TRUE(driver->Loaded()) << plat::LastModuleError();
    return driver;
  }
  // Runs one operation and returns its result code. The buffer starts zeroed, so the text is empty
  // if the driver writes none. Measuring operations need `data` with room for 40 values; the
  // others here pass null.
  int Op(LoadedDriver& d, int operation, std::string* text = nullptr, double* data = nullptr,
         int* argument = nullptr) {
    char buffer[2048] = {};
    const int result = d.ReadHead(operation, data, argument, buffer);
    if (text != nullptr) *text = buffer;
    return result;
  }
  int Count(const std::string& message) {
    // Takes one snapshot, so both iterators belong to the same list even if more messages arrive
    // meanwhile. Only a whole text matches, not a prefix.
    const auto m = model.Messages();
    return static_cast<int>(std::count_if(m.begin(), m.end(), [&](const auto& x) { return x.text == message; }));
  }
  // The 40 values the driver makes of `sent`.
  static std::vector<double> Expected(const SorviModel::Spectrum& sent) {
    double v[40] = {};
    // The 36 sent values land in slots 2 to 37, rounded to four decimals and then floored: 0.12346
    // becomes 0.1235 and 0.0 becomes 0.001. The extrapolation of the two slots at each end comes
    // after this, so it works from the rounded values.
    for (int i = 0; i < 36; ++i) v[2 + i] = std::max(std::round(sent[static_cast<std::size_t>(i)] * 10000) / 10000, 0.001);
    ExtrapolateSpectrum(v, 2, 2, 0);
    ExtrapolateSpectrum(v, 37, 2, 1);
    return {v, v + 40};
  }

  // Declared before `ui`, whose callback appends to it, so it is destroyed after the session.
  // Tests check that it is empty to show that nothing unscripted came up.
  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { unexpected.push_back(m); }};
  SorviModel model{SorviModel::Table::kHandHeld};
};

TEST_F(Lumbrel, ConnectsCalibratesAndMeasures) {
  auto d = Load();
  std::string text;
  // The streamed lambda runs only if the assertion fails. It lists the messages with their
  // preamble counts, and the operator's log, to show how far the connection got.
  ASSERT_EQ(Op(*d, kInit, &text), 0) << [&] {
    std::string all;
    for (const auto& m : model.Messages()) all += m.text + "|" + std::to_string(m.preamble) + "\n";
    return all + ui->LogText();
  }();
  EXPECT_EQ(text, "LW4711");
  EXPECT_EQ(d->Text("GetSerialNumber"), "LW4711");
  // Scripted before the call, because Op does not return until the calibration is over and nobody
  // could answer the box then.
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  EXPECT_EQ(Op(*d, kCalibrate, &text), 0);
  EXPECT_EQ(text, "DREILL");

  SorviModel::Spectrum sent = SorviModel::DefaultSpectrum(3);
  sent[0] = 0.0;  // floored
  model.SetSpectrum(sent);
  // Drops the connection and calibration traffic, so the preamble check below sees the
  // measurement's messages alone.
  model.ClearLog();
  double data[40];
  // A slot the driver fails to write keeps -1 and shows up as a mismatch.
  std::fill(std::begin(data), std::end(data), -1.0);
  ASSERT_EQ(Op(*d, kMeasure, &text, data), 0);
  const auto expected = Expected(sent);
  for (int i = 0; i < 40; ++i) EXPECT_NEAR(data[i], expected[static_cast<std::size_t>(i)], 1e-9) << i;
  // Every message but the closing one carries the whole preamble.
  for (const auto& m : model.Messages()) {
    EXPECT_EQ(m.preamble, m.text == "; 177 1 1" ? 0u : SorviModel::kPreambleBytes) << m.text;
  }
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(Lumbrel, FilterLetter) {
  auto d = Load();
  ASSERT_EQ(Op(*d, kInit), 0);
  struct Case {
    int filter;
    char letter;
  };
  // The first and last cases are both filter 2, so the letter has to change in both directions and
  // cannot simply stick at an earlier value.
  for (const Case c : {Case{2, 'P'}, Case{1, 'I'}, Case{3, 'I'}, Case{2, 'P'}}) {
    SorviModel::Parameters p;
    p.filter = c.filter;
    model.SetParameters(p);
    std::string text;
    ASSERT_EQ(Op(*d, kStatus, &text), 0);
    EXPECT_EQ(text[3], c.letter) << c.filter;
  }
}

// Numbers the instrument sends that no int holds make the reply a bad one:
// the status read fails with 111 and the filter letter stays; the device
// information is refused and the serial number stays.
TEST_F(Lumbrel, NumbersOutOfRangeAreRefused) {
  auto d = Load();
  std::string text;
  ASSERT_EQ(Op(*d, kInit, &text), 0);
  ASSERT_EQ(text, "LW4711");
  const std::string before = d->Text("GetInstrumentStatus");
  // 4294967298 is 2^32 + 2: cut to 32 bits it would be 2, a valid filter that gives 'P'.
  // -2147483649 is one below the smallest 32-bit int. The infinities and nan have no integer value
  // at all.
  for (const char* filter : {"1e999", "-1e999", "4294967298", "-2147483649", "nan", "inf"}) {
    SCOPED_TRACE(filter);
    model.SetReply(0, ": 11 3 1 3 0 " + std::string(filter) + "\r\n");
    EXPECT_EQ(Op(*d, kStatus, &text), 111);
    EXPECT_EQ(text, before);
  }
  // The same reply with a number in range is accepted, which shows that the refusals above come
  // from the number and not from the reply's layout. A zero fraction is allowed, so 2.0 counts as
  // 2.
  model.SetReply(0, std::string(": 11 3 1 3 0 2.0\r\n"));
  ASSERT_EQ(Op(*d, kStatus, &text), 0);
  EXPECT_EQ(text[3], 'P');
  // nullopt withdraws the scripted reply.
  model.SetReply(0, std::nullopt);

  // After 182 come 18 + 9 fixed numbers, then the serial number, then 28 zeros. Only the serial
  // number varies between cases, so it alone decides whether the reply is accepted.
  auto deviceInformation = [](const std::string& serial) {
    std::string reply = ": 182";
    for (int i = 0; i < 18; ++i) reply += i < 3 ? " 76" : " 0";
    reply += " 32 51 54 46 53 53 46 53 50 " + serial;
    for (int i = 0; i < 12 + 16; ++i) reply += " 0";
    return reply + "\r\n";
  };
  struct Case {
    const char* serial;
    const char* stored;
  };
  // 4294967297 would wrap to 1, while -5 fits an int and is still refused. Leading zeros are
  // dropped, so 0012493 is stored as 12493. The last case repeats 1e999 to show that the latest
  // good number is kept, not the first one.
  for (const Case c : {Case{"1e999", "LW4711"}, Case{"4294967297", "LW4711"}, Case{"-5", "LW4711"},
                       Case{"12.5", "LW4711"}, Case{"0012493", "LW12493"}, Case{"1e999", "LW12493"}}) {
    SCOPED_TRACE(c.serial);
    model.SetReply(181, deviceInformation(c.serial));
    // A refused device information reply does not fail the reset; the result is still 0.
    EXPECT_EQ(Op(*d, kReset, &text), 0);
    EXPECT_EQ(text, c.stored);
    EXPECT_EQ(d->Text("GetSerialNumber"), c.stored);
  }
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(Lumbrel, BadMeasurementRepliesLeaveTheData) {
  auto d = Load();
  ASSERT_EQ(Op(*d, kInit), 0);
  struct Case {
    const char* name;
    int number;
    std::string reply;
  };
  const Case cases[] = {
      {"M answers busy", 32, ": 37 19\r\n"},
      {"D of another message", 184, ": 16 9 0 0.5000\r\n"},
      {"D of 35 values", 184, ": 185 9 0" + std::string(35 * 7, ' ').replace(0, 0, "") + "\r\n"},
      {"D of 35 values and its tail", 184,
       [] {
         SorviModel::Spectrum sent = SorviModel::DefaultSpectrum(2);
         std::string reply = SorviModel::HandHeldSpectrumReply(sent, "1 1 1 2 0");
         // Drop the last value (" 0.dddd" before the tail).
         const std::size_t tail = reply.find(" 1 1 1 2 0");
         // A value with its leading space takes seven characters, so this removes exactly one and
         // leaves the tail whole.
         return reply.erase(tail - 7, 7);
       }()},
      // Its count of tokens, not its shape.
      {"D with a value of five decimals", 184,
       [] {
         std::string reply = SorviModel::HandHeldSpectrumReply(SorviModel::DefaultSpectrum(2), "1 1 1 2 0");
         // Searching for the dot as well passes over a bare 0 in the header and finds the first
         // value. The token count stays right, so only a check of each value's form can refuse
         // this reply.
         return reply.replace(reply.find(" 0.") + 1, 6, "0.12345");
       }()},
      {"D with a value in another form", 184,
       [] {
         std::string reply = SorviModel::HandHeldSpectrumReply(SorviModel::DefaultSpectrum(2), "1 1 1 2 0");
         // The replacement is also six characters long and a readable number, 0.12, so neither
         // length nor conversion gives it away.
         return reply.replace(reply.find(" 0.") + 1, 6, "1.2e-1");
       }()},
      {"D with a tail of another form", 184,
       SorviModel::HandHeldSpectrumReply(SorviModel::DefaultSpectrum(2), "1 1 1 2 0.5")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model.SetReply(c.number, c.reply);
    double data[40];
    std::fill(std::begin(data), std::end(data), 5.0);
    EXPECT_EQ(Op(*d, kMeasure, nullptr, data), 116);
    // All 40 marks must survive, so a reply that is partly good must not be copied out before the
    // whole of it has been checked.
    EXPECT_EQ(std::count(std::begin(data), std::end(data), 5.0), 40);
    model.SetReply(c.number, std::nullopt);
    // Lets the line go quiet, so nothing left from this case runs into the next one.
    ASSERT_TRUE(model.Peer().WaitIdle());
  }
}

TEST_F(Lumbrel, FlowControlAroundRepliesIsDropped) {
  auto d = Load();
  ASSERT_EQ(Op(*d, kInit), 0);
  // \x13 is the XOFF character. The escape ends at the colon, which is not a hex digit.
  model.SetReply(32, std::string("\x13: 37 0\r\n"));
  const SorviModel::Spectrum sent = SorviModel::DefaultSpectrum(2);
  model.SetSpectrum(sent);
  model.SetReply(184, "\x13" + SorviModel::HandHeldSpectrumReply(sent, "1 1 1 2 0"));
  double data[40] = {};
  ASSERT_EQ(Op(*d, kMeasure, nullptr, data), 0);
  // The tolerance is half a unit of the fourth decimal, the most that rounding in the reply can
  // add.
  EXPECT_NEAR(data[2], sent[0], 0.00005);
}

TEST_F(Lumbrel, AfterTheSerialQueryMAndDAreTriedOnce) {
  auto d = Load();
  ASSERT_EQ(Op(*d, kInit), 0);
  model.SetReply(184, std::string());  // D unanswered
  model.ClearLog();
  double data[40] = {};
  EXPECT_EQ(Op(*d, kMeasure, nullptr, data), 2);
  // A count of one shows that the failed D does not restart the measurement from M.
  EXPECT_EQ(Count("; 32"), 1);
  // One try: one channel transaction, whose own three attempts reach the line.
  EXPECT_EQ(Count("; 184 9 0"), 3);
}

TEST_F(Lumbrel, SilentInstrumentIs2AfterFiveSerialTries) {
  model.SetSilent(true);
  auto d = Load();
  // Declining emulation lets the connection failure come back as the result.
  ui->AnswerMessageBox("enable emulation mode", IDNO);
  EXPECT_EQ(Op(*d, kInit), 2);
  // Five tries of three attempts, each a channel transaction of three.
  const std::string received = model.Peer().Received();
  std::size_t tries = 0;
  // Five tries times three attempts times three sends gives 45.
  for (std::size_t p = received.find("; 90 1 4 0"); p != std::string::npos; p = received.find("; 90 1 4 0", p + 1)) ++tries;
  EXPECT_EQ(tries, 45u);
  // The device information is not requested when the serial query has failed.
  EXPECT_EQ(received.find("; 181"), std::string::npos);
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(Lumbrel, TriggerGivesTheSpectrumOnceTheKeyIsPressed) {
  auto d = Load();
  ASSERT_EQ(Op(*d, kInit), 0);
  const SorviModel::Spectrum sent = SorviModel::DefaultSpectrum(5);
  model.SetSpectrum(sent);
  // Four polls are answered busy and the fifth finds the key pressed, hence the count of five
  // below.
  model.SetBusyPolls(4);
  model.ClearLog();
  double data[40] = {};
  int show = 0;
  ASSERT_EQ(Op(*d, kTrigger, nullptr, data, &show), 0);
  EXPECT_EQ(Count("; 7"), 5);
  const auto expected = Expected(sent);
  for (int i = 0; i < 40; ++i) EXPECT_NEAR(data[i], expected[static_cast<std::size_t>(i)], 1e-9) << i;
}

TEST_F(Lumbrel, TriggerWithoutAKeyIs122) {
  auto d = Load();
  ASSERT_EQ(Op(*d, kInit), 0);
  // About a billion busy answers, far more than can be polled in 45 s, so the key never comes.
  model.SetBusyPolls(1 << 30);
  double data[40];
  std::fill(std::begin(data), std::end(data), 5.0);
  const std::uint32_t start = plat::TickCount();
  EXPECT_EQ(Op(*d, kTrigger, nullptr, data), 122);
  // Ticks follow the time scale, so 45000 of them pass in about 0.45 s. Unsigned subtraction stays
  // right if the counter wraps in between.
  EXPECT_GE(plat::TickCount() - start, 45000u);
  EXPECT_EQ(std::count(std::begin(data), std::end(data), 5.0), 40);
}

// A line that hangs up while the worker waits for the key: every poll
// fails at once, and the worker waits out each poll's time instead of
// sending the next one at once.  It still gives up after 45 s, having used
// next to no processor time.
TEST_F(Lumbrel, HungUpLineDuringTheKeyWaitCostsNoProcessorTime) {
  // The 45 s last 1.35 s here: the few polls' own cost is then a small
  // share of the wait even on a slow machine.
  plat::SetTimeScale(0.03);
  auto d = Load();
  ASSERT_EQ(Op(*d, kInit), 0);
  model.SetBusyPolls(1 << 30);
  model.ClearLog();
  // Processor and wall time are both real time, so their ratio does not depend on the time scale.
  // The tick is scaled and serves to check the 45 s limit.
  struct Mark {
    std::uint64_t cpuUs = 0;
    std::chrono::steady_clock::time_point wall;
    std::uint32_t tick = 0;
  };
  auto now = [] {
    rusage usage{};
    // RUSAGE_SELF counts every thread of the process, which includes the driver's worker.
    getrusage(RUSAGE_SELF, &usage);
    Mark m;
    m.cpuUs = static_cast<std::uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000u +
              static_cast<std::uint64_t>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    m.wall = std::chrono::steady_clock::now();
    m.tick = plat::TickCount();
    return m;
  };
  Mark hungUp;
  // Runs on its own thread because Op blocks the test's thread for the whole wait. The log was
  // cleared above, so an older poll cannot trigger the hang-up early.
  std::thread line([&] {
    // Hangs up once the first key poll has been answered busy.
    model.WaitMessages([](const auto& m) { return !m.empty() && m.back().text == "; 7"; });
    ASSERT_TRUE(model.Peer().WaitIdle());
    model.Peer().HangUp();
    hungUp = now();
  });
  double data[40];
  std::fill(std::begin(data), std::end(data), 5.0);
  const Mark start = now();
  EXPECT_EQ(Op(*d, kTrigger, nullptr, data), 122);
  const Mark end = now();
  // The join must come before hungUp is read, since the other thread writes it.
  line.join();
  EXPECT_GE(end.tick - start.tick, 45000u);
  EXPECT_EQ(std::count(std::begin(data), std::end(data), 5.0), 40);
  const double wallUs =
      static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(end.wall - hungUp.wall).count());
  const double cpuUs = static_cast<double>(end.cpuUs - hungUp.cpuUs);
  // For a wait of 1.35 s the limit is about 67 ms of processor time. A worker that polled without
  // pausing would use up far more.
  EXPECT_LT(cpuUs, 0.05 * wallUs) << "processor " << cpuUs << " us in " << wallUs << " us";
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(Lumbrel, CancelledTriggerEndsItsWorker) {
  auto d = Load();
  ASSERT_EQ(Op(*d, kInit), 0);
  model.SetBusyPolls(1 << 30);
  // Queued before the trigger, which blocks until its dialog is closed. A cancel gives the same
  // 122 as a missing key.
  ui->Click(10002, IDCANCEL);
  double data[40];
  std::fill(std::begin(data), std::end(data), 5.0);
  int show = 1;
  EXPECT_EQ(Op(*d, kTrigger, nullptr, data, &show), 122);
  EXPECT_EQ(std::count(std::begin(data), std::end(data), 5.0), 40);
  // No worker polls any more: the next command goes through at once.
  model.ClearLog();
  std::string text;
  EXPECT_EQ(Op(*d, kStatus, &text), 0);
  // Waits for traffic still on the line, so a late poll from a surviving worker would be counted
  // below.
  ASSERT_TRUE(model.Peer().WaitIdle());
  EXPECT_EQ(Count("; 7"), 0);
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(Lumbrel, EmulatedTriggerCompletesAtOnce) {
  auto d = Load({{"EMULATION_MODE", "1"}});
  std::string text;
  ASSERT_EQ(Op(*d, kInit, &text), 0);
  // The emulated serial number comes without the LW prefix that a connected instrument gets.
  EXPECT_EQ(text, "12493");
  double data[40] = {};
  EXPECT_EQ(Op(*d, kTrigger, &text, data), 0);
  EXPECT_GT(data[2], 0.0);
  // Although PORT is set, emulation must send nothing to the instrument.
  EXPECT_TRUE(model.Messages().empty());
}

TEST_F(Lumbrel, ExportsTheSetOf148) {
  const auto expected = hubrix::test::Gen3ExportNames();
  EXPECT_EQ(expected.size(), 148u);
  // Comparing whole sets catches extra exports as well as missing ones.
  EXPECT_EQ(hubrix::test::PlainExportedFunctions(LUMBREL_MODULE),
            std::set<std::string>(expected.begin(), expected.end()));
}

// The status page's fields from the 6-letter status.
TEST(LumbrelStatusPage, FieldsFromTheRawStatus) {
  struct Case {
    const char* raw;
    unsigned calibration, uv;
  };
  const Case cases[] = {
      {"DREILL", 103, 107},  // calibrated, filter in (letter 3 'I')
      {"DREPLL", 103, 108},  // partial UV reads as excluded
      {"XREILL", 102, 107},  // uncalibrated
      {"XRE", 102, 108},     // short: the missing letters are blanks
      {"", 103, 108},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    const auto fields = lumbrel::StatusFields(c.raw);
    // StatusField has no equality operator; pairs can be compared, and printed by the test library
    // on failure. The order of the fields is compared too.
    const std::vector<std::pair<int, unsigned>> got = [&] {
      std::vector<std::pair<int, unsigned>> v;
      for (const auto& f : fields) v.emplace_back(f.control, f.text);
      return v;
    }();
    const std::vector<std::pair<int, unsigned>> want = {{1022, c.calibration}, {1015, 106u}, {1016, 108u},
                                                        {1017, c.uv},          {1020, 110u}, {1021, 110u}};
    EXPECT_EQ(got, want);
  }
  // Null takes the same path as the empty string: letter 0 reads as '\0', which is not 'X', so
  // calibration is 103.
  EXPECT_EQ(lumbrel::StatusFields(nullptr)[0].text, 103u);
}

// The page against the instrument: the fixed texts, the UV field following
// the filter, and "Communications Failure" before any connection.
TEST_F(Lumbrel, StatusPage) {
  auto d = Load();
  auto panel = d->Get<int (*)()>("ControlPanel");
  ASSERT_NE(panel, nullptr);

  // The page choice and the cancel are scripted first, because the panel call returns only when
  // the dialog closes.
  ui->SelectPage(107, 1);
  ui->Cancel(7510);
  EXPECT_EQ(panel(), IDCANCEL);
  EXPECT_TRUE(ui->WaitIdle());
  EXPECT_TRUE(ui->LogContains("control 1023 text \"Communications Failure\"")) << ui->LogText();
  // Without a connection the status fields are left unset, and opening the page must not send
  // anything.
  EXPECT_FALSE(ui->LogContains("control 1022 text"));
  EXPECT_TRUE(model.Messages().empty());

  ASSERT_EQ(Op(*d, kInit), 0);
  struct Case {
    int filter;
    const char* uv;
  };
  // Filter 1 gives letter 'I', text 107 and so "Included"; filter 2 gives 'P', text 108 and so
  // "Excluded". No status operation runs between the change and the panel call, so the page has to
  // read the status itself.
  for (const Case c : {Case{1, "Included"}, Case{2, "Excluded"}}) {
    SCOPED_TRACE(c.filter);
    SorviModel::Parameters p;
    p.filter = c.filter;
    model.SetParameters(p);
    // Without this, lines logged by the previous page could satisfy the checks.
    ui->ClearLog();
    ui->SelectPage(107, 1);
    ui->Cancel(7510);
    EXPECT_EQ(panel(), IDCANCEL);
    EXPECT_TRUE(ui->WaitIdle());
    for (const std::string line : {"control 1022 text \"Calibrated\"", "control 1015 text \"Reflectance\"",
                                   "control 1016 text \"Excluded\"", "control 1020 text \"Large\"",
                                   "control 1021 text \"Large\"", "control 1023 text \"Communications Established\"",
                                   "control 1024 text \"LW4711\""}) {
      EXPECT_TRUE(ui->LogContains(line)) << line << "\n" << ui->LogText();
    }
    EXPECT_TRUE(ui->LogContains(std::string("control 1017 text \"") + c.uv + "\"")) << ui->LogText();
  }
  EXPECT_TRUE(unexpected.empty());
}

// [MAIN] holds MODE and HOLD_PORT_OPEN: both read at load and written back
// at unload; VSAV and WARNINGS are never written.
TEST_F(Lumbrel, MainKeysAreModeAndHoldPortOpen) {
  // Declared outside the block so the path outlives the driver. The block's end unloads the
  // driver, and the file is read only after that.
  std::string ini;
  {
    auto d = Load({{"MODE", "3"}, {"HOLD_PORT_OPEN", "0"}});
    ini = d->IniPath();
  }
  EXPECT_EQ(plat::profile::GetString("MAIN", "MODE", "", ini), "3");
  EXPECT_EQ(plat::profile::GetString("MAIN", "HOLD_PORT_OPEN", "", ini), "0");
  // The default is returned only for a key that is not there, so getting "absent" back proves that
  // the key was not written.
  EXPECT_EQ(plat::profile::GetString("MAIN", "VSAV", "absent", ini), "absent");
  EXPECT_EQ(plat::profile::GetString("MAIN", "WARNINGS", "absent", ini), "absent");
}

}  // namespace
