// Numbers under a locale that writes decimals with a comma.  One table of
// real modules against their instrument models on pseudo-terminals, run in a
// child process three times: under the "C" locale, with the whole process
// set to de_DE.UTF-8, and with the graphical backend's application object
// created first from a de_DE.UTF-8 environment.  Every value measured, every
// message to an instrument, every file written and the intercept's profiled
// reply must be the same, bit for bit and byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/number.h>
#include <plat/rc.h>
#include <plat/ui_backend.h>
#include <plat/ui_script.h>

#include "CommaLocale.h"
#include "FaldorModel.h"
#include "Gen2Model.h"
#include "HalsetInstrument.h"
#include "KelwynModel.h"
#include "LineReplySeries.h"
#include "LoadedDriver.h"
#include "ProfilerSetup.h"
#include "SorviModel.h"
#include "TestHome.h"

namespace {

namespace fs = std::filesystem;
using hubrix::test::LoadedDriver;

constexpr int kCommInit = 0;
constexpr int kCommMeasure = 8;

// ---- what a pass records -------------------------------------------------

std::string Hex(const void* data, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) out += {kDigits[p[i] >> 4], kDigits[p[i] & 15]};
  return out;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Dates and times written into the files change from pass to pass; they
// are the only bytes left out of the comparison.
std::string WithoutTimes(const std::string& text) {
  static const std::regex stamp(R"(\d{1,2}/\d{1,2}/\d{4} \d{1,2}:\d{2}(:\d{2})?)");
  return std::regex_replace(text, stamp, "<time>");
}

// One pass's findings: row, then lines of "key hex".
class Record {
 public:
  void Values(const std::string& key, const double* values, int count) {
    lines_.push_back(key + " " + Hex(values, sizeof(double) * static_cast<std::size_t>(count)));
  }
  void Bytes(const std::string& key, const std::string& bytes) {
    lines_.push_back(key + " " + Hex(bytes.data(), bytes.size()));
  }
  void Number(const std::string& key, long long n) { lines_.push_back(key + " " + std::to_string(n)); }
  void Text(const std::string& key, const std::string& text) { lines_.push_back(key + " " + text); }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// ---- the table -----------------------------------------------------------

struct Row {
  const char* name;
  std::function<void(Record&)> run;
};

// Answers the operator's prompts; a prompt not expected is recorded.
struct Operator {
  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { unexpected.push_back(m); }};
};

// One measurement into 40 values preset to -1: its result and the values.
void RecordMeasurement(Record& r, const std::function<int(double*)>& measure) {
  double data[40];
  std::fill(std::begin(data), std::end(data), -1.0);
  r.Number("measure", measure(data));
  r.Values("values", data, 40);
}

// A file the driver wrote, its dates and times left out.
void RecordFile(Record& r, const std::string& key, const std::string& path) {
  r.Bytes(key, WithoutTimes(Slurp(path)));
}

void RecordPrompts(Record& r, const Operator& op) {
  r.Number("unexpected prompts", static_cast<long long>(op.unexpected.size()));
}

void Sorvi(Record& r) {
  plat::SetTimeScale(0.1);
  hubrix::sim::SorviModel model(hubrix::sim::SorviModel::Table::kBench);
  ASSERT_TRUE(model.Create("COM3"));
  hubrix::sim::SorviModel::Spectrum sent{};
  for (int i = 0; i < hubrix::sim::SorviModel::kValues; ++i) sent[static_cast<std::size_t>(i)] = 0.3 + 0.0137 * i;
  sent[0] = 0.0;
  sent[35] = 1.2345;
  model.SetSpectrum(sent);
  Operator op;
  std::string ini;
  {
    LoadedDriver d(SORVI_MODULE, {{"PORT", "COM3"}, {"EMULATION_MODE", "0"}});
    ASSERT_TRUE(d.Loaded());
    ini = d.IniPath();
    r.Number("connect", d.Call("InitializeDriver"));
    RecordMeasurement(r, [&](double* values) { return d.ReadHead(kCommMeasure, values, nullptr, nullptr); });
  }
  RecordFile(r, "ini", ini);
  RecordPrompts(r, op);
}

void Faldor(Record& r) {
  plat::SetTimeScale(0.1);
  hubrix::sim::FaldorModel model(hubrix::sim::FaldorModel::Kind::kFaldor);
  ASSERT_TRUE(model.Create("COM4"));
  Operator op;
  op.ui->AnswerMessageBox("E-101 Instrument is not calibrated", IDYES);
  op.ui->AnswerMessageBox("Prepare for Open Port Measurement", IDOK);
  op.ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  std::string ini;
  {
    // Ganz/Griesser parameters as an operator left them in the settings file.
    LoadedDriver d(FALDOR_MODULE, {{"PORT", "COM4"},
                                   {"EMULATION_MODE", "0"},
                                   {"PHI", "15.25"},
                                   {"P", " -1868.32219xyz"},
                                   {"Bandwidth", "+1.5e0"},
                                   {"k", "68.26149"}});
    ASSERT_TRUE(d.Loaded());
    ini = d.IniPath();
    r.Number("connect", d.Call("InitializeDriver"));
    EXPECT_TRUE(op.ui->WaitIdle());
    RecordMeasurement(r, [&](double* values) { return d.Measure(values); });
    const std::vector<std::string> cps = model.CpsMessages();
    r.Number("parameter messages", static_cast<long long>(cps.size()));
    for (const std::string& m : cps) r.Text("parameter message", m);
    // Read from the settings file and written back in its number format.
    double gg[9];
    std::fill(std::begin(gg), std::end(gg), -1.0);
    using Parameters = int (*)(double*, double*, double*, double*, double*, double*, double*, double*, double*);
    r.Number("ganz-griesser result",
             d.Get<Parameters>("GetGanzGriesserParameters")(gg, gg + 1, gg + 2, gg + 3, gg + 4, gg + 5, gg + 6, gg + 7,
                                                             gg + 8));
    r.Values("ganz-griesser values", gg, 9);
  }
  RecordFile(r, "ini", ini);
  RecordPrompts(r, op);
}

void Norwick(Record& r) {
  // Waits four times as long as written, as the line's own tests do: the
  // instrument's 50 ms wake-up then leaves a loaded machine room to answer.
  // (At a fifth of it, 10 ms, a late wake-up answer cut short by the next
  // command's purge put its line end before that command's reply.)
  plat::SetTimeScale(4.0);
  hubrix::sim::Gen2Model model;
  ASSERT_TRUE(model.Create("COM5"));
  model.SetModelLetter('x');
  Operator op;
  op.ui->SetPatience(300);
  std::string ini, tiles;
  {
    LoadedDriver d(NORWICK_MODULE, {{"PORT", "COM5"}, {"SERIALNUMBER", "QV1234"}});
    ASSERT_TRUE(d.Loaded());
    ini = d.IniPath();
    tiles = (fs::path(ini).parent_path() / "QV1234.INI").string();
    // The factory tables the calibration file holds when the driver is installed.
    std::string factory = "[FACTORY_WhiteTileData]\r\n";
    for (int i = 0; i < 40; ++i) {
      factory += plat::DecimalText("SCI_%d=%3.3f\r\n", 360 + 10 * i, 94.0 - 0.1 * i);
      factory += plat::DecimalText("SCE_%d=%3.3f\r\n", 360 + 10 * i, 90.0 - 0.1 * i);
    }
    std::ofstream(tiles, std::ios::binary) << factory;
    op.ui->AnswerMessageBox("internal white tile data", IDYES);
    op.ui->AnswerMessageBox("BLACK Calibration Tile", IDOK);
    op.ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
    char text[256] = {};
    r.Number("connect", d.ReadHead(kCommInit, nullptr, nullptr, text));
    RecordMeasurement(r, [&](double* values) { return d.ReadHead(kCommMeasure, values, nullptr, text); });
    r.Number("close", d.ReadHead(19, nullptr, nullptr, text));
  }
  RecordFile(r, "ini", ini);
  RecordFile(r, "white-tile file", tiles);
  RecordPrompts(r, op);
}

void Halwin(Record& r) {
  plat::SetTimeScale(0.05);
  hubrix::sim::HalsetInstrument model(hubrix::sim::HalsetInstrument::Model::kHalwin);
  ASSERT_TRUE(model.Create("COM6"));
  model.Line().SetBaud(0);
  Operator op;
  op.ui->SetPatience(2000);
  std::string ini;
  {
    LoadedDriver d(HALWIN_MODULE);
    ASSERT_TRUE(d.Loaded());
    ini = d.IniPath();
    char port[] = "COM6";
    d.CallText("SetPort", port);
    r.Number("connect", d.Call("InitializeDriver"));
    RecordMeasurement(r, [&](double* values) { return d.Measure(values); });
  }
  RecordFile(r, "ini", ini);
  RecordPrompts(r, op);
}

void Lumbrel(Record& r) {
  plat::SetTimeScale(0.01);
  hubrix::sim::SorviModel model(hubrix::sim::SorviModel::Table::kHandHeld);
  model.SetExtraAnswer(177, std::string(": 31 0\r\n"));
  model.SetSerialNumber(4711);
  ASSERT_TRUE(model.Create("COM7"));
  hubrix::sim::SorviModel::Spectrum sent = hubrix::sim::SorviModel::DefaultSpectrum(3);
  sent[0] = 0.0;
  sent[20] = 0.98765;
  model.SetSpectrum(sent);
  Operator op;
  op.ui->SetPatience(300);
  std::string ini;
  {
    LoadedDriver d(LUMBREL_MODULE, {{"PORT", "COM7"}});
    ASSERT_TRUE(d.Loaded());
    ini = d.IniPath();
    char text[2048] = {};
    r.Number("connect", d.ReadHead(kCommInit, nullptr, nullptr, text));
    op.ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
    r.Number("calibrate", d.ReadHead(6, nullptr, nullptr, text));
    RecordMeasurement(r, [&](double* values) { return d.ReadHead(kCommMeasure, values, nullptr, text); });
  }
  RecordFile(r, "ini", ini);
  RecordPrompts(r, op);
}

// The intercept's Kelwyn recogniser with the instrument's profile: the
// reply the application receives.
void Intercept(Record& r) {
  hubrix::sim::ProfileFileContents contents;
  contents.gain = 97.5;
  contents.offset = -1.25;
  ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
  const std::string file = "C:\\Calvento\\Profiles\\CB0417.ini";
  ASSERT_TRUE(hubrix::sim::WriteProfileFile(file, contents));
  ASSERT_TRUE(hubrix::sim::SetProfileLocalFile("CB0417", file));
  hubrix::intercept::CKelwynSeries series;
  series.StoreSerialNumber("CB0417");
  series.EnableCalvento();
  hubrix::sim::KelwynModel::Values v = hubrix::sim::KelwynModel::DefaultValues();
  v[3] = 0.0;
  v[17] = 100.0;
  const std::string reply =
      hubrix::sim::KelwynModel::MeasurementReply(hubrix::sim::KelwynModel::Form::Kelwyn, "1100000000000000", v);
  std::vector<char> out(reply.size() * 2, '\x55');
  const int n = series.ProcessMeasurement(reply.data(), static_cast<int>(reply.size()), out.data());
  const std::string profiled(out.data(), static_cast<std::size_t>(std::max(n, 0)));
  r.Number("corrected", profiled != reply && !profiled.empty() ? 1 : 0);
  r.Bytes("profiled reply", profiled);
}

const Row kRows[] = {
    {"Sorvi (first generation)", Sorvi},     {"Faldor (first generation)", Faldor},
    {"Norwick (second generation)", Norwick}, {"Halwin (third generation)", Halwin},
    {"Lumbrel (6.8)", Lumbrel},                {"intercept (Kelwyn reply)", Intercept},
};

// ---- the child: one pass ---------------------------------------------------

// Run by the parent in a process of its own (HUBRIX_LOCALE_PASS says which).
TEST(LocalePass, DISABLED_Run) {
  const char* pass = std::getenv("HUBRIX_LOCALE_PASS");
  const char* outPath = std::getenv("HUBRIX_LOCALE_OUT");
  ASSERT_NE(pass, nullptr);
  ASSERT_NE(outPath, nullptr);
  std::ofstream out(outPath, std::ios::binary);
  const std::string which = pass;
  if (which == "comma") {
    std::string why;
    ASSERT_TRUE(hubrix::test::UseCommaLocale(&why)) << why;
  } else if (which == "toolkit") {
    // The environment names the comma locale; the toolkit's application
    // object, made by the graphical backend, sets the process locale from it.
    const auto backend = plat::ui::CurrentBackend();
    out << "@backend " << (backend ? backend->Name() : "none") << "\n";
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    out << "@ctype " << (ctype ? ctype : "?") << "\n";
  }
  const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
  out << "@numeric " << (numeric ? numeric : "?") << "\n";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);  // what the C library writes now
  out << "@probe " << probe << "\n";
  for (const Row& row : kRows) {
    Record r;
    row.run(r);
    plat::SetTimeScale(0);
    out << "#" << row.name << "\n";
    for (const std::string& line : r.Lines()) out << line << "\n";
  }
}

