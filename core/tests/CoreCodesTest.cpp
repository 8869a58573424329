// Result texts, the status summary, the bounded-text rule and the
// light-level formatters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <plat/module.h>
#include <plat/resource.h>

#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "exports/LightLevelTest.h"
#include "settings/DriverApp.h"

namespace {

// The first two characters must both be '1' for a calibrated status; otherwise the summary starts
// with X. In "1101232000000000" the third to seventh characters 0, 1, 2, 3, 2 give R, E, P, V, M,
// and the leading D goes with the pair 0, 1.
TEST(StatusSummary, Table) {
  struct Case {
    const char* raw;
    const char* summary;
    int calibrated;
  };
  const Case cases[] = {
      {"1101000000000000", "DREILL", 1},  // white and black calibrated, specular excluded
      {"0000000000000000", "XRIILL", 0},
      {"1000000000000000", "XRIILL", 0},  // black calibration missing
      {"1100000000000000", "CRIILL", 1},  // specular included
      {"1120000000000000", "CHIILL", 1},  // haze
      {"1110000000000000", "BTIILL", 1},  // transmission
      {"1191000000000000", "BTEILL", 1},
      {"1101123000000000", "DREOSS", 1},  // UV excluded, small lens, small aperture
      {"1101232000000000", "DREPVM", 1},  // UV partial, very small lens, medium aperture
      {"1101033000000000", "DREIVS", 1},
      {"1101099000000000", "DREIEE", 1},  // illegal positions
      {"11", "BTEPEE", 1},                // short line: missing characters are unknown codes
      {"", "XTEPEE", 0},
  };
  for (const Case& c : cases) {
    // The filler shows a missing terminator: six letters without one would be followed by a 'z'
    // and fail the comparison.
    char summary[8] = "zzzzzzz";
    // -1 is neither expected value, so a flag that was not set, or was left from the row before,
    // cannot pass.
    stComm.bCalibrated = -1;
    SummarizeStatus(c.raw, summary);
    EXPECT_STREQ(summary, c.summary) << c.raw;
    EXPECT_EQ(stComm.bCalibrated, c.calibrated) << c.raw;
  }
}

TEST(DecipherErrorMessage, TextsAndUnknownCodes) {
  struct Case {
    int code;
    // 2000 is the result for a code without a text, yet 2000 is also a code with a text of its
    // own, for which the result is 0.
    int result;
    const char* text;  // null: buffer untouched
  };
  const Case cases[] = {
      {0, 0, "No errors occurred!"},
      {-1, 0, "The driver does not support this command"},
      {2, 0, "The spectrophotmeter failed to respond!"},
      {100, 0, "The spectrophotmeter is not calibrated"},
      {101, 0, "The spectrophotmeter is not calibrated"},
      {114, 0, "The driver is unable to allocate sufficient memory to complete the operation."},
      {119, 0, "Retry."},
      {2000, 0, "The spectrophotometer was sent an unknown/unsupported command."},
      {1, 2000, nullptr},
      {123, 2000, nullptr},
      {301, 2000, nullptr},
      {302, 2000, nullptr},
      {303, 2000, nullptr},
      {1999, 2000, nullptr},
  };
  for (const Case& c : cases) {
    // The buffer is filled anew for each row, so a text left by an earlier code cannot hide a
    // missing or unwanted write.
    char buffer[kResultTextMax] = "untouched";
    EXPECT_EQ(hubrix::core::DecipherErrorMessage(c.code, buffer), c.result) << c.code;
    EXPECT_STREQ(buffer, c.text != nullptr ? c.text : "untouched") << c.code;
  }
}

// One rule for every bounded text (port name, language): a text that does
// not fit is refused and the field keeps its value.
TEST(BoundedText, RefusesWhatDoesNotFit) {
  struct Case {
    const char* text;
    bool taken;
  };
  // Six bytes hold five characters and the terminator: "COM2:" just fits and "COM10:" is one too
  // long. The empty text is taken and clears the field.
  const Case port[] = {{"COM2:", true}, {"COM2", true}, {"", true}, {"COM10:", false},
                       {"/dev/ttyUSB0", false}};
  for (const Case& c : port) {
    // The literal fills all eight bytes: the text in 0 to 4, its end in 5, the guard in 6 and the
    // literal's own terminator in 7.
    char field[8] = "COM1:\0X";  // a 6-byte field followed by the guard 'X'
    EXPECT_EQ(SetBoundedText(field, 6, c.text), c.taken) << c.text;
    EXPECT_STREQ(field, c.taken ? c.text : "COM1:") << c.text;
    EXPECT_EQ(field[6], 'X');
  }
  // The language (at most 31 characters) through its setter's side.
  const std::string exact(31, 'a'), over(32, 'b');
  EXPECT_TRUE(StoreLanguage(exact.c_str()));
  EXPECT_EQ(std::string(g_szLanguage), exact);
  // One character more than the longest text is refused whole, not cut, so the 31 letters stored
  // before must still be there.
  EXPECT_FALSE(StoreLanguage(over.c_str()));
  EXPECT_EQ(std::string(g_szLanguage), exact);
  EXPECT_FALSE(StoreLanguage(nullptr));
  // A short text after a 31-letter one also shows that nothing of the longer text remains visible
  // behind it.
  EXPECT_TRUE(StoreLanguage("Deutsch"));
  EXPECT_STREQ(g_szLanguage, "Deutsch");
}

// A driver's reply buffer size stays within the shared buffer.
TEST(ReplyBuffer, SizeAndClear) {
  // Sizes within the buffer are used as they are; zero, a negative number and 5000 all give the
  // full 2048.
  const std::pair<int, std::size_t> cases[] = {{512, 512}, {256, 256}, {2048, 2048},
                                               {0, 2048},  {-1, 2048}, {5000, 2048}};
  for (const auto& [set, size] : cases) {
    g_nReplySize = set;
    EXPECT_EQ(ReplyBufferSize(), size) << set;
    // The whole buffer is filled each round, so the first byte behind the reply size tells whether
    // ClearReply went too far.
    std::memset(g_szReply, 'x', sizeof g_szReply);
    ClearReply();
    EXPECT_EQ(std::strlen(g_szReply), 0u);
    // When the size is the whole buffer, there is no byte behind it to look at.
    if (size < sizeof g_szReply) {
      EXPECT_EQ(g_szReply[size], 'x') << set;
    }
  }
  // The size is a global, so the last row's 5000 would otherwise stay in force for the tests that
  // run later.
  g_nReplySize = kReplyBufferCapacity;
}

// The core's texts, as every driver module carries them (res/Core.rc).
TEST(CoreResources, Texts) {
  const std::pair<unsigned, const char*> texts[] = {
      {1000, "The channels for the following analyzers and lamps exceeded tolerances:\n"},
      {1001, "PASS"},
      {1002, "FAIL"},
      {1003, "ACCEPTABLE"},
      {1004, "EXCEEDED"},
      {1005, "SATURATED"},
      {1006, "No failures detected"},
      {9046,
       "The Expiration Time cannot be 0:00. Please enter a valid expiration time:\nHours: 0 to "
       "720\nMinutes: 0 to 59"},
      {9047, "Expiration MINUTES must be in the range 0 to 59."},
      {9048, "Expiration HOURS must be in the range 0 to 720."},
      {9049, "Expiration Measurements must be in the range 1 to 10000."},
      {10000, "Attempting To Connect To Instrument..."},
  };
  for (const auto& [id, text] : texts) {
    EXPECT_EQ(plat::res::LoadString(&plat::ThisModule(), id), text) << id;
  }
  plat::res::DialogTemplate connect, page;
  // An assertion that ends the test, since the comparisons below mean nothing when the template
  // was not loaded.
  ASSERT_TRUE(plat::res::LoadDialog(&plat::ThisModule(), 10002, connect));
  EXPECT_EQ(connect.caption, u"Instrument Model");
  EXPECT_EQ(connect.typeface, u"Arial");
  EXPECT_EQ(connect.pointSize, 10);
  EXPECT_EQ(connect.cx, 263);
  EXPECT_EQ(connect.cy, 55);
  ASSERT_TRUE(plat::res::LoadDialog(&plat::ThisModule(), 107, page));
  EXPECT_EQ(page.caption, u"Calibration");
  std::vector<std::uint32_t> ids;
  for (const auto& item : page.items) ids.push_back(item.id);
  // Only the presence of these controls is required; their order and further items on the page do
  // not matter.
  for (std::uint32_t id : {1000u, 1112u, 1113u, 10240u, 10241u, 10242u}) {
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  }
}

// Builds one channel with fixed lamp and channel names. The full scale goes into nValues[2], the
// number by which both levels are divided for the percentages.
std::unique_ptr<CChannelResult> Channel(std::string analyzer, double l1, double l2, int fullScale,
                                        int category, int failed) {
  auto c = std::make_unique<CChannelResult>();
  c->analyzer = std::move(analyzer);
  c->lamp = "Lamp";
  c->channel = "Ch1";
  c->nValues[2] = fullScale;
  c->dLevel1 = l1;
  c->dLevel2 = l2;
  c->nCategory = category;
  c->bFailed = failed;
  return c;
}

// The framework makes a new fixture object for each test, so test_ starts without the groups
// another test added.
class LightLevel : public ::testing::Test {
 protected:
  void AddGroup(std::vector<std::unique_ptr<CChannelResult>> channels) {
    auto g = std::make_unique<CLightLevelGroup>();
    // The channels are owned by unique_ptr and cannot be copied, so each is moved into the group;
    // the group then moves into the list.
    for (auto& c : channels) g->channels.push_back(std::move(c));
    test_.Groups().push_back(std::move(g));
  }
  CLightLevelTest test_;
};

TEST_F(LightLevel, FormatsLevelsAsPercentOfFullScale) {
  std::vector<std::unique_ptr<CChannelResult>> chans;
  // 50 and 75 of 200 give 25.00 and 37.50 percent. The pass or fail word comes from the failed
  // flag and not from the category, so this row reads PASS beside EXCEEDED.
  chans.push_back(Channel("Analyzer", 50, 75, 200, kLevelExceeded, 0));
  chans.push_back(Channel("B", 10, 200, 200, kLevelSaturated, 1));
  chans.push_back(Channel("C", 1, 2, 4, kLevelAcceptable, 0));
  AddGroup(std::move(chans));
  char buffer[kLightLevelTextSize];
  EXPECT_EQ(test_.FormatResults(buffer), 0);
  EXPECT_STREQ(buffer,
               "Analyzer; Lamp; Ch1; 25.00; 37.50; PASS; EXCEEDED\n"
               "B; Lamp; Ch1; 5.00; 100.00; FAIL; SATURATED\n"
               "C; Lamp; Ch1; 25.00; 50.00; PASS; ACCEPTABLE\n");
  // Only the channel with the failed flag is listed; the first one is left out although its
  // category is kLevelExceeded.
  EXPECT_EQ(test_.FormatErrors(buffer), 0);
  EXPECT_STREQ(buffer,
               "The channels for the following analyzers and lamps exceeded tolerances:\n"
               "B; Lamp; Ch1\n");
}

TEST_F(LightLevel, EmptyListsLeaveResultsAndReportNoFailures) {
  char buffer[kLightLevelTextSize] = "as it was";
  EXPECT_EQ(test_.FormatResults(buffer), 0);
  EXPECT_STREQ(buffer, "as it was");
  // The global object is used here, not the fixture's. PerformTest answers -1, and the error text
  // can still be asked for afterwards.
  EXPECT_EQ(g_lightLevelTest.PerformTest(), -1);
  EXPECT_EQ(g_lightLevelTest.FormatErrors(buffer), 0);
  EXPECT_STREQ(buffer, "No failures detected");
}

// A long result list stays inside the caller's 4096 bytes, cut after a whole line.
TEST_F(LightLevel, LongListsStayInsideTheBuffer) {
  // Four groups of 20 channels make 80 lines of more than 255 characters each, over 20000 in all,
  // so 4096 bytes cannot hold them. Every channel is marked failed so that the error list grows as
  // long as the result list.
  for (int g = 0; g < 4; ++g) {
    std::vector<std::unique_ptr<CChannelResult>> chans;
    for (int i = 0; i < 20; ++i) {
      chans.push_back(Channel(std::string(300, 'a' + static_cast<char>(g)), 50, 75, 200,
                              kLevelAcceptable, 1));
    }
    AddGroup(std::move(chans));
  }
  for (auto format : {&CLightLevelTestBase::FormatResults, &CLightLevelTestBase::FormatErrors}) {
    // The 64 extra bytes lie beyond the size passed to the formatter, so a write past that limit
    // changes a '#'.
    std::vector<char> buffer(kLightLevelTextSize + 64, '#');
    // The size is passed explicitly because default arguments do not apply to a call through a
    // member pointer.
    EXPECT_EQ((test_.*format)(buffer.data(), kLightLevelTextSize), 0);
    const std::size_t len = std::strlen(buffer.data());
    EXPECT_LT(len, kLightLevelTextSize);
    EXPECT_GT(len, 0u);
    EXPECT_EQ(buffer[len - 1], '\n');
    for (std::size_t i = kLightLevelTextSize; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#');
    // Names are printed with at most 255 characters.
    EXPECT_NE(std::string(buffer.data()).find(std::string(255, 'a') + "; Lamp"), std::string::npos);
  }
}

TEST_F(LightLevel, CopyingAGroupCopiesItsChannels) {
  CLightLevelGroup group;
  group.nFirst = 3;
  group.channels.push_back(Channel("X", 1, 2, 10, kLevelAcceptable, 1));
  CLightLevelGroup copy(group);
  // Changing the original after the copy shows that the copy holds channel objects of its own: had
  // it shared them, its name would now read "changed".
  group.channels[0]->analyzer = "changed";
  ASSERT_EQ(copy.channels.size(), 1u);
  EXPECT_EQ(copy.nFirst, 3);
  EXPECT_EQ(copy.channels[0]->analyzer, "X");
}

}  // namespace
