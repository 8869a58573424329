// The diagnostics log: switched on by the registry or Open, one line per
// write, CR LF on disk, nothing created without a usable file name.
#include <gtest/gtest.h>
#include <plat/registry.h>

#include <plat/clock.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "DiagnosticsLog.h"
#include "TestHome.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CR bytes that the tests compare. A file that cannot be opened reads as an
// empty text.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DiagnosticsLog : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return hubrix::test::CurrentHome() + "/" + name; }
  void SetFileName(const std::string& value) {
    plat::reg::Key key;
    ASSERT_EQ(key.Create(plat::reg::Root::LocalMachine, "Software\\Tavrell\\Hubrix"), plat::reg::kOk);
    ASSERT_EQ(key.SetString("DiagnosticsFileName", value), plat::reg::kOk);
  }
};

// The row without a key has to come first, because the registry value a row sets is still there
// for the next one. Later rows each overwrite it with their own.
TEST_F(DiagnosticsLog, RegistryValueSwitchesItOn) {
  struct Case {
    const char* what;
    bool key;
    std::string value;
    bool on;
  } cases[] = {
      {"no key", false, "", false},
      {"empty value", true, "", false},
      {"a file", true, "log.txt", true},
      {"a text that fills its buffer", true, std::string(128, 'x'), false},
      {"a longer text", true, std::string(300, 'x'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the usable name is turned into a full path; the long texts go into the registry
    // unchanged so that their lengths stay exactly 128 and 300.
    const std::string file = c.value == "log.txt" ? Path("log.txt") : c.value;
    if (c.key) SetFileName(file);
    CDiagnosticsLog log;
    log.Init("Hubrix");
    log.Write("line");
    EXPECT_EQ(!log.FileName().empty(), c.on);
    EXPECT_EQ(fs::exists(Path("log.txt")), c.on);
    // Removed so that the next row's existence check cannot see this row's file.
    fs::remove(Path("log.txt"));
  }
}

// Covers the plain form byte by byte. Write ends its line, WriteRaw adds nothing of its own but
// turns a line feed into CR LF, and WriteValues puts a comma and a space after each number, the
// last one included. A count of 0 still writes an empty line.
TEST_F(DiagnosticsLog, LinesOnDisk) {
  CDiagnosticsLog log;
  log.Write("before any file");  // off: nothing
  const std::string path = Path("trace.log");
  log.Open(path.c_str());
  const std::string stamp = Slurp(path);
  // The stamp line ends in CR CR LF, unlike the lines after it, which end in CR LF.
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\r\r\n)"))) << stamp;
  log.Write("first");
  log.WriteRaw("raw");
  log.WriteRaw(" part\n");
  const double values[] = {1.5, -0.25, 100.0};
  log.WriteValues(values, 3);
  log.WriteValues(values, 0);
  // The stamp varies with the clock, so it is cut off by its length before the comparison.
  EXPECT_EQ(Slurp(path).substr(stamp.size()),
            "first\r\nraw part\r\n1.5000, -0.2500, 100.0000, \r\n\r\n");
}

TEST_F(DiagnosticsLog, AMissingFolderCreatesNothing) {
  CDiagnosticsLog log;
  const std::string path = Path("no/such/folder/trace.log");
  log.Open(path.c_str());
  log.Write("lost");
  EXPECT_FALSE(fs::exists(Path("no")));
  EXPECT_EQ(log.FileName(), path);  // later writes try again
  fs::create_directories(Path("no/such/folder"));
  log.Write("found");
  // The stamp belongs to Open, which failed here, so the file made by the later write holds the
  // line alone.
  EXPECT_EQ(Slurp(path), "found\r\n");
}

// A fresh home has no drive roots: a log on a drive's root is written all
// the same; one in a folder that does not exist is not, and says so once.
TEST_F(DiagnosticsLog, ADriveRootIsMadeAndAFailureIsSaidOnce) {
  ASSERT_FALSE(fs::exists(Path("drive_c")));
  CDiagnosticsLog log;
  log.Open("C:\\diag.txt");
  log.Write("kept");
  // Drive C of a path is the folder drive_c below the test's home.
  const std::string written = Slurp(Path("drive_c/diag.txt"));
  // Looking for the end of the stamp together with the line shows that the two follow each other
  // directly.
  EXPECT_NE(written.find("\r\r\nkept\r\n"), std::string::npos) << written;

  testing::internal::CaptureStderr();
  log.Open("D:\\No Such Folder\\diag.txt");
  log.Write("lost");
  log.Write("lost again");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(Path("drive_d/No Such Folder")));
  // The first and last positions are equal when the message occurs once, but also when it does not
  // occur at all; the check for the path below rules out silence.
  EXPECT_EQ(said.find("cannot be written"), said.rfind("cannot be written")) << said;
  EXPECT_NE(said.find("D:\\No Such Folder\\diag.txt"), std::string::npos) << said;
}