// ---- the parent ------------------------------------------------------------

struct Pass {
  std::map<std::string, std::string> facts;  // "@name" lines
  std::vector<std::pair<std::string, std::vector<std::string>>> rows;
  std::string failure;
};

// Runs this program's pass `name` in a child with `env` added.
Pass RunPass(const std::string& name, const std::vector<std::pair<std::string, std::string>>& env) {
  Pass p;
  const std::string folder = hubrix::test::CurrentHome() + "/pass-" + name;
  fs::create_directories(folder);
  const std::string outPath = folder + "/record", logPath = folder + "/log";
  const pid_t child = fork();
  if (child == 0) {
    setenv("HUBRIX_LOCALE_PASS", name.c_str(), 1);
    setenv("HUBRIX_LOCALE_OUT", outPath.c_str(), 1);
    setenv("HUBRIX_HOME", (folder + "/home").c_str(), 1);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) dup2(log, 1), dup2(log, 2);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    execl(self.c_str(), self.c_str(), "--gtest_also_run_disabled_tests", "--gtest_filter=LocalePass.DISABLED_Run",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    p.failure = "the " + name + " pass failed:\n" + Slurp(logPath);
    return p;
  }
  std::istringstream in(Slurp(outPath));
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (line[0] == '@') {
      const std::size_t space = line.find(' ');
      p.facts[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    } else if (line[0] == '#') {
      p.rows.push_back({line.substr(1), {}});
    } else if (!p.rows.empty()) {
      p.rows.back().second.push_back(line);
    }
  }
  return p;
}

