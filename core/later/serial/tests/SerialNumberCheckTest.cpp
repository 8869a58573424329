// The serial number read through the module's own ReadHead (operation 1):
// ReadHead may fill a whole text buffer, the state block's field holds 40
// bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <plat/export.h>
#include <plat/module.h>

#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"
#include "serial/SerialNumberCheck.h"

namespace {

// What this program's ReadHead writes into its text for operation 1 (null:
// nothing), and the result it gives.
const char* g_serialReply = nullptr;
// The tests expect ReadInstrumentSerialNumber to hand this result back unchanged, as with 111 in
// the failure case.
int g_readHeadResult = 0;

}  // namespace

// Defined outside the unnamed namespace because an exported function needs external linkage. It
// copies the reply with its ending zero and checks no size, so the caller's text must hold
// kReadHeadTextSize bytes.
HUBRIX_EXPORT int ReadHead(int operation, double*, int*, char* text) {
  if (operation == 1 && text != nullptr && g_serialReply != nullptr) {
    std::memcpy(text, g_serialReply, std::strlen(g_serialReply) + 1);
  }
  return g_readHeadResult;
}

namespace {

TEST(ReadInstrumentSerialNumber, TakesOnlyWhatTheFieldHolds) {
  // With a field of 40 bytes this is 39 characters and the ending zero; tooLong has 40 characters
  // and would need 41 bytes.
  const std::string fits(sizeof stComm.szSerialNumber - 1, 'Q');
  const std::string tooLong(sizeof stComm.szSerialNumber, 'Q');
  const std::string fillsTheBuffer(kReadHeadTextSize - 1, 'Q');
  struct Case {
    const char* name;
    const char* reply;
    int result;
    std::string expected;
  };
  // A reply that does not fit is ignored as a whole, not cut: the number already in the state
  // block stays and is what the caller gets, still with result 0.
  const Case cases[] = {
      {"a new serial number", "QV5678", 0, "QV5678"},
      {"one as long as the field allows", fits.c_str(), 0, fits},
      {"one byte too long", tooLong.c_str(), 0, "QV1234"},
      {"a whole text buffer", fillsTheBuffer.c_str(), 0, "QV1234"},
      {"nothing written", nullptr, 0, "QV1234"},
      {"a failure, nothing written", nullptr, 111, "QV1234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The block is filled anew each time, so "QV1234" afterwards means that this case left the
    // number alone.
    std::memset(&stComm, 0, sizeof stComm);
    std::strcpy(stComm.szSerialNumber, "QV1234");
    std::strcpy(stComm.szSerialPrefix, "QV");
    g_serialReply = c.reply;
    g_readHeadResult = c.result;
    char out[64] = {};
    EXPECT_EQ(ReadInstrumentSerialNumber(&plat::ThisModule(), out, sizeof out), c.result);
    EXPECT_EQ(std::string(stComm.szSerialNumber), c.expected);
    EXPECT_EQ(std::string(out), c.expected);
  }
}

TEST(ReadInstrumentSerialNumber, CutsTheCopyToTheCallersBuffer) {
  std::memset(&stComm, 0, sizeof stComm);
  g_serialReply = "QV123456789";
  g_readHeadResult = 0;
  char out[8];
  std::memset(out, 'x', sizeof out);
  // A size of 5 leaves room for four characters and the ending zero, hence "QV12". The byte at
  // out[5] shows that nothing was written past the stated size, and the state block still takes
  // the full number.
  EXPECT_EQ(ReadInstrumentSerialNumber(&plat::ThisModule(), out, 5), 0);
  EXPECT_STREQ(out, "QV12");
  EXPECT_EQ(out[5], 'x');
  EXPECT_STREQ(stComm.szSerialNumber, "QV123456789");
}

}  // namespace
