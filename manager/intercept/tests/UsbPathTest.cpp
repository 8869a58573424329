// The intercept's USB path against the simulated converter chip.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/rc.h>
#include <plat/ui_script.h>
#include <plat/usb.h>

#include "InstrumentComm.h"
#include "TestHome.h"
#include "UsbComm.h"

using hubrix::intercept::CInstrumentComm;
using hubrix::intercept::kVarneoVendorId;
using hubrix::intercept::ListenRecord;
namespace usb = plat::usb;

namespace {

// Runs the intercept's USB code against a SimFtdi chip that the fixture installs as the usb
// backend before each test. A test scripts the chip with a responder, queued packets, forced
// failures or absence, then checks result codes, the collected text and how many opens remain.
// Most tests go through CInstrumentComm in mode 2; the listener tests open a usb::Device
// themselves and pass it to FT8U100AX_ListenPipe, which fills a ListenRecord from its own thread.
// TearDown closes the comm object's device before it takes the backend away.
constexpr plat::WORD kProduct = 0x0100;
// At the 0.01 time scale of SetUp, 200000 lasts 2 s of real time and 3000 lasts 30 ms. Cases that
// end by their data get the long one, cases that must run into the time-out the short one.
constexpr int kLongTimeout = 200000;
constexpr int kShortTimeout = 3000;

class UsbPath : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(0.01);
    chip_ = std::make_shared<usb::SimFtdi>(kVarneoVendorId, kProduct);
    // An idle read returns after 16 ms of real time: a waiting reader
    // sleeps in the chip, not on the processor.
    chip_->SetLatency(1600);
    usb::SetBackend(chip_);
    comm_.SetMode(2);
    comm_.SetProductId(kProduct);
    comm_.SetTerminator(">");
    comm_.SetTimeout(kLongTimeout);
  }
  void TearDown() override {
    comm_.CloseUsb();
    usb::SetBackend(nullptr);
    plat::SetTimeScale(0);
  }

  std::shared_ptr<usb::SimFtdi> chip_;
  CInstrumentComm comm_;
};

TEST_F(UsbPath, OpeningSetsTheChipUpInOrder) {
  ASSERT_EQ(comm_.OpenUsb(kProduct), 0);
  // The whole list is compared, so an extra, missing or reordered request fails the test.
  const std::vector<usb::SetupPacket> expected = {
      {0x40, 0, 0, 0, 0}, {0x40, 0, 1, 0, 0},      {0x40, 0, 2, 0, 0},          {0x40, 3, 7, 0, 0},
      {0x40, 4, 8, 0, 0}, {0x40, 1, 0x0202, 0, 0}, {0x40, 2, 0, 0x0100, 0},
  };
  EXPECT_EQ(chip_->Setups(), expected);
  EXPECT_EQ(chip_->DeviceResets(), 1);
  EXPECT_EQ(chip_->PipeResets(), (std::vector<plat::BYTE>{0x00, 0x02, 0x82}));
  // Open already: nothing is set up again.
  ASSERT_EQ(comm_.OpenUsb(kProduct), 0);
  EXPECT_EQ(chip_->Setups().size(), expected.size());
  // The second OpenUsb took no further open, which is why the single CloseUsb below brings the
  // count to 0.
  EXPECT_EQ(chip_->OpenCount(), 1);
  comm_.CloseUsb();
  EXPECT_EQ(chip_->OpenCount(), 0);
}

TEST_F(UsbPath, NoDeviceGives111AndTheTransaction2) {
  chip_->SetPresent(false);
  EXPECT_EQ(comm_.OpenUsb(kProduct), 111);
  chip_->SetPresent(true);
  EXPECT_EQ(comm_.OpenUsb(0x0999), 111);  // another product
  char reply[64];
  comm_.SetProductId(0x0999);
  // Transact opens the device itself by the id from SetProductId and turns the failed open into 2,
  // not 111.
  EXPECT_EQ(comm_.Transact("S\r", reply, sizeof reply), 2);
  usb::SetBackend(nullptr);
  EXPECT_EQ(comm_.OpenUsb(kProduct), 111);
}

