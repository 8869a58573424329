/*
 * Checks the registry store through its public calls and through the text of the file it keeps,
 * registry.reg in the current test home. A test changes keys and values through Key handles, then
 * compares what the calls return with what the file holds. Where the point is that data survives
 * on disk, Reparse runs between writing and reading, so the answers come from the file and not
 * from memory. Other tests write the file by hand first, to pin down which text is accepted and
 * how a bad one is reported. Handles stay usable across Reparse, and several tests rely on that.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "FileText.h"
#include "TestHome.h"
#include "plat/registry.h"

namespace {

using namespace plat::reg;
using hubrix::test::CurrentHome;
using hubrix::test::ReadText;
using hubrix::test::WriteText;

// The default path of CreateKey. It is four levels deep, so creating it in an empty store also has
// to make the parents.
const char kModelKey[] = "Software\\Tavrell\\Spectrophotometers\\Kelrodd";

// Built anew on every call, so the path follows whatever home is current at that moment.
std::string RegFile() { return CurrentHome() + "/registry.reg"; }

// Puts the same text back as a new file, so the next call parses the file
// again instead of using what the process has cached.
void Reparse() {
  // The text is read in full before anything is written, and the rename swaps the finished copy in
  // with one step. A failed ASSERT here returns from this helper but not from the calling test,
  // which carries on with the failure recorded.
  const std::string text = ReadText(RegFile());
  WriteText(RegFile() + ".copy", text);
  ASSERT_EQ(std::rename((RegFile() + ".copy").c_str(), RegFile().c_str()), 0);
}

// Uses EXPECT because the ASSERT macros need a function returning void. After a failure the caller
// still gets a Key, and its next call on it is what shows the trouble.
Key CreateKey(const char* path = kModelKey) {
  Key key;
  EXPECT_EQ(key.Create(Root::LocalMachine, path), kOk);
  return key;
}

// Takes the characters without a closing NUL, which matches how the store keeps strings: "again"
// is 5 bytes.
std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Registry, KeyAndValueNamesWithoutCaseAndTrailingBackslash) {
  Key key = CreateKey();
  ASSERT_EQ(key.SetString("CalventoID", "0"), kOk);
  // The spellings differ in case and in trailing backslashes; the last one ends in two of them,
  // which must be dropped just like one.
  const char* spellings[] = {
      "Software\\Tavrell\\Spectrophotometers\\Kelrodd",
      "SOFTWARE\\tavrell\\SPECTROPHOTOMETERS\\kelrodd",
      "Software\\Tavrell\\Spectrophotometers\\Kelrodd\\",
      "software\\tavrell\\spectrophotometers\\KELRODD\\\\",
  };
  for (const char* path : spellings) {
    Key k;
    ASSERT_EQ(k.Open(Root::LocalMachine, path), kOk) << path;
    std::string text;
    EXPECT_EQ(k.QueryString("calventoid", text), kOk) << path;
    EXPECT_EQ(text, "0");
  }
  // One key, not four; its name keeps the spelling it was created with.
  Key parent;
  ASSERT_EQ(parent.Open(Root::LocalMachine, "software\\TAVRELL\\spectrophotometers"), kOk);
  // Counted on the parent, because a lookup that told spellings apart could still open each path
  // while leaving duplicates beside each other.
  std::uint32_t count = 0;
  ASSERT_EQ(parent.CountSubkeys(count), kOk);
  EXPECT_EQ(count, 1u);
  std::string name;
  ASSERT_EQ(parent.EnumKey(0, name), kOk);
  EXPECT_EQ(name, "Kelrodd");
  // Setting a value under another spelling changes the same value.
  ASSERT_EQ(key.SetString("CALVENTOID", "12"), kOk);
  std::uint32_t values = 0;
  ASSERT_EQ(key.CountValues(values), kOk);
  EXPECT_EQ(values, 1u);
}

TEST(Registry, EnumerationKeepsInsertionOrder) {
  Key key = CreateKey("Software\\Order");
  Key sub;
  for (const char* name : {"b", "A", "c"}) ASSERT_EQ(key.CreateSub(name, sub), kOk);
  for (const char* name : {"z", "Y", "x"}) ASSERT_EQ(key.SetString(name, name), kOk);
  ASSERT_EQ(key.SetString("y", "again"), kOk);  // an update keeps its place
  Reparse();
  std::vector<std::string> keys, values;
  std::string name;
  // The loops stop at any result other than kOk, so an early error would look like the end. The
  // checks of index 3 below make sure the end is reported as kErrNoMoreItems.
  for (std::uint32_t i = 0; key.EnumKey(i, name) == kOk; ++i) keys.push_back(name);
  Value v;
  for (std::uint32_t i = 0; key.EnumValue(i, name, &v) == kOk; ++i) values.push_back(name);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "A", "c"}));
  EXPECT_EQ(values, (std::vector<std::string>{"z", "Y", "x"}));
  EXPECT_EQ(key.EnumKey(3, name), kErrNoMoreItems);
  EXPECT_EQ(key.EnumValue(3, name), kErrNoMoreItems);
  // Index 1 is where "Y" was first set. The later write to "y" changed its data there and left the
  // name in its first spelling.
  ASSERT_EQ(key.EnumValue(1, name, &v), kOk);
  EXPECT_EQ(v.data, Bytes("again"));
}

TEST(Registry, HandWrittenFileIsReadInItsOrder) {
  // Zeta stands before its own parent, so reading it has to make the parent on the way, and Zeta
  // then comes ahead of Alpha in the enumeration. The text also has bare LF line ends, a comment
  // line and a hex value continued on a second line. The doubled backslashes of DriverPath in the
  // file stand for single ones in the value.
  WriteText(RegFile(),
            "REGEDIT4\n\n"
            "; written by hand\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Tavrell\\Spectrophotometers\\Zeta]\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Tavrell\\Spectrophotometers]\n"
            "\"DriverPath\"=\"C:\\\\Hubrix\\\\drivers\"\n"
            "\"Bin\"=hex:01,02,\\\n  03,04\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Tavrell\\Spectrophotometers\\Alpha]\n"
            "[HKEY_CLASSES_ROOT\\CVProfiler.ProfileV1]\n"
            "@=\"Profiler\"\n");
  Key key;
  ASSERT_EQ(key.Open(Root::LocalMachine, "Software\\Tavrell\\Spectrophotometers"), kOk)
      << LastRegistryError();
  std::string text, name;
  ASSERT_EQ(key.QueryString("DriverPath", text), kOk);
  EXPECT_EQ(text, "C:\\Hubrix\\drivers");
  Value v;
  ASSERT_EQ(key.Query("bin", v), kOk);
  EXPECT_EQ(v.type, kBinary);
  EXPECT_EQ(v.data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  ASSERT_EQ(key.EnumKey(0, name), kOk);
  EXPECT_EQ(name, "Zeta");
  ASSERT_EQ(key.EnumKey(1, name), kOk);
  EXPECT_EQ(name, "Alpha");
  // The classes root is a second way into Software\Classes of the local machine, so a key read
  // under one name must be found under both.
  Key cls;
  ASSERT_EQ(cls.Open(Root::ClassesRoot, "cvprofiler.profilev1"), kOk);
  ASSERT_EQ(cls.QueryString("", text), kOk);
  EXPECT_EQ(text, "Profiler");
  EXPECT_TRUE(KeyExists(Root::LocalMachine, "Software\\Classes\\CVProfiler.ProfileV1"));
}

TEST(Registry, StringBytesRoundTripExactly) {
  // The two cases with NUL inside give their length, since a plain literal would end at the first
  // NUL: "trailing NUL" is 12 characters plus the NUL, 13 in all.
  const std::string cases[] = {
      "Kelrodd",
      "",
      "quote \" and back\\slash\\",
      std::string("trailing NUL\0", 13),
      std::string("\0inner\0NUL", 10),
      "line\r\nbreak\ttab",
      "\x80\xe9\xff ANSI",
      "=[]@;\"",
  };
  Key key = CreateKey();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    ASSERT_EQ(key.SetString("v" + std::to_string(i), cases[i]), kOk);
  Reparse();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string& bytes = cases[i];
    // Larger than the longest case, so that kErrMoreData cannot arise. The size goes in as the
    // room in the buffer and comes out as the length of the value.
    char buf[64];
    std::uint32_t size = sizeof buf, type = 0;
    ASSERT_EQ(key.Query("v" + std::to_string(i), &type, buf, &size), kOk) << i;
    EXPECT_EQ(type, kSz);
    EXPECT_EQ(std::string(buf, size), bytes) << i;  // no NUL added, none lost
  }
  // A plain text is stored as a plain quoted text, with no NUL implied.
  EXPECT_NE(ReadText(RegFile()).find("\"v0\"=\"Kelrodd\"\r\n"), std::string::npos);
  EXPECT_NE(ReadText(RegFile()).find("\"v2\"=\"quote \\\" and back\\\\slash\\\\\"\r\n"),
            std::string::npos);
}

TEST(Registry, DwordBinaryOtherTypesAndDefaultValue) {
  Key key = CreateKey();
  const std::uint8_t bin[] = {0x00, 0x01, 0xff};
  // The literal adds a NUL of its own to the one written out, so sizeof gives 5 bytes: 61 00 62 00
  // 00, the same as in the hex(7) line expected below.
  const char multi[] = "a\0b\0";  // REG_MULTI_SZ with its double NUL
  ASSERT_EQ(key.SetDword("Count", 0x12345678), kOk);
  ASSERT_EQ(key.Set("Bin", kBinary, bin, sizeof bin), kOk);
  ASSERT_EQ(key.Set("Multi", kMultiSz, multi, sizeof multi), kOk);
  // A null pointer is accepted together with size 0, and the value exists afterwards with no data,
  // which differs from a missing value.
  ASSERT_EQ(key.Set("Empty", kBinary, nullptr, 0), kOk);
  ASSERT_EQ(key.SetString("", "default"), kOk);
  const std::string file = ReadText(RegFile());
  for (const char* line : {"\"Count\"=dword:12345678\r\n", "\"Bin\"=hex:00,01,ff\r\n",
                           "\"Multi\"=hex(7):61,00,62,00,00\r\n", "\"Empty\"=hex:\r\n",
                           "@=\"default\"\r\n"})
    EXPECT_NE(file.find(line), std::string::npos) << line << " in\n" << file;
  Reparse();
  std::uint32_t dw = 0;
  ASSERT_EQ(key.QueryDword("count", dw), kOk);
  EXPECT_EQ(dw, 0x12345678u);
  Value v;
  ASSERT_EQ(key.Query("bin", v), kOk);
  EXPECT_EQ(v.type, kBinary);
  EXPECT_EQ(v.data, std::vector<std::uint8_t>(bin, bin + 3));
  ASSERT_EQ(key.Query("multi", v), kOk);
  EXPECT_EQ(v.type, kMultiSz);
  EXPECT_EQ(v.data.size(), sizeof multi);
  ASSERT_EQ(key.Query("empty", v), kOk);
  EXPECT_TRUE(v.data.empty());
  std::string text;
  ASSERT_EQ(key.QueryString("", text), kOk);
  EXPECT_EQ(text, "default");
  // The typed queries do not convert: asking for a number from binary data, or for text from a
  // number, is an error.
  EXPECT_EQ(key.QueryDword("Bin", dw), kErrUnsupportedType);
  EXPECT_EQ(key.QueryString("Count", text), kErrUnsupportedType);
  EXPECT_EQ(key.DeleteValue(""), kOk);
  EXPECT_EQ(key.QueryString("", text), kErrNotFound);
  EXPECT_EQ(key.DeleteValue(""), kErrNotFound);
}

TEST(Registry, QueryIntoSmallBufferGivesMoreDataAndSize) {
  Key key = CreateKey();
  ASSERT_EQ(key.SetString("Active", "Kelrodd"), kOk);
  // Four bytes of room for a 7 byte value. The fill of x shows whether a failed query wrote part
  // of the data.
  char buf[4] = {'x', 'x', 'x', 'x'};
  std::uint32_t size = sizeof buf, type = 0;
  EXPECT_EQ(key.Query("Active", &type, buf, &size), kErrMoreData);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(type, kSz);
  EXPECT_EQ(std::string(buf, 4), "xxxx");  // nothing written on failure
  // With no buffer the call is a question about the size and succeeds even though the size passed
  // in is 0. A buffer without a size is refused, as its room would be unknown.
  size = 0;
  EXPECT_EQ(key.Query("Active", nullptr, nullptr, &size), kOk);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(key.Query("Active", nullptr, buf, nullptr), kErrInvalidParam);
  EXPECT_EQ(key.Query("Missing", nullptr, nullptr, &size), kErrNotFound);
}

TEST(Registry, AccessRulesAndMissingKeys) {
  struct Case {
    const char* what;
    std::function<long()> call;
    long expected;
  };
  CreateKey();
  Key readOnly, writeOnly, missing, closed;
  ASSERT_EQ(readOnly.Open(Root::LocalMachine, kModelKey, kRead), kOk);
  ASSERT_EQ(writeOnly.Open(Root::LocalMachine, kModelKey, kWrite), kOk);
  // The driver's rule: open the model key for writing only, never create it.
  const long openMissing = missing.Open(Root::LocalMachine, "Software\\Tavrell\\Spectrophotometers\\Nobody", kWrite);
  std::string text;
  // The rows run from top to bottom and depend on it: the write-only key sets "Profiled", which
  // the read-only key then reads. The failed open has already run above, so the second row meets a
  // handle that was never opened.
  Case cases[] = {
      {"open missing key for write", [&] { return openMissing; }, kErrNotFound},
      {"set through the failed open", [&] { return missing.SetString("Profiled", "0"); }, kErrInvalidHandle},
      {"set on a read-only key", [&] { return readOnly.SetString("Profiled", "0"); }, kErrAccessDenied},
      {"delete value on a read-only key", [&] { return readOnly.DeleteValue("x"); }, kErrAccessDenied},
      {"set on a write-only key", [&] { return writeOnly.SetString("Profiled", "0"); }, kOk},
      {"query on a write-only key", [&] { return writeOnly.QueryString("Profiled", text); }, kErrAccessDenied},
      {"query on a read-only key", [&] { return readOnly.QueryString("Profiled", text); }, kOk},
      {"query on a closed key", [&] { return closed.QueryString("Profiled", text); }, kErrInvalidHandle},
      {"create below a read-only key", [&] { Key k; return readOnly.CreateSub("New", k); }, kErrAccessDenied},
      {"open missing sub-key", [&] { Key k; return readOnly.OpenSub("New", kRead, k); }, kErrNotFound},
      {"control character in a name", [&] { return writeOnly.SetString("a\nb", "x"); }, kErrInvalidParam},
      {"open the root", [&] { Key k; return k.Open(Root::LocalMachine, ""); }, kOk},
      {"delete a root", [&] { return DeleteKey(Root::ClassesRoot, "\\"); }, kErrAccessDenied},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
  EXPECT_FALSE(KeyExists(Root::LocalMachine, "Software\\Tavrell\\Spectrophotometers\\Nobody"));
}

TEST(Registry, CreateMakesParentsAndDeleteRules) {
  Key key;
  ASSERT_EQ(key.Create(Root::ClassesRoot, "CLSID\\{1}\\InprocServer32"), kOk);
  EXPECT_TRUE(KeyExists(Root::LocalMachine, "Software\\Classes\\CLSID\\{1}"));
  // DeleteKey removes one key without descending, so the child has to go first; DeleteTree further
  // down has no such limit.
  EXPECT_EQ(DeleteKey(Root::ClassesRoot, "CLSID\\{1}"), kErrAccessDenied);  // has a sub-key
  EXPECT_EQ(DeleteKey(Root::ClassesRoot, "CLSID\\{1}\\InprocServer32"), kOk);
  EXPECT_EQ(DeleteKey(Root::ClassesRoot, "CLSID\\{1}\\InprocServer32"), kErrNotFound);
  // A handle whose key was deleted.
  std::string text;
  // The handle does not bring its key back: a write through it fails, and the KeyExists check
  // below confirms that nothing was created again.
  EXPECT_EQ(key.SetString("", "x"), kErrKeyDeleted);
  EXPECT_EQ(key.QueryString("", text), kErrKeyDeleted);
  Key sub;
  EXPECT_EQ(key.CreateSub("again", sub), kErrKeyDeleted);
  EXPECT_FALSE(KeyExists(Root::ClassesRoot, "CLSID\\{1}\\InprocServer32"));
  // DeleteTree takes everything below.
  ASSERT_EQ(key.Create(Root::ClassesRoot, "CLSID\\{2}\\a\\b"), kOk);
  // At this point CLSID still holds {1}, left over from above, and {2}\a\b. The root itself has to
  // remain.
  EXPECT_EQ(DeleteTree(Root::ClassesRoot, "clsid"), kOk);
  EXPECT_FALSE(KeyExists(Root::ClassesRoot, "CLSID"));
  EXPECT_TRUE(KeyExists(Root::ClassesRoot, ""));
  EXPECT_EQ(DeleteTree(Root::ClassesRoot, "clsid"), kErrNotFound);
}

TEST(Registry, RootKeysExistInAnEmptyStore) {
  for (Root root : {Root::LocalMachine, Root::ClassesRoot}) {
    Key top;
    ASSERT_EQ(top.Open(root, ""), kOk);
    std::string name;
    EXPECT_EQ(top.EnumKey(0, name), kErrNoMoreItems);
    EXPECT_TRUE(KeyExists(root, "\\"));
  }
  Key classes, sub;
  // Asks for full access because CreateSub is refused on a key opened for reading.
  ASSERT_EQ(classes.Open(Root::ClassesRoot, "", kAllAccess), kOk);
  ASSERT_EQ(classes.CreateSub("CVProfiler.ProfileV1\\CLSID", sub), kOk);
  ASSERT_EQ(sub.SetString("", "{guid}"), kOk);
  std::string text;
  ASSERT_EQ(sub.QueryString("", text), kOk);
  EXPECT_EQ(text, "{guid}");
  // The path is relative to the root the key was opened from and covers both levels made by the
  // one CreateSub call.
  EXPECT_EQ(sub.path(), "CVProfiler.ProfileV1\\CLSID");
  EXPECT_TRUE(KeyExists(Root::LocalMachine, "Software\\Classes\\CVProfiler.ProfileV1\\CLSID"));
}

TEST(Registry, FileThatDoesNotParseIsNeverOverwritten) {
  struct Case {
    std::string text;
    int line;
  } cases[] = {
      {"garbage\r\n", 1},
      {"REGEDIT4\r\n\r\n\"x\"=\"value before any key\"\r\n", 3},
      {"REGEDIT4\r\n[HKEY_CURRENT_USER\\Software]\r\n", 2},
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=\"ok\"\r\n\"y\"=bogus\r\n", 4},
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=hex:01,zz\r\n", 3},
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=\"C:\\path\"\r\n", 3},
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=\"open\r\n", 3},
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A\r\n", 2},
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=dword:123456789\r\n", 3},
  };
  for (const Case& c : cases) {
    WriteText(RegFile(), c.text);
    // The message has to begin with path:line:, which rfind with position 0 tests, since it can
    // match at the very start and nowhere else.
    const std::string where = RegFile() + ":" + std::to_string(c.line) + ":";
    Key key;
    EXPECT_EQ(key.Create(Root::LocalMachine, "Software\\New"), kErrBadFile) << c.text;
    EXPECT_EQ(LastRegistryError().rfind(where, 0), 0u) << LastRegistryError();
    // Reading is refused as well as changing, even for a root that otherwise always opens. The
    // file is compared after all three calls, so a write by any of them would show.
    EXPECT_EQ(key.Open(Root::LocalMachine, ""), kErrBadFile) << c.text;
    EXPECT_EQ(DeleteTree(Root::LocalMachine, "A"), kErrBadFile) << c.text;
    EXPECT_EQ(ReadText(RegFile()), c.text);
  }
  // Once the file is mended, changes go through again.
  WriteText(RegFile(), "REGEDIT4\r\n");
  EXPECT_EQ(CreateKey("Software\\New").SetDword("x", 1), kOk);
}

TEST(Registry, UnchangedValueLeavesTheFileAlone) {
  Key key = CreateKey();
  ASSERT_EQ(key.SetString("Profiled", "0"), kOk);
  // A real change puts a new file in place under another inode, so an equal inode means nothing
  // was written. This covers setting the same data, creating a key that exists, and naming the
  // value in another case.
  struct stat before, after;
  ASSERT_EQ(stat(RegFile().c_str(), &before), 0);
  ASSERT_EQ(key.SetString("Profiled", "0"), kOk);
  ASSERT_EQ(CreateKey().SetString("PROFILED", "0"), kOk);
  ASSERT_EQ(stat(RegFile().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(Registry, ThreadsOfOneProcessLoseNoChange) {
  constexpr int kThreads = 4, kEach = 50;
  // The key is made before the threads start, because they open it and Open does not create.
  CreateKey("Software\\Threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      Key key;
      // Each thread has its own handle and its own names, t0_0 up to t3_49, so no two writes meet
      // on one value. A change lost between threads, or a call that failed, leaves the final count
      // below 4 * 50 = 200.
      key.Open(Root::LocalMachine, "Software\\Threads", kAllAccess);
      for (int i = 0; i < kEach; ++i) key.SetDword("t" + std::to_string(t) + "_" + std::to_string(i), static_cast<std::uint32_t>(i));
    });
  }
  for (auto& th : threads) th.join();
  Reparse();
  Key key;
  ASSERT_EQ(key.Open(Root::LocalMachine, "Software\\Threads"), kOk);
  std::uint32_t count = 0;
  ASSERT_EQ(key.CountValues(count), kOk);
  EXPECT_EQ(count, static_cast<std::uint32_t>(kThreads * kEach));
}

}  // namespace