// Each line is 40 copies of the thread's letter and then a running number, such as 40 times 'a'
// and 17. A line mixed from both threads breaks the run of letters, and a lost one breaks the
// numbering.
TEST_F(DiagnosticsLog, TwoThreadsNeitherLoseNorSplitLines) {
  CDiagnosticsLog log;
  const std::string path = Path("threads.log");
  log.Open(path.c_str());
  auto writer = [&](char tag) {
    for (int i = 0; i < 1000; ++i) log.Write((std::string(40, tag) + std::to_string(i)).c_str());
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  std::istringstream in(Slurp(path));
  std::string line;
  std::getline(in, line);  // the stamp
  int counts[2] = {0, 0}, next[2] = {0, 0};
  while (std::getline(in, line)) {
    ASSERT_FALSE(line.empty());
    // getline takes off the line feed only, so the CR remains; stoi below stops in front of it.
    ASSERT_EQ(line.back(), '\r');
    const int who = line[0] == 'a' ? 0 : 1;
    ASSERT_EQ(line.substr(0, 40), std::string(40, line[0])) << line;
    EXPECT_EQ(std::stoi(line.substr(40)), next[who]++) << line;  // each thread's lines in order
    ++counts[who];
  }
  EXPECT_EQ(counts[0], 1000);
  EXPECT_EQ(counts[1], 1000);
}

}  // namespace