// A scan that finds the instrument present but not usable.
class UnusableBackend : public usb::Backend {
 public:
  std::vector<usb::DeviceInfo> Scan(plat::WORD vendorId, plat::WORD productId) override {
    // Gives back the ids it was asked for, so any product finds one entry.
    return {usb::DeviceInfo{vendorId, productId, "BUSY1", false}};
  }
  std::unique_ptr<usb::Device> Open(const std::string&) override { return nullptr; }
};

TEST_F(UsbPath, AnUnusableDeviceIsReported) {
  plat::ui::ScriptedSession session{[](const std::string& m) { ADD_FAILURE() << m; }};
  usb::SetBackend(std::make_shared<UnusableBackend>());
  // The answer has to be scripted before OpenUsb, which raises the box while it runs. What the
  // session complains about becomes a test failure through the callback above.
  session->AnswerMessageBox("Could not find the Varneo interface.", IDOK);
  EXPECT_EQ(comm_.OpenUsb(kProduct), 111);
}

TEST_F(UsbPath, TransactionCollectsPacketsWithoutStatusBytes) {
  struct Case {
    const char* name;
    std::vector<std::string> packets;  // the answer to "S\r"
    int timeout;
    int result;
    std::string reply;
  };
  // The text is handed over whatever the result. "00", "", "00\r" and "\n>" join to "0000\r\n>",
  // so an empty packet does not end a reply. The unknown-command text gives 2 although its prompt
  // arrived, and a reply that starts with '*' and the command gives 110.
  const Case cases[] = {
      {"one packet", {"0000\r\n>"}, kLongTimeout, 0, "0000\r\n>"},
      {"several packets", {"00", "", "00\r", "\n>"}, kLongTimeout, 0, "0000\r\n>"},
      {"unknown command", {"ERROR:  unknown command\n>"}, kLongTimeout, 2, "ERROR:  unknown command\n>"},
      {"no terminator", {"0000"}, kShortTimeout, 2, "0000"},
      {"nothing", {}, kShortTimeout, 2, ""},
      {"echo", {"*S\r\n>"}, kLongTimeout, 110, "*S\r\n>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chip_->SetResponder([&](const std::string& written) {
      // Only the exact command is answered; any other bytes written would show up as silence. The
      // lambda refers to c, so each pass installs its own.
      return written == "S\r" ? c.packets : std::vector<std::string>{};
    });
    comm_.SetTimeout(c.timeout);
    char reply[CInstrumentComm::kReplySize];
    EXPECT_EQ(comm_.Transact("S\r", reply, sizeof reply), c.result);
    EXPECT_EQ(std::string(reply), c.reply);
    EXPECT_EQ(chip_->OpenCount(), 0);  // closed after the transaction
  }
}

TEST_F(UsbPath, AReplyLargerThanTheBufferGives2) {
  // Four packets of 60 offer 240 characters to a buffer of 100: 99 are kept and the last place
  // holds the terminating zero.
  chip_->SetResponder([](const std::string&) { return std::vector<std::string>(4, std::string(60, 'x')); });
  ASSERT_EQ(comm_.OpenUsb(kProduct), 0);
  ASSERT_EQ(comm_.WriteUsb("M\r"), 0);
  char reply[100];
  EXPECT_EQ(comm_.ReadUsbReply(reply, sizeof reply), 2);
  EXPECT_EQ(std::string(reply), std::string(99, 'x'));
}