// Every row of `other` holds what it holds under the "C" locale.
void ExpectSameTable(const Pass& c, const Pass& other, const char* what) {
  ASSERT_EQ(other.rows.size(), c.rows.size()) << what;
  ASSERT_EQ(c.rows.size(), std::size(kRows));
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    SCOPED_TRACE(std::string(what) + ": " + c.rows[i].first);
    EXPECT_EQ(other.rows[i].first, c.rows[i].first);
    EXPECT_EQ(other.rows[i].second, c.rows[i].second);
  }
}

// What every row must show in the "C" pass for the comparison to mean anything.
void ExpectSoundTable(const Pass& c) {
  for (const auto& [name, lines] : c.rows) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
      // Every operation succeeded and nobody was asked anything unexpected.
      for (const char* key :
           {"connect ", "calibrate ", "measure ", "close ", "ganz-griesser result ", "unexpected prompts "}) {
        if (line.rfind(key, 0) == 0) {
          EXPECT_EQ(line, std::string(key) + "0");
        }
      }
      if (line.rfind("corrected ", 0) == 0) {
        EXPECT_EQ(line, "corrected 1");
      }
    }
  }
}

std::vector<std::pair<std::string, std::string>> CommaEnvironment() {
  return {{"LC_ALL", hubrix::test::kCommaLocale}, {"LANG", hubrix::test::kCommaLocale}};
}