// The stamped form: every text under the date and time, an empty line after.
namespace {

const std::regex kStamp(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)");

// Takes over the plain tests' home folder helper and adds a value under a driver's own key.
class StampedLog : public DiagnosticsLog {
 protected:
  // The clock offset outlives the log object, so it is put back to keep a moved clock out of the
  // tests that follow.
  void TearDown() override { plat::SetClockOffset(0); }
  void SetDriverFileName(const char* model, const std::string& value) {
    plat::reg::Key key;
    ASSERT_EQ(key.Create(plat::reg::Root::LocalMachine,
                         std::string("Software\\Tavrell\\Spectrophotometers\\") + model),
              plat::reg::kOk);
    ASSERT_EQ(key.SetString("DiagnosticsFileName", value), plat::reg::kOk);
  }
};

// Init is given the key's path below Software\Tavrell, here one driver's, and a value under a
// different driver's key must leave the log off. Write and WriteValues are both called, since
// either could create the file.
TEST_F(StampedLog, SwitchedOnOnlyByTheDriversValue) {
  struct Case {
    const char* what;
    const char* model;  // whose key holds the value (null: none)
    const char* value;
    bool on;
  } cases[] = {
      {"no key", nullptr, "", false},
      {"empty value", "Halwin", "", false},
      {"another driver's value", "Halsey", "stamped.log", false},
      {"its own value", "Halwin", "stamped.log", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty value stays empty; passing it through Path would name the home folder instead.
    if (c.model != nullptr) SetDriverFileName(c.model, *c.value ? Path(c.value) : "");
    CDiagnosticsLog log(CDiagnosticsLog::Form::kStamped);
    log.Init("Spectrophotometers\\Halwin");
    log.Write("COMM_MEASURE");
    const double values[] = {1.0};
    log.WriteValues(values, 1);
    EXPECT_EQ(fs::exists(Path("stamped.log")), c.on);
    fs::remove(Path("stamped.log"));
    plat::reg::Key key;
    if (c.model != nullptr &&
        key.Open(plat::reg::Root::LocalMachine, std::string("Software\\Tavrell\\Spectrophotometers\\") + c.model,
                 plat::reg::kWrite) == plat::reg::kOk) {
      // Emptied after each row, so that no row can be switched on by a value left from an earlier
      // one.
      key.SetString("DiagnosticsFileName", "");
    }
  }
}

TEST_F(StampedLog, HeaderAndStampedLines) {
  // 16 December 2026, 09:05:03 local time; redone should the second turn
  // over between setting the clock and writing.
  std::tm when = {};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 16;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 3;
  // Leaves it to mktime to work out whether daylight saving time applies, so the hour stays 09 in
  // any time zone.
  when.tm_isdst = -1;
  const std::time_t target = std::mktime(&when);
  const std::string path = Path("stamp.log");
  std::string text;
  for (int attempt = 0; attempt < 20; ++attempt) {
    // An attempt that is repeated must not find the text of the one before.
    fs::remove(path);
    const std::time_t before = std::time(nullptr);
    // The offset is the distance from the real time to the wanted one, so the log's clock reads
    // the target second.
    plat::SetClockOffset(target - before);
    CDiagnosticsLog log(CDiagnosticsLog::Form::kStamped);
    log.Open(path.c_str());
    log.Write("COMM_MEASURE");
    const double values[] = {0.5, 12.25};
    log.WriteValues(values, 2);
    log.WriteValues(values, 0);
    log.WriteRaw("no raw writes here");
    text = Slurp(path);
    // The attempt counts only if the real second is still the one the offset was based on;
    // otherwise a later line could carry 09:05:04.
    if (std::time(nullptr) == before) break;
  }
  const std::string stamp = "12/16/2026 09:05:03";
  // Nothing separates the path from the stamp in the header. The raw text is absent from the
  // expected result because WriteRaw writes nothing in this form.
  EXPECT_EQ(text, path + stamp + "\r\r\n" +                        // header: the path, then the stamp
                      stamp + ":  COMM_MEASURE\r\n\r\n" +          // the line, an empty line
                      stamp + ":  0.5000, 12.2500, \r\n\r\n" +     // values
                      stamp + ":  \r\n\r\n");                      // count 0
}

TEST_F(StampedLog, TwoThreadsNeverSplitALine) {
  CDiagnosticsLog log(CDiagnosticsLog::Form::kStamped);
  const std::string path = Path("stamped-threads.log");
  log.Open(path.c_str());
  auto writer = [&](char tag) {
    for (int i = 0; i < 300; ++i) log.Write((std::string(40, tag) + std::to_string(i)).c_str());
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  std::istringstream in(Slurp(path));
  std::string line;
  std::getline(in, line);  // the header
  int next[2] = {0, 0};
  // Nineteen characters of stamp, a colon and two spaces, then one letter and 39 repeats of it,
  // the number and the CR. The back reference \2 is what rejects a line with both letters in its
  // run.
  const std::regex shape(R"((.{19}):  ([ab])\2{39}(\d+)\r)");
  while (std::getline(in, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    EXPECT_TRUE(std::regex_match(m[1].str(), kStamp)) << line;
    const int who = m[2].str()[0] == 'a' ? 0 : 1;
    EXPECT_EQ(std::stoi(m[3].str()), next[who]++) << line;
    // Read as a pair with the line above; if the other thread could write between the two, its
    // text would turn up here.
    ASSERT_TRUE(std::getline(in, line));
    ASSERT_EQ(line, "\r");  // the empty line belongs to the same write
  }
  // The numbers were checked in order from 0, so ending at 300 proves that none was lost or
  // doubled.
  EXPECT_EQ(next[0], 300);
  EXPECT_EQ(next[1], 300);
}

}  // namespace