TEST_F(UsbPath, FailedTransfers) {
  ASSERT_EQ(comm_.OpenUsb(kProduct), 0);
  chip_->Fail(usb::SimFtdi::Op::Write, true);
  EXPECT_EQ(comm_.WriteUsb("S\r"), 1);
  // The write failure is lifted before reads are made to fail, so each check sees one fault alone.
  chip_->Fail(usb::SimFtdi::Op::Write, false);
  chip_->Fail(usb::SimFtdi::Op::Read, true);
  comm_.SetTimeout(kShortTimeout);
  char reply[64];
  EXPECT_EQ(comm_.ReadUsbReply(reply, sizeof reply), 2);  // reads kept failing until the time-out
  comm_.CloseUsb();
  // Writing on a closed device gives the same 1 as a failed transfer.
  EXPECT_EQ(comm_.WriteUsb("S\r"), 1);
  EXPECT_EQ(FT8U100AX_PurgeTransmitBuffer(nullptr), 1);
}

TEST_F(UsbPath, ListenerCollectsUntilThePrompt) {
  auto found = usb::FindDevices(kVarneoVendorId, kProduct);
  ASSERT_EQ(found.size(), 1u);
  std::unique_ptr<usb::Device> device = usb::OpenDevice(found[0].uniqueId);
  ASSERT_NE(device, nullptr);
  chip_->SetLatency(0);  // a read waits for a packet or a stop
  chip_->QueueIn("12");
  chip_->QueueIn("34\r\n");
  chip_->QueueIn(">");
  ListenRecord record;
  ASSERT_NE(FT8U100AX_ListenPipe(device.get(), &record), nullptr);
  // Nobody has asked for a stop yet, so a set flag means the listener ended by itself at the
  // prompt. CloseListening then clears the thread, and the record can be used again below.
  ASSERT_TRUE(hubrix::test::WaitFor([&] { return record.stopFlag.load() != 0; }));
  hubrix::intercept::CloseListening(&record);
  ASSERT_NE(record.resultText, nullptr);
  EXPECT_STREQ(record.resultText, "1234\r\n>");
  EXPECT_EQ(record.thread, nullptr);

  // Stopped while it waits for a packet: it ends without a result.
  chip_->QueueIn("partial");
  ASSERT_NE(FT8U100AX_ListenPipe(device.get(), &record), nullptr);
  // The packet was queued before the start, so a read that waits has already taken "partial".
  ASSERT_TRUE(hubrix::test::WaitFor([&] { return chip_->ReadsWaiting() == 1; }));
  hubrix::intercept::CloseListening(&record);
  // The text of the first run is gone too: a stopped run leaves null, not the older result.
  EXPECT_EQ(record.resultText, nullptr);
  EXPECT_EQ(chip_->ReadsWaiting(), 0);
}

TEST_F(UsbPath, ListenerTextStaysBounded) {
  // With no device found, at() throws and fails the test instead of indexing an empty vector.
  auto found = usb::FindDevices(kVarneoVendorId, kProduct);
  std::unique_ptr<usb::Device> device = usb::OpenDevice(found.at(0).uniqueId);
  chip_->SetLatency(0);
  // 200 packets of 60 make 12000 characters, more than the text holds: the 10000 handed over at
  // the end of this test are already cut to kListenTextSize - 1.
  for (int i = 0; i < 200; ++i) chip_->QueueIn(std::string(60, 'a'));
  chip_->QueueIn(">");
  ListenRecord record;
  ASSERT_NE(FT8U100AX_ListenPipe(device.get(), &record), nullptr);
  // The text is full before the prompt comes: the prompt does not fit, the
  // listener keeps waiting until it is stopped.
  ASSERT_TRUE(hubrix::test::WaitFor([&] { return chip_->ReadsWaiting() == 1; }));
  hubrix::intercept::CloseListening(&record);
  EXPECT_EQ(record.resultText, nullptr);

  char text[hubrix::intercept::kListenTextSize];
  const std::string big(10000, 'b');
  FT8U100AX_ProcessData(big.data(), static_cast<int>(big.size()), nullptr, text);
  EXPECT_EQ(std::string(text).size(), hubrix::intercept::kListenTextSize - 1);
}

}  // namespace
