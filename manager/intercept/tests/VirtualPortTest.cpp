// The virtual serial port library as the intercept uses it: an application
// in another process writes on COMn and the library reads it; Close on
// another thread ends a Read that waits without a time limit.
#include <gtest/gtest.h>
#include <plat/clock.h>
#include <plat/vserial.h>

#include <atomic>
#include <string>
#include <thread>

#include "Child.h"
#include "TestHome.h"

namespace {

// Checks the virtual port library from both ends: with a child process as the application, and
// with a second thread that closes the port under a waiting read. In both tests one cVspApi object
// adds and deletes the port while another opens it, sets its time-outs and transfers; the port is
// closed before it is deleted. LibraryRead gathers pieces of up to 64 bytes until it has at least
// the wanted number. An error or an empty read ends it early, so a short string means the data did
// not come.
std::string LibraryRead(cVspApi& lib, std::size_t want) {
  std::string out;
  while (out.size() < want) {
    unsigned char buffer[64];
    unsigned long count = 0;
    if (lib.Read(buffer, sizeof buffer, &count) != plat::kVspOk || count == 0) break;
    out.append(reinterpret_cast<char*>(buffer), count);
  }
  return out;
}

TEST(InterceptVirtualPort, AnApplicationProcessTalksThroughIt) {
  cVspApi manager, lib;
  ASSERT_EQ(manager.AddSerialPort("COM6"), plat::kVspOk);
  ASSERT_EQ(lib.Open("COM6"), plat::kVspOk);
  plat::VSP_TIMEOUTS t{10, 100, 5000, 0, 0};
  ASSERT_EQ(lib.SetTimeouts(&t), plat::kVspOk);

  hubrix::test::Child app;
  ASSERT_TRUE(app.Start(INTERCEPT_VSP_APP, {"intercept_vsp_app", "COM6", "M\r\n"}));
  std::string line;
  ASSERT_TRUE(app.ReadLine(line));
  // The child reports its write first, so the three bytes of "M\r\n" are on their way before the
  // library reads.
  EXPECT_EQ(line, "wrote 3");
  EXPECT_EQ(LibraryRead(lib, 3), "M\r\n");
  unsigned long count = 0;
  const unsigned char reply[] = "OK";
  // The length 2 leaves out the zero that ends the array.
  ASSERT_EQ(lib.Write(reply, 2, &count), plat::kVspOk);
  EXPECT_EQ(count, 2u);
  ASSERT_TRUE(app.ReadLine(line));
  EXPECT_EQ(line, "read OK");
  EXPECT_EQ(app.Wait(), 0);
  EXPECT_EQ(lib.Close(), plat::kVspOk);
  EXPECT_EQ(manager.DeleteSerialPort("COM6"), plat::kVspOk);
}

TEST(InterceptVirtualPort, CloseFromAnotherThreadEndsABlockedRead) {
  cVspApi manager, lib;
  ASSERT_EQ(manager.AddSerialPort("COM6"), plat::kVspOk);
  ASSERT_EQ(lib.Open("COM6"), plat::kVspOk);
  plat::VSP_TIMEOUTS none{0, 0, 0, 0, 0};  // no limit
  ASSERT_EQ(lib.SetTimeouts(&none), plat::kVspOk);
  std::atomic<bool> reading{false};
  // No result yet is -1; the wait below takes any value from 0 up as the return of Read.
  std::atomic<int> result{-1};
  // Starts at 99 so that the final 0 must have been stored by Read.
  unsigned long count = 99;
  std::thread relay([&] {
    unsigned char buffer[16];
    reading = true;
    result = lib.Read(buffer, sizeof buffer, &count);
  });
  ASSERT_TRUE(hubrix::test::WaitFor([&] { return reading.load(); }));
  EXPECT_EQ(lib.Close(), plat::kVspOk);
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return result.load() >= 0; }));
  // count is not atomic, so it is looked at only after the join.
  relay.join();
  EXPECT_NE(result.load(), plat::kVspOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(manager.DeleteSerialPort("COM6"), plat::kVspOk);
}

}  // namespace
