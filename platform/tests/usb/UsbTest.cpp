/*
 * Drives the plat::usb calls against SimFtdi, a simulated device that the fixture installs as the
 * backend. The fixture keeps a shared pointer to it, so a test can script and inspect the same
 * object that the opened Device talks to. Most tests open the device through OpenFirst, move bytes
 * or requests, then compare the results with what the simulator recorded. The backend and the time
 * scale are set outside the fixture object, so TearDown has to put both back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestHome.h"
#include "plat/clock.h"
#include "plat/usb.h"

namespace {

using namespace plat::usb;

constexpr plat::WORD kVendor = 0x0403;
constexpr plat::WORD kProduct = 0x8372;

class SimUsb : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(0.1);
    sim = std::make_shared<SimFtdi>(kVendor, kProduct);
    SetBackend(sim);
  }
  void TearDown() override {
    SetBackend(nullptr);
    plat::SetTimeScale(0);
  }
  // Gives null both when nothing is found and when the open itself fails, so callers assert on the
  // result before they use it.
  std::unique_ptr<Device> OpenFirst() {
    auto found = FindDevices(kVendor, kProduct);
    if (found.empty()) return nullptr;
    return OpenDevice(found[0].uniqueId);
  }
  std::shared_ptr<SimFtdi> sim;
};

TEST(UsbDefault, NoBackendNoDevices) {
  SetBackend(nullptr);
  EXPECT_FALSE(Available());
  EXPECT_TRUE(FindDevices(kVendor, kProduct).empty());
  EXPECT_EQ(OpenDevice("x"), nullptr);
}

TEST_F(SimUsb, FindsOnlyItsIds) {
  EXPECT_TRUE(Available());
  auto found = FindDevices(kVendor, kProduct);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].usable);
  EXPECT_TRUE(FindDevices(kVendor, 0x1234).empty());
  EXPECT_EQ(OpenDevice("other"), nullptr);
  // The backend stays installed; only the simulated device goes, and the search that found it
  // above now comes back empty.
  sim->SetPresent(false);
  EXPECT_TRUE(FindDevices(kVendor, kProduct).empty());
}

TEST_F(SimUsb, RecordsTheInitialisationSequence) {
  auto dev = OpenFirst();
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(sim->OpenCount(), 1);
  // The chip set-up of the instrument's USB path.
  struct Step {
    plat::BYTE request;
    plat::WORD value, index;
  } steps[] = {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}};
  for (const auto& s : steps) ASSERT_TRUE(FtdiRequest(*dev, s.request, s.value, s.index));
  ASSERT_TRUE(dev->Reset());
  for (plat::BYTE pipe : {kPipeControl, kPipeBulkOut, kPipeBulkIn}) ASSERT_TRUE(dev->ResetPipe(pipe));
  Step more[] = {{3, 7, 0}, {4, 8, 0}, {1, 0x0202, 0}, {2, 0, 0x0100}};
  for (const auto& s : more) ASSERT_TRUE(FtdiRequest(*dev, s.request, s.value, s.index));

  // Rows are request type, request, value, index and length. The type 0x40 is a vendor request to
  // the device with data going out. The two tables give 3 + 4 = 7 rows; the resets made between
  // them are not among the set-ups and are checked separately below.
  std::vector<SetupPacket> expected = {
      {0x40, 0, 0, 0, 0}, {0x40, 0, 1, 0, 0},      {0x40, 0, 2, 0, 0},          {0x40, 3, 7, 0, 0},
      {0x40, 4, 8, 0, 0}, {0x40, 1, 0x0202, 0, 0}, {0x40, 2, 0, 0x0100, 0},
  };
  EXPECT_EQ(sim->Setups(), expected);
  EXPECT_EQ(sim->DeviceResets(), 1);
  EXPECT_EQ(sim->PipeResets(), (std::vector<plat::BYTE>{0x00, 0x02, 0x82}));
  // Destroying the Device is what closes it, taking the open count from 1 back to 0.
  dev.reset();
  EXPECT_EQ(sim->OpenCount(), 0);
}

TEST_F(SimUsb, ReaderStripsTheStatusBytes) {
  auto dev = OpenFirst();
  ASSERT_NE(dev, nullptr);
  sim->SetResponder([](const std::string& written) {
    return written == "ID\r" ? std::vector<std::string>{"VARNEO 1", ".2\r\n>"} : std::vector<std::string>{};
  });
  ASSERT_EQ(dev->WritePipe(kPipeBulkOut, "ID\r", 3), 3);
  EXPECT_EQ(sim->Written(), "ID\r");
  char raw[64];
  // Two status bytes and the eight characters of "VARNEO 1" make 10. Each string from the
  // responder arrives as a packet of its own, so the second one is left for the next read.
  ASSERT_EQ(dev->ReadPipe(kPipeBulkIn, raw, sizeof raw), 10);
  EXPECT_EQ(std::string(raw, 2), "\x01\x60");
  char data[64];
  ASSERT_EQ(ReadFtdiData(*dev, data, sizeof data), 5);
  EXPECT_EQ(std::string(data, 5), ".2\r\n>");
  // Nothing queued: the latency timer's packet holds only the status.
  sim->SetLatency(20);
  EXPECT_EQ(dev->ReadPipe(kPipeBulkIn, raw, sizeof raw), 2);
  EXPECT_EQ(ReadFtdiData(*dev, data, sizeof data), 0);
  // A packet larger than the buffer comes in parts.
  sim->QueueIn("abcdef");
  ASSERT_EQ(ReadFtdiData(*dev, data, 3), 3);
  EXPECT_EQ(std::string(data, 3), "abc");
  ASSERT_EQ(ReadFtdiData(*dev, data, 64), 3);
  EXPECT_EQ(std::string(data, 3), "def");
}

TEST_F(SimUsb, StopWakesABlockedRead) {
  auto dev = OpenFirst();
  ASSERT_NE(dev, nullptr);
  sim->SetLatency(0);  // block until data or stop
  // -2 means the read has not returned yet; it must differ from -1, the result of a stopped read.
  std::atomic<int> result{-2};
  std::thread reader([&] {
    char buf[64];
    result = dev->ReadPipe(kPipeBulkIn, buf, sizeof buf);
  });
  // The stop must not come before the read is waiting: it would have no effect on a later read,
  // which would then block for good and hang the join.
  ASSERT_TRUE(hubrix::test::WaitFor([&] { return sim->ReadsWaiting() == 1; }));
  EXPECT_EQ(result.load(), -2);
  dev->StopTransfer(kPipeBulkIn);
  ASSERT_TRUE(hubrix::test::WaitFor([&] { return result.load() != -2; }));
  reader.join();
  EXPECT_EQ(result.load(), -1);
  // A stop with no read pending does not affect the next read.
  dev->StopTransfer(kPipeBulkIn);
  sim->QueueIn("ok");
  char buf[64];
  // Two status bytes plus "ok".
  EXPECT_EQ(dev->ReadPipe(kPipeBulkIn, buf, sizeof buf), 4);
}

TEST_F(SimUsb, FailsOnRequest) {
  sim->Fail(SimFtdi::Op::Open, true);
  EXPECT_EQ(OpenFirst(), nullptr);
  sim->Fail(SimFtdi::Op::Open, false);
  auto dev = OpenFirst();
  ASSERT_NE(dev, nullptr);
  char buf[64];
  sim->Fail(SimFtdi::Op::Write, true);
  EXPECT_EQ(dev->WritePipe(kPipeBulkOut, "x", 1), -1);
  sim->Fail(SimFtdi::Op::Read, true);
  EXPECT_EQ(dev->ReadPipe(kPipeBulkIn, buf, sizeof buf), -1);
  // The failure is passed on as -1, distinct from the 0 that a packet with only status bytes
  // gives.
  EXPECT_EQ(ReadFtdiData(*dev, buf, sizeof buf), -1);
  sim->Fail(SimFtdi::Op::Control, true);
  EXPECT_FALSE(FtdiRequest(*dev, 0, 0, 0));
  sim->Fail(SimFtdi::Op::Reset, true);
  EXPECT_FALSE(dev->Reset());
  // A control request that fails is not recorded.
  EXPECT_TRUE(sim->Setups().empty());
  EXPECT_EQ(dev->WritePipe(kPipeBulkIn, "x", 1), -1);  // wrong direction
  EXPECT_EQ(dev->MaxPacketSize(kPipeBulkIn), 64);
}

}  // namespace