class LocaleTable : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!hubrix::test::PrepareCommaLocale(&why)) GTEST_SKIP() << "no comma locale can be made here: " << why;
    c_ = RunPass("c", {{"LC_ALL", "C"}});
    ASSERT_TRUE(c_.failure.empty()) << c_.failure;
    EXPECT_EQ(c_.facts["@probe"], "1.5");
    ASSERT_NO_FATAL_FAILURE(ExpectSoundTable(c_));
  }
  Pass c_;
};

TEST_F(LocaleTable, ACommaLocaleChangesNoValueMessageFileOrReply) {
  const Pass comma = RunPass("comma", CommaEnvironment());
  ASSERT_TRUE(comma.failure.empty()) << comma.failure;
  // The whole process wrote decimals with a comma ...
  EXPECT_EQ(comma.facts.at("@probe"), "1,5");
  EXPECT_EQ(comma.facts.at("@numeric"), hubrix::test::kCommaLocale);
  // ... and every row is as under the "C" locale.
  ExpectSameTable(c_, comma, "comma locale");
}

TEST_F(LocaleTable, TheGraphicalBackendLeavesNumbersWithAPoint) {
  auto env = CommaEnvironment();
  env.push_back({"HUBRIX_UI", "qt"});
  env.push_back({"QT_QPA_PLATFORM", "offscreen"});
  const Pass toolkit = RunPass("toolkit", env);
  ASSERT_TRUE(toolkit.failure.empty()) << toolkit.failure;
  if (toolkit.facts.at("@backend") != "qt") GTEST_SKIP() << "the graphical backend is not built here";
  // The toolkit took the environment's locale, all but the numbers.
  EXPECT_EQ(toolkit.facts.at("@ctype"), hubrix::test::kCommaLocale);
  EXPECT_EQ(toolkit.facts.at("@numeric"), "C");
  EXPECT_EQ(toolkit.facts.at("@probe"), "1.5");
  ExpectSameTable(c_, toolkit, "graphical backend first");
}

}  // namespace
